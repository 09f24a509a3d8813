/*
 * Takes the page into a destination and out of it again. The connectedTo methods set the wording
 * and choose which header controls are visible, initialize builds the editors and decides which
 * module and view to show, and disconnectFromClient drops the editors and brings back the start
 * page. Many editors receive clientType when they are built, so the destination has to be set
 * before initialize builds them.
 */
#include "ui/home/HomePage.h"

#include "plugin/PluginProcessor.h"
#include "ui/shell/SplashPage.h"

//==============================================================================
// Destinations.

void HomePage::initialize()
{
    // Editors of a chain that a restore replaced may name modules that are gone.
    clearSequencers();

    for (int i = 0; i < sequencerManager.getNumModules(); ++i)
        rebuildSequencer (i, true);

    const auto remembered = processor.currentModuleIndex;

    // The remembered place counts only after a restore and only if it has an editor: with three
    // editors, 0 to 2 are accepted.
    if (restoreNavigationPending && remembered >= 0 && remembered < sequencers.size())
    {
        navigateToSequencer (remembered);

        // For a simple module navigateToSequencer has already gone home and cleared this flag, so
        // the page then stays on the home view.
        if (processor.modulePageOpen)
            openSequencerPage (currentSequencerIndex);
        else
            backToHome();
    }
    else
    {
        // An index of 4 with three editors becomes 2; with no editors it becomes 0.
        currentSequencerIndex = juce::jlimit (0, juce::jmax (0, sequencers.size() - 1), currentSequencerIndex);
        navigateToSequencer (currentSequencerIndex);
        backToHome();
    }

    restoreNavigationPending = false;
}

void HomePage::setDestinationTexts (const juce::String& connection, const juce::String& title, UiCommon::ClientType type)
{
    connectionLabel.setText (connection, juce::dontSendNotification);
    titleLabel.setText (title, juce::dontSendNotification);
    // Set before the calls below, since the navigation buttons and header texts depend on it.
    clientType = type;
    quantizerPage.setGenericMidi (type == UiCommon::midiOutput);

    const auto midi = type == UiCommon::midiOutput;
    changeSequencerButton.setVisible (true);
    rearrangeButton.setVisible (midi);
    titleLabel.setVisible (true);
    visualizedSequencerLabel.setVisible (true);
    visualizedSequencerModeLabel.setVisible (midi);
    sequenceLengthRocker.setVisible (midi);
    sequenceResetButton.setVisible (midi);
    sequenceResetLabel.setVisible (midi);
    looperSettingsLabel.setVisible (! midi);
    reverseButton.setVisible (! midi);
    glideButton.setVisible (! midi);

    showProperNavigationButtons();
    setVisualizedSequencerLabelText();

    if (midi)
        refreshSequenceLengthRocker();

    resized();
    repaint();
}

void HomePage::connectedToMidi()
{
    setDestinationTexts ("Connected to MIDI", "Chain", UiCommon::midiOutput);
}

void HomePage::connectedToSaltmere()
{
    setDestinationTexts ("Connected to Saltmere", "Sequencer", UiCommon::saltmere);
}

void HomePage::connectedToKelpfold()
{
    setDestinationTexts ("Connected to Kelpfold", "Sequencer", UiCommon::kelpfold);
}

void HomePage::disconnectFromClient()
{
    // A linked sibling's link reports this disconnect as lost too, and the next tick
    // shows the start page's notice for it.
    processor.disconnectFromClient();
    clearSequencers();
    // The next initialize then starts from the first module, unless a restore is pending.
    currentSequencerIndex = 0;
    setVisible (false);
    splashPage.clientList.reset();
    splashPage.connectionLostLabel.setVisible (false);
    splashPage.setVisible (true);
    splashPage.discoverClients();
}

void HomePage::openScalePage()
{
    // The anchor goes in before the explicit resized call, so that the layout uses the scale
    // name's present place.
    quantizerPage.anchorBounds = scaleNameLabel.getBounds();
    quantizerPage.setGenericMidi (clientType == UiCommon::midiOutput);
    quantizerPage.resized();
    quantizerPage.setVisible (true);
    quantizerPage.toFront (false);
}
