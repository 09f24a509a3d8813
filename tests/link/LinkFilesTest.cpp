#include "link/LinkFiles.h"

#include "support/LinkFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
#include <vector>

namespace
{
juce::File makeFifo (const juce::File& folder, const char* name, mode_t mode)
{
    const auto file = folder.getChildFile (name);
    mkfifo (file.getFullPathName().toRawUTF8(), 0600);
    chmod (file.getFullPathName().toRawUTF8(), mode);
    return file;
}
} // namespace

using LinkFiles_ = LinkFixture;

TEST_F (LinkFiles_, OnlyOwnFifosThatNobodyElseMayWriteAreOpenedOrDeleted)
{
    const auto own = makeFifo (root, "own", 0600);
    const auto readable = makeFifo (root, "readable", 0644);
    const auto groupWritable = makeFifo (root, "group", 0620);
    const auto otherWritable = makeFifo (root, "other", 0602);
    const auto plain = root.getChildFile ("plain");
    plain.replaceWithText ("x");
    const auto link = root.getChildFile ("link");
    ASSERT_TRUE (own.createSymbolicLink (link, true));

    const struct
    {
        juce::File file;
        bool safe;
    } cases[] { { own, true }, { readable, true }, { groupWritable, false }, { otherWritable, false },
                { plain, false }, { link, false }, { root.getChildFile ("missing"), false }, { root, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        EXPECT_EQ (LinkFiles::isOwnFifo (c.file), c.safe);

        const auto descriptor = LinkFiles::openOwnFifo (c.file, O_RDWR);
        EXPECT_EQ (descriptor >= 0, c.safe);

        if (descriptor >= 0)
            close (descriptor);
    }

    for (const auto& c : cases)
    {
        const auto existed = c.file.exists() || c.file.isSymbolicLink();
        LinkFiles::deleteOwnFifo (c.file);
        EXPECT_EQ (c.file.exists() || c.file.isSymbolicLink(), existed && ! c.safe) << c.file.getFileName();
    }
}

TEST_F (LinkFiles_, LinesAreSplitAtLineFeedsAndWrittenWithCrLf)
{
    const auto file = root.getChildFile ("lines");

    const struct
    {
        const char* text;
        juce::StringArray lines;
    } cases[] { { "", {} },
                { "a\r\nb\nc", { "a", "b", "c" } },
                { "a\n", { "a" } },
                { "a\n\nb\r\n", { "a", "", "b" } },
                { "a\rb", { "a\rb" } },
                { "a\r\r\n", { "a\r" } } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.text).replace ("\r", "\\r").replace ("\n", "\\n"));
        file.replaceWithText (c.text, false, false, nullptr);
        EXPECT_EQ (LinkFiles::readLines (file), c.lines);
    }

    EXPECT_TRUE (LinkFiles::readLines (root.getChildFile ("missing")).isEmpty());
    EXPECT_TRUE (LinkFiles::readLines (root).isEmpty());

    ASSERT_TRUE (LinkFiles::writeLines (file, { "first line", "", juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9") }));
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    EXPECT_EQ (bytes.toString(), juce::String::fromUTF8 ("first line\r\n\r\n\xc3\xa9t\xc3\xa9"));
    EXPECT_EQ (bytes.getSize(), 10u + 2 + 2 + 5); // UTF-8 without a byte-order mark

    // Nothing but the file itself is left beside it.
    EXPECT_EQ (root.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 3);
}

TEST_F (LinkFiles_, ConcurrentRewritesKeepEveryLine)
{
    const auto file = root.getChildFile (".connections.lock");
    constexpr int writers = 4, linesEach = 25;
    std::vector<std::thread> threads;

    for (int w = 0; w < writers; ++w)
        threads.emplace_back ([&file, w]
        {
            for (int i = 0; i < linesEach; ++i)
                LinkFiles::updateLines (file, [&] (juce::StringArray& lines)
                {
                    lines.add ("writer" + juce::String (w) + "_" + juce::String (i));
                    return true;
                });
        });

    for (auto& thread : threads)
        thread.join();

    auto lines = LinkFiles::readLines (file);
    EXPECT_EQ (lines.size(), writers * linesEach);
    lines.removeDuplicates (false);
    EXPECT_EQ (lines.size(), writers * linesEach);
}
