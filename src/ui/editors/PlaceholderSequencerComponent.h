#pragma once

#include "chain/ModuleTypes.h"
#include "ui/editors/SequencerComponent.h"
#include "ui/toolkit/Colors.h"
#include "ui/toolkit/Dimensions.h"

class MidiModule;

// A stand-in editor. Without a module (type noModule) it is what the home page
// shows in a slot whose entry disagreed with its type: nothing. Given a type, it
// draws the type's name and tells the page what that type's editor needs (its
// flags, its stage count, the Beat editor's lanes), so that the page's navigation
// and layout can be tried without the type's own editor.
class PlaceholderSequencerComponent : public SequencerComponent
{
public:
    // module is none (and type noModule) for a slot whose entry disagreed with its
    // type: the editor then shows nothing.
    PlaceholderSequencerComponent (CommunicationManager&, PitchSequencerManager&, MidiModule* module, ModuleTypes::SequencerType);
    ~PlaceholderSequencerComponent() override;

    void paint (juce::Graphics&) override;

    void refreshState() override;
    void updateUiState() override;
    bool isSimpleSequencer() override;
    int getTalusSliderCount() override;
    juce::String getDefaultCustomModLaneButtonText() override;
    std::optional<std::pair<juce::String, juce::String>> incrementCustomModLane() override;
    void resetCustomModLane() override;

    // The stages an editor of the type shows for a stored length: 1..16, or 1..8
    // for Sum; 0 for types without stages.
    static int clampStageCount (ModuleTypes::SequencerType, int storedLength);

    MidiModule* const module;
    const ModuleTypes::SequencerType type;
    int stageCount = 0;
    // The Beat editor's lane: 0 steps, 1 note length, 2 velocity.
    int customLane = 0;
    Colors colours;
    Dimensions dimensions;

private:
    void refreshLength();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaceholderSequencerComponent)
};
