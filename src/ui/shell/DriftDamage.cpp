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

    for (int band = 0; band * bandHeight < height; ++band)
    {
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

            strips.push_back ({ band, x, end });
            x = end;
        }
    }

    if (right >= left && bottom >= top)
        visibleBounds = { left, top, right - left + 1, bottom - top + 1 };
}

std::vector<juce::Rectangle<int>> DriftDamage::changedArea (int fromX, int toX, int top, bool atAnotherScale) const
{
    const auto margin = atAnotherScale ? 2 : 0;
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
        const auto y = top + strip.band * bandHeight - margin;
        const auto rows = juce::jmin (bandHeight, height - strip.band * bandHeight) + 2 * margin;
        const auto x0 = low + strip.start - margin;
        const auto x1 = high + strip.end - 1 + margin;
        area.push_back ({ x0, y, x1 - x0, rows });
    }

    return area;
}
