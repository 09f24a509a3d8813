#pragma once

#include "chain/PitchSequencerManager.h"
#include "ui/sheets/OverlaySheet.h"
#include "ui/toolkit/Dimensions.h"
#include "ui/toolkit/SecondsDialKnobLookAndFeel.h"
#include "ui/toolkit/StandardKnob.h"

class CommunicationManager;

// The glide popover: one knob for the glide time, 0 to 5 seconds, above the home
// page's "Looper settings" caption. Every movement goes to a linked sibling at once
// and into the chain, whose timer makes a whole drag one undo step. While open the
// knob follows the chain's value, except while it is held.
class SlewComponent : public OverlaySheet,
                      private juce::AsyncUpdater
{
public:
    SlewComponent (PitchSequencerManager&, CommunicationManager&);
    ~SlewComponent() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Rectangle<int> getPanelBounds() const override;

    // Opens above the anchor (in the popover's coordinates) with the knob on the
    // chain's glide time, set without notification.
    void open (juce::Rectangle<int> anchor);

    // The panel: 144 x 172, centred over the anchor but 32 inside the popover's
    // right edge, 16 above the anchor.
    static juce::Rectangle<float> panelFor (juce::Rectangle<int> anchor, int popoverWidth);

    PitchSequencerManager& sequencerManager;
    CommunicationManager& communicationManager;
    StandardKnob glideKnob;
    juce::Label glideLabel;
    juce::Rectangle<int> anchorBounds;
    juce::Rectangle<float> panelBounds;
    Dimensions dimensions;
    SecondsDialKnobLookAndFeel knobLookAndFeel;

private:
    void glideChanged();
    void handleAsyncUpdate() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlewComponent)
};
