#pragma once

#include "ui/toolkit/Colors.h"
#include "ui/toolkit/Dimensions.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's default look-and-feel. It answers every font with the embedded
// typeface, so all text of the editor is set in one face and fonts differ only in
// height; it gives scroll bars a thin thumb without a track, draws image buttons
// without dimming disabled ones, and sizes and draws tooltips. A window repaints
// through a clip of one rectangle (see createGraphicsContext).
//
// DefaultLookAndFeel installs the one instance of a process; build it directly only
// to test it.
class AppLookAndFeel : public juce::LookAndFeel_V4
{
public:
    AppLookAndFeel();
    ~AppLookAndFeel() override;

    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                        int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
    void drawImageButton (juce::Graphics&, juce::Image*, int imageX, int imageY, int imageW, int imageH,
                          const juce::Colour& overlayColour, float imageOpacity, juce::ImageButton&) override;

    // The renderer a window's repaint draws through: RepaintRenderer, clipped to one
    // rectangle.
    std::unique_ptr<juce::LowLevelGraphicsContext> createGraphicsContext (const juce::Image& imageToRenderOn, juce::Point<int> origin,
                                                                          const juce::RectangleList<int>& initialClip) override;

    // How many lines a tooltip of this text takes: each line of the text takes one
    // more line for every full tooltip width it is wide.
    int calculateLinesPerText (const juce::String& text) const;

    int getMaxTooltipWidth() const noexcept { return maxTooltipWidth; }

    // The embedded typeface; null when it could not be made.
    juce::Typeface::Ptr getEmbeddedTypeface() const { return typeface; }

private:
    Colors palette;
    Dimensions metrics;
    juce::Font tooltipFont;
    juce::Typeface::Ptr typeface;
    int maxTooltipWidth = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppLookAndFeel)
};
