/*
 * Paints a half-transparent ellipse and red stripes, and counts its paints and those whose clip is
 * not one whole rectangle.
 */
#include "support/ClipProbe.h"

void ClipProbe::paint (juce::Graphics& g)
{
    ++paints;
    const auto bounds = g.getClipBounds();

    // Tests every second pixel both ways; the first one outside the clip ends the paint undrawn.
    for (int y = bounds.getY(); y < bounds.getBottom(); y += 2)
        for (int x = bounds.getX(); x < bounds.getRight(); x += 2)
            if (! g.clipRegionIntersects ({ x, y, 1, 1 }))
            {
                ++cutClips;
                return;
            }

    g.setColour (juce::Colours::white.withAlpha (0.5f));
    g.fillEllipse (getLocalBounds().toFloat().reduced (20.0f));
    g.setColour (juce::Colours::red);

    for (int x = 0; x < getWidth(); x += 24)
        g.fillRect (x, 0, 8, getHeight());
}
