/*
 * Paints a component once into a recording graphics context and answers questions about the glyphs
 * that were collected. RecordingContext keeps a current transform, clip and font, which the save
 * and restore calls push and pop, and drawGlyph combines them into one record appended to the
 * vector of the DrawnText being constructed. The queries read that vector alone, so they describe
 * the component as it was at construction, not as it is when they are called.
 */
#include "support/DrawnText.h"

#include <cmath>
#include <map>

namespace
{
// The characters a drawn glyph is looked up among.
juce::String lookedUpCharacters()
{
    juce::String characters;

    // Starts after the space, so white space has no entry of its own and text() can leave it out.
    for (juce::juce_wchar c = 33; c < 127; ++c)
        characters += juce::String::charToString (c);

    return characters + juce::String::fromUTF8 ("\xe2\x80\xa6\xe2\x96\xbe\xe2\x96\xb4\xe2\x97\x82\xe2\x96\xb8\xe2\x80\x94\xc2\xb1");
}

// Inverts the typeface's character-to-glyph mapping: the table is filled on the first call for a
// typeface and kept for later ones. A glyph outside it gives 0.
juce::juce_wchar characterOf (juce::Typeface& typeface, int glyph)
{
    static std::map<juce::Typeface*, std::map<int, juce::juce_wchar>> tables;
    auto& table = tables[&typeface];

    if (table.empty())
    {
        const auto characters = lookedUpCharacters();
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        typeface.getGlyphPositions (characters, glyphs, offsets);

        // The smaller count bounds the loop in case the typeface returns a different number of
        // glyphs than characters. When two characters share a glyph, emplace keeps the earlier
        // one.
        for (int i = 0; i < juce::jmin (glyphs.size(), characters.length()); ++i)
            table.emplace (glyphs[i], characters[i]);
    }

    const auto found = table.find (glyph);
    return found != table.end() ? found->second : 0;
}

// How much a transform without shear enlarges.
float scaleOf (const juce::AffineTransform& t)
{
    // The determinant is the factor for areas, so its root is the factor for lengths: scaling by 2
    // both ways gives 4, hence 2. The absolute value keeps mirrored transforms valid.
    return std::sqrt (std::abs (t.getDeterminant()));
}

// Keeps the glyphs, follows the transforms and clips, and draws nothing.
class RecordingContext : public juce::LowLevelGraphicsContext
{
public:
    RecordingContext (juce::Rectangle<int> area, std::vector<DrawnText::Glyph>& out)
        : glyphs (out)
    {
        // The clip is held in the component's coordinates throughout; incoming areas are
        // transformed before they meet it.
        state.clip = area.toFloat();
    }

    bool isVectorDevice() const override { return false; }
    void setOrigin (juce::Point<int> origin) override { addTransform (juce::AffineTransform::translation (origin)); }
    // The new transform applies before those already in force: after an origin of 10, a scale of 2
    // takes x = 3 to 6 and then to 16.
    void addTransform (const juce::AffineTransform& t) override { state.transform = t.followedBy (state.transform); }
    float getPhysicalPixelScaleFactor() override { return scaleOf (state.transform); }

    bool clipToRectangle (const juce::Rectangle<int>& r) override { return clipTo (r.toFloat().transformedBy (state.transform)); }
    bool clipToRectangleList (const juce::RectangleList<int>& list) override
    {
        // Only the list's overall bounds are kept, so gaps between its rectangles count as inside
        // the clip. Paths and image masks are likewise reduced to their bounds.
        return clipTo (list.getBounds().toFloat().transformedBy (state.transform));
    }
    // Exclusions leave the clip as it is, so a glyph lying in an excluded area can still count as
    // whole.
    void excludeClipRectangle (const juce::Rectangle<int>&) override {}
    void clipToPath (const juce::Path& path, const juce::AffineTransform& t) override
    {
        clipTo (path.getBoundsTransformed (t.followedBy (state.transform)));
    }
    void clipToImageAlpha (const juce::Image& image, const juce::AffineTransform& t) override
    {
        clipTo (image.getBounds().toFloat().transformedBy (t.followedBy (state.transform)));
    }
    bool clipRegionIntersects (const juce::Rectangle<int>& r) override
    {
        return state.clip.intersects (r.toFloat().transformedBy (state.transform));
    }
    juce::Rectangle<int> getClipBounds() const override
    {
        // Callers expect their own coordinates, so the clip is taken back through the inverse
        // transform and rounded outwards.
        return state.clip.transformedBy (state.transform.inverted()).getSmallestIntegerContainer();
    }
    bool isClipEmpty() const override { return state.clip.isEmpty(); }

