/*
 * Drives a start page through a real processor, a fake clock and a pipe folder of the test's own,
 * and checks its layout, client list, connecting, update button, notices and painting. Most tests
 * set state on the processor or its managers and then call tick(), which moves the clock and lets
 * the page read that state. Tests that need mouse, focus or messages between threads put the
 * backdrop on a desktop or run the dispatch loop. Folder choices and opened documents go to the
 * doubles that the fixture installs, so their counts and lists show what a click did.
 */
#include "plugin/DocumentOpener.h"
#include "plugin/FileChooserService.h"
#include "plugin/PluginProcessor.h"
#include "support/Backdrop.h"
#include "support/DrawnText.h"
#include "support/FakeEditorClock.h"
#include "support/LinkFixture.h"
#include "support/OnDesktop.h"
#include "support/Pixels.h"
#include "support/TestSiblingProcess.h"
#include "ui/shell/ResizableComponent.h"
#include "ui/shell/SplashPage.h"
#include "ui/toolkit/DefaultLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The expected bounds below follow from this size: 784 splits into two columns of 392, and the
// button area is centred on y 254, half of 508.
constexpr int pageWidth = 784;
constexpr int pageHeight = 508;

// The processor's update check stays off the network.
struct NoUpdateService
{
    // The last argument overwrites a value already set in the environment.
    NoUpdateService() { setenv ("LUMIVANE_UPDATE_HOST", "none", 1); }
};

// Answers every folder choice at once with the set answer, or as cancelled.
struct FixedChooser : FileChooserService
{
    // The callback runs before this returns, so a test can check the result of a click on the next
    // line. An empty answer stands for a cancelled choice.
    std::shared_ptr<void> choose (const juce::String&, const juce::File&, const juce::String&, int, Callback onChosen) override
    {
        ++calls;
        onChosen (answer);
        return {};
    }

    juce::Array<juce::File> answer;
    int calls = 0;
};

struct RecordingOpener : DocumentOpener
{
    // Reports success without opening anything, so a click on the downloaded update leaves only an
    // entry in the list.
    bool open (const juce::String& target) override
    {
        opened.add (target);
        return true;
    }

    juce::StringArray opened;
};

// The one id serves as both id and display id; a test that needs them to differ builds the struct
// itself.
AvailableClient client (ProductType type, int id, bool clientOutdated = false, bool hostOutdated = false)
{
    return { type, id, id, clientOutdated, hostOutdated };
}

// A prepared processor linked through this test's pipe folder, the shell that owns
// the home page, and a start page of the test's own on a backdrop like the
// shell's. The shell's own refresh tick is stopped: the tests tick the page.
struct SplashPageTest : LinkFixture
{
    SplashPageTest()
    {
        processor.prepareToPlay (48000.0, 512);
        configure (processor.communicationManager.ipcManager);
        shell->stopTimer();
        makePage();
        FileChooserService::install (chooser);
        DocumentOpener::install (opener);
    }

    ~SplashPageTest() override
    {
        // The doubles are taken out again so that a later test in the same process does not meet
        // them.
        FileChooserService::install (nullptr);
        DocumentOpener::install (nullptr);
    }

    // A fresh start page on its backdrop.
    void makePage()
    {
        // The old backdrop goes first: its destructor still removes the old page from itself, so
        // that page must be alive until then.
        backdrop.reset();
        page = std::make_unique<SplashPage> (processor, processor.communicationManager, processor.sequencerManager, *shell);
        backdrop = std::make_unique<Backdrop> (*page, juce::Rectangle<int> (0, 0, pageWidth, pageHeight));
    }

    // Ticks at 24 Hz of the test's clock.
    void tick (int ticks = 1)
    {
        // Each step is its own update, so tick (24) is one second seen in 24 small moves, not one
        // jump.
        for (int i = 0; i < ticks; ++i)
        {
            clock.advance (1.0 / 24.0);
            page->updateUiState();
        }
    }

    // The list that discovery would report, shown by the next tick.
    void showClients (const juce::Array<AvailableClient>& clients)
    {
        // Sets by hand what the page itself sets after two seconds, so tests of the list need not
        // tick through the delay.
        page->discovering = true;
        // There is no tick between clearing and setting, so the page never sees the empty list in
        // between. The test that an unchanged list keeps its buttons relies on this.
        processor.communicationManager.clearDiscoveredClients();
        processor.communicationManager.setDiscoveredClients (clients);
        tick();
    }

