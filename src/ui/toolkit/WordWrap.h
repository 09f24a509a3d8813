#pragma once

#include <juce_graphics/juce_graphics.h>

// Breaking a text into lines between words, never inside one.
namespace WordWrap
{
struct Lines
{
    juce::StringArray lines;
    // The widest line's width at the font.
    float width = 0.0f;
};

// The text's paragraphs (its line breaks are kept), each on as few lines as fit the
// width at the font, with its words balanced over them so that the widest line is
// as narrow as it can be; at most maxLines lines in all where the paragraphs allow.
// A paragraph that fits in no number of lines takes its narrowest balance.
Lines wrap (const juce::String& text, const juce::Font&, float width, int maxLines);
} // namespace WordWrap
