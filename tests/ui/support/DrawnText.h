#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The text a component draws, glyph by glyph: the component is painted (its children
// too) into a graphics context that renders nothing and keeps every glyph drawn, with
// the font it is drawn in, its outline's bounds and the clip in force, all in the
// component's own coordinates. Where a text lies, whether it was cut, squeezed or
// drawn smaller, is read from there rather than from pixels, which differ between
// machines' fonts.
class DrawnText
{
public:
    struct Glyph
    {
        // 0 for a glyph that no printable ASCII character or symbol of the editor gives.
        juce::juce_wchar character = 0;
        float height = 0.0f;
        float horizontalScale = 1.0f;
        juce::Rectangle<float> ink;
        juce::Rectangle<float> clip;

        // Whether its outline is drawn whole, inside the clip.
        bool isWhole() const { return clip.contains (ink); }
    };

    explicit DrawnText (juce::Component&);

    // The glyphs whose outline's centre lies inside the area, in drawing order.
    DrawnText within (juce::Rectangle<float> area) const;

    // The characters drawn, in order, without white space.
    juce::String text() const;

    // The outlines' bounds together (empty when nothing was drawn).
    juce::Rectangle<float> ink() const;

    // The smallest and the largest font height drawn (0 when nothing was drawn), and
    // whether any glyph is squeezed.
    float smallestHeight() const;
    float largestHeight() const;
    bool isSqueezed() const;

    // Whether every glyph is drawn whole.
    bool isWhole() const;

    // The text without white space, for comparisons with text().
    static juce::String withoutSpaces (const juce::String&);

    std::vector<Glyph> glyphs;

private:
    DrawnText() = default;
};