    // The index must be in range, so tests check the size first. The reference ends with the next
    // rebuild of the list; fetch it again after showClients().
    StandardButton& clientButton (int index) { return *page->clientList.buttons[index]; }

    juce::Point<int> centreOf (juce::Component& c) const
    {
        // The page sits at the backdrop's origin, so a point in the page is also the point to
        // click or to read in a snapshot.
        return page->getLocalPoint (&c, c.getLocalBounds().getCentre());
    }

    // The order of these members matters. The environment variable is set before the processor is
    // built, and the processor outlives the shell and page that refer to it. The backdrop comes
    // after the page and is therefore destroyed before it.
    NoUpdateService noUpdateService;
    FakeEditorClock clock;
    DefaultLookAndFeel lookAndFeel;
    LumivaneAudioProcessor processor;
    std::unique_ptr<ResizableComponent> shell = std::make_unique<ResizableComponent> (
        processor, processor.parameters, processor.undoManager, processor.communicationManager, processor.sequencerManager);
    std::unique_ptr<SplashPage> page;
    std::unique_ptr<Backdrop> backdrop;
    std::shared_ptr<FixedChooser> chooser = std::make_shared<FixedChooser>();
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
};
} // namespace

TEST (SplashPageNames, ClientsAreNamedByProductAndIdOrAsOutdated)
{
    // An id is shown as six upper-case hex digits of its low 24 bits: 42 is 0x2A and gives 00002A,
    // while 0x12abcdef loses its top byte and gives ABCDEF. Either outdated flag replaces the id,
    // and a product without a name gives an empty text.
    const std::pair<AvailableClient, juce::String> cases[] {
        { client (productSaltmere, 42), "Connect to Saltmere (00002A)" },
        { client (productKelpfold, 0), "Connect to Kelpfold (000000)" },
        { client (productSaltmere, 0x12abcdef), "Connect to Saltmere (ABCDEF)" },
        { client (productKelpfold, 42, true), "Connect to Kelpfold (Outdated)" },
        { client (productSaltmere, 42, false, true), "Connect to Saltmere (Outdated)" },
        { client (productNone, 42), "" },
        { client ((ProductType) 7, 42), "" },
    };

    for (const auto& [c, name] : cases)
    {
        // The second argument does not change the name, whether it is 0 or 99.
        EXPECT_EQ (SplashPage::getDestinationOptionName (c, 0), name) << name;
        EXPECT_EQ (SplashPage::getDestinationOptionName (c, 99), name) << name;
    }

    // The id shown is the display id.
    EXPECT_EQ (SplashPage::getDestinationOptionName ({ productSaltmere, 1, 0xff, false, false }, 0), "Connect to Saltmere (0000FF)");
}

