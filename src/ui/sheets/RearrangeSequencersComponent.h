#pragma once

#include "chain/PitchSequencerManager.h"
#include "ui/sheets/OverlaySheet.h"

// The sheet that reorders the chain by dragging its rows. So far it lists the
// rows; dragging follows.
class RearrangeSequencersComponent : public OverlaySheet
{
public:
    // One row per module: its chain number and type name.
    class SequencerListComponent : public juce::Component
    {
    public:
        explicit SequencerListComponent (PitchSequencerManager&);
        ~SequencerListComponent() override;

        void updateSequencerList();

        PitchSequencerManager& sequencerManager;
        juce::StringArray rows;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SequencerListComponent)
    };

    explicit RearrangeSequencersComponent (PitchSequencerManager&);
    ~RearrangeSequencersComponent() override;

    PitchSequencerManager& sequencerManager;
    SequencerListComponent sequencerList;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RearrangeSequencersComponent)
};
