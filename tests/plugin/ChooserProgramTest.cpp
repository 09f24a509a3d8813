#include "plugin/ChooserProgram.h"
#include "support/OverlongName.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <thread>

#include <cstring>

// A chooser program's answer is read as bytes, one path a line: a line that is not
// UTF-8 text, or not an absolute path, is refused and shown as Windows-1252.
TEST (ChooserProgram, AnAnswerIsReadAsBytesAndANameThatIsNotTextIsRefused)
{
    const auto overlong = overlongNulBytes ("/srv/nul");
    const struct
    {
        std::string output;
        juce::StringArray files;
        juce::StringArray refused;
    } cases[] = {
        { "/srv/Good.lumivane\n", { "/srv/Good.lumivane" }, {} },
        { "/srv/a b.lumivane\n/srv/caf\xc3\xa9.lumivane", { "/srv/a b.lumivane", juce::String::fromUTF8 ("/srv/caf\xc3\xa9.lumivane") }, {} },
        { overlong + "\n/srv/Good.lumivane\n",
          { "/srv/Good.lumivane" },
          { juce::String::fromUTF8 ("/srv/nul\xc3\x80\xe2\x82\xac") + juce::String::repeatedString ("x", 200) } },
        { "/srv/caf\xe9\n", {}, { juce::String::fromUTF8 ("/srv/caf\xc3\xa9") } },
        { "relative.lumivane\n", {}, { "relative.lumivane" } },
        { "\n", {}, {} },
    };

    for (const auto& c : cases)
    {
        const auto answer = ChooserProgram::readAnswer (c.output);
        juce::StringArray files;

        for (const auto& file : answer.files)
            files.add (file.getFullPathName());

        EXPECT_EQ (files, c.files) << c.output;
        EXPECT_EQ (answer.refused, c.refused) << c.output;
    }
}

