/*
 * Checks the LinkFiles functions against real FIFOs and files in the fixture's root folder: which
 * FIFOs may be opened or deleted, how bytes become lines and back, and what survives when several
 * writers share a file. Apart from the test with four threads, the races do not depend on timing:
 * the callback given to updateLines, or the filter given to trimLines, writes to the file itself
 * in the middle of the operation. updateLines answers by running its callback again on fresh
 * lines. trimLines carries appended bytes over and reads again only if the old content changed;
 * ReplacedFiles::passOn later fetches what reached the file moved out.
 */
#include "link/LinkFiles.h"

#include "support/LinkFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The mode is set in a second step because mkfifo filters its mode through the umask: under a
// umask of 022, asking for 0620 would give 0600, and the group-writable case would test nothing.
juce::File makeFifo (const juce::File& folder, const char* name, mode_t mode)
{
    const auto file = folder.getChildFile (name);
    mkfifo (file.getFullPathName().toRawUTF8(), 0600);
    chmod (file.getFullPathName().toRawUTF8(), mode);
    return file;
}

// Drops the lines that begin with "gone", calling meanwhile, when set, once the
// first read has handed out the whole file.
struct DropGone : LinkFiles::LineFilter
{
    void start (size_t fileBytes) override
    {
        // A second call means that the trim began again, so the tests read this counter to tell a
        // carried-over append (1) from a fresh read (2).
        ++reads;
        bytesLeft = fileBytes;
    }

    void add (std::string line, LinkFiles::Lines& kept) override
    {
        // Two bytes are counted for the CRLF behind each line. The last line has none, so the
        // subtraction is capped to keep the unsigned count from wrapping: "kept 1\r\ngone
        // 1\r\nkept 2" has 22 bytes, which go to 14, 6 and then 0, not -2. The count only fits
        // files whose breaks are CRLF.
        bytesLeft -= juce::jmin (bytesLeft, line.size() + 2);

        // Limited to the first read: were it to run in later ones too, each would find the file
        // changed once more.
        if (reads == 1 && bytesLeft == 0 && meanwhile)
            meanwhile();

        if (line.rfind ("gone", 0) != 0)
            kept.push_back (std::move (line));
    }

    std::function<void()> meanwhile;
    int reads = 0;
    size_t bytesLeft = 0;
};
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

    // Each case but the first two breaks one condition: writable by the group or by others, not a
    // FIFO, reached through a link, absent, or a folder. Being readable by others, as with 0644,
    // does no harm.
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

        // O_RDWR lets the open return at once although nobody holds the other end; a blocking open
        // for reading alone would wait for a writer.
        const auto descriptor = LinkFiles::openOwnFifo (c.file, O_RDWR);
        EXPECT_EQ (descriptor >= 0, c.safe);

        if (descriptor >= 0)
            close (descriptor);
    }

    for (const auto& c : cases)
    {
        // The link needs the second check. Its target "own" is deleted in the first round, and
        // exists() follows links, so it would report the dangling link as absent.
        const auto existed = c.file.exists() || c.file.isSymbolicLink();
        LinkFiles::deleteOwnFifo (c.file);
        EXPECT_EQ (c.file.exists() || c.file.isSymbolicLink(), existed && ! c.safe) << c.file.getFileName();
    }
}

