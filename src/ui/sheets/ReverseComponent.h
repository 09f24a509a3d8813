#pragma once

#include "chain/PitchSequencerManager.h"
#include "ui/sheets/OverlaySheet.h"

class CommunicationManager;

// The "Looper settings" sheet: one row of directions per sibling looper. So far it
// holds what the home page hands it; its rows follow.
class ReverseComponent : public OverlaySheet
{
public:
    ReverseComponent (PitchSequencerManager&, CommunicationManager&);
    ~ReverseComponent() override;

    juce::Rectangle<int> getPanelBounds() const override;

    // Opens above the anchor (in the sheet's coordinates) with a row per active
    // looper.
    void open (juce::Rectangle<int> anchor);

    // The panel for a looper count: 392 wide, 46 per row and 16 high, centred over
    // the anchor but 32 inside the sheet's right edge, 16 above the anchor.
    static juce::Rectangle<float> panelFor (juce::Rectangle<int> anchor, int rows, int sheetWidth);

    // Rows enabled for the connected loopers, each with its stored direction.
    void refreshState();

    PitchSequencerManager& sequencerManager;
    CommunicationManager& communicationManager;
    juce::Rectangle<int> anchorBounds;
    int rowCount = 0;
    juce::Rectangle<float> panel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverseComponent)
};
