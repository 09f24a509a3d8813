/*
 * Fits a text into a circle by finding the line breaks and the largest font height that keep its
 * ink inside. layOut splits the text into paragraphs of words, collectLineSets lists the ways to
 * break them, arrange turns one way into centred glyphs and inside tests those against the radius.
 * The last result is kept with its key, and the returned reference is to that kept arrangement, so
 * a call with other arguments changes it.
 */
#include "ui/toolkit/DiscText.h"

#include <cmath>
#include <vector>

namespace
{
using Lines = std::vector<juce::String>;

// Every way of setting the paragraphs' words on consecutive lines, a paragraph on
// at least one line and all of them on at most maxLines.
void collectLineSets (const std::vector<juce::StringArray>& paragraphs, size_t paragraph, int word, juce::String line, int linesLeft,
                      Lines& lines, std::vector<Lines>& sets)
{
    if (paragraph == paragraphs.size())
    {
        sets.push_back (lines);
        return;
    }

    const auto& words = paragraphs[paragraph];
    line += (line.isEmpty() ? "" : " ") + words[word];

    // The paragraph's last word closes its line. Each push is undone after the call, so the caller
    // finds lines as it left them.
    if (word + 1 == words.size())
    {
        lines.push_back (line);
        collectLineSets (paragraphs, paragraph + 1, 0, {}, linesLeft - 1, lines, sets);
        lines.pop_back();
        return;
    }

    // Not breaking comes first: "one two three" on two lines gives the whole line, then "one two"
    // / "three", then "one" / "two three". Ten words on up to three lines already give 46 sets.
    collectLineSets (paragraphs, paragraph, word + 1, line, linesLeft, lines, sets);

    // A break after this word, when the lines left still hold the paragraphs left.
    if (linesLeft - 1 >= (int) (paragraphs.size() - paragraph))
    {
        lines.push_back (line);
        collectLineSets (paragraphs, paragraph, word + 1, {}, linesLeft - 1, lines, sets);
        lines.pop_back();
    }
}

juce::GlyphArrangement arrange (const Lines& lines, const juce::Font& font, juce::Point<float> centre)
{
    juce::GlyphArrangement glyphs;
    const auto lineHeight = font.getHeight();
    auto top = centre.y - lineHeight * (float) lines.size() * 0.5f;

    for (const auto& line : lines)
    {
        // The y passed is a baseline, hence the ascent.
        glyphs.addLineOfText (font, line, centre.x - font.getStringWidthFloat (line) * 0.5f, top + font.getAscent());
        top += lineHeight;
    }

    return glyphs;
}

bool inside (juce::GlyphArrangement glyphs, juce::Point<float> centre, float radius)
{
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        juce::Path outline;
        glyphs.getGlyph (i).createPath (outline);

        // A space has no outline and may lie outside the circle.
        if (outline.isEmpty())
            continue;

        const auto ink = outline.getBounds();

        // The point of a box farthest from the centre is one of its corners, so testing the four
        // covers all its ink.
        for (const auto corner : { ink.getTopLeft(), ink.getTopRight(), ink.getBottomLeft(), ink.getBottomRight() })
            if (corner.getDistanceFrom (centre) > radius)
                return false;
    }

    return true;
}
} // namespace

bool DiscText::Key::operator== (const Key& other) const
{
    return text == other.text && height == other.height && centre == other.centre && radius == other.radius && maxLines == other.maxLines;
}

const juce::GlyphArrangement& DiscText::layOut (const juce::String& text, const juce::Font& font, juce::Point<float> centre, float radius,
                                                int maxLines)
{
    // Of the font only the height enters the key, which relies on all fonts resolving to one
    // typeface.
    const Key key { text, font.getHeight(), centre, radius, maxLines };

    if (laidOutFor == key)
        return laidOut;

    std::vector<juce::StringArray> paragraphs;

    for (const auto& paragraph : juce::StringArray::fromLines (text))
    {
        auto words = juce::StringArray::fromTokens (paragraph, " ", "");
        words.removeEmptyStrings();

        // collectLineSets reads a paragraph's first word unasked, so blank lines must not become
        // paragraphs.
        if (! words.isEmpty())
            paragraphs.push_back (words);
    }

    std::vector<Lines> sets;
    Lines lines;

    // Each paragraph needs its own line, so three paragraphs take three lines even when maxLines
    // is 2.
    if (! paragraphs.empty())
        collectLineSets (paragraphs, 0, 0, {}, juce::jmax (maxLines, (int) paragraphs.size()), lines, sets);

    // Heights in half points from the font's down to half of it; a smaller height
    // never fits worse, so the largest that fits is found by halving the interval.
    const auto steps = (int) std::floor (font.getHeight());
    const auto heightAt = [&] (int step) { return font.getHeight() - 0.5f * (float) step; };
    const auto fitsAt = [&] (const Lines& set, int step) { return inside (arrange (set, font.withHeight (heightAt (step)), centre), centre, radius); };

    // A lower step is a larger font. On equal step and line count the earlier set stays.
    std::optional<std::pair<int, size_t>> best; // step, set

    for (size_t i = 0; i < sets.size(); ++i)
    {
        // A set that fails at the smallest height fails at the larger ones too.
        if (! fitsAt (sets[i], steps))
            continue;

        // fits is a step known to fit; -1 lies above the full height and is never tested. From 20
        // steps, a set that fits throughout is tested at 9, 4, 1 and 0.
        auto fits = steps, fails = -1;

        while (fits - fails > 1)
        {
            const auto mid = (fits + fails) / 2;
            (fitsAt (sets[i], mid) ? fits : fails) = mid;
        }

        // Larger first, then on fewer lines.
        if (! best.has_value() || fits < best->first || (fits == best->first && sets[i].size() < sets[best->second].size()))
            best = std::make_pair (fits, i);
    }

    laidOutFor = key;

    if (sets.empty())
    {
        laidOut.clear();
        laidOutHeight = 0.0f;
    }
    else
    {
        // When nothing fits, the first set, with each paragraph on one line, is used at the lowest
        // height and reaches outside the circle.
        laidOutHeight = heightAt (best.has_value() ? best->first : steps);
        laidOut = arrange (sets[best.has_value() ? best->second : 0], font.withHeight (laidOutHeight), centre);
    }

    return laidOut;
}
