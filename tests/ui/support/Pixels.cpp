/*
 * Predicts blended colours, compares them and searches images for pixels. The searches first cut
 * the area to the image's bounds, so it may reach outside, and the rows and columns they return
 * count from the image's edge, not the area's.
 */
#include "support/Pixels.h"

#include <cstdlib>

namespace Pixels
{
juce::Colour over (juce::Colour background, std::initializer_list<juce::Colour> layers)
{
    auto result = background;

    for (const auto& layer : layers)
        result = result.overlaidWith (layer);

    return result;
}

bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    // Alpha counts like the colour channels, and the limit is inclusive: with tolerance 2, reds of
    // 100 and 102 match, 100 and 103 do not.
    return std::abs ((int) a.getAlpha() - (int) b.getAlpha()) <= tolerance
        && std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance
        && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance
        && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance;
}

std::string describe (juce::Colour colour)
{
    return ("#" + colour.toDisplayString (true)).toStdString();
}

juce::Colour brightest (const juce::Image& image, juce::Rectangle<int> area)
{
    juce::Colour best;
    // Below any real sum, so even a black first pixel is taken. An empty area returns the default,
    // transparent colour.
    int bestSum = -1;
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            const auto sum = pixel.getRed() + pixel.getGreen() + pixel.getBlue();

            // Strictly greater, so among equally bright pixels the first in reading order stays.
            if (sum > bestSum)
            {
                bestSum = sum;
                best = pixel;
            }
        }

    return best;
}

int firstRow (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& passes)
{
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (passes (image.getPixelAt (x, y)))
                return y;

    return -1;
}

int firstColumn (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& passes)
{
    area = area.getIntersection (image.getBounds());

    // Columns form the outer loop so that the leftmost match wins: with passing pixels at (5, 0)
    // and (3, 9), the result is 3.
    for (int x = area.getX(); x < area.getRight(); ++x)
        for (int y = area.getY(); y < area.getBottom(); ++y)
            if (passes (image.getPixelAt (x, y)))
                return x;

    return -1;
}
} // namespace Pixels
