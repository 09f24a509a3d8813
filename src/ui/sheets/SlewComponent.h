#pragma once

#include "chain/PitchSequencerManager.h"
#include "ui/sheets/OverlaySheet.h"

class CommunicationManager;

// The glide popover: one knob for the glide time. So far it holds what the home
// page hands it and the knob's value.
class SlewComponent : public OverlaySheet
{
public:
    SlewComponent (PitchSequencerManager&, CommunicationManager&);
    ~SlewComponent() override;

    juce::Rectangle<int> getPanelBounds() const override;

    PitchSequencerManager& sequencerManager;
    CommunicationManager& communicationManager;
    juce::Rectangle<int> anchorBounds;
    juce::Rectangle<float> panel;
    juce::Slider glideKnob;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlewComponent)
};
