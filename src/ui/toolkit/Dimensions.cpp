/*
 * Builds the fonts and the metrics that depend on other metrics, and lowers a font until a text
 * fits. The fonts can read the text heights in the initialiser list because those members are
 * declared first and already hold their defaults.
 */
#include "ui/toolkit/Dimensions.h"

// Derived metrics follow the members they come from, in member order, with integer
// arithmetic: every division truncates ((2 x 580 - 216) / 3 is 314).
Dimensions::Dimensions()
    : headingFont ((float) headingTextHeight, juce::Font::plain),
      largeFont ((float) largeTextHeight, juce::Font::plain),
      mediumFont ((float) mediumTextHeight, juce::Font::plain),
      titleFont ((float) titleTextHeight, juce::Font::plain),
      smallFont ((float) smallTextHeight, juce::Font::plain),
      captionFont (18.0f, juce::Font::plain),
      tinyFont (16.0f, juce::Font::plain),
      displayFont ((float) displayTextHeight, juce::Font::plain)
{
    pageHeight = height - bottomBarHeight;
    pageWidth = width;
    heightLess70 = height - 70;
    shortHeight = layoutHeight - smallTextHeight - displayTextHeight - 200;
    tallHeight = layoutHeight - smallTextHeight - 200;
    smallTextPlus116 = smallTextHeight + 116;
    headerControlHeight = 64 - smallTextHeight;
    headerControlWidth = 4 * (64 - smallTextHeight);
    workAreaHeight = height - 108;
    miniEditorHeight = (2 * height - 216) / 3;
    // Needs the two metrics above it: 472 - 314 = 158.
    lowerAreaHeight = workAreaHeight - miniEditorHeight;
    miniEditorBottom = miniEditorHeight + 36;
    editorWidth = width - 64;
    editorContentHeight = miniEditorHeight;
    fullEditorHeight = height - 144;
    quarterWidth = layoutWidth / 4;
    contentHeight = height - bottomBarHeight;
    widthLess144 = layoutWidth - 144;
    heightLess144 = layoutHeight - 144;
    sidePanelWidth = layoutWidth / 2;
    sidePanelLeft = layoutWidth - sidePanelWidth;
    sidePanelContentWidth = layoutWidth / 2 - 64;
    displayTextPlus144 = displayTextHeight + 144;
    // Centres the sheet: (784 - 544) / 2 leaves 120 on either side.
    sheetLeft = (layoutWidth - sheetWidth) / 2;
    widthLess128 = layoutWidth - 128;
    smallTextPlus96 = smallTextHeight + 96;
}

// Works on its own copy of the font. At height 20, a text 150 wide for a width of 100 is tried at
// 13.3, then in steps of at least half a point; one 400 wide drops to 10 at once and is returned
// still too wide.
juce::Font Dimensions::fitFont (juce::Font font, const juce::String& text, float width)
{
    // The floor is half of this first height, so it has to be kept before the loop changes the
    // font.
    const auto height = font.getHeight();

    // Text width follows the height closely but not exactly (hinting, rounding of
    // advances): lower in small steps until the text fits.
    for (auto textWidth = font.getStringWidthFloat (text); textWidth > width && font.getHeight() > 0.5f * height;
         textWidth = font.getStringWidthFloat (text))
        font.setHeight (juce::jmax (0.5f * height, juce::jmin (font.getHeight() - 0.5f, font.getHeight() * width / textWidth)));

    return font;
}
