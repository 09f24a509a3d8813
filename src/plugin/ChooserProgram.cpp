#include "plugin/ChooserProgram.h"

#include "common/SystemPaths.h"
#include "common/VireonCommon.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

extern char** environ;

namespace
{
bool hasChooserFlag (int browserFlags, int flag)
{
    return (browserFlags & flag) != 0;
}

std::optional<std::string> findProgramInPath (const juce::String& name)
{
    const auto path = SystemPaths::variable ("PATH").value_or ("/usr/local/bin:/usr/bin:/bin");

    for (const auto& folder : juce::StringArray::fromTokens (path, ":", {}))
    {
        if (! folder.startsWithChar ('/'))
            continue;

        const auto candidate = (folder.trimCharactersAtEnd ("/") + "/" + name).toStdString();
        struct stat status
        {
        };

        if (stat (candidate.c_str(), &status) == 0 && S_ISREG (status.st_mode) && access (candidate.c_str(), X_OK) == 0)
            return candidate;
    }

    return std::nullopt;
}

std::string argumentText (const juce::String& text)
{
    return text.toStdString();
}

juce::StringArray chooserWildcards (const juce::String& patterns)
{
    juce::StringArray tokens;
    tokens.addTokens (patterns, ";,|", "\"");
    tokens.trim();
    tokens.removeEmptyStrings();
    tokens.removeString ("*");
    tokens.removeString ("*.*");
    return tokens;
}
// By their system calls: the C library declares them without C linkage (glibc 2.36).
int openProcessDescriptor (pid_t pid)
{
    return (int) syscall (SYS_pidfd_open, pid, 0);
}

int signalThroughDescriptor (int descriptor, int signal, unsigned int flags)
{
    return (int) syscall (SYS_pidfd_send_signal, descriptor, signal, nullptr, flags);
}
} // namespace

std::optional<ChooserProgram::Program> ChooserProgram::find()
{
    const auto zenity = findProgramInPath ("zenity");
    const auto kdialog = findProgramInPath ("kdialog");
    const auto kdeSession = SystemPaths::variable ("KDE_FULL_SESSION").value_or (juce::String()).equalsIgnoreCase ("true");

    if (kdialog.has_value() && (kdeSession || ! zenity.has_value()))
        return Program { Kind::kdialog, *kdialog };

    if (zenity.has_value())
        return Program { Kind::zenity, *zenity };

    return std::nullopt;
}

std::vector<std::string> ChooserProgram::argumentsFor (Kind kind, const juce::String& title, const juce::File& initialLocation,
                                                       const juce::String& patterns, int flags)
{
    const auto saving = hasChooserFlag (flags, juce::FileBrowserComponent::saveMode);
    const auto folderOnly = hasChooserFlag (flags, juce::FileBrowserComponent::canSelectDirectories)
                            && ! hasChooserFlag (flags, juce::FileBrowserComponent::canSelectFiles);
    const auto multiple = ! saving && hasChooserFlag (flags, juce::FileBrowserComponent::canSelectMultipleItems);
    const auto wildcards = folderOnly ? juce::StringArray() : chooserWildcards (patterns);

    // A folder is given with its closing slash, for the chooser to start inside it.
    auto start = initialLocation != juce::File() ? initialLocation : SystemPaths::home();
    const auto startPath = start.isDirectory() ? start.getFullPathName().trimCharactersAtEnd ("/") + "/" : start.getFullPathName();

    std::vector<std::string> arguments;

    if (kind == Kind::zenity)
    {
        arguments.push_back ("--file-selection");

        if (title.isNotEmpty())
            arguments.push_back (argumentText ("--title=" + title));

        if (multiple)
        {
            arguments.push_back ("--multiple");
            arguments.push_back ("--separator=//");
        }

        if (saving)
            arguments.push_back ("--save");

        if (saving && hasChooserFlag (flags, juce::FileBrowserComponent::warnAboutOverwriting))
            arguments.push_back ("--confirm-overwrite");

        if (folderOnly)
            arguments.push_back ("--directory");

        if (! wildcards.isEmpty())
            arguments.push_back (argumentText ("--file-filter=" + wildcards.joinIntoString (" ")));

        if (start != juce::File())
            arguments.push_back (argumentText ("--filename=" + startPath));

        return arguments;
    }

    if (title.isNotEmpty())
    {
        arguments.push_back ("--title");
        arguments.push_back (argumentText (title));
    }

    if (multiple)
    {
        arguments.push_back ("--multiple");
        arguments.push_back ("--separate-output");
    }

    arguments.push_back (saving ? "--getsavefilename" : (folderOnly ? "--getexistingdirectory" : "--getopenfilename"));
    arguments.push_back (argumentText (start != juce::File() ? startPath : juce::String ("/")));

    if (! wildcards.isEmpty())
        arguments.push_back (argumentText ("(" + wildcards.joinIntoString (" ") + ")"));

    return arguments;
}