TEST_F (SplashPageTest, TheLayoutFollowsTheNumberOfClients)
{
    // The left column starts at 0 and the right one at 392. Descriptions are inset by 16 on both
    // sides, 392 - 32 = 360, and the 328 wide buttons are centred in their column, 392 + (392 -
    // 328) / 2 = 424. The lost-connection label is centred on the page, (784 - 268) / 2 = 258.
    EXPECT_EQ (page->controllerTitle.getBounds(), juce::Rectangle<int> (0, 32, 392, 44));
    EXPECT_EQ (page->midiTitle.getBounds(), juce::Rectangle<int> (392, 32, 392, 44));
    EXPECT_EQ (page->controllerDescription.getBounds(), juce::Rectangle<int> (16, 92, 360, 80));
    EXPECT_EQ (page->midiDescription.getBounds(), juce::Rectangle<int> (408, 92, 360, 80));
    EXPECT_EQ (page->connectToMidiButton.getBounds(), juce::Rectangle<int> (424, 230, 328, 48));
    EXPECT_EQ (page->updateButton.getBounds(), juce::Rectangle<int> (424, 428, 328, 48));
    EXPECT_EQ (page->connectionLostLabel.getBounds(), juce::Rectangle<int> (258, 0, 268, 32));
    EXPECT_EQ (page->reconnectOverlay.getBounds(), page->getLocalBounds());
    EXPECT_EQ (page->controllerTitle.getFont().getHeight(), 44.0f);
    EXPECT_EQ (page->searchingLabel.getFont().getHeight(), 20.0f);

    struct Case
    {
        int clients;
        int viewportY;
        int viewportHeight;
        juce::Rectangle<int> searching;
        bool scrolls;
    };

    // No buttons need -16 pixels: the viewport is centred on that and has no height.
    const Case cases[] { { 0, 262, 0, { 126, 230, 328, 48 }, false },
                         { 1, 230, 48, { 126, 456, 392, 20 }, false },
                         { 3, 166, 176, { 126, 456, 392, 20 }, false },
                         { 4, 166, 176, { 126, 456, 392, 20 }, true },
                         { 0, 262, 0, { 126, 230, 328, 48 }, false } };

    for (const auto& c : cases)
    {
        juce::Array<AvailableClient> clients;

        for (int i = 0; i < c.clients; ++i)
            clients.add (client (productSaltmere, i + 1));

        showClients (clients);
        SCOPED_TRACE (c.clients);
        ASSERT_EQ (page->clientList.buttons.size(), c.clients);
        EXPECT_EQ (page->clientViewport.getBounds(), juce::Rectangle<int> (32, c.viewportY, 336, c.viewportHeight));
        EXPECT_EQ (page->searchingLabel.getBounds(), c.searching);
        // The first call only tells whether the viewport is allowed to show the bar, the second
        // whether the bar is visible now.
        EXPECT_EQ (page->clientViewport.isVerticalScrollBarShown() && page->clientViewport.getVerticalScrollBar().isVisible(), c.scrolls);
        // The list keeps its width with or without the scroll bar, so the buttons do not change
        // size when a fourth client appears.
        EXPECT_EQ (page->clientList.getWidth(), 328);
        EXPECT_EQ (page->clientList.getHeight(), juce::jmax (0, 64 * c.clients - 16));

        for (int i = 0; i < c.clients; ++i)
            EXPECT_EQ (clientButton (i).getBounds(), juce::Rectangle<int> (0, 64 * i, 328, 48));
    }
}

TEST_F (SplashPageTest, AListEmptiedByADisconnectIsLaidOutAgain)
{
    showClients ({ client (productSaltmere, 1), client (productKelpfold, 2) });
    ASSERT_EQ (page->searchingLabel.getY(), 456);

    // What the home page's disconnect does.
    page->clientList.reset();
    // The buttons are already gone before the tick, yet the page has to lay itself out again: the
    // searching line returns from y 456 to 230.
    page->discoverClients();
    tick();

    EXPECT_EQ (page->searchingLabel.getBounds(), juce::Rectangle<int> (126, 230, 328, 48));
    EXPECT_EQ (page->clientViewport.getHeight(), 0);
    EXPECT_EQ (page->clientList.getHeight(), 0);
}

TEST_F (SplashPageTest, TheDotsMoveTwiceASecondAndDiscoveryStartsAfterTwoSecondsAtAnyTickRate)
{
    // The host gives the editor's timer the rate it likes; the page's first tick
    // starts the dots and the delay.
    for (const auto rate : { 24.0, 16.0 })
    {
        SCOPED_TRACE (rate);
        makePage();

        // The loop includes the tick at exactly two seconds, the 48th or 32nd step. Step 0 does
        // not move the clock, because that first tick is the start of the count.
        for (int n = 0; n <= (int) (2.0 * rate); ++n)
        {
            if (n > 0)
                clock.advance (1.0 / rate);

            page->updateUiState();
            const auto seconds = n / rate;
            // The small addend keeps a time that rounding left just below a half second from
            // falling into the beat before.
            const auto beats = (int) std::floor (seconds * 2.0 + 1.0e-9);
            // No dots before the first beat, then one to three in turn: 0.5 s gives one, 1.0 s
            // two, 1.5 s three and 2.0 s one again.
            const auto dots = beats == 0 ? juce::String() : juce::String ("...").substring (0, (beats - 1) % 3 + 1);

            EXPECT_EQ (page->searchingLabel.getText(), "Searching for clients" + dots) << seconds;
            EXPECT_EQ (page->discovering, seconds >= 2.0 - 1.0e-9) << seconds;
        }
    }

    // The page's flag turns within the tick, but the link's own flag is polled because it may
    // follow later.
    EXPECT_TRUE (waitUntil ([&] { return processor.communicationManager.ipcManager.discovering.load(); }));
}

