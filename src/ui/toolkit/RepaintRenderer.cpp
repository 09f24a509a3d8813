/*
 * Clips a software renderer to the one rectangle around the asked areas, and lets painting code
 * fetch the areas themselves through areasToPaint.
 */
#include "ui/toolkit/RepaintRenderer.h"

RepaintRenderer::RepaintRenderer (const juce::Image& image, juce::Point<int> origin, const juce::RectangleList<int>& askedAreas)
    : juce::LowLevelGraphicsSoftwareRenderer (image, origin, juce::RectangleList<int> (askedAreas.getBounds())),
      asked (askedAreas)
{
}

RepaintRenderer::~RepaintRenderer() = default;

std::vector<juce::Rectangle<int>> RepaintRenderer::areasToPaint (juce::Graphics& g)
{
    const auto clip = g.getClipBounds();
    auto* renderer = dynamic_cast<RepaintRenderer*> (&g.getInternalContext());

    if (renderer == nullptr)
        return { clip };

    // The asked areas are in the image's pixels, where the context's transform ends.
    const auto toUser = renderer->stack->transform.getTransform().inverted();
    std::vector<juce::Rectangle<int>> areas;

    // Areas outside the clip drop out, so the result can be empty. Results can overlap: at scale
    // 1.5, pixels 0 to 10 round out to 0 to 7, while a neighbour from 10 starts at 6.
    for (const auto& area : renderer->asked)
        if (const auto user = area.toFloat().transformedBy (toUser).getSmallestIntegerContainer().getIntersection (clip); ! user.isEmpty())
            areas.push_back (user);

    return areas;
}
