#include "common/PrivateFiles.h"
#include "support/SpecialFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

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

    const struct
    {
        std::string name;
        bool removed;
    } entries[] {
        { "state.bin_tmp_" + gone + "_1_8fd362a3", true },       // its process is gone
        { "state.bin_tmp_1_7_ff", true },                        // a day old: its number came round again
        { longName.substr (0, 230) + "_tmp_" + gone + "_2_c0", true }, // of the long name, shortened
        { "state.bin_tmp_" + own + "_9_ab", false },             // a save of this process, still writing
        { "other.bin_tmp_" + gone + "_1_ff", false },            // another file's
        { "state.binx_tmp_" + gone + "_1_ff", false },           // another file's
        { "state.bin_tmp_" + gone + "_1_xyz", false },           // not of this naming
        { "state.bin_tmp_" + gone + "_ff", false },
        { "state.bin.tmp", false },
        { "state.bin~", false },
    };

    for (const auto& entry : entries)
    {
        const auto descriptor = open (file (entry.name).getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE (descriptor, 0) << entry.name;
        close (descriptor);
    }

    // A day and a minute old.
    const struct timeval old[2] { { time (nullptr) - 24 * 60 * 60 - 60, 0 }, { time (nullptr) - 24 * 60 * 60 - 60, 0 } };
    ASSERT_EQ (utimes (file ("state.bin_tmp_1_7_ff").getFullPathName().toRawUTF8(), old), 0);
    // Only plain files are removed.
    ASSERT_TRUE (file ("state.bin_tmp_" + gone + "_3_ff").createDirectory());

    ASSERT_TRUE (write (file ("state.bin"), "new", PrivateFiles::Special::refuse));
    ASSERT_TRUE (write (file (longName), "new", PrivateFiles::Special::refuse));

    juce::StringArray kept { "state.bin", juce::String (longName), juce::String ("state.bin_tmp_" + gone + "_3_ff") };

    for (const auto& entry : entries)
        if (! entry.removed)
            kept.add (juce::String (entry.name));

    kept.sort (false);
    EXPECT_EQ (names(), kept.joinIntoString (" "));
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
    EXPECT_EQ (read (connection, received, sizeof (received)), 5);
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
