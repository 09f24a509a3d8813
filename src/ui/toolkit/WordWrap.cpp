#include "ui/toolkit/WordWrap.h"

#include <limits>

namespace
{
// The words split over a number of lines with the narrowest widest line.
WordWrap::Lines balance (const juce::StringArray& words, int lineCount, const juce::Font& font)
{
    if (lineCount <= 1 || words.size() <= 1)
    {
        const auto line = words.joinIntoString (" ");
        return { juce::StringArray (line), font.getStringWidthFloat (line) };
    }

    WordWrap::Lines best;
    best.width = std::numeric_limits<float>::max();

    for (int split = 1; split < words.size(); ++split)
    {
        juce::StringArray first, rest;
        first.addArray (words, 0, split);
        rest.addArray (words, split);
        const auto head = first.joinIntoString (" ");
        const auto tail = balance (rest, lineCount - 1, font);
        const auto width = juce::jmax (font.getStringWidthFloat (head), tail.width);

        if (width < best.width)
        {
            best.lines = juce::StringArray (head);
            best.lines.addArray (tail.lines);
            best.width = width;
        }
    }

    return best;
}
} // namespace

WordWrap::Lines WordWrap::wrap (const juce::String& text, const juce::Font& font, float width, int maxLines)
{
    auto paragraphs = juce::StringArray::fromLines (text.trim());
    paragraphs.trim();

    Lines all;
    auto spare = juce::jmax (0, maxLines - paragraphs.size());

    for (const auto& paragraph : paragraphs)
    {
        auto words = juce::StringArray::fromTokens (paragraph, " ", "");
        words.removeEmptyStrings();
        auto best = balance (words, 1, font);
        auto extra = 0;

        while (best.width > width && extra < spare && extra + 1 < words.size())
            best = balance (words, ++extra + 1, font);

        spare -= extra;
        all.lines.addArray (best.lines);
        all.width = juce::jmax (all.width, best.width);
    }

    return all;
}
