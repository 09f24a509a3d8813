#include "support/OnDesktop.h"
#include "support/ShellFixture.h"

#include <gtest/gtest.h>

namespace
{
using HomePageTest = ShellFixture;
} // namespace

TEST_F (HomePageTest, EachDestinationSetsTheStatusTheClientTypeAndTheScalePagesMode)
{
    struct Case
    {
        void (HomePage::*connect)();
        juce::String status;
        juce::String title;
        UiCommon::ClientType client;
        bool genericMidi;
    };

    const Case cases[] = {
        { &HomePage::connectedToMidi, "Connected to MIDI", "Chain", UiCommon::midiOutput, true },
        { &HomePage::connectedToSaltmere, "Connected to Saltmere", "Sequencer", UiCommon::saltmere, false },
        { &HomePage::connectedToKelpfold, "Connected to Kelpfold", "Sequencer", UiCommon::kelpfold, false },
    };

    const auto shell = makeStillShell();
    auto& home = shell->homePage;

    for (const auto& c : cases)
    {
        (home.*c.connect)();
        EXPECT_EQ (home.statusLabel.getText(), c.status);
        EXPECT_EQ (home.titleLabel.getText(), c.title);
        EXPECT_EQ (home.clientType, c.client) << c.status;
        EXPECT_EQ (home.quantizerPage.genericMidi, c.genericMidi) << c.status;
    }
}

TEST_F (HomePageTest, TheScaleControlOpensTheScalePageAnchoredOnItself)
{
    processor.currentDestination = destinationMidiOutput;
    const auto shell = makeStillShell();
    auto& home = shell->homePage;
    ASSERT_TRUE (home.isVisible());
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });

    ASSERT_FALSE (home.quantizerPage.isVisible());
    home.quantizerPage.setGenericMidi (false);
    desktop.click (home.scaleButton.getBounds().getCentre());

    EXPECT_TRUE (home.quantizerPage.isVisible());
    EXPECT_EQ (home.quantizerPage.anchorBounds, home.scaleButton.getBounds());
    EXPECT_EQ (home.quantizerPage.getBounds(), home.getLocalBounds());
    EXPECT_TRUE (home.quantizerPage.genericMidi);
    EXPECT_EQ (home.getIndexOfChildComponent (&home.quantizerPage), home.getNumChildComponents() - 1);

    // The panel, 256 pixels above the control, fits on the page.
    EXPECT_GE (home.scaleButton.getY() - 256, 0);
}

TEST_F (HomePageTest, DisconnectingEndsTheLinkAndReturnsToTheStartPageWithoutTheLostLabel)
{
    prepare();
    TestSiblingProcess sibling (pipeFolder, appData, 8);
    ASSERT_TRUE (link (sibling, 8));
    processor.connectedToClient (destinationSaltmere);
    const auto shell = makeStillShell();
    auto& home = shell->homePage;
    ASSERT_TRUE (home.isVisible());
    shell->splashPage.clientList.buttons.add (new StandardButton());
    shell->splashPage.connectionLostLabel.setVisible (true);

    home.disconnectFromClient();

    EXPECT_TRUE (sibling.waitForLine ("disconnect"));
    EXPECT_FALSE (processor.communicationManager.isConnected());
    EXPECT_EQ (processor.currentDestination.load(), destinationNone);
    EXPECT_EQ (processor.previousDestination.load(), destinationSaltmere);
    EXPECT_EQ (processor.playbackStatus.load(), LumivaneAudioProcessor::statusStopped);
    EXPECT_FALSE (home.isVisible());
    EXPECT_TRUE (home.sequencers.isEmpty());
    EXPECT_TRUE (shell->splashPage.isVisible());
    EXPECT_TRUE (shell->splashPage.clientList.buttons.isEmpty());
    EXPECT_FALSE (shell->splashPage.connectionLostLabel.isVisible());

    // The user left: the next tick does not report the link as lost.
    shell->timerCallback();
    EXPECT_FALSE (shell->splashPage.connectionLostLabel.isVisible());
}
