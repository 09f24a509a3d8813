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

    // Opens above the anchor (in the popover's coordinates) with the knob on the
    // chain's glide time, set without notification.
    void open (juce::Rectangle<int> anchor);

    // The panel: 144 x 172, centred over the anchor but 32 inside the popover's
    // right edge, 16 above the anchor.
    static juce::Rectangle<float> panelFor (juce::Rectangle<int> anchor, int popoverWidth);

    PitchSequencerManager& sequencerManager;
    CommunicationManager& communicationManager;
    juce::Rectangle<int> anchorBounds;
    juce::Rectangle<float> panel;
    juce::Slider glideKnob;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlewComponent)
};
