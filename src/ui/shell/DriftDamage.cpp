/*
 * Turns a picture into strips around its upright edges, then answers for a sideways move which
 * rectangles must be repainted. The constructor reads the pixels once, band by band: it marks the
 * edge columns of a band, groups them into runs, and hands each run to addStrip, which extends a
 * strip from the band above or starts a new one. changedArea works from the stored strips alone,
 * so its cost depends on their number and not on the picture's size.
 */
#include "ui/shell/DriftDamage.h"

#include <cstring>

DriftDamage::DriftDamage (const juce::Image& image)
    : height (image.getHeight())
{
    const auto width = image.getWidth();

    if (! image.isValid() || width <= 0 || height <= 0)
        return;

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    const auto stride = (size_t) pixels.pixelStride;

    const auto transparent = [&] (const juce::uint8* pixel)
    {
        switch (pixels.pixelFormat)
        {
            case juce::Image::ARGB: return reinterpret_cast<const juce::PixelARGB*> (pixel)->getAlpha() == 0;
            case juce::Image::SingleChannel: return *pixel == 0;
            case juce::Image::RGB:
            case juce::Image::UnknownFormat:
            default: return false;
        }
    };

    // Column x is an edge when pixel x differs from pixel x - 1; columns 0 and width
    // compare the picture's border pixels with the transparent ground outside it.
    std::vector<bool> edges ((size_t) width + 1);
    auto left = width, right = -1, top = height, bottom = -1;

    // The strips of the band above, by index into strips.
    std::vector<size_t> above, below;

    for (int band = 0; band * bandHeight < height; ++band)
    {
        // Marks gather over all rows of a band, so an edge in a single row counts for the whole
        // band.
        std::fill (edges.begin(), edges.end(), false);

        for (int y = band * bandHeight; y < juce::jmin (height, (band + 1) * bandHeight); ++y)
        {
            const auto* row = pixels.getLinePointer (y);
            const auto* previous = row;
            edges[0] = edges[0] || ! transparent (row);

            for (int x = 1; x < width; ++x)
            {
                const auto* pixel = previous + stride;

                if (std::memcmp (pixel, previous, stride) != 0)
                    edges[(size_t) x] = true;

                if (! transparent (pixel))
                {
                    left = juce::jmin (left, x);
                    right = juce::jmax (right, x);
                    top = juce::jmin (top, y);
                    bottom = juce::jmax (bottom, y);
                }

                previous = pixel;
            }

            // The loop above starts at column 1, so column 0 enters the visible bounds here.
            if (! transparent (row))
            {
                left = 0;
                right = juce::jmax (right, 0);
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
            }

            edges[(size_t) width] = edges[(size_t) width] || ! transparent (previous);
        }

        for (int x = 0; x <= width;)
        {
            if (! edges[(size_t) x])
            {
                ++x;
                continue;
            }

            auto end = x + 1;

            // Runs of edges with small gaps between them make one strip.
            for (auto next = end; next <= width && next <= end + joinGap; ++next)
                if (edges[(size_t) next])
                    end = next + 1;

            addStrip (band * bandHeight, juce::jmin (height, (band + 1) * bandHeight), x, end, above, below);
            x = end;
        }

        // Just the strips that reach this band's bottom can be continued by the next one.
        std::swap (above, below);
        below.clear();
    }

    if (right >= left && bottom >= top)
        visibleBounds = { left, top, right - left + 1, bottom - top + 1 };
}

void DriftDamage::addStrip (int top, int bottom, int start, int end, const std::vector<size_t>& above, std::vector<size_t>& below)
{
    for (const auto index : above)
    {
        auto& strip = strips[index];
        const auto left = juce::jmin (start, strip.start);
        const auto right = juce::jmax (end, strip.end);
        const auto pixels = stripPixels[index] + (end - start) * (bottom - top);

        // A strip already extended in this band has a new bottom and cannot match again. With [10,
        // 14) above and 8 rows each, [12, 18) joins: 8 * 16 = 128 is within 80 + 8 * 16 = 208.
        // [12, 40) stays apart: 30 * 16 = 480 exceeds 256 + 128 = 384.
        if (strip.bottom == top && start < strip.end && strip.start < end
            && (right - left) * (bottom - strip.top) <= pixels + joinWidth * (bottom - strip.top))
        {
            strip = { strip.top, bottom, left, right };
            stripPixels[index] = pixels;
            below.push_back (index);
            return;
        }
    }

    // The index is taken before the push, and both vectors grow together so that it fits either.
    below.push_back (strips.size());
    strips.push_back ({ top, bottom, start, end });
    stripPixels.push_back ((end - start) * (bottom - top));
}

std::vector<juce::Rectangle<int>> DriftDamage::changedArea (int fromX, int toX, int top) const
{
    std::vector<juce::Rectangle<int>> area;

    if (fromX == toX)
        return area;

    // An edge column e changes the screen columns between its old and new places,
    // [min + e, max + e); a strip of edges [start, end) the union of those.
    const auto low = juce::jmin (fromX, toX);
    const auto high = juce::jmax (fromX, toX);
    area.reserve (strips.size());

    for (const auto& strip : strips)
    {
        // Moving from 100 to 103, the strip [10, 11) gives 110 up to but not including 103 + 11 -
        // 1 = 113, three columns for a move of three.
        const auto x0 = low + strip.start;
        const auto x1 = high + strip.end - 1;
        area.push_back ({ x0, top + strip.top, x1 - x0, strip.bottom - strip.top });
    }

    return area;
}
