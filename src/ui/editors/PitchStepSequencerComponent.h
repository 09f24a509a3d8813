#pragma once

#include "chain/PitchSequencerManager.h"
#include "engine/StepSequencerMidiModule.h"
#include "ui/editors/LooperPositionControls.h"
#include "ui/editors/SequencerComponent.h"
#include "ui/toolkit/Colors.h"
#include "ui/toolkit/Countdown.h"
#include "ui/toolkit/Dimensions.h"
#include "ui/toolkit/NestledButtonLookAndFeel.h"
#include "ui/toolkit/SimpleRotaryKnobLookAndFeel.h"
#include "ui/toolkit/SimpleSliderLookAndFeel.h"
#include "ui/toolkit/StandardButton.h"
#include "ui/toolkit/StandardKnob.h"
#include "ui/toolkit/StandardRockerControl.h"

#include <array>

class LumivaneAudioProcessor;

// The Step module's editor: one vertical pitch slider per stage (drawn as talus
// cones by the home page), with the stage lane's note-length and velocity knobs in
// their place when the page asks for it. The module page adds the stage switches
// (MIDI output) or the looper-position mode (sibling) and the length rocker.
//
// Chain-wide settings (scale, root, octave) are copied outside the chain's locks
// once per tick, as the refresh runs under the module-list lock, which may not be
// held while the main lock is taken.
class PitchStepSequencerComponent : public SequencerComponent,
                                    private juce::Slider::Listener,
                                    private juce::AsyncUpdater
{
public:
    static constexpr int numStages = StepSequencerMidiModule::Record::numStages;

    PitchStepSequencerComponent (LumivaneAudioProcessor&, CommunicationManager&, PitchSequencerManager&, StepSequencerMidiModule&,
                                 UiCommon::ClientType, int chainIndex);
    ~PitchStepSequencerComponent() override;

    void setMiniVisualizer() override;
    void refreshState() override;
    void updateUiState() override;
    void modifyTransposeTypeChanged() override;
    int getTalusSliderCount() override;
    void showModLane (bool show) override;
    void resized() override;

    //==============================================================================
    // What the editor shows, worked out from copies.

    // The pitch sliders' range: ±12 for Saltmere, ±15 in scale degrees, else ±24.
    static int pitchRange (UiCommon::ClientType, bool showScaleDegrees) noexcept;

    // "1 Step", "8 Steps".
    static juce::String lengthText (int length);

    // The talus rendering of each stage below the length: with MIDI output lane 0's
    // stage plays (or plays muted when switched off); with a sibling every stage an
    // active looper stands on plays.
    static std::array<UiCommon::TalusRendering, 16> talusFor (const StepSequencerMidiModule::Record&, UiCommon::ClientType,
                                                              int looperCount);

    struct Layout
    {
        std::array<juce::Rectangle<int>, 16> sliders, buttons, noteLengthKnobs, velocityKnobs;
        juce::Rectangle<int> lengthRocker, looperRocker, changeLooperPositions, back;
    };

    static Layout layoutFor (int width, int height, int length, const Dimensions&);

    //==============================================================================
    LumivaneAudioProcessor& processor;
    StepSequencerMidiModule& module;
    const UiCommon::ClientType clientType;
    const int chainIndex;
    // Declared before the controls that use them, so that they outlive the controls
    // and the value bubbles and menus the controls show with them.
    NestledButtonLookAndFeel stageButtonLook { 6.0f, false, false, true, true };
    std::array<SimpleSliderLookAndFeel, 16> pitchSliderLooks;
    SimpleRotaryKnobLookAndFeel levelKnobLook;
    std::array<StandardKnob, 16> pitchSliders;
    std::array<StandardKnob, 16> noteLengthKnobs;
    std::array<StandardKnob, 16> velocityKnobs;
    std::array<StandardButton, 16> stageButtons;
    std::array<StandardButton, 16> looperPositionButtons;
    LooperPositionControls looperPositions { false, true, false, true };
    StandardRockerControl lengthRocker;
    int talusSliderCount = 8;
    bool stageLaneShown = false;
    int shownLooperCount = 5;
    // Recorded pitches show while step recording is armed and for half a second after
    // the first tick that finds it disarmed.
    bool stepRecordWasArmed = false;
    Countdown stepRecordRefresh { 0.5 };
    Colors colors;
    Dimensions dimensions;

    // The chain's pitch settings as last copied, which the texts and markers use.
    PitchSequencerManager::PitchSettings chainPitch;

private:
    void sliderValueChanged (juce::Slider*) override;
    void handleAsyncUpdate() override;
    StepSequencerMidiModule::Record copyRecord();
    void issueUpdate();
    void setLength (int length);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PitchStepSequencerComponent)
};
