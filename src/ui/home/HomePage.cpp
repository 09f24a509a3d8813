#include "ui/home/HomePage.h"

#include "LumivaneResources.h"
#include "plugin/PluginProcessor.h"
#include "ui/shell/SplashPage.h"

HomePage::HomePage (LumivaneAudioProcessor& p, juce::AudioProcessorValueTreeState&, juce::UndoManager&, CommunicationManager& c,
                    PitchSequencerManager& m, ResizableComponent& s, SplashPage& splash)
    : processor (p), communicationManager (c), sequencerManager (m), shell (s), splashPage (splash), quantizerPage (c, m)
{
    talusTexture = juce::ImageCache::getFromMemory (LumivaneResources::talus_texture_png, LumivaneResources::talus_texture_pngSize);

    for (auto* label : { &titleLabel, &statusLabel })
        label->setColour (juce::Label::textColourId, colours.colour4);

    titleLabel.setFont (dimensions.largeFont);
    titleLabel.setJustificationType (juce::Justification::centred);
    statusLabel.setFont (dimensions.smallFont);

    scaleButton.setButtonText ("Scale");
    scaleButton.setColour (juce::TextButton::buttonColourId, colours.colour1);
    scaleButton.setColour (juce::TextButton::textColourOffId, colours.colour4);
    scaleButton.onClick = [this] { openScalePage(); };

    addAndMakeVisible (titleLabel);
    addAndMakeVisible (statusLabel);
    addAndMakeVisible (scaleButton);
    addChildComponent (quantizerPage);
}

HomePage::~HomePage()
{
    clearEditors();
}

void HomePage::paint (juce::Graphics&) {}

void HomePage::resized()
{
    const auto top = dimensions.topBarHeight;
    statusLabel.setBounds (dimensions.margin, 0, getWidth() / 2 - dimensions.margin, top);
    titleLabel.setBounds ((getWidth() - 256) / 2, 0, 256, top);
    scaleButton.setBounds (getWidth() - dimensions.margin - dimensions.headerControlWidth, dimensions.miniEditorBottom + dimensions.margin,
                           dimensions.headerControlWidth, dimensions.headerControlHeight);
    quantizerPage.setBounds (getLocalBounds());

    const juce::ScopedLock lock (sequencersLock);

    for (auto* editor : sequencers)
        editor->setBounds (0, dimensions.editorTop, getWidth(), dimensions.miniEditorHeight);
}

void HomePage::initialize()
{
    // One editor per chain entry, built under the chain's module-list lock.
    for (int i = 0, count = sequencerManager.getNumModules(); i < count; ++i)
        sequencerChanged (i, true);

    // The first time after the editor opened, the module the user last looked at.
    if (! std::exchange (initialized, true))
    {
        const auto index = processor.currentModuleIndex;

        if (index >= 0 && index < sequencers.size())
            navigateToSequencer (index);
    }
}

void HomePage::connectedToMidi()
{
    setDestination ("Connected to MIDI", "Chain", UiCommon::midiOutput);
}

void HomePage::connectedToSaltmere()
{
    setDestination ("Connected to Saltmere", "Sequencer", UiCommon::saltmere);
}

void HomePage::connectedToKelpfold()
{
    setDestination ("Connected to Kelpfold", "Sequencer", UiCommon::kelpfold);
}

void HomePage::setDestination (const juce::String& status, const juce::String& title, UiCommon::ClientType type)
{
    statusLabel.setText (status, juce::dontSendNotification);
    titleLabel.setText (title, juce::dontSendNotification);
    clientType = type;
    quantizerPage.setGenericMidi (type == UiCommon::midiOutput);
    resized();
    repaint();
}

void HomePage::disconnectFromClient()
{
    processor.disconnectFromClient();

    // The link reports every disconnect as lost, this one too; the user chose it.
    processor.connectionLostFlag = false;

    clearEditors();
    setVisible (false);
    splashPage.clientList.reset();
    splashPage.connectionLostLabel.setVisible (false);
    splashPage.setVisible (true);
    splashPage.discoverClients();
}

void HomePage::refreshFromModel()
{
    // The chain's notices and the shown editor's refresh arrive with the module
    // editors.
}

void HomePage::sequencerChanged (int, bool)
{
    // No module has an editor yet.
}

void HomePage::navigateToSequencer (int index)
{
    {
        const juce::ScopedLock lock (sequencersLock);

        for (int i = 0; i < sequencers.size(); ++i)
            sequencers[i]->setVisible (i == index);

        visualizedSequencerIndex = index;
    }

    processor.currentModuleIndex = index;
}

void HomePage::openScalePage()
{
    quantizerPage.anchorBounds = scaleButton.getBounds();
    quantizerPage.setGenericMidi (clientType == UiCommon::midiOutput);
    quantizerPage.resized();
    quantizerPage.setVisible (true);
    quantizerPage.toFront (false);
}

void HomePage::clearEditors()
{
    const juce::ScopedLock lock (sequencersLock);

    for (auto* editor : sequencers)
    {
        editor->setVisible (false);
        removeChildComponent (editor);
    }

    sequencers.clear();
    visualizedSequencerIndex = 0;
}
