#include "support/Dial.h"

#include <cmath>

namespace Dial
{
juce::Colour at (const juce::Image& image, juce::Point<float> centre, float radius, float angle)
{
    const auto x = centre.x + radius * std::sin (angle);
    const auto y = centre.y - radius * std::cos (angle);
    return image.getPixelAt ((int) std::floor (x), (int) std::floor (y));
}

bool lit (juce::Colour colour)
{
    // Colour 4's green is 0xFC; colours 0 and 1 have 0x41 and 0x38.
    return colour.getGreen() > 0xA0;
}
} // namespace Dial
