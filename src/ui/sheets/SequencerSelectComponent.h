#pragma once

#include "chain/PitchSequencerManager.h"
#include "ui/toolkit/Colors.h"
#include "ui/toolkit/Dimensions.h"
#include "ui/toolkit/DragGuardedButton.h"
#include "ui/toolkit/PageSwitcherButtonLookAndFeel.h"

#include <array>
#include <functional>
#include <vector>

// The module type picker: a panel over the left half of the home page listing the
// types a destination offers, each with a short description, and a second button
// under the list that cancels a new module or deletes the shown one. With MIDI
// output the list holds the pitch sequencers under "Sequencers" and the rhythm and
// note-transforming modules under "Utilities"; with a sibling, the seven types a
// sibling runs, without headings. A press right of the panel closes the picker;
// the release that ends a drag over the list selects nothing. Message thread only.
class SequencerSelectComponent : public juce::Component
{
public:
    using SequencerType = PitchSequencerManager::SequencerType;

    // An entry of the list: a press and release on it selects, unless the release
    // ends a drag.
    class IgnoreDragButton : public DragGuardedButton
    {
    public:
        IgnoreDragButton();
        ~IgnoreDragButton() override;

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        bool hovered = false;
        Colors colours;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IgnoreDragButton)
    };

    // An entry's look: the type's name on the left, its description beside it.
    // The button text holds both, joined by "|".
    class SequencerDetailLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        SequencerDetailLookAndFeel();
        ~SequencerDetailLookAndFeel() override;

        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                             bool shouldDrawButtonAsDown) override;

        // The text before the first "|" (empty without one), and the text after it
        // (the whole text without one).
        static juce::String nameOf (const juce::String& text);
        static juce::String descriptionOf (const juce::String& text);

        // Where an entry of this size draws the name (one line, in the 28-point font)
        // and the description (wrapped by words, in the 20-point font): the names'
        // column fits the widest name with a margin beside it.
        static juce::Rectangle<float> nameArea (int entryWidth, int entryHeight);
        static juce::Rectangle<float> descriptionArea (int entryWidth, int entryHeight);

        Colors palette;
        Dimensions metrics;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SequencerDetailLookAndFeel)
    };

    // The entries and headings, stacked for the mode; the picker scrolls it.
    class SequencerListComponent : public juce::Component
    {
    public:
        static constexpr int numEntries = 13;

        // The type each entry stands for, in the order the entries are held.
        static constexpr std::array<SequencerType, numEntries> entryTypes {
            ModuleTypes::shiftType,       ModuleTypes::weightType,  ModuleTypes::stepType,  ModuleTypes::morphType,
            ModuleTypes::midiType,        ModuleTypes::sumType,     ModuleTypes::brownianType,
            ModuleTypes::probabilityType, ModuleTypes::channelType, ModuleTypes::chordType, ModuleTypes::beatType,
            ModuleTypes::limiterType,     ModuleTypes::timingType
        };

        // Where everything lies for a mode, a host and a list width.
        struct Layout
        {
            // The shown entries, top to bottom.
            std::vector<std::pair<SequencerType, juce::Rectangle<int>>> entries;
            // Empty in single-module mode.
            juce::Rectangle<int> sequencersHeading, utilitiesHeading;
            int contentHeight = 0;
        };

        static Layout layoutFor (bool chainMode, bool abletonLive, int width);

        // An entry's height for the host, in pixels, at the least; a description that
        // needs more lines at the list's width makes its entry taller.
        static int entryHeight (SequencerType, bool abletonLive);

        // An entry's button text for the host: name and description joined by "|".
        static juce::String entryText (SequencerType, bool abletonLive);

        explicit SequencerListComponent (std::function<void (SequencerType)> forward);
        ~SequencerListComponent() override;

        void paint (juce::Graphics&) override;
        void resized() override;

        IgnoreDragButton& entryFor (SequencerType);

        std::function<void (SequencerType)> forwardSelection;
        std::array<IgnoreDragButton, numEntries> entries;
        SequencerDetailLookAndFeel detailLookAndFeel;
        juce::Label sequencersHeading, utilitiesHeading;
        bool chainMode = true;
        int contentHeight = 0;
        Colors colours;
        Dimensions dimensions;
        const int hostType;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SequencerListComponent)
    };

    explicit SequencerSelectComponent (PitchSequencerManager&);
    ~SequencerSelectComponent() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // Keeps both callbacks (replacing earlier ones) and shows the picker for MIDI
    // output (chainMode) or a sibling; the second button reads "Cancel" for a new
    // module, else "Delete this sequencer", and shows for a new module or a chain
    // of more than one.
    void open (bool chainMode, std::function<void (SequencerType)> onSelect, std::function<void()> onSecondary, bool isNew);

    // A chosen entry: the callback, then the picker hides.
    void select (SequencerType type);

    static constexpr int panelWidth = 398;
    static constexpr int listWidth = 392;

    PitchSequencerManager& sequencerManager;
    SequencerListComponent sequencerList;
    juce::Viewport viewport;
    StandardButton secondaryButton;
    Colors colours;
    Dimensions dimensions;
    PageSwitcherButtonLookAndFeel secondaryButtonLookAndFeel;
    std::function<void (SequencerType)> onSelect;
    std::function<void()> onSecondary;

private:
    void setIgnoreRelease (bool ignore);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SequencerSelectComponent)
};