ChooserProgram::Listing ChooserProgram::listingFor (Kind kind, int flags)
{
    const auto multiple = ! hasChooserFlag (flags, juce::FileBrowserComponent::saveMode)
                          && hasChooserFlag (flags, juce::FileBrowserComponent::canSelectMultipleItems);

    if (! multiple)
        return Listing::single;

    return kind == Kind::zenity ? Listing::zenityList : Listing::lines;
}

ChooserProgram::Answer ChooserProgram::readAnswer (const std::string& output, Listing listing)
{
    // The paths as the listing separates them; the one newline the program ends its
    // answer with belongs to no name.
    std::vector<std::string> paths;
    const auto text = ! output.empty() && output.back() == '\n' ? output.substr (0, output.size() - 1) : output;

    if (listing == Listing::single)
    {
        paths.push_back (text);
    }
    else if (listing == Listing::zenityList)
    {
        // Paths joined by "//": as no path holds "//", each "///" is a path's end, "//",
        // and the next path's "/".
        for (size_t start = 0; start <= text.size();)
        {
            const auto end = text.find ("///", start);
            paths.push_back (text.substr (start, end == std::string::npos ? std::string::npos : end - start));

            if (end == std::string::npos)
                break;

            start = end + 2;
        }
    }
    else
    {
        // A line that does not start a path goes on the one before: a name with a
        // newline in it.
        for (size_t start = 0; start <= text.size();)
        {
            auto end = text.find ('\n', start);

            if (end == std::string::npos)
                end = text.size();

            auto line = text.substr (start, end - start);

            if (! paths.empty() && ! line.empty() && line[0] != '/')
                paths.back() += "\n" + line;
            else
                paths.push_back (std::move (line));

            start = end + 1;
        }
    }

    Answer answer;

    for (const auto& path : paths)
    {
        if (path.empty())
            continue;

        if (VireonCommon::isWellFormedUtf8 (path.data(), path.size()) && path[0] == '/')
            answer.files.add (juce::File (juce::String::fromUTF8 (path.data(), (int) path.size())));
        else
            answer.refused.add (VireonCommon::withoutControlCharacters (VireonCommon::textFromBytes (path.data(), path.size())));
    }

    return answer;
}

// One run of the program. Its reader thread reads the answer while the program runs
// and learns of the program's end from a process descriptor: not from the end of its
// output, which a child of the program may hold open long after, nor from reaping
// it, which a host that ignores its children's ends, or reaps every child that ends,
// may do first. Reaped by another, it has no exit status to give: its output is its
// answer (zenity and kdialog write nothing when cancelled).
//
// The program is signalled only through that descriptor, which names it, never a
// process given its number after another reaped it; and where the kernel allows it
// (Linux 6.9), its whole process group, which the descriptor names as well. An older
// kernel signals a group only by number, which is another's as soon as the group's
// last member is reaped, by the host as well: there the program alone is told to
// end, and what it started is left to end with it.
//
// Ending a chooser that runs tells its group to end and returns: the reader waits
// for the program's end and reaps it, telling the group to end at once when it has
// not ended after a while. A reader still waiting then belongs to the list of running
// readers below, which takes back the finished ones and, as the module is unloaded,
// ends the last ones' programs and waits for their readers (which no longer wait for
// anything then).
struct ChooserProgram::Run
{
    ~Run()
    {
        for (const auto descriptor : { output, processDescriptor, wake[0], wake[1] })
            if (descriptor >= 0)
                close (descriptor);
    }

    void signalGroup (int signal) const
    {
        // The flag that makes pidfd_send_signal signal the group (Linux 6.9), which
        // the C library may not name yet; older kernels refuse it.
        constexpr unsigned int processGroup = 1u << 2;

        if (processDescriptor >= 0 && signalThroughDescriptor (processDescriptor, signal, processGroup) != 0 && errno == EINVAL)
            signalThroughDescriptor (processDescriptor, signal, 0);
    }

