#pragma once

#include "engine/ProbabilityMidiModule.h"
#include "ui/editors/SequencerComponent.h"
#include "ui/toolkit/Colors.h"
#include "ui/toolkit/Dimensions.h"
#include "ui/toolkit/PercentDialKnobLookAndFeel.h"
#include "ui/toolkit/SimpleSliderLookAndFeel.h"
#include "ui/toolkit/StandardKnob.h"
#include "ui/toolkit/StandardRockerControl.h"

#include <array>
#include <utility>

// The Probability module's editor: one percent dial per step, the dial of the
// current step marked with a dot, and above them a strip of the ten latest incoming
// notes (read-only sliders, dimmed and without a dot where the note was dropped),
// which also give the home page its talus. The module page adds the step rocker and
// lifts the dials.
class ProbabilitySequencerComponent : public SequencerComponent,
                                      private juce::Slider::Listener
{
public:
    static constexpr int numStages = ProbabilityMidiModule::numSteps;
    static constexpr int numNoteSliders = ProbabilityMidiModule::numRecentNotes;

    ProbabilitySequencerComponent (CommunicationManager&, PitchSequencerManager&, ProbabilityMidiModule&);
    ~ProbabilitySequencerComponent() override;

    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void refreshState() override;
    void updateUiState() override;
    bool isSimpleSequencer() override;
    int getTalusSliderCount() override;

    // Reads the notes that arrived since the last call into the strip.
    void updateLastNotes();

    //==============================================================================
    // What the editor shows, worked out from copies.

    // "1 Step", "5 Steps".
    static juce::String stepCountText (int count);

    // The dials' size for a step count: 112, 80 from five steps, 64 from seven.
    static int knobSize (int stageCount, const Dimensions&);

    // The strip's note range: twelve notes beyond the lowest and highest remembered
    // note, or 0..36 with none.
    static std::pair<int, int> noteRangeFor (const ProbabilityMidiModule::RecentNotes&);

    struct Layout
    {
        std::array<juce::Rectangle<int>, numStages> knobs;
        // By column, oldest note at the left.
        std::array<juce::Rectangle<int>, numNoteSliders> columns;
        juce::Rectangle<int> rocker;
    };

    static Layout layoutFor (int width, int height, int stageCount, bool fullPage, const Dimensions&);

    //==============================================================================
    ProbabilityMidiModule& module;
    // Declared before the controls that use them, so that they outlive the controls
    // and the value bubbles and menus the controls show with them.
    std::array<SimpleSliderLookAndFeel, numNoteSliders> noteSliderLookAndFeels;
    PercentDialKnobLookAndFeel percentDialLookAndFeel;
    std::array<StandardKnob, numStages> probabilityKnobs;
    StandardRockerControl stageRocker;
    int shownStageCount = 1;
    int highlightedStage = 0;
    std::array<StandardKnob, numNoteSliders> noteSliders;
    int nextNoteSlot = 0;
    Colors colours;
    Dimensions metrics;

private:
    struct Settings
    {
        int stageCount = 1;
        std::array<double, numStages> probabilities {};
        int currentStage = 0;
    };

    Settings copySettings();
    void sliderValueChanged (juce::Slider*) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProbabilitySequencerComponent)
};
