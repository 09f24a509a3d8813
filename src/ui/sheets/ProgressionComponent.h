#pragma once

#include "chain/PitchSequencerManager.h"
#include "ui/sheets/OverlaySheet.h"
#include "ui/toolkit/UiCommon.h"

#include <functional>

// The "Advance sequence when" sheet of the shown module. So far it holds what the
// home page hands it and calls back when a click outside closes it.
class ProgressionComponent : public OverlaySheet
{
public:
    explicit ProgressionComponent (PitchSequencerManager&);
    ~ProgressionComponent() override;

    juce::Rectangle<int> getPanelBounds() const override;
    void clickedOutside() override;

    // Re-reads the module's progression.
    void refreshState();

    PitchSequencerManager& sequencerManager;
    int moduleIndex = -1;
    UiCommon::ClientType clientType = UiCommon::notConnected;
    juce::Rectangle<int> anchorBounds;
    std::function<void()> onClose;
    bool isOpen = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProgressionComponent)
};