    void wakeReader()
    {
        const char byte = 0;
        [[maybe_unused]] const auto written = write (wake[1], &byte, 1);
    }

    // Reaps the program, which has ended; returns whether it exited with success, or
    // nothing where another reaped it (or a debugger tracing it holds it still).
    std::optional<bool> reap() const
    {
        siginfo_t ended {};

        while (waitid (P_PIDFD, (id_t) processDescriptor, &ended, WEXITED | WNOHANG) != 0)
            if (errno != EINTR)
                return std::nullopt;

        if (ended.si_pid == 0)
            return std::nullopt;

        return ended.si_code == CLD_EXITED && ended.si_status == 0;
    }

    void read (std::string& into, size_t maxBytes)
    {
        char buffer[4096];

        for (;;)
        {
            const auto got = ::read (output, buffer, sizeof (buffer));

            if (got < 0 && errno == EINTR)
                continue;

            if (got <= 0)
            {
                if (got == 0 || errno != EAGAIN)
                    outputEnded = true;

                return;
            }

            if (into.size() < maxBytes)
                into.append (buffer, (size_t) got);
        }
    }

    void readAnswerUntilTheProgramEnds();
    void deliver (Answer answer);

    std::weak_ptr<Run> self;

    std::mutex mutex;
    bool cancelled = false;    // under the mutex
    bool unloading = false;    // under the mutex
    bool programEnded = false; // under the mutex
    Callback onAnswer;         // under the mutex
    Listing listing = Listing::lines;

    int output = -1;
    int processDescriptor = -1;
    int wake[2] = { -1, -1 };
    bool outputEnded = false;
    std::thread reader;
    std::atomic<bool> finished { false };
};

namespace
{
std::atomic<int> readersRunning { 0 };
std::atomic<juce::int64> readerWakeUps { 0 };

// The readers of programs ended before they answered, until they have reaped them.
class RunningReaders
{
public:
    ~RunningReaders()
    {
        const std::lock_guard<std::mutex> lock (mutex);

        for (auto& run : runs)
        {
            {
                const std::lock_guard<std::mutex> runLock (run->mutex);
                run->unloading = true;
            }

            run->signalGroup (SIGKILL);
            run->wakeReader();
            run->reader.join();
        }
    }

    void add (std::shared_ptr<ChooserProgram::Run> run)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        takeBackFinished();
        runs.push_back (std::move (run));
    }

