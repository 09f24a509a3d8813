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
