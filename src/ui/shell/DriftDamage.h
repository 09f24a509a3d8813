#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// Where a picture that drifts sideways changes the screen when it moves. A run of
// equal pixels along a row looks the same shifted along itself, so only the
// columns where a pixel differs from its left neighbour (the picture's upright
// edges, and its own left and right borders against the transparent ground)
// change. They are found once per picture, in bands of rows, so that a move
// repaints a few narrow strips instead of the picture's whole area.
class DriftDamage
{
public:
    DriftDamage() = default;
    explicit DriftDamage (const juce::Image&);

    // The area whose pixels change when the picture, drawn with its top-left corner
    // at (fromX, top), is drawn at (toX, top) instead, as strips (which may overlap).
    // Drawn at another scale, a copy of the picture spreads an edge over the device
    // pixels next to it and its position is rounded to device pixels: each strip
    // then takes a margin of two pixels all round.
    std::vector<juce::Rectangle<int>> changedArea (int fromX, int toX, int top, bool atAnotherScale = true) const;

    // The bounds of the pixels that are not fully transparent; empty when none is.
    juce::Rectangle<int> getVisibleBounds() const noexcept { return visibleBounds; }

    static constexpr int bandHeight = 8;

    // Edge columns closer than this are joined into one strip.
    static constexpr int joinGap = 4;

    // The edge columns [start, end) of one band of rows.
    struct Strip
    {
        int band = 0;
        int start = 0;
        int end = 0;
    };

    const std::vector<Strip>& getStrips() const noexcept { return strips; }

private:
    std::vector<Strip> strips;
    int height = 0;
    juce::Rectangle<int> visibleBounds;
};
