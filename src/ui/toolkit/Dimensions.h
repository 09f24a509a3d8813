#pragma once

#include <juce_graphics/juce_graphics.h>

// Sizes, text heights, fonts and layout metrics of the editor's fixed logical
// layout of 784 x 580 pixels. The editor window scales the whole content, so no
// metric depends on the window's size. Every component and look-and-feel holds its
// own copy, built by the default constructor and never changed.
//
// The fonts name no typeface: the application look-and-feel answers every font with
// the embedded one, so they differ only in height.
class Dimensions
{
public:
    Dimensions();

    // The font at its own height when the text fits in width at that height; else
    // lowered until it does (never below half its height), so that texts whose
    // labels allow no squeezing show whole instead of cut short.
    static juce::Font fitFont (juce::Font font, const juce::String& text, float width);

    int width = 784;
    int height = 580;
    int layoutWidth = 784;
    int layoutHeight = 580;
    int titleTextHeight = 44;
    int headingTextHeight = 32;
    int largeTextHeight = 28;
    int mediumTextHeight = 24;
    int smallTextHeight = 20;
    int bodyTextHeight = 24;
    int displayTextHeight = 60;
    juce::Font headingFont;
    juce::Font largeFont;
    juce::Font mediumFont;
    juce::Font titleFont;
    juce::Font smallFont;
    juce::Font captionFont;
    juce::Font tinyFont;
    juce::Font displayFont;
    int bottomBarHeight = 72;
    int pageHeight = 0;
    int pageWidth = 0;
    int heightLess70 = 0;
    int margin = 16;
    int buttonSizeLarge = 112;
    int buttonSizeSmall = 80;
    int smallKnobSize = 64;
    int shortHeight = 0;
    int tallHeight = 0;
    int metric116 = 116;
    int smallTextPlus116 = 0;
    int headerControlHeight = 0;
    int headerControlWidth = 0;
    int metric48 = 48;
    int metric4 = 4;
    int topBarHeight = 36;
    int workAreaHeight = 0;
    int editorTop = 36;
    int miniEditorHeight = 0;
    int lowerAreaHeight = 0;
    int miniEditorBottom = 0;
    int editorWidth = 0;
    int editorContentHeight = 0;
    int fullEditorHeight = 0;
    int quarterWidth = 0;
    int contentHeight = 0;
    int metric32 = 32;
    int metric10 = 10;
    int bottomBarHeightCopy = 72;
    int widthLess144 = 0;
    int heightLess144 = 0;
    int sidePanelWidth = 0;
    int sidePanelLeft = 0;
    int sidePanelInset = 32;
    int sidePanelContentWidth = 0;
    int sheetButtonWidth = 160;
    int sheetWidth = 544;
    int displayTextPlus144 = 0;
    int sheetLeft = 0;
    int widthLess128 = 0;
    int smallTextPlus96 = 0;
    int metric64a = 64;
    int metric464 = 464;
    int metric224 = 224;
    int metric64b = 64;
    int metric2 = 2;
};
