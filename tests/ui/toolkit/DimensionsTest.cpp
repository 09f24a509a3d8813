/*
 * Pins the measures and fonts of a default-constructed Dimensions, then checks how fitFont shrinks
 * a font to a given width. Expected values are written out instead of being recomputed, so a
 * changed source measure shows up in the metrics derived from it. No look-and-feel is installed
 * here, so texts are measured in the framework's default sans-serif face.
 */
#include "ui/toolkit/Dimensions.h"

#include <gtest/gtest.h>

TEST (DimensionsTest, DerivedMetricsTruncateAndFollowTheirSources)
{
    const Dimensions d;

    struct Row
    {
        // Used only in the failure message, as all rows share one expectation.
        const char* name;
        int value, expected;
    };

    const Row rows[] = {
        { "miniEditorHeight", d.miniEditorHeight, 314 }, // 944 / 3 truncated, not 315
        { "editorContentHeight", d.editorContentHeight, 314 },
        { "lowerAreaHeight", d.lowerAreaHeight, 158 },
        { "miniEditorBottom", d.miniEditorBottom, 350 },
        { "sheetLeft", d.sheetLeft, 120 },
        { "quarterWidth", d.quarterWidth, 196 },
        { "sidePanelWidth", d.sidePanelWidth, 392 },
        { "sidePanelLeft", d.sidePanelLeft, 392 },
        { "sidePanelContentWidth", d.sidePanelContentWidth, 328 },
        { "headerControlHeight", d.headerControlHeight, 44 },
        { "headerControlWidth", d.headerControlWidth, 176 },
        { "pageHeight", d.pageHeight, 508 },
        { "shortHeight", d.shortHeight, 300 },
        { "tallHeight", d.tallHeight, 360 },
        { "workAreaHeight", d.workAreaHeight, 472 },
        { "fullEditorHeight", d.fullEditorHeight, 436 },
        { "editorWidth", d.editorWidth, 720 },
        { "displayTextPlus144", d.displayTextPlus144, 204 },
        { "smallTextPlus96", d.smallTextPlus96, 116 },
        { "widthLess128", d.widthLess128, 656 },
    };

    for (const auto& row : rows)
        EXPECT_EQ (row.value, row.expected) << row.name;
}

TEST (DimensionsTest, EightPlainFontsInMemberOrder)
{
    const Dimensions d;
    // Paired with the heights by index. The loop counts the fonts, so a font added here needs a
    // height too, or the read runs past the end of that array.
    const juce::Font* fonts[] = { &d.headingFont, &d.largeFont, &d.mediumFont, &d.titleFont,
                                  &d.smallFont, &d.captionFont, &d.tinyFont, &d.displayFont };
    const float heights[] = { 32.0f, 28.0f, 24.0f, 44.0f, 20.0f, 18.0f, 16.0f, 60.0f };

    for (size_t i = 0; i < std::size (fonts); ++i)
    {
        EXPECT_FLOAT_EQ (fonts[i]->getHeight(), heights[i]) << "font " << i;
        EXPECT_EQ (fonts[i]->getStyleFlags(), juce::Font::plain) << "font " << i;
        // This name is a placeholder that the framework resolves to a real face later, which
        // leaves an installed look free to supply its own.
        EXPECT_EQ (fonts[i]->getTypefaceName(), juce::Font::getDefaultSansSerifFontName()) << "font " << i;
    }
}

// A font is lowered only for a text too wide at its height, just enough for it to
// fit, and never below half its height.
TEST (DimensionsTest, FitFontLowersTheHeightOnlyUntilTheTextFits)
{
    const Dimensions d;

    struct Row
    {
        const char* text;
        float width;
        bool lowered;
    };

    for (const auto& row : { Row { "8 Steps", 200.0f, false }, Row { "Advance sequence when", 228.0f, true },
                             Row { "Root note: C#-1", 108.0f, true } })
    {
        const auto fitted = Dimensions::fitFont (d.largeFont, row.text, row.width);
        EXPECT_EQ (fitted.getHeight() < d.largeFont.getHeight(), row.lowered) << row.text;
        EXPECT_LE (fitted.getStringWidthFloat (row.text), row.width) << row.text;
        // A lowered text must still fill over 85 % of the width, 193.8 of 228 for the second row,
        // so shrinking too far fails. For a text left alone the bound is just zero.
        EXPECT_GT (fitted.getStringWidthFloat (row.text), row.lowered ? 0.85f * row.width : 0.0f) << row.text;
    }

    // Even at half height this text is wider than ten pixels, so the floor decides: 28 becomes 14,
    // and the text still does not fit.
    const auto floor = Dimensions::fitFont (d.largeFont, "Far too long a text for ten pixels", 10.0f);
    EXPECT_FLOAT_EQ (floor.getHeight(), 0.5f * d.largeFont.getHeight());
}
