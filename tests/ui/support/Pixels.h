#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

// Sampled-pixel checks: colours as the software renderer composes them, compared
// channel by channel within a small tolerance for its 8-bit rounding.
namespace Pixels
{
// The colour a pixel of the background takes under the given layers, top last.
juce::Colour over (juce::Colour background, std::initializer_list<juce::Colour> layers);

// Whether every channel of a is within tolerance of b.
bool near (juce::Colour a, juce::Colour b, int tolerance = 2);

// "#AARRGGBB" for messages.
std::string describe (juce::Colour);

// The brightest pixel (by sum of red, green and blue) inside the area.
juce::Colour brightest (const juce::Image&, juce::Rectangle<int> area);

// The first row from the top, inside the area, holding a pixel that passes; -1 when none does.
int firstRow (const juce::Image&, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& passes);

// The first column from the left, inside the area, holding a pixel that passes; -1 when none does.
int firstColumn (const juce::Image&, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& passes);
} // namespace Pixels
