#include "ui/toolkit/WordWrap.h"

#include <vector>

namespace
{
// The words on at most lineCount lines, the widest as narrow as it can be: the
// narrowest width at which filling each line with as many words as fit takes no
// more lines, found by halving the interval between the widest word and the whole.
WordWrap::Lines balance (const juce::StringArray& words, int lineCount, const juce::Font& font)
{
    const auto whole = words.joinIntoString (" ");

    if (lineCount <= 1 || words.size() <= 1)
        return { juce::StringArray (whole), font.getStringWidthFloat (whole) };

    std::vector<float> widths;
    auto widest = 0.0f;

    for (const auto& word : words)
    {
        widths.push_back (font.getStringWidthFloat (word));
        widest = juce::jmax (widest, widths.back());
    }

    const auto space = font.getStringWidthFloat (" ");

    // The lines that filling each up to the limit gives, as word counts.
    const auto fill = [&] (float limit)
    {
        std::vector<int> counts { 1 };
        auto used = widths[0];

        for (size_t i = 1; i < widths.size(); ++i)
        {
            if (used + space + widths[i] <= limit)
            {
                used += space + widths[i];
                ++counts.back();
            }
            else
            {
                counts.push_back (1);
                used = widths[i];
            }
        }

        return counts;
    };

    auto low = widest, high = font.getStringWidthFloat (whole);

    for (int step = 0; step < 24 && high - low > 0.25f; ++step)
    {
        const auto middle = 0.5f * (low + high);

        if ((int) fill (middle).size() <= lineCount)
            high = middle;
        else
            low = middle;
    }

    WordWrap::Lines balanced;
    auto next = 0;

    for (const auto count : fill (high))
    {
        juce::StringArray lineWords;
        lineWords.addArray (words, next, count);
        next += count;
        const auto line = lineWords.joinIntoString (" ");
        balanced.lines.add (line);
        balanced.width = juce::jmax (balanced.width, font.getStringWidthFloat (line));
    }

    return balanced;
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
