#pragma once

#include "chain/PitchSequencerManager.h"
#include "engine/TuringMachineMidiModule.h"
#include "ui/editors/LooperPositionControls.h"
#include "ui/editors/SequencerComponent.h"
#include "ui/toolkit/Colors.h"
#include "ui/toolkit/Dimensions.h"
#include "ui/toolkit/IntDialKnobLookAndFeel.h"
#include "ui/toolkit/NestledButtonLookAndFeel.h"
#include "ui/toolkit/PitchDialKnobLookAndFeel.h"
#include "ui/toolkit/ScalarDialKnobLookAndFeel.h"
#include "ui/toolkit/SimpleRotaryKnobLookAndFeel.h"
#include "ui/toolkit/SimpleSliderLookAndFeel.h"
#include "ui/toolkit/StandardButton.h"
#include "ui/toolkit/StandardKnob.h"
#include "ui/toolkit/StandardRockerControl.h"

#include <array>

class LumivaneAudioProcessor;

// The Morph module's editor: one vertical pitch slider per stage (drawn as talus
// cones by the home page) with a lock tab above it and, with MIDI output, an on/off
// tab below; the stage lane's note-length and velocity knobs take the sliders'
// place when the page asks for it. The module page adds the pitch range and rate
// dials, the length rocker and, with a sibling, the looper-position mode.
//
// A stage stores its place in the pitch range (0..1); the module turns places into
// pitches and back, so the editor never works out a place itself. Pressing a pitch
// slider locks its stage before any drag, so the module does not re-randomise a
// stage the user is shaping.
//
// Every tick copies the module's record under its lock once and sets a control only
// where it differs, without notification: a refresh never edits the module.
class PitchTuringMachineComponent : public SequencerComponent,
                                    private juce::Slider::Listener,
                                    private juce::AsyncUpdater
{
public:
    using Record = TuringMachineMidiModule::Record;
    static constexpr int numStages = Record::numStages;
    static constexpr int numLanes = Record::numLanes;

    PitchTuringMachineComponent (LumivaneAudioProcessor&, CommunicationManager&, PitchSequencerManager&, TuringMachineMidiModule&,
                                 UiCommon::ClientType);
    ~PitchTuringMachineComponent() override;

    void setMiniVisualizer() override;
    void refreshState() override;
    void updateUiState() override;
    int getTalusSliderCount() override;
    void showModLane (bool show) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    // Re-reads every stage into its controls.
    void refreshPitchSliders();

    //==============================================================================
    // What the editor shows, worked out from copies.

    // What the editor reads of its module, copied under the module's lock at once.
    struct ModuleView
    {
        Record record;
        MidiModule::MidiModuleType role = MidiModule::generate;
        MidiModule::ModifyMode modifyMode = MidiModule::scalar;
        // Each lane's stage as the module reports it (in the add role, the newest
        // branch's).
        std::array<int, numLanes> positions {};
        // The pitch each stage plays, by the module's own rounding.
        std::array<double, numStages> stagePitches {};

        int stageCount() const noexcept { return juce::jlimit (1, numStages, record.length); }
        bool transposing() const noexcept { return role == MidiModule::modify; }
        bool inScaleTones() const noexcept { return role == MidiModule::modify && modifyMode == MidiModule::scalar; }
    };

    // "Locked"/"Random" up to 11 stages, "Lock"/"Rand" for 12 to 14, "L"/"R" from 15.
    static juce::String lockText (bool locked, int stageCount);

    // "8 Steps", and "1 Steps" too.
    static juce::String lengthText (int stageCount);

    // The farthest the pitch range may reach either side of 0: 12 for Saltmere, 24
    // for Kelpfold; with MIDI output 24 for a generator, 12 for a branching module,
    // and for a transposer 15 in scale tones or 24 in semitones.
    static int outerLimit (UiCommon::ClientType, MidiModule::MidiModuleType, MidiModule::ModifyMode) noexcept;

    enum class RangeLook
    {
        pitch,       // note names (MIDI output) or signed quantised offsets (sibling)
        scaleDegree, // short scale-degree names
        integer      // the plain number
    };

    static RangeLook rangeLookFor (MidiModule::MidiModuleType, MidiModule::ModifyMode) noexcept;

    // The range dials' ranges: the lowest from -R to the highest pitch, the highest
    // from the lowest pitch to R (each widened to take in a stored bound beyond R).
    static juce::Range<int> lowestDialRange (int rangeLow, int rangeHigh, int outer) noexcept;
    static juce::Range<int> highestDialRange (int rangeLow, int rangeHigh, int outer) noexcept;

    // The talus rendering of each stage below the stage count: with MIDI output lane
    // 0's stage plays (or plays muted when switched off); with a sibling every stage
    // an active looper stands on plays.
    static std::array<UiCommon::TalusRendering, numStages> talusFor (const ModuleView&, UiCommon::ClientType, int looperCount);

    struct Layout
    {
        std::array<juce::Rectangle<int>, numStages> sliders, lockTabs, stageTabs, noteLengthKnobs, velocityKnobs;
        juce::Rectangle<int> lengthRocker, lowestDial, highestDial, pitchRangeCaption, changesDial, frequencyDial, rateCaption;
        juce::Rectangle<int> changeLooperPositions, looperRocker, back;
    };

    static Layout layoutFor (int width, int height, int stageCount, const Dimensions&);

    //==============================================================================
    LumivaneAudioProcessor& processor;
    TuringMachineMidiModule& module;
    const UiCommon::ClientType clientType;
    // Declared before the controls that use them, so that they outlive the controls
    // and the value bubbles and menus the controls show with them.
    NestledButtonLookAndFeel stageButtonLook { 6.0f, false, false, true, true };
    NestledButtonLookAndFeel lockButtonLook { 6.0f, true, true, false, false };
    IntDialKnobLookAndFeel changesDialLook;
    IntDialKnobLookAndFeel frequencyDialLook;
    std::array<SimpleSliderLookAndFeel, numStages> pitchSliderLooks;
    IntDialKnobLookAndFeel lowIntDialLook, highIntDialLook;
    ScalarDialKnobLookAndFeel lowScalarDialLook, highScalarDialLook;
    PitchDialKnobLookAndFeel lowPitchDialLook, highPitchDialLook;
    SimpleRotaryKnobLookAndFeel levelKnobLook;
    std::array<StandardKnob, numStages> pitchSliders;
    std::array<StandardKnob, numStages> noteLengthKnobs;
    std::array<StandardKnob, numStages> velocityKnobs;
    std::array<StandardButton, numStages> stageButtons;
    std::array<StandardButton, numStages> looperPositionButtons;
    std::array<StandardButton, numStages> lockButtons;
    bool stageLaneShown = false;
    StandardRockerControl lengthRocker;
    StandardKnob changesPerLoopDial;
    juce::Label rateLabel;
    StandardKnob changeFrequencyDial;
    StandardKnob lowestPitchDial;
    StandardKnob highestPitchDial;
    juce::Label pitchRangeLabel;
    LooperPositionControls looperPositions { true, true, false, false };
    int shownLooperCount = 5;
    int talusSliderCount = 8;
    Colors colors;
    Dimensions dimensions;

    // The stage count of the last refresh, which the layout, the rocker and presses use.
    int laidOutStageCount = 8;

    // The chain's pitch settings as last copied, which the pitch texts use.
    PitchSequencerManager::PitchSettings chainPitch;

private:
    void sliderValueChanged (juce::Slider*) override;
    void handleAsyncUpdate() override;
    ModuleView copyView();
    void refreshFrom (const ModuleView&);
    void applyStages (const ModuleView&);
    void issueUpdate();
    void setLength (int stageCount);
    void setLowest (int low);
    void setHighest (int high);
    int stageOfPitchSlider (const juce::Component*) const;

    // The role and unit the pitch texts are made for.
    bool showNoteNames = false;
    bool showScaleDegrees = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PitchTuringMachineComponent)
};