    void saveState() override { saved.push_back (state); }
    void restoreState() override
    {
        if (! saved.empty())
        {
            state = saved.back();
            saved.pop_back();
        }
    }
    // A layer saves the state so that transforms and clips set inside it end with it; its opacity
    // is not recorded.
    void beginTransparencyLayer (float) override { saveState(); }
    void endTransparencyLayer() override { restoreState(); }

    void setFill (const juce::FillType&) override {}
    void setOpacity (float) override {}
    void setInterpolationQuality (juce::Graphics::ResamplingQuality) override {}
    void fillRect (const juce::Rectangle<int>&, bool) override {}
    void fillRect (const juce::Rectangle<float>&) override {}
    void fillRectList (const juce::RectangleList<float>&) override {}
    void fillPath (const juce::Path&, const juce::AffineTransform&) override {}
    void drawImage (const juce::Image&, const juce::AffineTransform&) override {}
    void drawLine (const juce::Line<float>&) override {}

    void setFont (const juce::Font& f) override { state.font = f; }
    const juce::Font& getFont() override { return state.font; }

    void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override
    {
        auto typeface = state.font.getTypefacePtr();

        if (typeface == nullptr)
            return;

        // Outlines are those of a font one unit high, as the renderers scale them.
        juce::Path outline;
        typeface->getOutlineForGlyph (glyphNumber, outline);
        const auto height = state.font.getHeight();
        const auto scale = state.font.getHorizontalScale();
        // The order matters: unit outline to font size, then the glyph's own placement, then the
        // context's transform. At height 20 and horizontal scale 0.8, the outline is first
        // enlarged 16 times across and 20 times down.
        const auto toPage = juce::AffineTransform::scale (height * scale, height).followedBy (t).followedBy (state.transform);

        DrawnText::Glyph glyph;
        glyph.character = characterOf (*typeface, glyphNumber);
        // Includes the context's scale but not the glyph transform's: a font 15 high under a scale
        // of 2 is recorded as 30.
        glyph.height = height * scaleOf (state.transform);
        glyph.horizontalScale = scale;
        glyph.ink = outline.getBoundsTransformed (toPage);
        glyph.clip = state.clip;
        glyphs.push_back (glyph);
    }

private:
    bool clipTo (juce::Rectangle<float> area)
    {
        // Clips only ever shrink here; a larger one comes back through restoreState().
        state.clip = state.clip.getIntersection (area);
        return ! state.clip.isEmpty();
    }

    struct State
    {
        juce::AffineTransform transform;
        juce::Rectangle<float> clip;
        juce::Font font;
    };

    std::vector<DrawnText::Glyph>& glyphs;
    State state;
    std::vector<State> saved;
};
} // namespace

DrawnText::DrawnText (juce::Component& component)
{
    RecordingContext context (component.getLocalBounds(), glyphs);
    juce::Graphics g (context);
    // The flag makes the paint ignore the component's own alpha level.
    component.paintEntireComponent (g, true);
}

DrawnText DrawnText::within (juce::Rectangle<float> area) const
{
    DrawnText found;

    for (const auto& glyph : glyphs)
        if (area.contains (glyph.ink.getCentre()))
            found.glyphs.push_back (glyph);

    return found;
}

juce::String DrawnText::text() const
{
    juce::String characters;

    for (const auto& glyph : glyphs)
        if (glyph.character != 0)
            characters += juce::String::charToString (glyph.character);

    return characters;
}

juce::Rectangle<float> DrawnText::ink() const
{
    juce::Rectangle<float> bounds;

    // An empty result is replaced instead of joined, which keeps the origin out of the bounds.
    for (const auto& glyph : glyphs)
        bounds = bounds.isEmpty() ? glyph.ink : bounds.getUnion (glyph.ink);

    return bounds;
}

float DrawnText::smallestHeight() const
{
    auto smallest = 0.0f;

    // 0 stands for no height yet: heights of 12 and 9 take it from 0 to 12 to 9.
    for (const auto& glyph : glyphs)
        smallest = smallest == 0.0f ? glyph.height : juce::jmin (smallest, glyph.height);

    return smallest;
}

float DrawnText::largestHeight() const
{
    auto largest = 0.0f;

    for (const auto& glyph : glyphs)
        largest = juce::jmax (largest, glyph.height);

    return largest;
}

bool DrawnText::isSqueezed() const
{
    // The margin below 1 keeps rounding in an unsqueezed font's scale from counting as squeezing.
    for (const auto& glyph : glyphs)
        if (glyph.horizontalScale < 0.999f)
            return true;

    return false;
}

bool DrawnText::isWhole() const
{
    // True when no glyph was recorded, so a test must check separately that text was drawn at all.
    for (const auto& glyph : glyphs)
        if (! glyph.isWhole())
            return false;

    return true;
}

juce::String DrawnText::withoutSpaces (const juce::String& text)
{
    return text.removeCharacters (" \n\r\t");
}
