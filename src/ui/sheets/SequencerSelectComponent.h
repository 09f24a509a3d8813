#pragma once

#include "chain/PitchSequencerManager.h"
#include "ui/sheets/OverlaySheet.h"
#include "ui/toolkit/StandardButton.h"

#include <functional>

// The module type picker: the types a destination offers and a second button that
// cancels a new module or deletes the shown one. So far the sheet holds the
// callbacks and the second button; the type entries follow.
class SequencerSelectComponent : public OverlaySheet
{
public:
    using SequencerType = PitchSequencerManager::SequencerType;

    explicit SequencerSelectComponent (PitchSequencerManager&);
    ~SequencerSelectComponent() override;

    void resized() override;
    juce::Rectangle<int> getPanelBounds() const override;

    // Keeps both callbacks (replacing earlier ones) and shows the picker for MIDI
    // output (chainMode) or a sibling; the second button reads "Cancel" for a new
    // module, else "Delete this sequencer", and shows for a new module or a chain
    // of more than one.
    void open (bool chainMode, std::function<void (SequencerType)> onSelect, std::function<void()> onSecondary, bool isNew);

    // A chosen entry: the callback, then the picker hides.
    void select (SequencerType type);

    PitchSequencerManager& sequencerManager;
    bool chainMode = true;
    std::function<void (SequencerType)> onSelect;
    std::function<void()> onSecondary;
    StandardButton secondaryButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SequencerSelectComponent)
};
