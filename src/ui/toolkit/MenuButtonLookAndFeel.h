#pragma once

#include "ui/toolkit/Colors.h"
#include "ui/toolkit/Dimensions.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Menu rows: a translucent rounded box with a right-pointing chevron near its left
// edge, optionally with a highlight that moves one step on every paint.
class MenuButtonLookAndFeel : public juce::LookAndFeel_V4
{
public:
    MenuButtonLookAndFeel();
    ~MenuButtonLookAndFeel() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;

    Colors palette;
    Dimensions metrics;
    juce::Colour lineColour;
    bool inverted = false;
    bool animated = false;
    // Advanced on every background paint, animated or not: the highlight's position.
    int animationStep = 0;
    int animationSteps = 36;

    // A one-line text in a button with this chevron: centred in the button where that
    // leaves a gap of half a margin after the chevron's tip and before the right
    // edge, else set right after that gap; lowered, never narrowed, when even that
    // room is too small. The start page's option buttons share it.
    static void drawTextAfterChevron (juce::Graphics&, const juce::String& text, const juce::Font&,
                                      juce::Rectangle<int> button, const Dimensions&);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MenuButtonLookAndFeel)
};
