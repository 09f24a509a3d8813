#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// Where a picture that drifts sideways changes the screen when it moves. A run of
// equal pixels along a row looks the same shifted along itself, so only the
// columns where a pixel differs from its left neighbour (the picture's upright
// edges, and its own left and right borders against the transparent ground)
// change. They are found once per picture, in bands of rows, and the strips of
// one band that continue a strip of the band above at about its width are joined
// with it, so that a move repaints a few narrow strips instead of the picture's
// whole area, and no more pieces than the picture's outline needs.
class DriftDamage
{
public:
    DriftDamage() = default;
    explicit DriftDamage (const juce::Image&);

    // The area whose pixels change when the picture, drawn with its top-left corner
    // at (fromX, top), is drawn at (toX, top) instead, as strips (which may
    // overlap). A picture drawn at another scale moves by whole device pixels as its
    // copy at that scale: the damage of that copy, in its pixels.
    std::vector<juce::Rectangle<int>> changedArea (int fromX, int toX, int top) const;

    // The bounds of the pixels that are not fully transparent; empty when none is.
    juce::Rectangle<int> getVisibleBounds() const noexcept { return visibleBounds; }

    static constexpr int bandHeight = 8;

    // Edge columns closer than this are joined into one strip.
    static constexpr int joinGap = 4;

    // A strip joins the one above it that it overlaps when the rectangle of both
    // takes at most this many columns more, on average over its rows, than the
    // bands' own strips in it.
    static constexpr int joinWidth = 8;

    // The edge columns [start, end) of the rows [top, bottom).
    struct Strip
    {
        int top = 0;
        int bottom = 0;
        int start = 0;
        int end = 0;
    };

    const std::vector<Strip>& getStrips() const noexcept { return strips; }

private:
    void addStrip (int top, int bottom, int start, int end, const std::vector<size_t>& above, std::vector<size_t>& below);

    std::vector<Strip> strips;
    std::vector<int> stripPixels; // of the bands' own strips in each
    int height = 0;
    juce::Rectangle<int> visibleBounds;
};
