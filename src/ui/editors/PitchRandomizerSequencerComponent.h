#pragma once

#include "chain/PitchSequencerManager.h"
#include "engine/RandomizerMidiModule.h"
#include "ui/editors/CentredColumnLayout.h"
#include "ui/editors/SequencerComponent.h"
#include "ui/toolkit/Dimensions.h"
#include "ui/toolkit/PercentDialKnobLookAndFeel.h"
#include "ui/toolkit/SimpleRotaryKnobLookAndFeel.h"
#include "ui/toolkit/SimpleSliderLookAndFeel.h"
#include "ui/toolkit/StandardKnob.h"
#include "ui/toolkit/StandardRockerControl.h"

#include <array>

// The Weight module's editor: one column per shown stage, a pitch slider (drawn as
// a talus cone by the home page) over a weight dial in percent, or the stage lane's
// note-length and velocity knobs in their place. The module page adds a rocker for
// how many of the eight stages are shown; hiding a stage gives its weight to the
// others.
//
// Which stages are shown is the editor's own: it starts from the last stage with
// weight and rises whenever a later stage gains weight.
class PitchRandomizerSequencerComponent : public SequencerComponent,
                                          private juce::Slider::Listener,
                                          private juce::AsyncUpdater
{
public:
    using Record = RandomizerMidiModule::Record;
    static constexpr int numStages = Record::numStages;

    PitchRandomizerSequencerComponent (CommunicationManager&, PitchSequencerManager&, RandomizerMidiModule&, UiCommon::ClientType);
    ~PitchRandomizerSequencerComponent() override;

    void setMiniVisualizer() override;
    void refreshState() override;
    void updateUiState() override;
    void modifyTransposeTypeChanged() override;
    int getTalusSliderCount() override;
    void showModLane (bool show) override;
    void resized() override;

    //==============================================================================
    // What the editor shows, worked out from copies.

    // 1 + the last stage with weight; 8 when no stage has any.
    static int initialVisibleStages (const Record&);

    // The shown count raised to cover every stage with weight.
    static int visibleStagesFor (const Record&, int shown);

    // A dial at 100 %: its stage holds all the weight, which only another stage
    // rising can take from it.
    static bool holdsAllWeight (double percent);

    // "1 Stages", "5 Stages".
    static juce::String stageCountText (int count);

    // Below the shown count: with MIDI output lane 0's stage plays; with a sibling
    // every stage an active looper stands on plays.
    static std::array<UiCommon::TalusRendering, numStages> talusFor (const Record&, UiCommon::ClientType, int looperCount,
                                                                     int shownStages);

    //==============================================================================
    RandomizerMidiModule& module;
    const UiCommon::ClientType clientType;
    // Declared before the controls that use them, so that they outlive the controls
    // and the value bubbles and menus the controls show with them.
    std::array<SimpleSliderLookAndFeel, numStages> pitchSliderLooks;
    PercentDialKnobLookAndFeel weightDialLook;
    SimpleRotaryKnobLookAndFeel levelKnobLook;
    std::array<StandardKnob, numStages> pitchSliders;
    std::array<StandardKnob, numStages> weightDials;
    std::array<StandardKnob, numStages> noteLengthKnobs;
    std::array<StandardKnob, numStages> velocityKnobs;
    StandardRockerControl stageCountRocker;
    int visibleStages = numStages;
    bool stageLaneShown = false;
    Dimensions dimensions;

    // The chain's pitch settings as last copied, which the pitch texts use.
    PitchSequencerManager::PitchSettings chainPitch;

private:
    void sliderValueChanged (juce::Slider*) override;
    void handleAsyncUpdate() override;
    Record copyRecord();
    void issueUpdate();
    void stepStageCount (int delta);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PitchRandomizerSequencerComponent)
};