TEST_F (SplashPageTest, OutdatedClientsAreListedDisabledWithTheirNotice)
{
    // Read before a client is listed, so this is the text a page shows when nothing is outdated.
    const juce::String original = page->controllerDescription.getText();
    const auto clientNotice = "One or more clients are outdated!\nUpdate the client plug-in to connect.";
    const auto hostNotice = "Lumivane is out of date relative to one or more clients! Update Lumivane to connect.";

    struct Case
    {
        AvailableClient second;
        juce::String notice;
    };

    // With both flags set the client's notice wins over the host's, as the last case shows.
    const Case cases[] { { client (productKelpfold, 9), original },
                         { client (productKelpfold, 9, true), clientNotice },
                         { client (productKelpfold, 9, false, true), hostNotice },
                         { client (productKelpfold, 9, true, true), clientNotice } };

    for (const auto& c : cases)
    {
        // A notice outlives its client, so each case needs a fresh page; otherwise the text of the
        // case before would still be there.
        makePage();
        showClients ({ client (productSaltmere, 42), c.second });
        SCOPED_TRACE (c.notice);

        ASSERT_EQ (page->clientList.buttons.size(), 2);
        EXPECT_EQ (clientButton (0).getButtonText(), "Connect to Saltmere (00002A)");
        EXPECT_TRUE (clientButton (0).isEnabled());
        const auto outdated = c.second.clientOutdated || c.second.hostOutdated;
        EXPECT_EQ (clientButton (1).getButtonText(), outdated ? "Connect to Kelpfold (Outdated)" : "Connect to Kelpfold (000009)");
        EXPECT_EQ (clientButton (1).isEnabled(), ! outdated);
        EXPECT_EQ (page->controllerDescription.getText(), c.notice);

        // "(Outdated)" is drawn in colour 2, an id is not.
        const auto image = backdrop->snapshot();
        // Searches the right half of a button, where the bracketed end of its text is drawn, for a
        // single pixel within 3 of the colour.
        const auto drawsColour2 = [&] (StandardButton& button)
        {
            const auto area = page->getLocalArea (&button, button.getLocalBounds().withTrimmedLeft (button.getWidth() / 2));

            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    if (Pixels::near (image.getPixelAt (x, y), page->colours.colour2, 3))
                        return true;

            return false;
        };

        EXPECT_FALSE (drawsColour2 (clientButton (0)));
        EXPECT_EQ (drawsColour2 (clientButton (1)), outdated);

        // The notice stays when the outdated client goes away.
        showClients ({ client (productSaltmere, 42) });
        EXPECT_EQ (page->controllerDescription.getText(), c.notice);
    }
}

TEST_F (SplashPageTest, OnlyAChangedListRebuildsTheButtons)
{
    const juce::Array<AvailableClient> listed { client (productSaltmere, 1), client (productKelpfold, 2) };

    struct Case
    {
        const char* change;
        juce::Array<AvailableClient> clients;
        bool rebuilds;
    };

    const Case cases[] { { "the same list", listed, false },
                         { "another order", { listed[1], listed[0] }, true },
                         { "one more", { listed[0], listed[1], client (productSaltmere, 3) }, true },
                         { "one fewer", { listed[0] }, true },
                         { "an outdated flag", { listed[0], client (productKelpfold, 2, true) }, true },
                         { "another id", { listed[0], client (productKelpfold, 4) }, true } };

    for (const auto& c : cases)
    {
        // Each case starts from the same two clients, whatever the case before left behind.
        showClients (listed);
        // The pointer turns null when its button is deleted, which shows a rebuild even if the new
        // button has the same text.
        const juce::Component::SafePointer<StandardButton> first (&clientButton (0));
        showClients (c.clients);
        // Further ticks with the list unchanged, which must not disturb the buttons either.
        tick (3);

        EXPECT_EQ (first == nullptr, c.rebuilds) << c.change;
        ASSERT_EQ (page->clientList.buttons.size(), c.clients.size()) << c.change;

        for (int i = 0; i < c.clients.size(); ++i)
            EXPECT_EQ (clientButton (i).getButtonText(), SplashPage::getDestinationOptionName (c.clients[i], i)) << c.change;
    }
}

