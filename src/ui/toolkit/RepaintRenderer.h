#pragma once

#include <juce_graphics/juce_graphics.h>

// The software renderer a window's repaint draws through, clipped to one rectangle:
// the bounds of the areas the window asked to repaint, which it keeps.
//
// The framework's renderer (JUCE 7.0.5) cuts what it draws through a clip of several
// rectangles by excluding the gaps between them from the shape, with a copy that
// overlaps itself once a row holds many of them (EdgeTable::intersectWithEdgeTableLine):
// undefined behaviour, which the many small areas of one of the editor's ticks reach.
// Through one rectangle a fill excludes nothing, and an image or a glyph at most the
// rectangle's sides. A component that paints much can still draw the areas asked for
// alone, each through a clip of its own (areasToPaint); what else the rectangle holds
// is drawn and not shown. Message thread only.
class RepaintRenderer : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    RepaintRenderer (const juce::Image&, juce::Point<int> origin, const juce::RectangleList<int>& askedAreas);
    ~RepaintRenderer() override;

    // The areas the window asked for, within the clip, in the coordinates the context
    // draws in now (each the smallest that covers its pixels); the clip's bounds when
    // the context is not one of these.
    static std::vector<juce::Rectangle<int>> areasToPaint (juce::Graphics&);

private:
    juce::RectangleList<int> asked;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RepaintRenderer)
};
