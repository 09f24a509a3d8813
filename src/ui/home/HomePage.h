#pragma once

#include "ui/editors/SequencerComponent.h"
#include "ui/shell/QuantizerPage.h"
#include "ui/toolkit/Colors.h"
#include "ui/toolkit/Dimensions.h"
#include "ui/toolkit/StandardButton.h"
#include "ui/toolkit/UiCommon.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

class CommunicationManager;
class LumivaneAudioProcessor;
class PitchSequencerManager;
class ResizableComponent;
class SplashPage;

// The page shown once a destination is chosen: the chain's module editors, the
// header with the destination and the scale, and the page's sheets. The shell's
// refresh tick calls refreshFromModel. Message thread only.
//
// For now it holds the header (title, the destination's status line and the scale
// control that opens the scale page) and an empty list of module editors.
class HomePage : public juce::Component
{
public:
    HomePage (LumivaneAudioProcessor&, juce::AudioProcessorValueTreeState&, juce::UndoManager&, CommunicationManager&,
              PitchSequencerManager&, ResizableComponent&, SplashPage&);
    ~HomePage() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void initialize();
    void connectedToMidi();
    void connectedToSaltmere();
    void connectedToKelpfold();

    // Leaves the destination and returns to the start page.
    void disconnectFromClient();

    // Builds the editor of chain entry index into sequencers; lockManager false
    // when the caller holds the chain's module-list lock already.
    void sequencerChanged (int index, bool lockManager);

    // Shows the editor at index and remembers it as the shown module.
    void navigateToSequencer (int index);

    // Opens the scale page above the scale control.
    void openScalePage();

    // Follows the model's notices: the chain, the footer and the module editors.
    void refreshFromModel();

    LumivaneAudioProcessor& processor;
    CommunicationManager& communicationManager;
    PitchSequencerManager& sequencerManager;
    ResizableComponent& shell;
    SplashPage& splashPage;

    juce::Label titleLabel;
    juce::Label statusLabel;
    StandardButton scaleButton;
    QuantizerPage quantizerPage;

    juce::OwnedArray<SequencerComponent> sequencers;
    juce::CriticalSection sequencersLock;
    int visualizedSequencerIndex = 0;
    bool sequencerPageOpen = false;
    UiCommon::ClientType clientType = UiCommon::notConnected;
    int shownPlaybackStatus = 2;

    UiCommon uiCommon;
    juce::Image talusTexture;
    Colors colours;
    Dimensions dimensions;

private:
    void setDestination (const juce::String& status, const juce::String& title, UiCommon::ClientType type);
    void clearEditors();

    bool initialized = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HomePage)
};