TEST_F (SplashPageTest, ConnectingToTheSiblingShowsTheHomePageForIt)
{
    TestSiblingProcess sibling (pipeFolder, appData, 5);
    ASSERT_TRUE (sibling.start());
    OnDesktop desktop (*backdrop, { 0, 0, pageWidth, pageHeight });
    // Hidden first, so that finding it visible later proves that connecting showed it.
    shell->homePage.setVisible (false);

    // Starts discovery directly instead of ticking through the two seconds.
    page->discoverClients();
    // The condition itself ticks the page, because a client that was found gets its button only in
    // an update.
    ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { tick(); return page->clientList.buttons.size() == 1; }, 10000));
    EXPECT_EQ (clientButton (0).getButtonText(), "Connect to Saltmere (000005)");

    desktop.click (centreOf (clientButton (0)));
    EXPECT_TRUE (page->isConnecting());
    // The click only begins the connection; its outcome arrives while the dispatch loop runs.
    ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return ! page->isConnecting(); }, 10000));

    EXPECT_FALSE (page->isVisible());
    EXPECT_TRUE (shell->homePage.isVisible());
    EXPECT_EQ (processor.currentDestination.load(), destinationSaltmere);
    EXPECT_TRUE (processor.communicationManager.isConnected());
    // The sibling reports a state request, so the new connection really carries messages to it.
    EXPECT_TRUE (sibling.waitForLine ("message " + juce::String (VireonMessage::kindStateRequest)));
}

TEST_F (SplashPageTest, ASiblingThatNeverAnswersLeavesThePageAsItWas)
{
    // With this option the sibling takes the request but sends no answer, so the attempt has to
    // end by itself.
    TestSiblingProcess sibling (pipeFolder, appData, 6, { "--no-ack" });
    ASSERT_TRUE (sibling.start());
    OnDesktop desktop (*backdrop, { 0, 0, pageWidth, pageHeight });
    shell->homePage.setVisible (false);

    page->discoverClients();
    ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { tick(); return page->clientList.buttons.size() == 1; }, 10000));

    desktop.click (centreOf (clientButton (0)));
    ASSERT_TRUE (page->isConnecting());
    // Makes sure the request arrived; the attempt then fails for want of an answer, not because
    // nothing was sent.
    ASSERT_TRUE (sibling.waitForLine ("connect-request"));

    // Another choice meanwhile is ignored: the first one decides.
    desktop.click (centreOf (page->connectToMidiButton));
    EXPECT_EQ (processor.currentDestination.load(), destinationNone);

    ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return ! page->isConnecting(); }, 10000));
    EXPECT_TRUE (page->isVisible());
    EXPECT_FALSE (shell->homePage.isVisible());
    EXPECT_EQ (processor.currentDestination.load(), destinationNone);
    EXPECT_FALSE (processor.communicationManager.isConnected());

    // The button can be pressed again.
    tick();
    // The sibling is still running and stays listed after the failed attempt.
    ASSERT_EQ (page->clientList.buttons.size(), 1);
    EXPECT_TRUE (clientButton (0).isEnabled());
    desktop.click (centreOf (clientButton (0)));
    EXPECT_TRUE (page->isConnecting());
}

TEST_F (SplashPageTest, ClosingTheEditorWhileConnectingIsSafe)
{
    // The late answer leaves a second in which to delete the editor while the request is still
    // open.
    TestSiblingProcess sibling (pipeFolder, appData, 7, { "--ack-delay-ms", "1000" });
    ASSERT_TRUE (sibling.start());

    // The shell's own start page, deleted with the shell.
    auto& ownPage = shell->splashPage;
    ownPage.discoverClients();
    ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { ownPage.updateUiState(); return ownPage.clientList.buttons.size() == 1; }, 10000));

    // triggerClick() posts a message instead of calling the button's handler, so the click takes
    // effect only in the loop below.
    ownPage.clientList.buttons[0]->triggerClick();
    ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return ownPage.isConnecting(); }, 10000));

    // The backdrop refers to the page and the page to the shell, so they are deleted in this
    // order.
    backdrop.reset();
    page.reset();
    shell.reset();
    ASSERT_TRUE (sibling.waitForLine ("ack-sent"));
    // The connection belongs to the processor's manager and completes without an editor.
    ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return processor.communicationManager.isConnected(); }, 10000));
    // Gives a callback that is still queued the time to run before the check below.
    OnDesktop::runDispatchLoop (200);

    // Nothing reached a page that is gone.
    EXPECT_EQ (processor.currentDestination.load(), destinationNone);
}

