#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

// A short text set inside a round dial: whole words on centred lines, as large as
// the given font allows (down to half its height) with every glyph's outline inside
// a circle, so that no letter runs into the ring around it. Line breaks in the text
// are kept; words are otherwise spread over at most maxLines lines, however lets them
// be largest. The last layout is kept: a dial is drawn far more often than its text
// or its size changes.
class DiscText
{
public:
    const juce::GlyphArrangement& layOut (const juce::String& text, const juce::Font& font, juce::Point<float> centre, float radius,
                                          int maxLines);

    // The font height of the last layout.
    float getHeight() const noexcept { return laidOutHeight; }

private:
    struct Key
    {
        juce::String text;
        float height = 0.0f;
        juce::Point<float> centre;
        float radius = 0.0f;
        int maxLines = 0;

        bool operator== (const Key&) const;
    };

    std::optional<Key> laidOutFor;
    juce::GlyphArrangement laidOut;
    float laidOutHeight = 0.0f;
};
