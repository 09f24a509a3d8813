#pragma once

#include <juce_graphics/juce_graphics.h>

// Writes the tool's pictures as PNG files through libpng's own writer, set for speed:
// the same pixels as the framework's writer, which compresses hard and tries every
// row filter on every row (most of the tool's time went there).
namespace SnapshotPng
{
// Why not, in words for the user, when the picture could not be written.
juce::Result write (const juce::Image&, const juce::File&);
}