TEST_F (SplashPageTest, ConnectToMidiShowsTheHomePage)
{
    OnDesktop desktop (*backdrop, { 0, 0, pageWidth, pageHeight });
    shell->homePage.setVisible (false);

    desktop.click (centreOf (page->connectToMidiButton));
    // This choice has no connecting phase: the destination is set and the page swapped by the time
    // the click returns.
    EXPECT_EQ (processor.currentDestination.load(), destinationMidiOutput);
    EXPECT_FALSE (page->isVisible());
    EXPECT_TRUE (shell->homePage.isVisible());
}

TEST_F (SplashPageTest, TheUpdateButtonFollowsTheDownload)
{
    OnDesktop desktop (*backdrop, { 0, 0, pageWidth, pageHeight });
    auto& checker = processor.updateChecker;
    auto& button = page->updateButton;
    const auto clickUpdate = [&] { desktop.click (centreOf (button)); };

    tick();
    EXPECT_FALSE (button.isVisible());

    // Set by hand, since the update check is switched off; the button appears with the next tick.
    checker.updateAvailable = true;
    tick();
    ASSERT_TRUE (button.isVisible());
    EXPECT_EQ (button.getButtonText(), "Update available! Download");
    EXPECT_TRUE (button.isEnabled());

    // A cancelled folder choice offers the download again.
    clickUpdate();
    EXPECT_EQ (chooser->calls, 1);
    tick();
    EXPECT_EQ (button.getButtonText(), "Update available! Download");
    EXPECT_TRUE (button.isEnabled());

    // A chosen folder starts the download: the button stays disabled while it runs
    // and counts dots with the searching line.
    juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    chooser->answer = { folder.getFile() };
    juce::WaitableEvent release;
    // Holds the worker pool so that the download cannot finish while the dots are checked. The
    // limit of ten seconds keeps the job from waiting forever.
    processor.workerPool.addJob ([&] { release.wait (10000); });
    clickUpdate();
    EXPECT_EQ (chooser->calls, 2);
    EXPECT_FALSE (button.isEnabled());

    // The dots' beat from now: they move every twelve ticks at 24 Hz.
    page->dotsBeat.start();
    // After 11 ticks, just short of half a second, the old text still stands although the button
    // is already disabled. The 12th tick brings the first dot, the 24th and 36th one more each,
    // and the 48th starts again with one.
    const std::pair<int, const char*> dots[] { { 11, "Update available! Download" }, { 1, "Downloading." },
                                               { 12, "Downloading.." }, { 12, "Downloading..." }, { 12, "Downloading." } };

    for (const auto& [ticks, text] : dots)
    {
        tick (ticks);
        EXPECT_EQ (button.getButtonText(), text);
        EXPECT_FALSE (button.isEnabled());
    }

    // The download fails here (no installer address): a retry is offered.
    release.signal();
    // The state is polled in the loop because the failure comes from work done outside the test's
    // own calls.
    ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return checker.downloadState == UpdateChecker::downloadFailed; }, 10000));
    tick();
    EXPECT_EQ (button.getButtonText(), "Download failed! Retry?");
    EXPECT_TRUE (button.isEnabled());

    // The empty answer makes this retry a cancelled one: the chooser is asked, but no download
    // starts and the button stays enabled.
    chooser->answer.clear();
    clickUpdate();
    EXPECT_EQ (chooser->calls, 3);
    EXPECT_TRUE (button.isEnabled());

    // Downloaded: the click opens the chosen folder while it exists.
    checker.downloadState = UpdateChecker::downloadDone;
    tick();
    EXPECT_EQ (button.getButtonText(), "Downloaded! Click to open");
    EXPECT_TRUE (button.isEnabled());
    clickUpdate();
    // This is the folder of the second choice; the cancelled third one did not replace it.
    EXPECT_EQ (opener->opened, juce::StringArray { folder.getFile().getFullPathName() });
    EXPECT_EQ (chooser->calls, 3);

    ASSERT_TRUE (folder.getFile().deleteRecursively());
    clickUpdate();
    // Still a single entry: with the folder gone, the click adds nothing.
    EXPECT_EQ (opener->opened, juce::StringArray { folder.getFile().getFullPathName() });
}

