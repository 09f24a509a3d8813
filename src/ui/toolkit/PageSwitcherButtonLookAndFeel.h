#pragma once

#include "ui/toolkit/Colors.h"
#include "ui/toolkit/Dimensions.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Tabs, option pairs and the rocker's step buttons: an underline (style 1), dimmed
// text with a hover fill (style 2) or plain text with a hover fill (any other).
class PageSwitcherButtonLookAndFeel : public juce::LookAndFeel_V4
{
public:
    PageSwitcherButtonLookAndFeel();
    ~PageSwitcherButtonLookAndFeel() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;

    Colors palette;
    Dimensions metrics;
    bool useCustomTextColour = false;
    juce::Colour customTextColour;
    int style = 0;
    // Over the whole button, without inset, in smallFont.
    bool fullBounds = false;
    // Without fullBounds: titleFont instead of largeFont.
    bool largeText = false;
    float textYOffset = 0.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PageSwitcherButtonLookAndFeel)
};