TEST_F (LinkFiles_, LinesAreSplitAtLineFeedsAndWrittenWithCrLf)
{
    const auto file = root.getChildFile ("lines");

    // Only a line feed ends a line, and at most one carriage return before it goes with it:
    // "a\r\r\n" keeps its first "\r", and the lone one in "a\rb" is ordinary content. A break at
    // the very end does not start another, empty line.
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
        // The null line ending makes JUCE write the text as it stands; its default would turn the
        // breaks under test into CRLF.
        file.replaceWithText (c.text, false, false, nullptr);
        EXPECT_EQ (LinkFiles::readLines (file), c.lines);
    }

    EXPECT_TRUE (LinkFiles::readLines (root.getChildFile ("missing")).isEmpty());
    EXPECT_TRUE (LinkFiles::readLines (root).isEmpty());

    ASSERT_TRUE (LinkFiles::writeLines (file, { "first line", "", juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9") }));
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    // The empty second line shows as two breaks in a row, and no break follows the last line. The
    // size below adds up as 10 for "first line", 2 and 2 for the breaks, and 5 for the last line,
    // whose two accented letters take two bytes each.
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
                LinkFiles::updateLines (file, [&] (LinkFiles::Lines& lines)
                {
                    // The name is unique to writer and round, so a line lost between two rewrites
                    // can be told from one that was written twice.
                    lines.push_back ("writer" + std::to_string (w) + "_" + std::to_string (i));
                    return true;
                });
        });

    for (auto& thread : threads)
        thread.join();

    auto lines = LinkFiles::readLines (file);
    EXPECT_EQ (lines.size(), writers * linesEach);
    // The count alone would miss one line lost and another doubled. With duplicates removed, it
    // must still be 4 * 25 = 100.
    lines.removeDuplicates (false);
    EXPECT_EQ (lines.size(), writers * linesEach);
}

