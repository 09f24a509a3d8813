#pragma once

#include "engine/RhythmMidiModule.h"
#include "ui/editors/SequencerComponent.h"
#include "ui/toolkit/Colors.h"
#include "ui/toolkit/Dimensions.h"
#include "ui/toolkit/DescriptionLookAndFeel.h"
#include "ui/toolkit/IntDialKnobLookAndFeel.h"
#include "ui/toolkit/SimpleRotaryKnobLookAndFeel.h"
#include "ui/toolkit/StandardButton.h"
#include "ui/toolkit/StandardComboBox.h"
#include "ui/toolkit/StandardComboBoxLookAndFeel.h"
#include "ui/toolkit/StandardKnob.h"
#include "ui/toolkit/StandardRockerControl.h"

#include <array>
#include <vector>

// The Beat module's editor: a grid of round step buttons (stage on or off, the
// playing stage ringed, locked stages dotted), with lanes of note-length and
// velocity knobs laid over it, and below it the rhythm type, the loop length and
// either the Euclidean hits and rotation or the morphing rates.
//
// In a morphing rhythm a press held for half a second locks or frees the stage.
// The editor's own one-shot timer measures it: the shell's refresh tick runs
// under the chain's module-list lock, where nothing may be declared.
class RhythmSequencerComponent : public SequencerComponent,
                                 private juce::Slider::Listener,
                                 private juce::Timer
{
public:
    static constexpr int numStages = RhythmMidiModule::numStages;
    static constexpr int longPressMs = 500;

    // A step button: a disc, cream when the stage is on, muted while a lane lies
    // over the grid, ringed inside when the stage plays and dotted when locked.
    class BeatButtonLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        BeatButtonLookAndFeel();
        ~BeatButtonLookAndFeel() override;

        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool hovered, bool pressed) override;
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override;

        // The disc's colour.
        static juce::Colour fillFor (const Colors&, bool on, bool laneShown, bool hovered, bool pressed);

        // What the translucent fills of off stages and bars are laid over, so that
        // nothing drifting behind the grid shows through: the sky's tone there.
        static juce::Colour ground() { return juce::Colour (0xFFF0A17Cu); }

        Colors palette;
        Dimensions metrics;
        bool stageOn = false;
        bool stageLocked = false;
        bool currentStage = false;
        bool laneShown = false;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BeatButtonLookAndFeel)
    };

    RhythmSequencerComponent (CommunicationManager&, PitchSequencerManager&, RhythmMidiModule&, UiCommon::ClientType);
    ~RhythmSequencerComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void setMiniVisualizer() override;
    void refreshState() override;
    void updateUiState() override;
    juce::String getDefaultCustomModLaneButtonText() override;
    std::optional<std::pair<juce::String, juce::String>> incrementCustomModLane() override;
    void resetCustomModLane() override;

    //==============================================================================
    // What the editor shows, worked out from a copy of the module.

    // The settings the editor shows, copied under the module's lock: the audio
    // thread moves the current stage and, while morphing, flips stages.
    struct Record
    {
        RhythmMidiModule::Controller controller;
        bool morphing = false;
        int changesPerLoop = 1;
        int changeFrequency = 1;
        std::array<bool, numStages> lockedStages {};
    };

    enum class Lane
    {
        steps,
        noteLength,
        velocity
    };

    // The loop length as the grid shows it: 1..32.
    static int clampedLength (const Record&) noexcept;

    static RhythmMidiModule::RhythmType rhythmTypeOf (const Record&) noexcept;

    // "1 Steps", "16 Steps".
    static juce::String lengthText (int length);

    // Whether "-" and "+" may be used.
    static std::pair<bool, bool> lengthButtons (int length) noexcept;

    // The rotation dial's range: up to the last stage, never narrower than 0..1.
    static juce::Range<double> offsetRange (int length) noexcept;

    struct Visibility
    {
        bool lengthRocker = false;
        bool rhythmType = false;
        bool euclideanDials = false;
        bool euclideanDialsEnabled = false;
        bool morphingDials = false; // with the long-press hint
    };

    static Visibility visibilityFor (int displayMode, RhythmMidiModule::RhythmType) noexcept;

    struct StageLook
    {
        bool visible = false;
        bool on = false;
        bool locked = false;
        bool current = false;
    };

    static std::array<StageLook, numStages> stageLooksFor (const Record&);

    // The next lane and what the home page's lane button then shows: its text and
    // the lane's title, or none back on the steps.
    static std::optional<std::pair<juce::String, juce::String>> laneTexts (Lane);
    static Lane nextLane (Lane) noexcept;

    // Every text the home page's lane button shows for this editor, the default first.
    static juce::StringArray laneButtonTexts();

    struct Layout
    {
        std::array<juce::Rectangle<int>, numStages> buttons, laneKnobs;
        juce::Rectangle<int> rhythmType, longPressHint, leftDial, rightDial, lengthRocker;
    };

    // Stages beyond the length keep empty bounds. With the lock hint shown, the type
    // box is shortened to the room above it.
    static Layout layoutFor (int width, int height, int length, const Dimensions&, bool lockHintShown = false);

    // The bars joining the first `length` buttons, each from a button's right edge to
    // the next button when that one is in the same row.
    static std::vector<juce::Rectangle<int>> barsBetween (const std::array<juce::Rectangle<int>, numStages>& buttons, int length);

    //==============================================================================
    RhythmMidiModule& module;
    const UiCommon::ClientType clientType;
    // Declared before the controls that use them, so that they outlive the controls
    // and the value bubbles and menus the controls show with them.
    std::array<BeatButtonLookAndFeel, numStages> stepButtonLookAndFeels;
    IntDialKnobLookAndFeel changesKnobLookAndFeel;
    IntDialKnobLookAndFeel frequencyKnobLookAndFeel;
    IntDialKnobLookAndFeel pulsesKnobLookAndFeel;
    IntDialKnobLookAndFeel offsetKnobLookAndFeel;
    StandardComboBoxLookAndFeel comboBoxLookAndFeel;
    SimpleRotaryKnobLookAndFeel laneKnobLookAndFeel;
    DescriptionLookAndFeel hintLookAndFeel;
    std::array<StandardButton, numStages> stepButtons;
    std::array<StandardKnob, numStages> noteLengthKnobs;
    std::array<StandardKnob, numStages> velocityKnobs;
    StandardRockerControl lengthRocker;
    StandardComboBox rhythmTypeComboBox;
    StandardKnob pulsesKnob;
    StandardKnob offsetKnob;
    StandardKnob changesKnob;
    StandardKnob frequencyKnob;
    juce::Label longPressLabel;
    Lane lane = Lane::steps;
    int shownLength = 8;
    int heldStage = -1;
    Colors colors;
    Dimensions dimensions;

    // The module as last copied.
    Record record;

private:
    void sliderValueChanged (juce::Slider*) override;
    void timerCallback() override;

    Record copyRecord();
    void sequenceTypeChanged();
    void stageClicked (int stage);
    void stageStateChanged (int stage);
    void showLane();

    // Set while the controls are made to show the model, so that no handler writes
    // it back.
    bool reflecting = false;

    // Whether the held stage's lock was toggled by this press, whose release then
    // does nothing.
    bool longPressTaken = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RhythmSequencerComponent)
};
