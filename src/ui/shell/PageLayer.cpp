#include "ui/shell/PageLayer.h"

#include <cmath>

namespace
{
// The areas (in the page's coordinates) of the components inside the page that the
// framework counts as covering what lies behind them, found as it finds them before
// a paint: visible, untransformed, opaque and not faded; inside a component that is
// not, its children are looked at.
void addOpaqueAreas (const juce::Component& parent, juce::Point<int> offset, juce::Rectangle<int> within,
                     juce::RectangleList<int>& areas)
{
    for (const auto* child : parent.getChildren())
    {
        if (! child->isVisible() || child->isTransformed())
            continue;

        const auto area = within.getIntersection (child->getBounds());

        if (area.isEmpty())
            continue;

        if (child->isOpaque() && child->getAlpha() >= 1.0f)
            areas.add (area + offset);
        else
            addOpaqueAreas (*child, offset + child->getPosition(), area - child->getPosition(), areas);
    }
}
} // namespace

PageLayer::PageLayer (juce::Component& p, std::function<void (juce::Rectangle<int>)> onChange)
    : page (p), changed (std::move (onChange))
{
}

PageLayer::~PageLayer() = default;

const juce::Image& PageLayer::render (float newScale)
{
    const auto bounds = page.getLocalBounds();
    const auto pixels = (bounds.toFloat() * newScale).getSmallestIntegerContainer();

    if (pixels.isEmpty())
    {
        image = {};
        return image;
    }

    if (image.isNull() || image.getBounds() != pixels.withZeroOrigin() || std::abs (scale - newScale) >= 1.0e-4f)
    {
        image = juce::Image (juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(), true);
        scale = newScale;
        valid.clear();
    }

    if (! valid.containsRectangle (bounds))
    {
        // Redrawn in whole device pixels: at a fractional scale a clip on logical
        // pixels would blend the new drawing into the old along its edges.
        juce::RectangleList<int> invalid (bounds);
        invalid.subtract (valid);
        juce::RectangleList<int> pixelsToDraw;

        for (const auto& area : invalid)
            pixelsToDraw.add ((area.toFloat() * scale).getSmallestIntegerContainer().getIntersection (image.getBounds()));

        for (const auto& area : pixelsToDraw)
            image.clear (area);

        {
            juce::Graphics g (image);
            g.reduceClipRegion (pixelsToDraw);
            g.addTransform (juce::AffineTransform::scale (scale));
            page.paintEntireComponent (g, true);
        }

        for (const auto& area : pixelsToDraw)
            tiles.update (image, area);
    }

    // What repainted while being drawn is drawn already.
    valid = bounds;
    return image;
}

void PageLayer::paint (juce::Graphics& g)
{
    // Composed into the shell's picture, the page draws nothing itself, but for the
    // areas of the opaque components inside it (a pop-up menu placed in the page):
    // the framework leaves those out of the shell's own paint.
    if (composed)
    {
        juce::RectangleList<int> covered;
        addOpaqueAreas (page, {}, page.getLocalBounds(), covered);

        if (covered.isEmpty() || ! g.reduceClipRegion (covered))
            return;
    }

    const auto& picture = render (g.getInternalContext().getPhysicalPixelScaleFactor());

    if (picture.isNull())
        return;

    const auto bounds = page.getLocalBounds();
    g.setColour (juce::Colours::black.withAlpha (page.getAlpha()));
    g.drawImageTransformed (picture, juce::AffineTransform::scale ((float) bounds.getWidth() / (float) picture.getWidth(),
                                                                   (float) bounds.getHeight() / (float) picture.getHeight()));
}

bool PageLayer::invalidateAll()
{
    valid.clear();
    changed (page.getLocalBounds());
    return true;
}

bool PageLayer::invalidate (const juce::Rectangle<int>& area)
{
    valid.subtract (area);
    changed (area);
    return true;
}

void PageLayer::releaseResources()
{
    image = {};
    tiles = {};
    valid.clear();
}
