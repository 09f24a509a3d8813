/*
 * Runs the update check and the installer download against a local HTTP server, from reading the
 * version reply to the file in the chosen folder. The fixture sends the processor to that server
 * through an environment variable and answers the folder chooser itself, so no dialog or outside
 * host is needed. Tests set versionReply before a check, because serve() reads it when the request
 * comes in. The UpdateReply tests call the static parsing and path functions directly, without a
 * server.
 */
#include "plugin/FileChooserService.h"
#include "plugin/PluginProcessor.h"
#include "support/LocalHttpServer.h"

#include <gtest/gtest.h>

namespace
{
// Answers every chooser with one folder, or with nothing.
struct FixedChooser : FileChooserService
{
    // The callback runs before this returns, so tests can look at the outcome right after
    // startDownloadingUpdate(). An empty answer stands for a cancelled dialog, and the empty
    // handle means nothing stays open.
    std::shared_ptr<void> choose (const juce::String&, const juce::File&, const juce::String&, int, Callback onChosen) override
    {
        onChosen (answer);
        return {};
    }

    juce::Array<juce::File> answer;
};

struct UpdateCheckTest : ::testing::Test
{
    UpdateCheckTest()
    {
        previousHost = juce::SystemStats::getEnvironmentVariable ("LUMIVANE_UPDATE_HOST", {});
        setenv ("LUMIVANE_UPDATE_HOST", server.getBaseUrl().toRawUTF8(), 1);
        folder.getFile().createDirectory();
        FileChooserService::install (chooser);
        chooser->answer = { folder.getFile() };
    }

    ~UpdateCheckTest() override
    {
        // The variable and the installed chooser belong to the whole process, so both are undone
        // for the tests that follow.
        setenv ("LUMIVANE_UPDATE_HOST", previousHost.toRawUTF8(), 1);
        FileChooserService::install (nullptr);
        folder.getFile().deleteRecursively();
    }

    LocalHttpServer::Reply serve (const LocalHttpServer::Request& request)
    {
        // The query is cut off, so "/api/version?product=2&platform=mac" matches "/api/version".
        // Percent escapes stay encoded, which is why the installer path below is spelled with %20.
        const auto path = request.target.upToFirstOccurrenceOf ("?", false, false);

        if (path == "/api/version")
            return trickleVersion ? trickled (versionReply) : LocalHttpServer::Reply { 200, versionReply, {} };

        if (path == "/files/slow.pkg")
            return trickled ("installer bytes");

        if (path == "/files/Lumivane%20Installer.pkg")
            return { 200, "installer bytes", {} };

        if (path == "/files/short.pkg")
        {
            // Nine bytes are sent where 1000 are announced, so the client sees a transfer that
            // ends too early.
            LocalHttpServer::Reply reply { 200, "only part", {} };
            reply.announcedLength = 1000;
            return reply;
        }

        return { 404, "missing", {} };
    }

    // A reply that takes minutes: a megabyte of padding before the text, in small
    // pieces, fast enough for the client never to take it for a stalled server.
    static LocalHttpServer::Reply trickled (const juce::String& text)
    {
        // 1 << 20 spaces in pieces of 64 bytes make 16384 pieces; at 20 ms each that is about 328
        // seconds. Leading spaces do not change the meaning of a JSON reply.
        LocalHttpServer::Reply reply { 200, juce::String::repeatedString (" ", 1 << 20) + text, {} };
        reply.trickleBytes = 64;
        reply.tricklePauseMs = 20;
        return reply;
    }

    juce::String versionReply;
    bool trickleVersion = false;
    // Declared after versionReply and trickleVersion, which the handler reads through this: they
    // exist before the server starts and are destroyed after it.
    LocalHttpServer server { [this] (const LocalHttpServer::Request& r) { return serve (r); } };
    juce::String previousHost;
    juce::TemporaryFile folder;
    std::shared_ptr<FixedChooser> chooser = std::make_shared<FixedChooser>();
};

// Polls for up to 3000 x 10 ms, about 30 seconds. The condition is evaluated once more for the
// result, so it must be repeatable and stay true once met.
template <typename Condition>
bool waitFor (Condition condition)
{
    for (int i = 0; i < 3000 && ! condition(); ++i)
        juce::Thread::sleep (10);

    return condition();
}
} // namespace

