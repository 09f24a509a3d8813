#pragma once

#include "ui/sheets/OverlaySheet.h"

class LumivaneAudioProcessor;

// The presets browser, opened from the settings panel. Its lists follow.
class PresetsComponent : public OverlaySheet
{
public:
    explicit PresetsComponent (LumivaneAudioProcessor&);
    ~PresetsComponent() override;

    LumivaneAudioProcessor& processor;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetsComponent)
};