TEST_F (SplashPageTest, TheReconnectOverlayTakesTheFocusOnceWhenItAppears)
{
    juce::Component other;
    other.setWantsKeyboardFocus (true);
    backdrop->addAndMakeVisible (other);
    // The backdrop is 8 pixels taller than the page, so this component lies in the strip below it
    // and the overlay does not cover it.
    other.setBounds (0, pageHeight, 8, 8);
    OnDesktop desktop (*backdrop, { 0, 0, pageWidth, pageHeight + 8 });
    // The window needs the focus before its components can be tested for it.
    backdrop->getPeer()->grabFocus();
    OnDesktop::runDispatchLoopUntil ([&] { return backdrop->getPeer()->isFocused(); }, 2000);

    // The second round shows that the focus is taken once per appearance, not once in the page's
    // life.
    for (int appearance = 0; appearance < 2; ++appearance)
    {
        processor.reconnectNoticeFlag = true;
        tick();
        ASSERT_TRUE (page->reconnectOverlay.isVisible());
        // The last child is drawn in front of the others.
        EXPECT_EQ (page->getIndexOfChildComponent (&page->reconnectOverlay), page->getNumChildComponents() - 1);
        EXPECT_TRUE (page->reconnectOverlay.hasKeyboardFocus (true));

        // The host (here another component) takes the keys back and keeps them.
        other.grabKeyboardFocus();
        // One second with the overlay still showing, in which it must not take the focus again.
        tick (24);
        EXPECT_TRUE (other.hasKeyboardFocus (false));
        EXPECT_TRUE (page->reconnectOverlay.isVisible());

        processor.reconnectNoticeFlag = false;
        tick();
        EXPECT_FALSE (page->reconnectOverlay.isVisible());
    }
}

TEST_F (SplashPageTest, TheNoticesPaintOverThePage)
{
    const auto background = backdrop->palette.colour0;
    const auto& colours = page->colours;

    // The lost-connection tab hangs from the top edge, behind its label.
    page->connectionLostLabel.setVisible (true);
    auto image = backdrop->snapshot();
    const auto tabLeft = page->connectionLostLabel.getX();
    // The two samples lie 4 pixels to either side of the tab's left edge.
    EXPECT_TRUE (Pixels::near (image.getPixelAt (tabLeft + 4, 2), Pixels::over (background, { colours.colour3 })));
    EXPECT_TRUE (Pixels::near (image.getPixelAt (tabLeft - 4, 2), background));

    // The overlay darkens the whole page under a panel at the top, as wide as its
    // message needs at its size (384).
    page->connectionLostLabel.setVisible (false);
    processor.reconnectNoticeFlag = true;
    tick();
    image = backdrop->snapshot();
    const auto darkened = Pixels::over (background, { juce::Colours::black.withAlpha ((juce::uint8) 0x59) });
    // The layers are blended in the order given: first the darkening, then the panel's colour on
    // top of it.
    const auto panel = Pixels::over (background, { juce::Colours::black.withAlpha ((juce::uint8) 0x59),
                                                   colours.colour3.withAlpha ((juce::uint8) 0xBF) });

    // A panel of 384 centred in 784 reaches from x 200 to 584, so 196 and 588 lie just outside it
    // and 204 and 580 just inside. Its lower edge is between y 50 and 60.
    const std::pair<juce::Point<int>, juce::Colour> samples[] { { { 10, 300 }, darkened },
                                                                { { 196, 4 }, darkened },
                                                                { { 204, 4 }, panel },
                                                                { { 580, 4 }, panel },
                                                                { { 588, 4 }, darkened },
                                                                { { 300, 60 }, darkened },
                                                                { { 300, 50 }, panel } };

    for (const auto& [point, expected] : samples)
        EXPECT_TRUE (Pixels::near (image.getPixelAt (point.x, point.y), expected))
            << point.toString() << " " << Pixels::describe (image.getPixelAt (point.x, point.y)) << " "
            << Pixels::describe (expected);

    const auto message = DrawnText (page->reconnectOverlay);
    // The drawn text is compared without its spaces.
    EXPECT_EQ (message.text(), "Attemptingtoreconnecttoclient...");
    EXPECT_TRUE (message.isWhole());
    EXPECT_FALSE (message.isSqueezed());
    EXPECT_FLOAT_EQ (message.smallestHeight(), 24.0f);
}

