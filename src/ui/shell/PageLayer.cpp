#include "ui/shell/PageLayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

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

// The device pixels to draw again, as rectangles of whole tiles of the picture: in each
// row of tiles the runs of tiles that any area touches, a row with more runs than a
// few drawn as one run from its first tile to its last, and a run joined with the one
// below when they span the same tiles.
std::vector<juce::Rectangle<int>> tileRuns (const juce::RectangleList<int>& areas, juce::Rectangle<int> picture)
{
    constexpr int size = PictureTiles::size;
    constexpr size_t mostRunsInARow = 4;
    const auto columns = (picture.getWidth() + size - 1) / size;
    const auto rows = (picture.getHeight() + size - 1) / size;
    std::vector<bool> touched ((size_t) (columns * rows), false);

    for (const auto& area : areas)
    {
        const auto pixels = area.getIntersection (picture);

        for (auto row = pixels.getY() / size; row * size < pixels.getBottom(); ++row)
            for (auto column = pixels.getX() / size; column * size < pixels.getRight(); ++column)
                touched[(size_t) (row * columns + column)] = true;
    }

    std::vector<juce::Rectangle<int>> runs, above;

    for (int row = 0; row < rows; ++row)
    {
        std::vector<juce::Rectangle<int>> inRow;

        for (int column = 0; column < columns;)
        {
            if (! touched[(size_t) (row * columns + column)])
            {
                ++column;
                continue;
            }

            auto end = column + 1;

            while (end < columns && touched[(size_t) (row * columns + end)])
                ++end;

            inRow.push_back ({ column * size, row * size, (end - column) * size, size });
            column = end;
        }

        if (inRow.size() > mostRunsInARow)
            inRow = { inRow.front().getUnion (inRow.back()) };

        std::vector<juce::Rectangle<int>> next;

        for (auto run : inRow)
        {
            const auto same = std::find_if (above.begin(), above.end(), [&run] (const auto& r)
                                            { return r.getX() == run.getX() && r.getRight() == run.getRight(); });

            if (same != above.end())
            {
                run = run.getUnion (*same);
                above.erase (same);
            }

            next.push_back (run);
        }

        runs.insert (runs.end(), above.begin(), above.end());
        above = std::move (next);
    }

    runs.insert (runs.end(), above.begin(), above.end());

    for (auto& run : runs)
        run = run.getIntersection (picture);

    return runs;
}

// The picture's pixels over the image's, its top-left corner at topLeft (both ARGB).
void copyPixels (const juce::Image& picture, juce::Image& image, juce::Point<int> topLeft)
{
    const juce::Image::BitmapData from (picture, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (image, topLeft.x, topLeft.y, picture.getWidth(), picture.getHeight(), juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < picture.getHeight(); ++y)
        std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) (picture.getWidth() * to.pixelStride));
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
        // pixels would blend the new drawing into the old along its edges. Each run of
        // tiles is drawn on its own, through a clip of one rectangle: the framework's
        // renderer cuts what it fills through a clip of several rectangles with a copy
        // that can overlap itself (see RepaintRenderer), and the many small pieces of a
        // tick make such clips.
        juce::RectangleList<int> invalid (bounds);
        invalid.subtract (valid);
        juce::RectangleList<int> pixelsToDraw;

        for (const auto& area : invalid)
            pixelsToDraw.add ((area.toFloat() * scale).getSmallestIntegerContainer());

        for (const auto& run : tileRuns (pixelsToDraw, image.getBounds()))
        {
            // Drawn with a margin, which gets its pixels back afterwards: the renderer
            // blends the outermost column of a clipped fill a level off, which a full
            // redraw would not.
            const auto drawn = run.expanded (2).getIntersection (image.getBounds());
            const auto around = image.getClippedImage (drawn).createCopy();
            image.clear (drawn);

            {
                juce::Graphics g (image);
                g.reduceClipRegion (drawn);
                g.addTransform (juce::AffineTransform::scale (scale));
                page.paintEntireComponent (g, true);
            }

            const auto redrawn = image.getClippedImage (run).createCopy();
            copyPixels (around, image, drawn.getPosition());
            copyPixels (redrawn, image, run.getPosition());
            tiles.update (image, run);
        }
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
    juce::RectangleList<int> areas (page.getLocalBounds());

    if (composed)
    {
        areas.clear();
        addOpaqueAreas (page, {}, page.getLocalBounds(), areas);
    }

    if (areas.isEmpty() || ! g.clipRegionIntersects (areas.getBounds()))
        return;

    const auto& picture = render (g.getInternalContext().getPhysicalPixelScaleFactor());

    if (picture.isNull())
        return;

    // Each area through a clip of its own rectangle (see RepaintRenderer).
    const auto bounds = page.getLocalBounds();
    const auto toPage = juce::AffineTransform::scale ((float) bounds.getWidth() / (float) picture.getWidth(),
                                                      (float) bounds.getHeight() / (float) picture.getHeight());
    g.setColour (juce::Colours::black.withAlpha (page.getAlpha()));

    for (const auto& area : areas)
    {
        const juce::Graphics::ScopedSaveState state (g);

        if (g.reduceClipRegion (area))
            g.drawImageTransformed (picture, toPage);
    }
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
