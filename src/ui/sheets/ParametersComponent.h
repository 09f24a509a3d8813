#pragma once

#include "ui/sheets/OverlaySheet.h"

class LumivaneAudioProcessor;
class PitchSequencerManager;

// The assignable parameters sheet, opened from the settings panel. Its list
// follows.
class ParametersComponent : public OverlaySheet
{
public:
    ParametersComponent (LumivaneAudioProcessor&, PitchSequencerManager&);
    ~ParametersComponent() override;

    LumivaneAudioProcessor& processor;
    PitchSequencerManager& sequencerManager;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParametersComponent)
};