// zenity and kdialog are found in PATH (kdialog where zenity is missing) and run
// with arguments built here; the answer comes on the message thread.
TEST (ChooserProgram, TheProgramInPathIsRunWithItsArgumentsAndItsAnswerArrives)
{
    const juce::TemporaryFile folder;
    const auto bin = folder.getFile();
    ASSERT_TRUE (bin.createDirectory());
    const auto arguments = bin.getChildFile ("arguments");
    const ScopedEnvironmentVariable path ("PATH", bin.getFullPathName().toStdString());
    const ScopedEnvironmentVariable session ("KDE_FULL_SESSION", std::nullopt);
    EXPECT_FALSE (ChooserProgram::find().has_value());

    // Records its arguments, NUL-separated, and answers with one good path and one
    // that is not text.
    const auto script = "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + arguments.getFullPathName() + "'\nprintf '/srv/Good.lumivane\\n"
                        + juce::String ("/srv/nul\\300\\200x\\n") + "'\n";

    const auto install = [&] (const char* name, const juce::String& text)
    {
        const auto program = bin.getChildFile (name);
        ASSERT_TRUE (program.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8()));
        chmod (program.getFullPathName().toRawUTF8(), 0700);
    };

    const auto run = [&] (const ChooserProgram::Program& program, const std::vector<std::string>& words)
    {
        std::optional<ChooserProgram::Answer> answer;
        ChooserProgram chooser (program, words, [&answer] (ChooserProgram::Answer a)
                                { answer = std::move (a); });

        for (int i = 0; i < 500 && ! answer.has_value(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        return answer;
    };

    const auto recorded = [&]
    {
        juce::MemoryBlock bytes;
        arguments.loadFileAsData (bytes);
        juce::StringArray words;
        const auto* data = static_cast<const char*> (bytes.getData());

        for (size_t start = 0; start < bytes.getSize();)
        {
            const auto length = strnlen (data + start, bytes.getSize() - start);
            words.add (juce::String::fromUTF8 (data + start, (int) length));
            start += length + 1;
        }

        return words;
    };

    const auto start = bin;
    const auto startPath = bin.getFullPathName();
    const auto openFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                           | juce::FileBrowserComponent::canSelectMultipleItems;
    const auto saveFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                           | juce::FileBrowserComponent::warnAboutOverwriting;

    install ("kdialog", script);
    auto found = ChooserProgram::find();
    ASSERT_TRUE (found.has_value());
    EXPECT_EQ (found->kind, ChooserProgram::Kind::kdialog);
    auto answer = run (*found, ChooserProgram::argumentsFor (found->kind, "Import", start, "*.lumivane", openFlags));
    ASSERT_TRUE (answer.has_value());
    EXPECT_EQ (answer->files, juce::Array<juce::File> { juce::File ("/srv/Good.lumivane") });
    EXPECT_EQ (answer->refused.size(), 1);
    EXPECT_EQ (recorded(), juce::StringArray ("--title", "Import", "--multiple", "--separate-output", "--getopenfilename", startPath + "/",
                                              "(*.lumivane)"));

    install ("zenity", script);
    found = ChooserProgram::find();
    ASSERT_TRUE (found.has_value());
    EXPECT_EQ (found->kind, ChooserProgram::Kind::zenity);
    answer = run (*found, ChooserProgram::argumentsFor (found->kind, "Save", start.getChildFile ("state.bin"), {}, saveFlags));
    ASSERT_TRUE (answer.has_value());
    EXPECT_EQ (recorded(), juce::StringArray ("--file-selection", "--title=Save", "--save", "--confirm-overwrite",
                                              "--filename=" + startPath + "/state.bin"));

    // An answer with a failed exit status is no answer.
    install ("zenity", "#!/bin/sh\necho /srv/Good.lumivane\nexit 1\n");
    answer = run (*found, {});
    ASSERT_TRUE (answer.has_value());
    EXPECT_TRUE (answer->files.isEmpty());

    bin.deleteRecursively();
}

namespace
{
// A stand-in chooser program, first in PATH while it lives, in a folder of its own
// with the files its script writes.
struct StandInChooser
{
    StandInChooser() { EXPECT_TRUE (bin.createDirectory()); }

    // The script, where NAME stands for the path of the file of that name here.
    void install (juce::String script) const
    {
        for (const auto* name : { "chooser.pid", "child.pid", "descriptors" })
            script = script.replace (name, "'" + file (name).getFullPathName() + "'");

        const auto program = bin.getChildFile ("zenity");
        const auto text = "#!/bin/sh\n" + script;
        EXPECT_TRUE (program.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8()));
        chmod (program.getFullPathName().toRawUTF8(), 0700);
    }

    ~StandInChooser()
    {
        // Whatever the script left running ends with the test.
        for (const auto& name : { "chooser.pid", "child.pid" })
            if (const auto pid = file (name).loadFileAsString().trim().getIntValue(); pid > 0)
                kill (pid, SIGKILL);

        bin.deleteRecursively();
    }

    juce::File file (const char* name) const { return bin.getChildFile (name); }
    juce::String path() const { return bin.getFullPathName(); }

    ChooserProgram::Program program() const { return { ChooserProgram::Kind::zenity, file ("zenity").getFullPathName().toStdString() }; }

    const juce::TemporaryFile folder;
    const juce::File bin = folder.getFile();
    const ScopedEnvironmentVariable pathVariable { "PATH", bin.getFullPathName().toStdString() + ":/usr/bin:/bin" };
};

// Whether the process is gone, reaped: a zombie still answers kill (pid, 0).
bool isGone (pid_t pid)
{
    return kill (pid, 0) != 0 && errno == ESRCH;
}

// Whether the process ended (a zombie whose parent is not this program has ended).
bool hasEnded (pid_t pid)
{
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    return stat.isEmpty() || stat.fromLastOccurrenceOf (")", false, false).trimStart().startsWithChar ('Z');
}

// Whether the kernel signals a process group through a process descriptor (Linux
// 6.9): elsewhere an ended chooser is told to end, but not what it started.
bool groupsAreSignalledThroughDescriptors()
{
    constexpr unsigned int processGroup = 1u << 2;
    const auto self = (int) syscall (SYS_pidfd_open, getpid(), 0);
    const auto signalled = syscall (SYS_pidfd_send_signal, self, 0, nullptr, processGroup) == 0;
    close (self);
    return signalled;
}

void dispatchUntil (const std::function<bool()>& condition)
{
    for (int i = 0; i < 3000 && ! condition(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
}

// Dispatches until every chooser's reader has finished and what they posted has
// come, or until they have woken so often that one of them is in a loop. Returns
// how many times they woke meanwhile.
juce::int64 dispatchUntilTheReadersFinish()
{
    const auto before = ChooserProgram::readerCounts().wakeUps;
    const auto wakeUps = [before]
    { return ChooserProgram::readerCounts().wakeUps - before; };
    dispatchUntil ([&]
                   { return ChooserProgram::readerCounts().running == 0 || wakeUps() > 1000; });
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return wakeUps();
}

// A host's way with its children's ends, in this test process for the scope's
// length: ignored (which a program started with SIGCHLD ignored keeps across exec),
// or every ended child reaped by a handler, as a toolkit's child watcher may.
class ScopedChildEnds
{
public:
    explicit ScopedChildEnds (void (*handler) (int))
    {
        struct sigaction action
        {
        };
        action.sa_handler = handler;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction (SIGCHLD, &action, &previous);
    }

    ~ScopedChildEnds() { sigaction (SIGCHLD, &previous, nullptr); }

private:
    struct sigaction previous
    {
    };
};

void reapEveryEndedChild (int)
{
    const auto savedErrno = errno;

    while (waitpid (-1, nullptr, WNOHANG) > 0)
    {
    }

    errno = savedErrno;
}

const struct
{
    const char* name;
    void (*handler) (int);
} hostsChildEnds[] = { { "ignored", SIG_IGN }, { "reaped by the host", reapEveryEndedChild } };
} // namespace

// Where the host ignores its children's ends, or reaps every child that ends, the
// chooser's answer still comes, once, as it ends: its end is learnt from its process
// descriptor, and one reaped by another is ended.
TEST (ChooserProgram, TheAnswerComesOnceWhereTheHostIgnoresOrReapsItsChildren)
{
    const StandInChooser standIn;
    standIn.install ("echo $$ > chooser.pid\necho /srv/Good.lumivane\n");

    for (const auto& host : hostsChildEnds)
    {
        const ScopedChildEnds childEnds (host.handler);

        // The host may reap it before or after the reader learns of its end.
        constexpr int runs = 20;
        int answeredOnce = 0;

        for (int run = 0; run < runs; ++run)
        {
            std::vector<ChooserProgram::Answer> answers;
            ChooserProgram chooser (standIn.program(), {}, [&answers] (ChooserProgram::Answer a)
                                    { answers.push_back (std::move (a)); });
            EXPECT_LE (dispatchUntilTheReadersFinish(), 10) << host.name << ": a reader is in a loop";
            const auto chooserPid = standIn.file ("chooser.pid").loadFileAsString().trim().getIntValue();
            dispatchUntil ([&]
                           { return isGone (chooserPid); });
            EXPECT_TRUE (isGone (chooserPid)) << host.name;

            if (answers.size() == 1 && answers[0].files == juce::Array<juce::File> { juce::File ("/srv/Good.lumivane") })
                ++answeredOnce;
        }

        EXPECT_EQ (answeredOnce, runs) << host.name;
    }
}

// Ending a chooser where the host ignores or reaps its children ends it and its
// group, and its reader, which learns of its end from the process descriptor, wakes a
// few times and finishes, never turning in a loop.
TEST (ChooserProgram, AnEndedChooserWhoseEndTheHostIgnoresOrReapsLeavesNoReaderInALoop)
{
    const StandInChooser standIn;
    standIn.install ("echo $$ > chooser.pid\nsleep 1000 &\necho $! > child.pid\nwait\n");

    for (const auto& host : hostsChildEnds)
    {
        const ScopedChildEnds childEnds (host.handler);
        standIn.file ("child.pid").deleteFile();

        auto chooser = std::make_unique<ChooserProgram> (standIn.program(), std::vector<std::string>(), [] (ChooserProgram::Answer)
                                                         { ADD_FAILURE() << "an ended chooser answered"; });
        dispatchUntil ([&]
                       { return standIn.file ("child.pid").loadFileAsString().trim().getIntValue() > 0; });
        const auto chooserPid = standIn.file ("chooser.pid").loadFileAsString().trim().getIntValue();
        const auto childPid = standIn.file ("child.pid").loadFileAsString().trim().getIntValue();
        ASSERT_GT (childPid, 0) << host.name;

        chooser.reset();
        EXPECT_LE (dispatchUntilTheReadersFinish(), 10) << host.name << ": a reader is in a loop";
        EXPECT_EQ (ChooserProgram::readerCounts().running, 0) << host.name;

        const auto groupEnds = groupsAreSignalledThroughDescriptors();
        dispatchUntil ([&]
                       { return (hasEnded (childPid) || ! groupEnds) && isGone (chooserPid); });
        EXPECT_TRUE (hasEnded (childPid) || ! groupEnds) << host.name << ": the chooser's child runs on";
        EXPECT_TRUE (isGone (chooserPid)) << host.name;
    }
}

// Ending a chooser that has not answered, whose child keeps its output open, returns
// at once (nothing waits for the pipe's end), and the chooser and its child end.
TEST (ChooserProgram, EndingItReturnsAtOnceThoughAChildOfTheChooserHoldsItsOutput)
{
    const StandInChooser standIn;
    standIn.install ("echo $$ > chooser.pid\nsleep 1000 &\necho $! > child.pid\nwait\n");
    // Shared with the thread that ends it, which may outlive the test when it hangs.
    struct Ending
    {
        std::unique_ptr<ChooserProgram> chooser;
        std::atomic<bool> ended { false };
    };
    auto ending = std::make_shared<Ending>();
    ending->chooser = std::make_unique<ChooserProgram> (standIn.program(), std::vector<std::string>(), [] (ChooserProgram::Answer)
                                                        { ADD_FAILURE() << "an ended chooser answered"; });
    dispatchUntil ([&]
                   { return standIn.file ("child.pid").loadFileAsString().trim().getIntValue() > 0; });
    const auto chooserPid = standIn.file ("chooser.pid").loadFileAsString().trim().getIntValue();
    const auto childPid = standIn.file ("child.pid").loadFileAsString().trim().getIntValue();
    ASSERT_GT (childPid, 0);

    // Ended on a thread of its own, so that a wait for the pipe fails the test
    // instead of hanging it.
    std::thread thread ([ending]
                        { ending->chooser.reset(); ending->ended = true; });
    dispatchUntil ([&]
                   { return ending->ended.load(); });
    EXPECT_TRUE (ending->ended) << "ending the chooser waited for its child's end of its output";
    ending->ended ? thread.join() : thread.detach();

    // Its process group was told to end: the child goes too; the chooser is reaped.
    const auto groupEnds = groupsAreSignalledThroughDescriptors();
    dispatchUntil ([&]
                   { return (hasEnded (childPid) || ! groupEnds) && isGone (chooserPid); });
    EXPECT_TRUE (hasEnded (childPid) || ! groupEnds) << "the chooser's child runs on";
    EXPECT_TRUE (isGone (chooserPid)) << "the ended chooser stays a zombie";
}

// A chooser that answers and exits, leaving a child that holds its output, has its
// answer read when it exits, and is reaped; the child gets none of the host's
// descriptors but its standard input, output and error.
TEST (ChooserProgram, AnAnswerComesWhenTheChooserExitsAndItHasNoneOfTheHostsDescriptors)
{
    const StandInChooser standIn;
    standIn.install ("echo $$ > chooser.pid\nfor f in /proc/$$/fd/*; do readlink \"$f\"; done > descriptors\n"
                     "sleep 1000 &\necho $! > child.pid\necho /srv/Good.lumivane\n");

    // Descriptors of the host without close-on-exec: a file and both ends of a pipe.
    const auto marker = standIn.file ("host-file");
    ASSERT_TRUE (marker.replaceWithText ("host"));
    const auto hostFile = open (marker.getFullPathName().toRawUTF8(), O_RDONLY);
    int hostPipe[2] = { -1, -1 };
    ASSERT_GE (hostFile, 0);
    ASSERT_EQ (pipe (hostPipe), 0);
    struct stat pipeStatus
    {
    };
    ASSERT_EQ (fstat (hostPipe[0], &pipeStatus), 0);
    const auto pipeName = "pipe:[" + juce::String ((juce::int64) pipeStatus.st_ino) + "]";

    std::optional<ChooserProgram::Answer> answer;
    ChooserProgram chooser (standIn.program(), {}, [&answer] (ChooserProgram::Answer a)
                            { answer = std::move (a); });
    dispatchUntil ([&]
                   { return answer.has_value(); });
    ASSERT_TRUE (answer.has_value()) << "the answer waited for the chooser's child";
    EXPECT_EQ (answer->files, juce::Array<juce::File> { juce::File ("/srv/Good.lumivane") });

    const auto chooserPid = standIn.file ("chooser.pid").loadFileAsString().trim().getIntValue();
    ASSERT_GT (chooserPid, 0);
    EXPECT_TRUE (isGone (chooserPid)) << "the chooser that answered stays a zombie";

    const auto descriptors = juce::StringArray::fromLines (standIn.file ("descriptors").loadFileAsString().trim());
    EXPECT_FALSE (descriptors.contains (marker.getFullPathName())) << descriptors.joinIntoString (", ");
    EXPECT_FALSE (descriptors.contains (pipeName)) << descriptors.joinIntoString (", ");

    close (hostFile);
    close (hostPipe[0]);
    close (hostPipe[1]);
}

// A name may hold a newline: a single answer is the whole line, zenity's list of
// several is split where no path can hold what separates it, kdialog's lines
// are joined where a line does not start a path.
TEST (ChooserProgram, ANameHoldingANewlineIsReadWhole)
{
    const auto withNewline = juce::String::fromUTF8 ("/srv/two\nlines.lumivane");
    const struct
    {
        std::string output;
        ChooserProgram::Listing listing;
        juce::StringArray files;
    } cases[] = {
        { "/srv/two\nlines.lumivane\n", ChooserProgram::Listing::single, { withNewline } },
        { "/srv/a.lumivane\n", ChooserProgram::Listing::single, { "/srv/a.lumivane" } },
        { "/srv/two\nlines.lumivane///srv/b.lumivane\n", ChooserProgram::Listing::zenityList, { withNewline, "/srv/b.lumivane" } },
        { "/srv/a.lumivane\n", ChooserProgram::Listing::zenityList, { "/srv/a.lumivane" } },
        { "/srv/two\nlines.lumivane\n/srv/b.lumivane\n", ChooserProgram::Listing::lines, { withNewline, "/srv/b.lumivane" } },
    };

    for (const auto& c : cases)
    {
        const auto answer = ChooserProgram::readAnswer (c.output, c.listing);
        juce::StringArray files;

        for (const auto& file : answer.files)
            files.add (file.getFullPathName());

        EXPECT_EQ (files, c.files) << c.output;
        EXPECT_TRUE (answer.refused.isEmpty()) << c.output;
    }

    // zenity is asked for that separator.
    const auto arguments = ChooserProgram::argumentsFor (ChooserProgram::Kind::zenity, "Import", juce::File ("/srv"), "*.lumivane",
                                                         juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                                                             | juce::FileBrowserComponent::canSelectMultipleItems);
    EXPECT_NE (std::find (arguments.begin(), arguments.end(), "--separator=//"), arguments.end());
    EXPECT_EQ (ChooserProgram::listingFor (ChooserProgram::Kind::zenity, juce::FileBrowserComponent::canSelectMultipleItems),
               ChooserProgram::Listing::zenityList);
}
