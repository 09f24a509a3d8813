/*
 * Checks which folder paths and web addresses get through DocumentOpener to the system. The
 * fixture installs an opener that only records its targets, so nothing is really opened. Each test
 * runs a table of inputs through DocumentOpener::get() and compares both the returned bool and the
 * recorded targets with the row's expectation.
 */
#include "plugin/DocumentOpener.h"

#include <gtest/gtest.h>

namespace
{
// Records what would be opened.
struct RecordingOpener : DocumentOpener
{
    // Reports success every time, so a false result in a test means the target was turned down
    // before it got here.
    bool open (const juce::String& target) override
    {
        opened.add (target);
        return true;
    }

    juce::StringArray opened;
};

struct DocumentOpenerTest : ::testing::Test
{
    DocumentOpenerTest()
    {
        folder.getFile().createDirectory();
        DocumentOpener::install (opener);
    }

    ~DocumentOpenerTest() override
    {
        // Undoes the constructor's install, so that a later test does not start with this
        // fixture's recorder in place.
        DocumentOpener::install (nullptr);
        folder.getFile().deleteRecursively();
    }

    juce::TemporaryFile folder;
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
};
} // namespace

TEST_F (DocumentOpenerTest, OnlyExistingFoldersReachTheSystem)
{
    const auto dir = folder.getFile();
    const auto file = dir.getChildFile ("installer.pkg");
    ASSERT_TRUE (file.replaceWithText ("x"));

    // A trailing slash is accepted, but both true rows expect the opener to receive the path
    // without it. An existing file is refused just as a missing folder is.
    const std::pair<juce::String, bool> cases[] { { dir.getFullPathName(), true },
                                                  { dir.getFullPathName() + "/", true },
                                                  { "", false },
                                                  { "relative/folder", false },
                                                  { ".", false },
                                                  { file.getFullPathName(), false },
                                                  { dir.getChildFile ("missing").getFullPathName(), false },
                                                  { "https://marrowvale.com", false } };

    for (const auto& [path, opens] : cases)
    {
        opener->opened.clear();
        EXPECT_EQ (DocumentOpener::get().openFolder (path), opens) << path;
        EXPECT_EQ (opener->opened, opens ? juce::StringArray { dir.getFullPathName() } : juce::StringArray()) << path;
    }
}

TEST_F (DocumentOpenerTest, OnlyPagesOfTheMakersSiteReachTheBrowser)
{
    // A matching start is not enough: the host name may go on after it, or be mere user
    // information before an @. An @ in the path, plain http and the site without a page are
    // refused too.
    const std::pair<juce::String, bool> cases[] { { "https://marrowvale.com/lumivane_manual.pdf", true },
                                                  { "https://marrowvale.com/lumivane_video_manual.html", true },
                                                  { "https://marrowvale.com", false },
                                                  { "https://marrowvale.com.example/x", false },
                                                  { "https://marrowvale.com@elsewhere.net/x", false },
                                                  { "https://marrowvale.com/a@elsewhere.net", false },
                                                  { "http://marrowvale.com/lumivane_manual.pdf", false },
                                                  { "file:///etc/passwd", false },
                                                  { folder.getFile().getFullPathName(), false },
                                                  { "", false } };

    for (const auto& [address, opens] : cases)
    {
        opener->opened.clear();
        EXPECT_EQ (DocumentOpener::get().openAddress (address), opens) << address;
        EXPECT_EQ (opener->opened, opens ? juce::StringArray { address } : juce::StringArray()) << address;
    }
}