TEST_F (UpdateCheckTest, VersionsCompareMajorMinorPatch)
{
    // The parts are compared from the left, so 0.9.9 is older than 1.0.6 despite its larger minor
    // and patch. A missing patch is accepted, as in 2.0; an equal version or text without numbers
    // is not newer.
    const std::pair<const char*, bool> cases[] { { "1.0.6", false }, { "1.0.7", true }, { "1.1.0", true }, { "2.0", true },
                                                 { "1.0.5", false }, { "0.9.9", false }, { "junk", false } };

    for (const auto& [version, newer] : cases)
        EXPECT_EQ (UpdateChecker::isNewerVersion (version, "1.0.6"), newer) << version;
}

TEST_F (UpdateCheckTest, ANewerVersionOffersItsInstaller)
{
    versionReply = R"({"version":"1.1.0","macos_url":")" + server.getBaseUrl() + R"(/files/Lumivane%20Installer.pkg","windows_url":"x"})";
    LumivaneAudioProcessor processor;
    EXPECT_TRUE (processor.updateChecker.versionCheckAddress.endsWith ("/api/version?product=2&platform=mac"));

    processor.startDownloadingUpdate(); // nothing before an update was found
    EXPECT_EQ (processor.updateChecker.downloadState.load(), UpdateChecker::downloadIdle);

    // Runs the check on this thread, so the flag can be read on the next line.
    processor.checkForUpdate();
    ASSERT_TRUE (processor.updateChecker.updateAvailable.load());

    processor.startDownloadingUpdate();
    processor.workerPool.waitForJobToFinish (nullptr, 0);
    // The download runs on the worker pool, so its end is polled for, at most 200 x 10 ms = 2
    // seconds. The loop stops at downloadDone or any state numbered above it.
    for (int i = 0; i < 200 && processor.updateChecker.downloadState.load() < UpdateChecker::downloadDone; ++i)
        juce::Thread::sleep (10);

    EXPECT_EQ (processor.updateChecker.downloadState.load(), UpdateChecker::downloadDone);
    // The %20 of the address has become a space in the file name.
    const auto file = folder.getFile().getChildFile ("Lumivane Installer.pkg");
    EXPECT_EQ (file.loadFileAsString(), "installer bytes");
    EXPECT_EQ (processor.updateChecker.getDownloadFolder(), folder.getFile().getFullPathName());
}

TEST_F (UpdateCheckTest, RepliesWithoutAUsableVersionOfferNothing)
{
    LumivaneAudioProcessor processor;

    // In turn: empty, not JSON, a version that is a number, no version at all, and a valid version
    // that is not newer. One processor takes them all, so a flag set by one reply would show.
    for (const auto* reply : { "", "not json", R"({"version":2})", R"({"macos_url":"x"})", R"({"version":"1.0.6"})" })
    {
        versionReply = reply;
        processor.checkForUpdate();
        EXPECT_FALSE (processor.updateChecker.updateAvailable.load()) << reply;
    }
}

