#include "common/PrivateFiles.h"
#include "support/OtherUser.h"
#include "support/SpecialFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace
{
// No process ever has this number: it is above the largest the systems allow.
constexpr int goneProcess = 4194305;

struct PrivateFilesTest : ::testing::Test
{
    PrivateFilesTest() { folder.getFile().createDirectory(); }
    ~PrivateFilesTest() override { folder.getFile().deleteRecursively(); }

    juce::File file (const std::string& name) const { return juce::File (folder.getFile().getFullPathName() + "/" + juce::String (name)); }

    juce::String names() const { return SpecialFiles::namesIn (folder.getFile()); }

    // The one entry of the folder that is not the named one: a writer's file beside it.
    juce::File besides (const std::string& name) const
    {
        for (const auto& entry : juce::RangedDirectoryIterator (folder.getFile(), false, "*", juce::File::findFilesAndDirectories))
            if (entry.getFile().getFileName() != juce::String (name))
                return entry.getFile();

        return {};
    }

    static std::string contentOf (const juce::File& source)
    {
        std::ifstream in (source.getFullPathName().toStdString(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static struct stat statusOf (const juce::File& target)
    {
        struct stat status {};
        stat (target.getFullPathName().toRawUTF8(), &status);
        return status;
    }

    static juce::Result write (const juce::File& target, const std::string& bytes, PrivateFiles::WriteOptions options)
    {
        return PrivateFiles::replaceWithData (target, bytes.data(), bytes.size(), options);
    }

    static juce::Result write (const juce::File& target, const std::string& bytes, PrivateFiles::Special special)
    {
        PrivateFiles::WriteOptions options;
        options.special = special;
        return PrivateFiles::replaceWithData (target, bytes.data(), bytes.size(), options);
    }

    juce::TemporaryFile folder;
};
} // namespace

TEST_F (PrivateFilesTest, ASaveRemovesWhatItsOwnKilledSavesLeftAndNothingElse)
{
    const auto gone = std::to_string (goneProcess);
    const auto own = std::to_string (getpid());
    // Long enough that the file beside it takes a shortened name.
    const std::string longName (250, 'l');

    // A live writer holds a lock on its file for as long as it writes, whatever
    // number its process has where the clean-up looks (another PID namespace).
    const struct
    {
        std::string name;
        bool locked;
        bool removed;
    } entries[] {
        { "state.bin_saving_" + gone + "_1_8fd362a3", false, true },         // its writer is gone
        { "state.bin_saving_" + own + "_4_8fd362a3", false, true },          // its number is this process's now
        { longName.substr (0, 225) + "_saving_" + gone + "_2_c0", false, true }, // of the long name, shortened
        { "state.bin_saving_" + gone + "_2_ab", true, false },               // a writer this process cannot see
        { "state.bin_saving_" + own + "_9_ab", true, false },                // a save of this process, still writing
        { "state.bin_tmp_1_7_ff", false, true },                             // the earlier naming, a day old
        { "state.bin_tmp_" + gone + "_1_8fd362a3", false, false },           // the earlier naming: proved by age alone
        { "other.bin_saving_" + gone + "_1_ff", false, false },              // another file's
        { "state.binx_saving_" + gone + "_1_ff", false, false },             // another file's
        { "state.bin_saving_" + gone + "_1_xyz", false, false },             // not of this naming
        { "state.bin_saving_" + gone + "_ff", false, false },
        { "state.bin.tmp", false, false },
        { "state.bin~", false, false },
    };

    std::vector<int> locks;

    for (const auto& entry : entries)
    {
        const auto descriptor = open (file (entry.name).getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE (descriptor, 0) << entry.name;

        if (entry.locked)
        {
            ASSERT_EQ (flock (descriptor, LOCK_EX), 0);
            locks.push_back (descriptor);
        }
        else
            close (descriptor);
    }

    // A day and a minute old.
    const struct timeval old[2] { { time (nullptr) - 24 * 60 * 60 - 60, 0 }, { time (nullptr) - 24 * 60 * 60 - 60, 0 } };
    ASSERT_EQ (utimes (file ("state.bin_tmp_1_7_ff").getFullPathName().toRawUTF8(), old), 0);
    // Only plain files are removed.
    ASSERT_TRUE (file ("state.bin_saving_" + gone + "_3_ff").createDirectory());

    ASSERT_TRUE (write (file ("state.bin"), "new", PrivateFiles::Special::refuse));
    ASSERT_TRUE (write (file (longName), "new", PrivateFiles::Special::refuse));

    for (const auto descriptor : locks)
        close (descriptor);

    juce::StringArray kept { "state.bin", juce::String (longName), juce::String ("state.bin_saving_" + gone + "_3_ff") };

    for (const auto& entry : entries)
        if (! entry.removed)
            kept.add (juce::String (entry.name));

    kept.sort (false);
    EXPECT_EQ (names(), kept.joinIntoString (" "));
}

TEST_F (PrivateFilesTest, AReplacedFileKeepsItsModeAndANewOneGetsItsKindsRights)
{
    const auto mask = umask (022);
    umask (mask);

    const struct
    {
        PrivateFiles::Access access;
        mode_t before; // 0: no file yet
        mode_t after;
    } cases[] {
        { PrivateFiles::Access::usual, 0600, 0600 },
        { PrivateFiles::Access::usual, 0640, 0640 },
        { PrivateFiles::Access::usual, 0666, 0666 },
        { PrivateFiles::Access::usual, 0, (mode_t) (0666 & ~mask) },
        { PrivateFiles::Access::ownerOnly, 0, 0600 },
        { PrivateFiles::Access::ownerOnly, 0600, 0600 },
        { PrivateFiles::Access::ownerOnly, 0640, 0600 },
    };

    for (const auto& c : cases)
    {
        const auto target = file ("state.bin");
        target.deleteFile();

        if (c.before != 0)
        {
            ASSERT_TRUE (target.replaceWithText ("old"));
            ASSERT_EQ (chmod (target.getFullPathName().toRawUTF8(), c.before), 0);
        }

        PrivateFiles::WriteOptions options;
        options.access = c.access;
        PrivateFiles::Writer writer (target, options);
        ASSERT_TRUE (writer.write ("new", 3));

        // What is written is nobody else's until it takes the file's place.
        EXPECT_EQ (statusOf (besides ("state.bin")).st_mode & 07777, 0600u) << std::oct << c.before;
        ASSERT_TRUE (writer.finish());

        EXPECT_EQ (statusOf (target).st_mode & 07777, c.after) << std::oct << c.before << " " << c.after;
        EXPECT_EQ (contentOf (target), "new");
    }
}

TEST_F (PrivateFilesTest, AReplacedFileKeepsItsOwnerAndGroupWhereTheWriterMay)
{
    if (! OtherUser::isAvailable())
        GTEST_SKIP() << "needs root to play another user";

    constexpr uid_t nobody = 65534;

    // A file of another user replaced by root keeps its owner and group; one of
    // root's replaced by that user becomes the user's, its mode kept either way.
    // The folder is the other user's to write in; the sticky one lets only a
    // file's owner replace it.
    const auto shared = file ("shared");
    const auto sticky = file ("sticky");

    for (const auto& folderOf : { shared, sticky })
    {
        ASSERT_TRUE (folderOf.createDirectory());
        ASSERT_EQ (chmod (folderOf.getFullPathName().toRawUTF8(), folderOf == sticky ? 01777 : 0777), 0);
    }

    ASSERT_EQ (chmod (folder.getFile().getFullPathName().toRawUTF8(), 0755), 0);

    const auto theirs = shared.getChildFile ("theirs.bin");
    ASSERT_TRUE (theirs.replaceWithText ("old"));
    ASSERT_EQ (chown (theirs.getFullPathName().toRawUTF8(), nobody, nobody), 0);
    ASSERT_EQ (chmod (theirs.getFullPathName().toRawUTF8(), 0640), 0);
    EXPECT_TRUE (write (theirs, "new", PrivateFiles::WriteOptions { PrivateFiles::Sync::none, PrivateFiles::Access::usual }));
    EXPECT_EQ (statusOf (theirs).st_uid, nobody);
    EXPECT_EQ (statusOf (theirs).st_gid, nobody);
    EXPECT_EQ (statusOf (theirs).st_mode & 07777, 0640u);

    const auto roots = shared.getChildFile ("roots.bin");
    const auto rootsInSticky = sticky.getChildFile ("roots.bin");

    for (const auto& target : { roots, rootsInSticky })
    {
        ASSERT_TRUE (target.replaceWithText ("old"));
        ASSERT_EQ (chmod (target.getFullPathName().toRawUTF8(), 0666), 0);
    }

    const auto asNobody = [] (const juce::File& target)
    {
        return OtherUser::run ([&target]
                               {
                                   PrivateFiles::WriteOptions options;
                                   options.access = PrivateFiles::Access::usual;
                                   const auto bytes = std::string ("new");
                                   const auto written = PrivateFiles::replaceWithData (target, bytes.data(), bytes.size(), options);
                                   return written.wasOk() ? std::string ("ok") : written.getErrorMessage().toStdString();
                               });
    };

    EXPECT_EQ (asNobody (roots), "ok");
    EXPECT_EQ (statusOf (roots).st_uid, nobody);
    EXPECT_EQ (statusOf (roots).st_mode & 07777, 0666u);

    EXPECT_EQ (asNobody (rootsInSticky), "it is another user's, in a folder where only a file's owner may replace it");
    EXPECT_EQ (contentOf (rootsInSticky), "old");
    EXPECT_EQ (SpecialFiles::namesIn (sticky), "roots.bin");
}

TEST_F (PrivateFilesTest, AStreamTheUserOpenedIsWrittenThroughNotReplaced)
{
    // As a shell opens the standard output: appending (>>) or from the start (>).
    const auto log = file ("log");
    const auto link = file ("out.mid");

    const struct
    {
        int flags;
        std::string before, after;
        std::string path; // %d: the descriptor; empty: through the link in the folder
    } cases[] {
        { O_APPEND, "earlier\n", "earlier\nbytes", "/proc/self/fd/%d" },
        { O_APPEND, "earlier\n", "earlier\nbytes", "/dev/fd/%d" },
        { O_APPEND, "earlier\n", "earlier\nbytes", "" },
        { O_TRUNC, "earlier\n", "bytes", "/proc/self/fd/%d" },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (log.replaceWithText (c.before, false, false, "\n"));
        const auto descriptor = open (log.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC | c.flags);
        ASSERT_GE (descriptor, 0);
        const auto before = statusOf (log);
        const auto opened = juce::String ("/proc/self/fd/") + juce::String (descriptor);
        link.deleteFile();
        ASSERT_TRUE (juce::File (opened).createSymbolicLink (link, true));
        const auto target = c.path.empty() ? link : juce::File (juce::String (c.path).replace ("%d", juce::String (descriptor)));

        PrivateFiles::WriteOptions options;
        options.special = PrivateFiles::Special::writeThrough;
        options.descriptorGiven = [descriptor] (int number) { return number == descriptor; };
        EXPECT_TRUE (write (target, "bytes", options)) << c.path;
        close (descriptor);

        EXPECT_EQ (contentOf (log), c.after) << c.path;
        EXPECT_EQ (statusOf (log).st_ino, before.st_ino) << c.path;
        EXPECT_EQ (SpecialFiles::typeOf (link), 'l') << c.path;
    }

    // A pipe's writing end, whose reader is this test.
    int ends[2];
    ASSERT_EQ (pipe (ends), 0);
    PrivateFiles::WriteOptions options;
    options.special = PrivateFiles::Special::writeThrough;
    options.descriptorGiven = [&ends] (int number) { return number == ends[1]; };
    EXPECT_TRUE (write (juce::File ("/proc/self/fd/" + juce::String (ends[1])), "bytes", options));
    close (ends[1]);
    char received[16] {};
    EXPECT_EQ (::read (ends[0], received, sizeof (received)), 5);
    EXPECT_STREQ (received, "bytes");
    close (ends[0]);
}

TEST_F (PrivateFilesTest, ADescriptorNamedByItsNumberIsWrittenOnlyWhenItWasGiven)
{
    // A pipe of the process's own, as the framework's sockets are: open, but not
    // given by the caller.
    int ends[2];
    ASSERT_EQ (pipe2 (ends, O_NONBLOCK | O_CLOEXEC), 0);
    const auto own = juce::String (ends[1]);
    const auto closedNumber = juce::String (ends[1] + 1000);

    const struct
    {
        juce::String path;
        bool given;
        juce::String reason;
    } cases[] {
        { "/proc/self/fd/" + own, false, "it leads to descriptor " + own + ", which was not open when the program started" },
        { "/dev/fd/" + own, false, "it leads to descriptor " + own + ", which was not open when the program started" },
        { "/dev/fd/" + closedNumber, false, "it leads to descriptor " + closedNumber + ", which was not open when the program started" },
        { "/dev/fd/" + closedNumber, true, "" }, // given, but closed since
    };

    for (const auto& c : cases)
    {
        PrivateFiles::WriteOptions options;
        options.special = PrivateFiles::Special::writeThrough;

        if (c.given)
            options.descriptorGiven = [] (int) { return true; };

        const auto result = write (juce::File (c.path), "bytes", options);
        EXPECT_TRUE (result.failed()) << c.path;

        if (c.reason.isNotEmpty())
        {
            EXPECT_EQ (result.getErrorMessage(), c.reason) << c.path;
        }
    }

    // With no say on descriptors, none is taken for given.
    PrivateFiles::WriteOptions unset;
    unset.special = PrivateFiles::Special::writeThrough;
    EXPECT_TRUE (write (juce::File ("/proc/self/fd/" + own), "bytes", unset).failed());

    char received[16] {};
    EXPECT_EQ (::read (ends[0], received, sizeof (received)), -1) << "the pipe got bytes";
    close (ends[0]);
    close (ends[1]);
}

TEST_F (PrivateFilesTest, AMoveThatFindsNothingSaysWhatWentMissing)
{
    const auto inner = file ("inner");
    const auto target = inner.getChildFile ("state.bin");

    const struct
    {
        bool folderRemoved;
        const char* reason;
    } cases[] {
        { false, "the file written beside it was removed before it could take its place" },
        { true, "its folder was removed while it was written" },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (inner.createDirectory());
        PrivateFiles::Writer writer (target, {});
        ASSERT_TRUE (writer.write ("new", 3));
        if (c.folderRemoved)
            ASSERT_TRUE (inner.deleteRecursively());
        else
            for (const auto& entry : juce::RangedDirectoryIterator (inner, false))
                ASSERT_TRUE (entry.getFile().deleteFile());

        EXPECT_EQ (writer.finish().getErrorMessage(), juce::String (c.reason));
    }
}

TEST_F (PrivateFilesTest, APathOfTheLongestLengthTheSystemTakesIsWritten)
{
    // Folders of 200 bytes until what is left for the name (4,095 bytes in all) is
    // short enough for a name, and long: the file beside it could not have a
    // name of its own that long and fit.
    constexpr size_t longestPath = 4095;
    auto path = folder.getFile().getFullPathName().toStdString();

    while (longestPath - path.size() - 1 > 250)
    {
        path += "/" + std::string (std::min<size_t> (200, longestPath - path.size() - 2 - 200), 'd');
        ASSERT_EQ (mkdir (path.c_str(), 0700), 0);
    }

    path += "/" + std::string (longestPath - path.size() - 1, 'n');
    ASSERT_EQ (path.size(), longestPath);
    const juce::File target (path);

    EXPECT_EQ (write (target, "new", PrivateFiles::Special::refuse).getErrorMessage(), juce::String());
    EXPECT_EQ (contentOf (target), "new");
}

TEST_F (PrivateFilesTest, MakingFoldersSaysWhatStandsInTheWay)
{
    ASSERT_TRUE (file ("plain").replaceWithText ("a file"));
    ASSERT_TRUE (file ("missing").createSymbolicLink (file ("nowhere"), true));
    ASSERT_TRUE (file ("folder").createDirectory());
    ASSERT_TRUE (file ("folder").createSymbolicLink (file ("to-folder"), true));

    const struct
    {
        std::string path;
        const char* reason; // empty: made, or there
    } cases[] {
        { "new/and/nested", "" },
        { "folder", "" },
        { "to-folder/new", "" },
        { "plain", "it is a file, not a folder" },
        { "plain/new", "a part of its path is not a folder" },
        { "nowhere", "it is a symbolic link to something that does not exist" },
        { "nowhere/new", "a part of its path is a symbolic link to something that does not exist" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (PrivateFiles::makeFolders (file (c.path)).getErrorMessage(), juce::String (c.reason)) << c.path;

        if (*c.reason == 0)
        {
            EXPECT_TRUE (file (c.path).isDirectory()) << c.path;
        }
    }
}

TEST_F (PrivateFilesTest, ASocketIsWrittenThroughAndAReaderThatLeftIsAReasonNotTheProcessEnding)
{
    // A listening socket takes the bytes on a connection, and stays a socket.
    const auto socketFile = file ("socket");
    const auto listening = socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, socketFile.getFullPathName().toRawUTF8(), sizeof (address.sun_path) - 1);
    ASSERT_EQ (bind (listening, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0);
    ASSERT_EQ (listen (listening, 1), 0);

    EXPECT_EQ (write (socketFile, "bytes", PrivateFiles::Special::refuse).getErrorMessage(), juce::String ("it is a socket, not a plain file"));
    EXPECT_TRUE (write (socketFile, "bytes", PrivateFiles::Special::writeThrough));

    const auto connection = accept (listening, nullptr, nullptr);
    char received[16] {};
    EXPECT_EQ (::read (connection, received, sizeof (received)), 5);
    EXPECT_STREQ (received, "bytes");
    EXPECT_EQ (SpecialFiles::typeOf (socketFile), 's');
    close (connection);
    close (listening);

    // A pipe whose reader closed it before the bytes came: a failure with its
    // reason, not the signal that ends a program.
    const auto fifo = file ("fifo");
    ASSERT_TRUE (SpecialFiles::makeFifo (fifo));
    const auto reader = open (fifo.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK);
    PrivateFiles::WriteOptions options;
    options.special = PrivateFiles::Special::writeThrough;
    PrivateFiles::Writer writer (fifo, options);
    close (reader);

    EXPECT_FALSE (writer.write ("bytes", 5));
    EXPECT_EQ (writer.finish().getErrorMessage(), juce::String ("the program reading it stopped reading"));
    EXPECT_EQ (SpecialFiles::typeOf (fifo), 'p');

    // Not for the framework's removal of the folder, which waits on them.
    unlink (socketFile.getFullPathName().toRawUTF8());
    unlink (fifo.getFullPathName().toRawUTF8());
}