TEST_F (LinkFiles_, ARewriteNeverReplacesLinesWrittenSinceTheyWereRead)
{
    // Siblings write the registry without the lock. One of them writes while a
    // rewrite that drops a line is under way: the rewrite starts again from what
    // is there now.
    const struct
    {
        const char* name;
        // The appended text starts with a break because writeLines leaves none behind "gone 1".
        // Both cases leave the same bytes in the file, so they share one expected result.
        std::string writtenMeanwhile;
        bool inPlace;
    } cases[] {
        { "a line appended", "\r\nnew 2", false },
        { "the file rewritten in place", "kept 1\r\ngone 1\r\nnew 2", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = root.getChildFile (".connections.registry");
        ASSERT_TRUE (LinkFiles::writeLines (file, { "kept 1", "gone 1" }));
        int edits = 0;

        LinkFiles::updateLines (file, [&] (LinkFiles::Lines& lines)
        {
            // Writes in the first run only, after the lines were handed over. Writing in each run
            // would change the file under every new attempt.
            if (edits++ == 0)
            {
                const auto descriptor = open (file.getFullPathName().toRawUTF8(), O_WRONLY | (c.inPlace ? O_TRUNC : O_APPEND));
                EXPECT_EQ (::write (descriptor, c.writtenMeanwhile.data(), c.writtenMeanwhile.size()), (ssize_t) c.writtenMeanwhile.size());
                close (descriptor);
            }

            // Has to happen in each run, since a repeated one gets newly read lines that hold
            // "gone 1" again. An edit must therefore not rely on what an earlier run did to its
            // lines.
            lines.erase (std::remove (lines.begin(), lines.end(), "gone 1"), lines.end());
            return true;
        });

        EXPECT_EQ (edits, 2);
        EXPECT_EQ (LinkFiles::readLines (file), (juce::StringArray { "kept 1", "new 2" }));
    }
}

TEST_F (LinkFiles_, ATrimCarriesOverLinesAppendedMeanwhileAndReadsAFileChangedOtherwiseAgain)
{
    // A sibling writes while a trim that drops the "gone" lines is under way, once
    // the whole file has been read: when the last line, which has no break, is
    // handed out.
    const struct
    {
        const char* name;
        // In the second case the trim has already dropped "gone" when its rest " 1" arrives. The
        // rest then stands as a line of its own and is not glued to "kept 1". In the third case
        // the file grows too, from 14 to 21 bytes, so growth alone does not prove an append: the
        // old bytes must still be there.
        std::string before, writtenMeanwhile;
        bool inPlace;
        juce::StringArray after;
        int reads;
    } cases[] {
        { "a line appended behind the last one", "kept 1\r\ngone 1\r\nkept 2", "\r\nnew 3", false, { "kept 1", "kept 2", "new 3" }, 1 },
        { "the rest of a last line that goes", "kept 1\r\ngone", " 1\r\nnew 3", false, { "kept 1", " 1", "new 3" }, 1 },
        { "the file rewritten in place", "kept 1\r\ngone 1", "kept 9\r\ngone 1\r\nnew 3", true, { "kept 9", "new 3" }, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = root.getChildFile (".connections.registry");
        ASSERT_TRUE (file.replaceWithData (c.before.data(), c.before.size()));

        DropGone filter;
        filter.meanwhile = [&]
        {
            // Both ways keep the same file on disk: O_APPEND adds behind the old bytes, O_TRUNC
            // empties it first and writes from the start.
            const auto descriptor = open (file.getFullPathName().toRawUTF8(), O_WRONLY | (c.inPlace ? O_TRUNC : O_APPEND));
            EXPECT_EQ (::write (descriptor, c.writtenMeanwhile.data(), c.writtenMeanwhile.size()), (ssize_t) c.writtenMeanwhile.size());
            close (descriptor);
        };

        LinkFiles::ReplacedFiles replaced;
        EXPECT_TRUE (LinkFiles::trimLines (file, filter, replaced));
        EXPECT_EQ (filter.reads, c.reads);
        EXPECT_EQ (LinkFiles::readLines (file), c.after) << LinkFiles::readLines (file).joinIntoString ("|");
    }
}

TEST_F (LinkFiles_, WhatALateWriterAppendsToTheFileATrimMovedOutIsPassedOnUnlessItRewroteItWhereItLies)
{
    // A sibling opened the file before a trim moved the new one in, and writes to
    // the one moved out only after the trim carried over what it held.
    const struct
    {
        const char* name;
        bool inPlace;
        // The rewrite is longer than the 22 bytes the trim had read, so its tail could pass for an
        // append by size alone. Passing it on would put a fragment of a line into the new file.
        std::string late;
        juce::StringArray after;
    } cases[] {
        { "a line appended", false, "\r\nnew 3", { "kept 1", "kept 2", "new 3" } },
        { "the file rewritten where it lies", true, "kept 1\r\nkept 2\r\nkept 9 a stamp later", { "kept 1", "kept 2" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = root.getChildFile (".connections.registry");
        const std::string before = "kept 1\r\ngone 1\r\nkept 2";
        ASSERT_TRUE (file.replaceWithData (before.data(), before.size()));
        // Opened before the trim, so the descriptor stays with the old file after the new one
        // takes its name. O_TRUNC would be wrong here, as it would empty the file before the trim
        // reads it; the truncation comes later, through ftruncate.
        const auto writer = open (file.getFullPathName().toRawUTF8(), O_WRONLY | (c.inPlace ? 0 : O_APPEND));
        ASSERT_GE (writer, 0);

        LinkFiles::ReplacedFiles replaced;
        DropGone filter;
        EXPECT_TRUE (LinkFiles::trimLines (file, filter, replaced));
        EXPECT_EQ (LinkFiles::readLines (file), (juce::StringArray { "kept 1", "kept 2" }));

        if (c.inPlace)
        {
            EXPECT_EQ (ftruncate (writer, 0), 0);
        }

        // After the truncation this starts at offset 0, because nothing was written through the
        // descriptor before.
        EXPECT_EQ (::write (writer, c.late.data(), c.late.size()), (ssize_t) c.late.size());
        close (writer);
        replaced.passOn (true);
        EXPECT_EQ (LinkFiles::readLines (file), c.after) << LinkFiles::readLines (file).joinIntoString ("|");
    }
}

TEST_F (LinkFiles_, LinesKeepTheirBytesAndARewriteGivesThemBackUnchanged)
{
    using namespace std::string_literals;
    const auto file = root.getChildFile ("shared");
    // The s suffix keeps the zero byte, where a plain literal would end the string at "a". The
    // literal is split before "c" because a hex escape would otherwise take that letter as another
    // digit.
    const auto content = "a\0b\r\n\xff\xfe" "c\n\xc3(\r\r\nd"s;
    ASSERT_TRUE (file.replaceWithData (content.data(), content.size()));

    ASSERT_TRUE (LinkFiles::readLineBytes (file).has_value());
    EXPECT_EQ (*LinkFiles::readLineBytes (file), (LinkFiles::Lines { "a\0b"s, "\xff\xfe" "c", "\xc3(\r", "d" }));

    LinkFiles::updateLines (file, [] (LinkFiles::Lines& lines)
    {
        lines.push_back ("e");
        return true;
    });

    juce::MemoryBlock written;
    file.loadFileAsData (written);
    // Only the breaks are made uniform: the bare "\n" behind "c" becomes CRLF, while the zero
    // byte, the invalid UTF-8 and the extra "\r" stay.
    EXPECT_EQ (std::string (static_cast<const char*> (written.getData()), written.getSize()),
               "a\0b\r\n\xff\xfe" "c\r\n\xc3(\r\r\nd\r\ne"s);

    struct stat status {};
    // Nothing above sets a mode, so 0600 has to come from the rewrite.
    ASSERT_EQ (stat (file.getFullPathName().toRawUTF8(), &status), 0);
    EXPECT_EQ (status.st_mode & 0777, 0600u);

    // Which lines are plain text.
    const struct
    {
        std::string line;
        bool plain;
    } lines[] { { "marrowvale_saltmere_1_2_5 1700000000000", true }, { "a\tb\r", true }, { "", true },
                { "a\0b"s, false }, { "\xff\xfe" "a", false }, { "caf\xc3\xa9", false }, { "a\x1b", false }, { "\x7f", false } };

    for (const auto& c : lines)
        EXPECT_EQ (LinkFiles::isPlainLine (c.line), c.plain) << juce::String::toHexString (c.line.data(), (int) c.line.size());
}

TEST_F (LinkFiles_, OnlyRegularFilesAreReadAndOnlyTheyAreRewritten)
{
    const auto target = root.getChildFile ("target");
    target.replaceWithText ("elsewhere");
    const auto link = root.getChildFile ("link");
    ASSERT_TRUE (target.createSymbolicLink (link, true));
    const auto fifo = makeFifo (root, "fifo", 0600);
    const auto folder = root.getChildFile ("folder");
    ASSERT_TRUE (folder.createDirectory());
    const auto large = root.getChildFile ("large");
    // One byte over the limit, the smallest size that must be refused.
    ASSERT_TRUE (large.replaceWithText (juce::String::repeatedString ("x", (int) LinkFiles::maxFileBytes + 1)));

    for (const auto& file : { link, fifo, folder, large })
    {
        SCOPED_TRACE (file.getFileName());
        // No value means "cannot be read", unlike the empty list a missing file gives below.
        // Reading the FIFO must also return at once, although it has no writer.
        EXPECT_FALSE (LinkFiles::readLineBytes (file).has_value());

        auto edited = false;
        LinkFiles::updateLines (file, [&edited] (LinkFiles::Lines&)
        {
            edited = true;
            return true;
        });
        // The edit must not even run: given an empty list for an unreadable file, it would replace
        // content it never saw.
        EXPECT_FALSE (edited);
    }

    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (target.loadFileAsString(), "elsewhere");
    EXPECT_TRUE (LinkFiles::isOwnFifo (fifo));

    // A missing file has no lines, and an edit of it makes it.
    const auto missing = root.getChildFile ("missing");
    ASSERT_TRUE (LinkFiles::readLineBytes (missing).has_value());
    EXPECT_TRUE (LinkFiles::readLineBytes (missing)->empty());
    LinkFiles::updateLines (missing, [] (LinkFiles::Lines& lines)
    {
        lines.push_back ("first");
        return true;
    });
    EXPECT_EQ (LinkFiles::readLines (missing), juce::StringArray { "first" });
}
