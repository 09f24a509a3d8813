#pragma once

#include "engine/SquaresMidiModule.h"
#include "ui/editors/CentredColumnLayout.h"
#include "ui/editors/SequencerComponent.h"
#include "ui/toolkit/Colors.h"
#include "ui/toolkit/Dimensions.h"
#include "ui/toolkit/IntDialKnobLookAndFeel.h"
#include "ui/toolkit/SimpleRotaryKnobLookAndFeel.h"
#include "ui/toolkit/SimpleSliderLookAndFeel.h"
#include "ui/toolkit/StandardKnob.h"
#include "ui/toolkit/StandardRockerControl.h"

#include <array>

// The Sum module's editor: one column per stage in use, a pitch slider (drawn as a
// talus cone by the home page) over a period dial, or the stage lane's note-length
// and velocity knobs in place of the slider. The module page adds the stage-count
// rocker and a line naming the note the module outputs now. Each tick dims the
// stages that are off and lights those that add to the sum.
class PitchSquareSumsComponent : public SequencerComponent,
                                 private juce::Slider::Listener,
                                 private juce::AsyncUpdater
{
public:
    using Record = SquaresMidiModule::Record;
    static constexpr int numStages = Record::numStages;

    PitchSquareSumsComponent (CommunicationManager&, PitchSequencerManager&, SquaresMidiModule&, UiCommon::ClientType);
    ~PitchSquareSumsComponent() override;

    void setMiniVisualizer() override;
    void refreshState() override;
    void updateUiState() override;
    void modifyTransposeTypeChanged() override;
    int getTalusSliderCount() override;
    void showModLane (bool show) override;
    void resized() override;

    //==============================================================================
    // What the editor shows, worked out from copies.

    // Scale-degree sliders (±8 with degree names): a transposer in scale tones
    // with MIDI output. Otherwise ±12 and signed numbers.
    static bool usesScaleRange (UiCommon::ClientType, MidiModule::MidiModuleType, MidiModule::ModifyMode);

    // A stage's pitch: a summand, so always relative ("Root", "+2nd"; "+3", "0", "-5").
    static juce::String stagePitchText (double value, bool scaleRange);

    // The output line's note: its name with MIDI output ("C3"), else the number.
    static juce::String outputText (int note, UiCommon::ClientType);

    // "1 Stages", "8 Stages".
    static juce::String stageCountText (int count);

    // Which stages add to the sum now: those in use that are on.
    static std::array<bool, numStages> litStages (const Record&);

    //==============================================================================
    SquaresMidiModule& module;
    const UiCommon::ClientType clientType;
    // Declared before the controls that use them, so that they outlive the controls
    // and the value bubbles and menus the controls show with them.
    std::array<SimpleSliderLookAndFeel, numStages> pitchSliderLooks;
    IntDialKnobLookAndFeel periodDialLook;
    SimpleRotaryKnobLookAndFeel levelKnobLook;
    std::array<StandardKnob, numStages> pitchSliders;
    std::array<StandardKnob, numStages> noteLengthKnobs;
    std::array<StandardKnob, numStages> velocityKnobs;
    std::array<StandardKnob, numStages> periodDials;
    bool stageLaneShown = false;
    StandardRockerControl stageCountRocker;
    int talusSliderCount = 4;
    juce::Label outputLabel;
    Colors colors;
    Dimensions dimensions;

    // The stage count the controls were last laid out for.
    int shownStages = 4;

private:
    void sliderValueChanged (juce::Slider*) override;
    void handleAsyncUpdate() override;
    Record copyRecord();
    void issueUpdate();
    void setStageCount (int count);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PitchSquareSumsComponent)
};