TEST_F (UpdateCheckTest, FailedDownloadsLeaveNoFile)
{
    LumivaneAudioProcessor processor;
    const auto base = server.getBaseUrl();
    // In turn: a 404, a body shorter than announced, no file name, a host other than the update
    // server, and escaped slashes that decode to ../../escape, a path above the chosen folder.
    const juce::String addresses[] { base + "/files/missing.pkg", base + "/files/short.pkg", base + "/files/",
                                     "https://elsewhere.invalid/files/x.pkg", base + "/files/..%2F..%2Fescape" };

    for (const auto& address : addresses)
    {
        // Called directly instead of through the pool, so the final state is there when it
        // returns.
        processor.downloadUpdate (folder.getFile(), juce::URL (address));
        EXPECT_EQ (processor.updateChecker.downloadState.load(), UpdateChecker::downloadFailed) << address;
        // Counts files and directories alike, so a partial download left behind by short.pkg would
        // fail here.
        EXPECT_EQ (folder.getFile().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << address;
    }

    // A cancelled chooser changes nothing.
    processor.updateChecker.updateAvailable = true;
    // The loop left the state at downloadFailed; starting from idle shows that cancelling does not
    // move it.
    processor.updateChecker.downloadState = UpdateChecker::downloadIdle;
    chooser->answer.clear();
    processor.startDownloadingUpdate();
    EXPECT_EQ (processor.updateChecker.downloadState.load(), UpdateChecker::downloadIdle);
}

TEST (UpdateReply, OffersTheAddressesOfANewerVersionAsGiven)
{
    const auto offer = UpdateChecker::readVersionReply (
        R"({"version":"1.2.0","macos_url":"https://a/b.pkg","windows_url":7,"other":[1]})", "1.0.6");
    ASSERT_TRUE (offer.has_value());
    EXPECT_EQ (offer->version, "1.2.0");
    EXPECT_EQ (offer->macUrl, "https://a/b.pkg");
    // A number in an address field is taken over as its text, not rejected.
    EXPECT_EQ (offer->windowsUrl, "7");

    EXPECT_FALSE (UpdateChecker::readVersionReply (R"({"version":"1.2.0"})", "1.2.0").has_value());
    // The version has to sit in an object; an array holding the same text gives no offer.
    EXPECT_FALSE (UpdateChecker::readVersionReply (R"(["1.2.0"])", "1.0.6").has_value());

    // Nesting deeper than any reply, brackets inside strings not counted.
    const auto withNesting = [] (int levels, const char* inner)
    {
        // For example, two levels around 1 give {"version":"1.2.0","x":[[1]]}, so the outer object
        // adds one level to those asked for.
        return R"({"version":"1.2.0","x":)" + juce::String::repeatedString ("[", levels) + inner
               + juce::String::repeatedString ("]", levels) + "}";
    };

    // The inner string holds five brackets and an escaped quote. Counting them, or ending the
    // string at that quote, would push 255 levels over the limit that 256 real ones exceed below.
    EXPECT_TRUE (UpdateChecker::readVersionReply (withNesting (255, R"("[[[\"[[")"), "1.0.6").has_value());
    EXPECT_FALSE (UpdateChecker::readVersionReply (withNesting (256, "1"), "1.0.6").has_value());
}

TEST (UpdateReply, InstallersAreOnlySavedInsideTheChosenFolder)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("chosen");
    const auto target = [&folder] (const char* address) { return UpdateChecker::getInstallerTarget (juce::URL (address), folder); };

    EXPECT_EQ (target ("https://a/files/Lumivane%20Installer.pkg"), folder.getChildFile ("Lumivane Installer.pkg"));

    // JUCE expands a leading ~ to a home directory, .. names the parent, and the last address has
    // no file name. Each gives an empty File in place of a target.
    for (const auto* address : { "https://a/files/~", "https://a/files/~root", "https://a/files/..", "https://a/files/" })
        EXPECT_EQ (target (address), juce::File()) << address;
}

TEST_F (UpdateCheckTest, TheFolderChoiceReportsWhetherADownloadWasQueued)
{
    versionReply = R"({"version":"1.1.0","macos_url":")" + server.getBaseUrl() + R"(/files/Lumivane%20Installer.pkg"})";
    LumivaneAudioProcessor processor;
    const auto aFile = folder.getFile().getChildFile ("not a folder.txt");
    ASSERT_TRUE (aFile.replaceWithText ("x"));

    struct Case
    {
        const char* name;
        bool available;
        int stateBefore;
        juce::Array<juce::File> answer;
    };

    // Nothing is queued: the state stays as it was, a failed try included.
    const Case refused[] { { "no update found", false, UpdateChecker::downloadIdle, { folder.getFile() } },
                           { "cancelled", true, UpdateChecker::downloadIdle, {} },
                           { "cancelled after a failure", true, UpdateChecker::downloadFailed, {} },
                           { "a file chosen", true, UpdateChecker::downloadIdle, { aFile } } };

    for (const auto& c : refused)
    {
        processor.updateChecker.updateAvailable = c.available;
        processor.updateChecker.downloadState = c.stateBefore;
        chooser->answer = c.answer;
        // A list instead of a flag, so a callback that never runs or runs twice fails as well.
        std::vector<bool> reports;
        processor.startDownloadingUpdate ([&] (bool queued) { reports.push_back (queued); });
        EXPECT_EQ (reports, std::vector<bool> { false }) << c.name;
        EXPECT_EQ (processor.updateChecker.downloadState.load(), c.stateBefore) << c.name;
    }

    // A chosen folder: the download counts as running as soon as it is queued,
    // while the worker is still busy with something else.
    processor.checkForUpdate();
    ASSERT_TRUE (processor.updateChecker.updateAvailable.load());
    // An earlier failure must not block another try.
    processor.updateChecker.downloadState = UpdateChecker::downloadFailed;
    chooser->answer = { folder.getFile() };

    juce::WaitableEvent release;
    // Keeps the worker busy so the download stays queued while its state is checked. The 10 second
    // limit ends the job even if the signal never comes.
    processor.workerPool.addJob ([&] { release.wait (10000); });
    std::vector<int> statesReported;
    // The state is read inside the callback, so it must already be downloadRunning when the report
    // arrives; -1 marks a refusal.
    processor.startDownloadingUpdate ([&] (bool queued)
                                      { statesReported.push_back (queued ? processor.updateChecker.downloadState.load() : -1); });
    EXPECT_EQ (statesReported, std::vector<int> { UpdateChecker::downloadRunning });

    release.signal();
    processor.workerPool.waitForJobToFinish (nullptr, 0);
    for (int i = 0; i < 200 && processor.updateChecker.downloadState.load() == UpdateChecker::downloadRunning; ++i)
        juce::Thread::sleep (10);

    EXPECT_EQ (processor.updateChecker.downloadState.load(), UpdateChecker::downloadDone);
}

TEST_F (UpdateCheckTest, UnloadingEndsATransferFromASlowServer)
{
    versionReply = R"({"version":"1.1.0","macos_url":")" + server.getBaseUrl() + R"(/files/slow.pkg"})";
    const auto folderHoldsAFile = [this] { return folder.getFile().getNumberOfChildFiles (juce::File::findFilesAndDirectories) > 0; };

    struct Case
    {
        const char* name;
        bool versionTrickled;
        bool writesFile;
        std::function<void (LumivaneAudioProcessor&)> start;
    };

    // The version check is queued on the worker because its reply trickles. The download case
    // needs a quick version reply, since checkForUpdate() holds up this thread until it is
    // answered.
    const Case cases[] { { "version check", true, false, [] (LumivaneAudioProcessor& p) { p.updateChecker.queueCheck(); } },
                         { "installer download", false, true, [] (LumivaneAudioProcessor& p)
                           {
                               p.checkForUpdate();
                               p.startDownloadingUpdate();
                           } } };

    for (const auto& c : cases)
    {
        trickleVersion = c.versionTrickled;
        // The server's counters run on across both cases, so each case compares with its own
        // starting values.
        const auto sentBefore = server.getBytesTrickled();
        const auto closedBefore = server.getTricklesClosedByClient();
        auto processor = std::make_unique<LumivaneAudioProcessor>();
        c.start (*processor);

        // The transfer must be under way before the processor goes, with bytes sent and, for the
        // download, a file in the folder. Otherwise the destruction below might have nothing to
        // interrupt.
        ASSERT_TRUE (waitFor ([&] { return server.getBytesTrickled() > sentBefore && (! c.writesFile || folderHoldsAFile()); })) << c.name;

        processor.reset();
        // The wait is about 30 seconds and the full reply takes over five minutes, so the count
        // rises in time only if the client closes the connection early.
        EXPECT_TRUE (waitFor ([&] { return server.getTricklesClosedByClient() > closedBefore; })) << c.name;
        // The partly written installer must be gone once the processor is destroyed.
        EXPECT_FALSE (folderHoldsAFile()) << c.name;
    }
}