    void takeBackFinished()
    {
        for (auto it = runs.begin(); it != runs.end();)
        {
            if ((*it)->finished)
            {
                (*it)->reader.join();
                it = runs.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }

private:
    std::mutex mutex;
    std::vector<std::shared_ptr<ChooserProgram::Run>> runs;
};

RunningReaders& runningReaders()
{
    static RunningReaders readers;
    return readers;
}

void drain (int descriptor)
{
    char buffer[64];

    while (read (descriptor, buffer, sizeof (buffer)) > 0)
    {
    }
}
} // namespace

void ChooserProgram::Run::readAnswerUntilTheProgramEnds()
{
    // A chooser answers with a few paths: more than this is no answer.
    constexpr size_t maxBytes = 1 << 20;
    // How long a cancelled program has to end before it is told to end at once.
    constexpr auto patience = std::chrono::seconds (3);

    std::string answerBytes;
    std::optional<std::chrono::steady_clock::time_point> killAt;
    auto killed = false;
    auto ended = false;
    auto failed = false;

    // Every wait is on what can end it: the program's output and end, the chooser's
    // ending (the wake pipe), and a cancelled program's patience.
    while (! ended && ! failed)
    {
        auto isCancelled = false;

        {
            const std::lock_guard<std::mutex> lock (mutex);

            if (unloading)
                return;

            isCancelled = cancelled;
        }

        // Without a process descriptor the end of its output is its end, and nothing
        // cancelled is waited for: it is never signalled, nor reaped.
        if (isCancelled && processDescriptor < 0)
            return;

        auto timeoutMs = -1;

        if (isCancelled && ! killed)
        {
            const auto now = std::chrono::steady_clock::now();

            if (! killAt.has_value())
                killAt = now + patience;

            if (now >= *killAt)
            {
                signalGroup (SIGKILL);
                killed = true;
            }
            else
            {
                timeoutMs = (int) std::chrono::ceil<std::chrono::milliseconds> (*killAt - now).count();
            }
        }

        pollfd polled[] = {
            { isCancelled || outputEnded ? -1 : output, POLLIN, 0 },
            { processDescriptor, POLLIN, 0 },
            { wake[0], POLLIN, 0 },
        };
        const auto ready = poll (polled, std::size (polled), timeoutMs);
        ++readerWakeUps;

        if (ready < 0)
        {
            failed = errno != EINTR;
            continue;
        }

        if (polled[2].revents != 0)
            drain (wake[0]);

        if (polled[0].revents != 0)
            read (answerBytes, maxBytes);

        ended = processDescriptor >= 0 ? polled[1].revents != 0 : outputEnded;
    }

    // What it wrote before it ended is in the pipe; a child that holds the pipe open
    // may write on, but is not the program.
    read (answerBytes, maxBytes);
    const auto succeeded = processDescriptor >= 0 && ! failed ? reap() : std::nullopt;

    {
        const std::lock_guard<std::mutex> lock (mutex);
        programEnded = ended;

        if (cancelled)
            return;
    }

    const auto accepted = ! failed && succeeded.value_or (true) && answerBytes.size() < maxBytes;
    deliver (accepted ? readAnswer (answerBytes, listing) : Answer {});
}

void ChooserProgram::Run::deliver (Answer answer)
{
    // Posted under the lock, so that once the chooser is ended nothing more is posted
    // (the framework may be shut down next); taken only while the chooser lives.
    const std::lock_guard<std::mutex> lock (mutex);

    if (cancelled)
        return;

    juce::MessageManager::callAsync ([r = self.lock(), a = std::move (answer)]() mutable
                                     {
                                         Callback callback;

                                         {
                                             const std::lock_guard<std::mutex> deliveryLock (r->mutex);

                                             if (! r->cancelled)
                                                 callback = std::exchange (r->onAnswer, nullptr);
                                         }

                                         if (callback)
                                             callback (std::move (a)); });
}

ChooserProgram::ChooserProgram (const Program& program, const std::vector<std::string>& arguments, Callback onAnswer, Listing listing)
    : run (std::make_shared<Run>())
{
    run->onAnswer = std::move (onAnswer);
    run->listing = listing;

    run->self = run;
    const auto answerNothing = [this]
    { run->deliver ({}); };

    int fds[2] = { -1, -1 };

    if (pipe2 (fds, O_CLOEXEC) != 0)
    {
        answerNothing();
        return;
    }

    run->output = fds[0];
    fcntl (run->output, F_SETFL, O_NONBLOCK);

    if (pipe2 (run->wake, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        close (fds[1]);
        answerNothing();
        return;
    }

    std::vector<std::string> words { juce::File (juce::String::fromUTF8 (program.path.c_str())).getFileName().toStdString() };
    words.insert (words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;

    for (auto& word : words)
        argv.push_back (word.data());

    argv.push_back (nullptr);

    // The program gets its standard input (empty), output (the pipe) and error, and
    // no other descriptor of the host's; a process group of its own, so that ending
    // it ends what it started; and the signals' default actions, whatever the host
    // blocks or ignores.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclosefrom_np (&actions, STDERR_FILENO + 1);

    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t signals;
    sigemptyset (&signals);
    posix_spawnattr_setsigmask (&attributes, &signals);
    sigfillset (&signals);
    posix_spawnattr_setsigdefault (&attributes, &signals);
    posix_spawnattr_setpgroup (&attributes, 0);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const auto spawned = posix_spawn (&pid, program.path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);
    close (fds[1]);

    if (spawned != 0)
    {
        answerNothing();
        return;
    }

    // At once, while the number is the program's: it is another's only once the
    // program has ended and been reaped. Its number is used for nothing else.
    run->processDescriptor = openProcessDescriptor (pid);

    ++readersRunning;
    run->reader = std::thread ([r = run.get()]
                               {
                                   r->readAnswerUntilTheProgramEnds();
                                   r->finished = true;
                                   --readersRunning; });
}

ChooserProgram::ReaderCounts ChooserProgram::readerCounts()
{
    return { readersRunning.load(), readerWakeUps.load() };
}

ChooserProgram::~ChooserProgram()
{
    Callback callback;

    {
        const std::lock_guard<std::mutex> lock (run->mutex);
        run->cancelled = true;
        callback = std::exchange (run->onAnswer, nullptr);

        if (! run->programEnded)
            run->signalGroup (SIGTERM);
    }

    if (! run->reader.joinable())
        return;

    run->wakeReader();

    if (run->finished)
        run->reader.join();
    else
        runningReaders().add (std::move (run));
}
