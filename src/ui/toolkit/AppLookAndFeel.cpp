/*
 * Draws text, scroll bars, tooltips and image buttons in the application's own style and supplies
 * the renderer for images. One embedded typeface, when it can be made, serves every font request.
 * Tooltips take two steps that must agree: getTooltipBounds sizes the window and drawTooltip fills
 * it, both using the same font, margin and line count from calculateLinesPerText.
 */
#include "ui/toolkit/AppLookAndFeel.h"

#include "LumivaneResources.h"
#include "ui/toolkit/RepaintRenderer.h"

namespace
{
// The framework copies the bytes; a face it cannot make counts as none.
juce::Typeface::Ptr makeEmbeddedTypeface()
{
    auto face = juce::Typeface::createSystemTypefaceFor (LumivaneResources::DejaVuSans_ttf,
                                                         (size_t) LumivaneResources::DejaVuSans_ttfSize);

    // A face can be non-null and still unusable, which shows in an ascent of zero or less.
    // Returning null lets the callers fall back to the framework's fonts.
    if (face != nullptr && face->getAscent() <= 0.0f)
        return {};

    return face;
}
} // namespace

// The font and the maximum width are computed from metrics, so metrics has to be declared before
// them in the class. With a layout width of 1000 and a margin of 16 the maximum is 800 - 24 = 776.
AppLookAndFeel::AppLookAndFeel()
    : tooltipFont (metrics.smallFont),
      typeface (makeEmbeddedTypeface()),
      maxTooltipWidth ((int) ((double) metrics.layoutWidth * 0.8 - (double) metrics.margin * 1.5))
{
    // Measured and drawn in the embedded face whether or not this is the default
    // look-and-feel yet: a font resolves its face once, on first use.
    if (typeface != nullptr)
        tooltipFont = juce::Font (typeface).withHeight (metrics.smallFont.getHeight());
}

AppLookAndFeel::~AppLookAndFeel() = default;

juce::Typeface::Ptr AppLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // The requested name and style are ignored: a bold font gets this same face.
    if (typeface != nullptr)
        return typeface;

    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

void AppLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& scrollBar, int x, int y, int width, int height,
                                    bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                                    bool /*isMouseDown*/)
{
    juce::ignoreUnused (scrollBar);

    const auto thumb = isScrollbarVertical ? juce::Rectangle<int> (x, thumbStartPosition, width, thumbSize)
                                           : juce::Rectangle<int> (thumbStartPosition, y, thumbSize, height);
    // Inset by one pixel on each side. The jmax keeps a tiny thumb from going negative: a width of
    // 6 gives 4, a width of 1 gives 0.
    const auto inner = juce::Rectangle<int> (thumb.getX() + 1, thumb.getY() + 1,
                                             juce::jmax (thumb.getWidth(), 2) - 2,
                                             juce::jmax (thumb.getHeight(), 2) - 2);

    g.setColour (palette.colour4.withAlpha ((juce::uint8) (isMouseOver ? 0xBF : 0x80)));
    g.fillRoundedRectangle (inner.toFloat(), 3.0f);
}

int AppLookAndFeel::calculateLinesPerText (const juce::String& text) const
{
    juce::StringArray lines;
    lines.addLines (text);

    int count = 0;

    // Each line of the text counts once plus once for each full maximum width it fills. At a
    // maximum of 776, a width of 500 gives 1 and 1000 gives 2; an empty line between others still
    // counts as 1.
    for (const auto& line : lines)
        count += tooltipFont.getStringWidth (line) / maxTooltipWidth + 1;

    return count;
}

// Ignores the mouse position and the parent area: the tooltip sits one margin from the top left
// corner. The extra margin in width and height is the padding that drawTooltip relies on.
juce::Rectangle<int> AppLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int>,
                                                       juce::Rectangle<int>)
{
    const auto lines = calculateLinesPerText (tipText);
    const auto textWidth = tooltipFont.getStringWidth (tipText);

    return { metrics.margin, metrics.margin,
             juce::jmin (maxTooltipWidth, textWidth) + metrics.margin,
             (int) ((float) lines * tooltipFont.getHeight()) + metrics.margin };
}

void AppLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto m = metrics.margin;
    const auto h = m / 2;
    const auto lines = calculateLinesPerText (text);
    // Taking the margin off again restores the text width that getTooltipBounds allowed, with half
    // a margin on each side.
    const auto textArea = juce::Rectangle<int> (h, 0, width - m, height);

    // The text is arranged once just to measure it, because wrapped lines can be narrower than the
    // window; the panel then hugs the text. The arguments must match those of drawFittedText
    // below, or panel and text would differ.
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (tooltipFont, text, (float) textArea.getX(), (float) textArea.getY(),
                          (float) textArea.getWidth(), (float) textArea.getHeight(),
                          juce::Justification::centredLeft, lines, 1.0f);
    const auto textWidth = glyphs.getBoundingBox (0, -1, true).getWidth();

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xA6));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) m + textWidth, (float) height, 8.0f);

    g.setColour (palette.colour4);
    g.setFont (tooltipFont);
    g.drawFittedText (text, textArea, juce::Justification::centredLeft, lines, 1.0f);
}

// As the framework's version 2 drawing, without dimming a disabled button: the home
// page shows its disabled transport buttons in their own looks. The button's state
// is left alone.
void AppLookAndFeel::drawImageButton (juce::Graphics& g, juce::Image* image, int imageX, int imageY, int imageW,
                                      int imageH, const juce::Colour& overlayColour, float imageOpacity,
                                      juce::ImageButton&)
{
    if (image == nullptr || ! image->isValid())
        return;

    // Fills the target rectangle exactly, even if that changes the image's proportions.
    const auto transform = juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                               .getTransformToFit (image->getBounds().toFloat(),
                                                   juce::Rectangle<int> (imageX, imageY, imageW, imageH).toFloat());

    // An opaque overlay would hide the image, so the image is skipped; a fully transparent one is
    // skipped below. In between, both are drawn, image first.
    if (! overlayColour.isOpaque())
    {
        g.setOpacity (imageOpacity);
        g.drawImageTransformed (*image, transform, false);
    }

    if (! overlayColour.isTransparent())
    {
        g.setColour (overlayColour);
        // True uses the image's alpha channel as a mask for the overlay colour, so the tint keeps
        // the shape of the picture.
        g.drawImageTransformed (*image, transform, true);
    }
}

std::unique_ptr<juce::LowLevelGraphicsContext> AppLookAndFeel::createGraphicsContext (const juce::Image& imageToRenderOn, juce::Point<int> origin,
                                                                                     const juce::RectangleList<int>& initialClip)
{
    return std::make_unique<RepaintRenderer> (imageToRenderOn, origin, initialClip);
}
