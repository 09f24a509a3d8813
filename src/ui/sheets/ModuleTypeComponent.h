#pragma once

#include "chain/PitchSequencerManager.h"
#include "ui/editors/SequencerComponent.h"
#include "ui/sheets/OverlaySheet.h"

#include <atomic>
#include <functional>

// The sheet of the shown module's role and options. So far it holds what the home
// page hands it and calls back when a click outside closes it; its controls follow.
class ModuleTypeComponent : public OverlaySheet
{
public:
    explicit ModuleTypeComponent (PitchSequencerManager&);
    ~ModuleTypeComponent() override;

    juce::Rectangle<int> getPanelBounds() const override;
    void clickedOutside() override;

    // Re-reads the module at moduleIndex.
    void refreshState();

    PitchSequencerManager& sequencerManager;
    // The editor the sheet was opened for; gone when a rebuild deleted it.
    juce::Component::SafePointer<SequencerComponent> editedSequencer;
    int moduleIndex = -1;
    juce::Rectangle<int> anchorBounds;
    std::function<void()> onClose;
    bool canEditModule = false;
    // Raised when the user changes the module's role; the home page's refresh
    // serves and clears it.
    std::atomic<bool> modeChanged { false };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModuleTypeComponent)
};
