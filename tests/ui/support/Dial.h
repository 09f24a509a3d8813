#pragma once

#include <juce_graphics/juce_graphics.h>

// Sampling a round control's picture by angle and radius, with the framework's
// angles: radians clockwise from twelve o'clock.
namespace Dial
{
// The pixel holding the point at that angle and distance from the centre.
juce::Colour at (const juce::Image&, juce::Point<float> centre, float radius, float angle);

// Whether a pixel is nearer the cream of colour 4 than the dark reds of the
// palette's backgrounds (half-covered pixels count as whichever they are nearer).
bool lit (juce::Colour);
} // namespace Dial
