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

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MenuButtonLookAndFeel)
};
