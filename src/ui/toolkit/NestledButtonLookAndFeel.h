#pragma once

#include "ui/toolkit/Colors.h"
#include "ui/toolkit/Dimensions.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Rows of joined segments: each button is a box whose chosen corners are rounded
// and whose others stay square, so neighbours read as one shape. A few fixed
// labels get their own fill and text ("Off", "Random", the looper markers).
class NestledButtonLookAndFeel : public juce::LookAndFeel_V4
{
public:
    NestledButtonLookAndFeel (float cornerSize, bool roundTopLeft, bool roundTopRight, bool roundBottomLeft,
                              bool roundBottomRight);
    ~NestledButtonLookAndFeel() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;

    Colors palette;
    Dimensions metrics;
    // Colour 3 at alpha 0xE6, whatever the text.
    bool active = false;
    // The box inset by a quarter pixel on the top-left and half a pixel smaller.
    bool halfPixelInset = false;
    int topInset = 0;
    int bottomInset = 0;
    // Added to the top of the text area.
    int textOffset = 0;
    float cornerSize = 0.0f;
    bool roundTopLeft = false;
    bool roundTopRight = false;
    bool roundBottomLeft = false;
    bool roundBottomRight = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NestledButtonLookAndFeel)
};