TEST_F (SplashPageTest, OptionButtonsDarkenUnderTheMouseAndCarryAChevron)
{
    OnDesktop desktop (*backdrop, { 0, 0, pageWidth, pageHeight });
    auto& button = page->connectToMidiButton;
    const auto background = backdrop->palette.colour0;
    const auto tint = page->colours.colour3;

    // A point of the plain panel right of the text, and one on the chevron's upper stroke.
    const auto panelPoint = page->getLocalPoint (&button, juce::Point<int> (button.getWidth() - 10, button.getHeight() / 2));
    const auto chevronPoint = page->getLocalPoint (&button, juce::Point<int> (14, button.getHeight() / 2 - 4));

    // The tint grows stronger with each state: 0x26, 0x33 and 0x40 of 255 are about 15, 20 and 25
    // percent.
    const std::pair<const char*, int> cases[] { { "idle", 0x26 }, { "hovered", 0x33 }, { "held down", 0x40 } };

    // The states build on each other: the mouse is away at first, then moves onto the button, then
    // presses at the same point.
    for (const auto& [state, alpha] : cases)
    {
        if (juce::String (state) == "hovered")
            desktop.move (panelPoint);
        else if (juce::String (state) == "held down")
            desktop.press (panelPoint);

        const auto image = backdrop->snapshot();
        const auto expected = Pixels::over (background, { tint.withAlpha ((juce::uint8) alpha) });
        EXPECT_TRUE (Pixels::near (image.getPixelAt (panelPoint.x, panelPoint.y), expected))
            << state << " " << Pixels::describe (image.getPixelAt (panelPoint.x, panelPoint.y)) << " " << Pixels::describe (expected);
        EXPECT_TRUE (Pixels::near (image.getPixelAt (chevronPoint.x, chevronPoint.y), page->colours.colour4, 24))
            << state << " " << Pixels::describe (image.getPixelAt (chevronPoint.x, chevronPoint.y));
    }

    // Let go 200 pixels lower, off the button, so that the press does not count as a click and
    // choose MIDI.
    desktop.release (panelPoint + juce::Point<int> (0, 200));
}

// The option buttons' texts start a gap clear of the chevron, and the lost-connection
// tab holds its notice whole; none is squeezed or drawn smaller than its font.
TEST_F (SplashPageTest, TextsClearTheChevronAndTheNoticeFitsItsTab)
{
    // One client of each product and an outdated one, so both forms of the name are measured.
    showClients ({ client (productSaltmere, 42), client (productKelpfold, 0x51ab07), client (productKelpfold, 42, true) });
    ASSERT_EQ (page->clientList.buttons.size(), 3);
    const auto chevronTip = (float) (page->dimensions.margin / 2 + 12);

    struct Row
    {
        StandardButton* button;
        juce::String text;
    };

    // An empty text keeps what the button already shows. The update button appears once for each
    // of its longer texts.
    const Row rows[] = { { &clientButton (0), {} },
                         { &clientButton (1), {} },
                         { &clientButton (2), {} },
                         { &page->connectToMidiButton, {} },
                         { &page->updateButton, "Update available! Download" },
                         { &page->updateButton, "Downloading..." },
                         { &page->updateButton, "Downloaded! Click to open" },
                         { &page->updateButton, "Download failed! Retry?" } };

    for (const auto& [button, newText] : rows)
    {
        if (newText.isNotEmpty())
            button->setButtonText (newText);

        const auto text = button->getButtonText();
        const DrawnText drawn (*button);
        EXPECT_EQ (drawn.text(), DrawnText::withoutSpaces (text));
        EXPECT_TRUE (drawn.isWhole()) << text;
        EXPECT_FALSE (drawn.isSqueezed()) << text;
        EXPECT_FLOAT_EQ (drawn.smallestHeight(), 24.0f) << text;
        // At least 7 pixels stay free after the chevron and before the right edge.
        EXPECT_GE (drawn.ink().getX(), chevronTip + 7.0f) << text;
        EXPECT_LE (drawn.ink().getRight(), (float) button->getWidth() - 7.0f) << text;
    }

    auto& notice = page->connectionLostLabel;
    notice.setVisible (true);
    // Read from the drawing of the whole page, limited to the label's bounds, which are in the
    // page's coordinates.
    const auto drawn = DrawnText (*page).within (notice.getBounds().toFloat());
    EXPECT_EQ (drawn.text(), DrawnText::withoutSpaces (notice.getText()));
    EXPECT_TRUE (drawn.isWhole());
    EXPECT_FALSE (drawn.isSqueezed());
    EXPECT_FLOAT_EQ (drawn.smallestHeight(), 20.0f);
    EXPECT_EQ (notice.getBounds().getCentreX(), page->getWidth() / 2);
}
