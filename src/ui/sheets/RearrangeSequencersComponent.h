#pragma once

#include "chain/PitchSequencerManager.h"
#include "ui/sheets/OverlaySheet.h"
#include "ui/toolkit/Dimensions.h"

#include <optional>

// The sheet that reorders the chain: one row per module in the right half, each
// dragged by its handle onto the upper or lower half of another row. A drop asks
// the chain for the move, which the next audio block makes; the rows follow once
// the chain reports the move done. A press on the dimmed left half closes it.
class RearrangeSequencersComponent : public OverlaySheet,
                                     private juce::AsyncUpdater
{
public:
    // Three cream bars across a row's handle.
    class Hamburger : public juce::Component
    {
    public:
        Hamburger();
        ~Hamburger() override;

        void paint (juce::Graphics&) override;

        Colors colors;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Hamburger)
    };

    // One module's row: handle and label, filled while hovered. Presses on either
    // reach the row itself.
    class SequencerListItemComponent : public juce::Component
    {
    public:
        SequencerListItemComponent();
        ~SequencerListItemComponent() override;

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void resized() override;

        Hamburger hamburger;
        juce::Label label;
        Colors colors;
        Dimensions dimensions;
        bool hovered = false;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SequencerListItemComponent)
    };

    // The rows, and the drag that moves one of them.
    class SequencerListComponent : public juce::Component
    {
    public:
        explicit SequencerListComponent (PitchSequencerManager&);
        ~SequencerListComponent() override;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paintOverChildren (juce::Graphics&) override;
        void resized() override;

        // Rebuilds the rows from the chain, read under the module-list lock alone.
        void updateSequencerList();

        // Where row index lies in the list.
        static juce::Rectangle<int> rowBounds (int index);

        // The list's height for a number of rows.
        static int contentHeightFor (int rows);

        // Whether a drop at y goes below the row rather than above it: from the row's
        // middle pixel down. The drop line is drawn on that edge.
        static bool dropsBelow (juce::Rectangle<int> row, int y);

        // The move a drop asks for: the dragged row onto the row it was released on,
        // below it or above it as dropsBelow says for y (the last drag position).
        // None where the chain would not change.
        struct Move
        {
            int from = 0;
            int to = 0;
        };

        static std::optional<Move> dropMove (int dragged, int target, juce::Rectangle<int> targetBounds, int y, int chainLength);

        // A row's text: "3. Weight (Transpose)". Shift and MIDI have no name; the
        // transformers no role.
        static juce::String rowText (int position, int type, int role);

        PitchSequencerManager& sequencerManager;
        juce::OwnedArray<SequencerListItemComponent> items;
        bool dragging = false;
        int draggedIndex = -1;
        juce::Point<int> lastDragPosition;
        int contentHeight = 0;
        Colors colors;
        Dimensions dimensions;

    private:
        int rowAt (juce::Point<int>) const;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SequencerListComponent)
    };

    explicit RearrangeSequencersComponent (PitchSequencerManager&);
    ~RearrangeSequencersComponent() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Rectangle<int> getPanelBounds() const override;

    PitchSequencerManager& sequencerManager;
    SequencerListComponent sequencerList;
    juce::Viewport viewport;
    juce::Label hintLabel;
    Dimensions dimensions;

private:
    // A move the chain has made shows here: painting only notices it.
    void handleAsyncUpdate() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RearrangeSequencersComponent)
};
