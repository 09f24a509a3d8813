#include "ui/toolkit/UiCommon.h"

#include "common/Approximately.h"
#include "common/ThreadRandom.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
constexpr int numRandomValues = 100;
constexpr float jitterDepth = 20.0f;
constexpr float highlightRows = 250.0f;
constexpr float grainOpacity = 0.025f;
constexpr float coneBandRows = 16.0f;

// One for the message thread, for as long as the code is loaded: a slider's jitter
// pattern stays the same. Not a thread_local: one with a destructor would keep the
// plug-in's binary loaded until the host's main thread ends.
struct Caches
{
    // The framework's count of live outlines is made before the caches, and so
    // outlives the ones they hold.
    Caches() { juce::Path(); }

    juce::OwnedArray<UiCommon::PaintedPath> paths;
    juce::Array<float> randomValues;
    juce::Array<UiCommon::TalusSliderIndex> ordering;
};

Caches& getCaches()
{
    static Caches caches;
    return caches;
}

// The cone of a thumb at (px, py) down to the base line: concave flanks and a
// narrow apex, every vertex sunk by up to the jitter depth, never above the apex
// nor below the base.
void buildCone (juce::Path& cone, float px, float py, float base, const juce::Array<float>& randomValues,
                juce::uint64 offset)
{
    const auto height = base - py;
    const auto width = 2.5f * height;
    const auto w = width / 2.0f;

    juce::Path outline;
    outline.startNewSubPath (px - w, base);
    outline.cubicTo (px - 0.6f * w, py + 0.85f * height, px - 0.125f * w, py + 0.05f * height, px, py);
    outline.cubicTo (px + 0.125f * w, py + 0.05f * height, px + 0.6f * w, py + 0.85f * height, px + w, base);
    outline.lineTo (px, base);

    cone.clear();
    cone.startNewSubPath (px - w, base);

    // A flat cone (thumb on or below the base) would flatten at no tolerance.
    juce::PathFlatteningIterator segments (outline, {}, juce::jmax (width / 100.0f, 0.01f));

    for (juce::uint64 k = 0; segments.next(); ++k)
    {
        const auto r = randomValues[(int) ((offset + k) % (juce::uint64) numRandomValues)];
        auto y = segments.y2 + jitterDepth * r;
        y = y < py ? py : juce::jmin (y, base);
        cone.lineTo (segments.x2, y);
    }

    cone.closeSubPath();
}

// A cone's upper edge, in the units of its path: its vertices from the left end of
// the base over the apex to the right end, along which x never falls.
std::vector<juce::Point<float>> upperEdge (const juce::Path& cone)
{
    std::vector<juce::Point<float>> edge;

    for (juce::Path::Iterator i (cone); i.next();)
    {
        if (i.elementType != juce::Path::Iterator::startNewSubPath && i.elementType != juce::Path::Iterator::lineTo)
            continue;

        if (! edge.empty() && i.x1 < edge.back().x)
            break;

        edge.push_back ({ i.x1, i.y1 });
    }

    return edge;
}

// The cone's area, in the units of its path, as bands of rows each as wide as the
// cone is at the band's lowest row (a cone widens downwards).
void addConeBands (juce::RectangleList<int>& area, const juce::Path& cone, float bandHeight)
{
    const auto edge = upperEdge (cone);
    const auto bounds = cone.getBounds();

    for (auto top = std::floor (bounds.getY()); top < bounds.getBottom(); top += bandHeight)
    {
        const auto bottom = top + bandHeight;
        auto minX = std::numeric_limits<float>::max();
        auto maxX = std::numeric_limits<float>::lowest();

        for (size_t k = 0; k + 1 < edge.size(); ++k)
        {
            const auto a = edge[k], b = edge[k + 1];

            if (a.y > bottom && b.y > bottom)
                continue;

            // The part of the edge above the band's bottom.
            const auto crossing = [&] { return a.x + (b.x - a.x) * (bottom - a.y) / (b.y - a.y); };
            const auto xa = a.y > bottom ? crossing() : a.x;
            const auto xb = b.y > bottom ? crossing() : b.x;
            minX = juce::jmin (minX, xa, xb);
            maxX = juce::jmax (maxX, xa, xb);
        }

        if (minX <= maxX)
            area.add (juce::Rectangle<float>::leftTopRightBottom (minX, top, maxX, juce::jmin (bottom, bounds.getBottom()))
                          .getSmallestIntegerContainer());
    }
}

// What the texture's grain needs of a cone: its upper edge in pixels and where the
// texture's tiles start for it.
struct Grain
{
    std::vector<juce::Point<float>> edge;
    int anchorX = 0;
    int anchorY = 0;
};

int positiveModulo (int value, int modulus)
{
    const auto r = value % modulus;
    return r < 0 ? r + modulus : r;
}

// The texture laid over the cones at the given opacity, inside the area, as filling
// each cone with it in drawing order lays it: every pixel takes the grain of the
// cone in front there, the last drawn whose outline holds the pixel's centre (the
// cones stand on base; rows below it are left alone). Each pixel is blended once,
// however many cones lie behind it.
template <typename SourcePixel>
void layGrain (juce::Image& image, juce::Rectangle<int> area, float base, const std::vector<Grain>& cones,
               const juce::Image& texture, float opacity)
{
    area = area.getIntersection (image.getBounds());
    const auto left = area.getX();
    const auto width = area.getWidth();
    const auto firstRow = area.getY();
    const auto lastRow = juce::jmin (area.getBottom() - 1, (int) std::floor (base - 0.5f));
    const auto count = (int) cones.size();

    if (count == 0 || lastRow < firstRow || width <= 0)
        return;

    // Per column, top down, the rows at which another cone comes to the front: a
    // cone drawn later covers the column from its top down, one drawn before shows
    // above the highest top of those after it. Kept as changes of the front cone
    // row by row, those above the area made at its first row.
    struct Change
    {
        int row;
        int column;
        int cone;
    };

    std::vector<Change> changes;
    changes.reserve ((size_t) width * 4);
    std::vector<int> tops ((size_t) count);

    for (int x = 0; x < width; ++x)
    {
        const auto centre = (float) (left + x) + 0.5f;

        for (int i = 0; i < count; ++i)
        {
            const auto& edge = cones[(size_t) i].edge;
            auto top = std::numeric_limits<int>::max();

            if (edge.size() > 1 && centre >= edge.front().x && centre <= edge.back().x)
            {
                const auto next = std::upper_bound (edge.begin(), edge.end(), centre,
                                                    [] (float c, const juce::Point<float>& p) { return c < p.x; });
                const auto& b = next == edge.end() ? edge.back() : *next;
                const auto& a = next == edge.begin() ? b : *(next - 1);
                const auto y = b.x > a.x ? a.y + (b.y - a.y) * (centre - a.x) / (b.x - a.x) : juce::jmin (a.y, b.y);
                top = (int) std::ceil (y - 0.5f);
            }

            tops[(size_t) i] = top;
        }

        auto below = lastRow + 1;

        for (int i = count; --i >= 0;)
        {
            if (tops[(size_t) i] < below)
            {
                changes.push_back ({ juce::jmax (firstRow, tops[(size_t) i]), x, i });
                below = tops[(size_t) i];

                // A cone in front from above the area down covers it to the end.
                if (below <= firstRow)
                    break;
            }
        }
    }

    // In row order; within a row, a cone further back before one in front of it.
    std::sort (changes.begin(), changes.end(), [] (const Change& a, const Change& b)
               { return a.row != b.row ? a.row < b.row : a.cone < b.cone; });

    const juce::Image::BitmapData source (texture, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    std::vector<int> front ((size_t) width, -1);
    auto nextChange = changes.begin();

    // As the framework's fill of an image at an opacity: its alpha plus one.
    const auto alpha = (juce::uint32) juce::Colours::white.withAlpha (opacity).getAlpha() + 1;

    for (int y = firstRow; y <= lastRow; ++y)
    {
        for (; nextChange != changes.end() && nextChange->row == y; ++nextChange)
            front[(size_t) nextChange->column] = nextChange->cone;

        auto* row = reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (left, y));

        for (int x = 0; x < width;)
        {
            const auto cone = front[(size_t) x];
            auto end = x + 1;

            while (end < width && front[(size_t) end] == cone)
                ++end;

            if (cone >= 0)
            {
                const auto& grain = cones[(size_t) cone];
                const auto* line = reinterpret_cast<const SourcePixel*> (
                    source.getLinePointer (positiveModulo (y - grain.anchorY, source.height)));
                auto u = positiveModulo (left + x - grain.anchorX, source.width);

                for (auto i = x; i < end; ++i)
                {
                    // A pixel the cones cover only in part takes as much less grain.
                    row[i].blend (line[u], (alpha * ((juce::uint32) row[i].getAlpha() + 1)) >> 8);

                    if (++u == source.width)
                        u = 0;
                }
            }

            x = end;
        }
    }
}
} // namespace

const std::array<juce::Colour, UiCommon::maxSliders> UiCommon::talusColors {
    juce::Colour (0xFF974428), juce::Colour (0xFFA05034), juce::Colour (0xFF96462A), juce::Colour (0xFF9D4D31),
    juce::Colour (0xFF99472B), juce::Colour (0xFFA25337), juce::Colour (0xFF98482C), juce::Colour (0xFF9C4B2F),
    juce::Colour (0xFF9A492D), juce::Colour (0xFFA15135), juce::Colour (0xFF98472B), juce::Colour (0xFF9D4C30),
    juce::Colour (0xFF9B492F), juce::Colour (0xFF9E472B), juce::Colour (0xFFA35438), juce::Colour (0xFF99442A)
};

UiCommon::UiCommon()
{
    sliderValues.fill (0.0);
    sliderRenderings.fill (PlayingMuted);
    sliders.fill (nullptr);
}

UiCommon::~UiCommon()
{
    work = {};
    rendered = {};
}

int UiCommon::SliderComparator::compareElements (const TalusSliderIndex& first, const TalusSliderIndex& second)
{
    if (! Approximately::equal (first.value, second.value))
        return first.value > second.value ? -1 : 1;

    const auto centre = first.sliderCount * 0.5 - 0.5;
    const auto firstDistance = std::abs (centre - first.index);
    const auto secondDistance = std::abs (centre - second.index);

    if (firstDistance < secondDistance)
        return -1;

    return secondDistance < firstDistance ? 1 : 0;
}

juce::Colour UiCommon::getConeColour (int index, TalusRendering rendering, int position, int count)
{
    auto colour = talusColors[(size_t) juce::jlimit (0, maxSliders - 1, index)];

    if (rendering == Inactive)
        colour = colour.darker (0.3f);
    else if (rendering == PlayingMuted)
        colour = colour.darker (0.15f);

    const auto tint = count > 0 ? (1.0f - (float) position / (float) count) * 0.15f : 0.0f;
    return colour.overlaidWith (juce::Colours::darkgrey.withAlpha ((juce::uint8) 0x2D))
        .overlaidWith (juce::Colours::lightblue.withAlpha (tint));
}

const juce::OwnedArray<UiCommon::PaintedPath>& UiCommon::getPaintedPaths()
{
    return getCaches().paths;
}

void UiCommon::computeTalusCones (juce::Array<juce::Slider*> sliderArray, juce::Array<TalusRendering> renderingArray,
                                  juce::Component* ancestor, int count, juce::Rectangle<int> bounds,
                                  juce::Image& texture, float newScale)
{
    if (ancestor == nullptr || sliderArray.size() < count || renderingArray.size() < count)
        return;

    // At most 16 sliders; a negative count draws none.
    sliderArray.resize (juce::jmin (sliderArray.size(), maxSliders));
    renderingArray.resize (juce::jmin (renderingArray.size(), maxSliders));
    count = juce::jlimit (0, maxSliders, count);

    for (int i = 0; i < count; ++i)
        if (sliderArray.getUnchecked (i) == nullptr)
            return;

    std::array<double, maxSliders> newValues;
    std::array<TalusRendering, maxSliders> newRenderings;
    std::array<juce::Slider*, maxSliders> newSliders;
    newValues.fill (0.0);
    newRenderings.fill (PlayingMuted);
    newSliders.fill (nullptr);

    for (int i = 0; i < sliderArray.size(); ++i)
    {
        auto* slider = sliderArray.getUnchecked (i);
        newValues[(size_t) i] = slider != nullptr ? slider->getValue() : 0.0;
        newSliders[(size_t) i] = slider;
    }

    for (int i = 0; i < renderingArray.size(); ++i)
        newRenderings[(size_t) i] = renderingArray.getUnchecked (i);

    // Values exactly (any change redraws), the scale approximately.
    const auto sameValues = std::equal (newValues.begin(), newValues.end(), sliderValues.begin(),
                                        [] (double a, double b) { return a == b; });

    if (sameValues && newRenderings == sliderRenderings && count == sliderCount && newSliders == sliders
        && Approximately::equal (newScale, scale))
        return;

    auto& caches = getCaches();

    while (caches.paths.size() < maxSliders)
        caches.paths.add (new PaintedPath());

    while (caches.randomValues.size() < numRandomValues)
        caches.randomValues.add (ThreadRandom::get().nextFloat());

    auto& ordering = caches.ordering;
    ordering.clearQuick();

    for (int j = 0; j < count; ++j)
    {
        // A NaN would make the order inconsistent; it counts as the lowest value.
        const auto value = newValues[(size_t) j];
        ordering.add ({ j, std::isnan (value) ? -std::numeric_limits<double>::infinity() : value, count });
    }

    if (ordering.size() > 1)
    {
        SliderComparator comparator;
        ordering.sort (comparator);
    }

    // A scale that is not a positive number gives no pixels either.
    if (! (std::isfinite (newScale) && newScale > 0.0f))
        return;

    const auto x0 = (int) std::floor ((float) bounds.getX() * newScale);
    const auto y0 = (int) std::floor ((float) bounds.getY() * newScale);
    const juce::Rectangle<int> pixels (x0, y0, (int) std::ceil ((float) bounds.getRight() * newScale) - x0,
                                       (int) std::ceil ((float) bounds.getBottom() * newScale) - y0);

    // There is no image of no pixels: the picture shown stays as it is.
    if (pixels.isEmpty())
        return;

    // Each thumb's point in the ancestor.
    std::array<juce::Point<int>, maxSliders> thumbs;

    for (int i = 0; i < count; ++i)
    {
        auto* slider = sliderArray.getUnchecked (i);
        thumbs[(size_t) i] = ancestor->getLocalPoint (slider, juce::Point<int> (slider->getWidth() / 2,
                                                                                 (int) slider->getPositionOfValue (slider->getValue())));
    }

    auto conesStayed = true;

    for (int i = 0; i < count; ++i)
        conesStayed = conesStayed && thumbs[(size_t) i] == juce::Point<int> (caches.paths.getUnchecked (i)->x, caches.paths.getUnchecked (i)->y);

    // Where this picture differs from the one before (in pixels): when only
    // renderings changed, the area of the cones whose rendering did (a rendering
    // changes a cone's colour alone); otherwise everywhere.
    juce::RectangleList<int> redrawn (pixels);
    const auto keyOf = [count] (const std::array<TalusRendering, maxSliders>& renderings)
    {
        TalusPictureCache::Key key {};

        for (int i = 0; i < count; ++i)
            key[(size_t) i] = (int) renderings[(size_t) i];

        return key;
    };
    const auto newKey = keyOf (newRenderings);

    if (sameValues && count == sliderCount && newSliders == sliders && Approximately::equal (newScale, scale)
        && rendered.getBounds() == pixels && conesStayed)
    {
        // The pictures of the renderings met while the cones stand where they are
        // are learnt from here on, starting with the one shown.
        if (! pictureCache.isLearning())
        {
            std::array<juce::RectangleList<int>, maxSliders> areas;

            for (int i = 0; i < count; ++i)
            {
                juce::RectangleList<int> bands;
                addConeBands (bands, caches.paths.getUnchecked (i)->path, coneBandRows);

                for (const auto& band : bands)
                    areas[(size_t) i].add ((band.toFloat() * newScale).getSmallestIntegerContainer().expanded (1).getIntersection (pixels));
            }

            pictureCache.start (pixels, areas);
            pictureCache.learn (rendered, keyOf (sliderRenderings));
        }

        redrawn.clear();

        for (int i = 0; i < count; ++i)
            if (newRenderings[(size_t) i] != sliderRenderings[(size_t) i])
                redrawn.add (pictureCache.areaOfCone (i));
    }
    else
    {
        pictureCache.forget();
    }

    const auto whole = redrawn.containsRectangle (pixels);

    // A picture still held elsewhere (the one the shell shows) is never drawn into:
    // another is made then.
    if (work.isNull() || work.getBounds() != pixels || work.getReferenceCount() > 1)
    {
        work = juce::Image (juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(), false);
        workChanged = juce::RectangleList<int> (pixels);
    }

    const auto grainLaidOnce = texture.getFormat() == juce::Image::RGB || texture.getFormat() == juce::Image::ARGB;
    std::vector<Grain> grains;

    // The framework's fill of a path cut by a clip may blend the clip's outermost
    // column wrongly: a part is drawn with a margin, which the picture before then
    // covers again.
    juce::RectangleList<int> drawnArea (pixels);

    if (! whole)
    {
        drawnArea.clear();

        for (const auto& area : redrawn)
            drawnArea.add (area.expanded (2).getIntersection (pixels));
    }

    const auto copyBefore = [this] (juce::Rectangle<int> area)
    {
        const juce::Image::BitmapData to (work, juce::Image::BitmapData::writeOnly);
        const juce::Image::BitmapData from (rendered, juce::Image::BitmapData::readOnly);

        for (int y = area.getY(); y < area.getBottom(); ++y)
            std::memcpy (to.getPixelPointer (area.getX(), y), from.getPixelPointer (area.getX(), y),
                         (size_t) (area.getWidth() * to.pixelStride));
    };

    // The rest of the picture is the one before, which the picture in work, if it is
    // the one before that, differs from only where the last render drew.
    if (! whole)
        for (const auto& area : workChanged)
            copyBefore (area);

    // A picture met before is put together from the pictures learnt.
    const auto recalled = ! whole && pictureCache.recall (work, newKey, redrawn);

    if (! recalled)
    {
        // The part drawn starts clear.

        {
            const juce::Image::BitmapData to (work, juce::Image::BitmapData::writeOnly);

            for (const auto& area : drawnArea)
                for (int y = area.getY(); y < area.getBottom(); ++y)
                    std::memset (to.getPixelPointer (area.getX(), y), 0, (size_t) (area.getWidth() * to.pixelStride));
        }

        juce::Graphics g (work);
        g.reduceClipRegion (drawnArea);
        juce::Path drawn;
        const auto base = (float) bounds.getBottom();

        for (int i = 0; i < count; ++i)
        {
            const auto idx = ordering.getReference (i).index;
            const auto rendering = renderingArray.getUnchecked (idx);
            auto* slider = sliderArray.getUnchecked (idx);
            // Where in the random values the slider's jitter starts: by its place in
            // the row, so that the same row draws the same cones in every editor built
            // and every run (the pictures of the docs and the tests among them).
            const auto offset = (juce::uint64) (idx * 37) % numRandomValues;
            auto& cache = *caches.paths.getUnchecked (idx);

            const auto thumb = thumbs[(size_t) idx];

            if (thumb.x != cache.x || thumb.y != cache.y)
            {
                buildCone (cache.path, (float) thumb.x, (float) thumb.y, base, caches.randomValues, offset);
                cache.x = thumb.x;
                cache.y = thumb.y;
            }

            auto cone = cache.path;

            if (! Approximately::equal (newScale, 1.0f))
                cone.applyTransform (juce::AffineTransform::scale (newScale));

            const auto coneBounds = cone.getBounds();
            const auto shadow = juce::AffineTransform::shear (-0.05f, 0.0f);
            const auto anchorX = slider->getX() + 2 * (int) offset - 750;

            // A cone is drawn only where it or its shadow reaches the part drawn, with
            // the clip cut to its reach: the framework's fill works through the
            // clip's every piece, far from the cone or not.
            const auto reach = coneBounds.getUnion (cone.getBoundsTransformed (shadow)).getSmallestIntegerContainer().expanded (2);

            if (drawnArea.intersectsRectangle (reach))
            {
                juce::Graphics::ScopedSaveState reachState (g);
                g.reduceClipRegion (reach);

                // A faint leaning shadow onto the cones behind, nowhere else.
                if (! drawn.isEmpty())
                {
                    juce::Graphics::ScopedSaveState state (g);
                    g.reduceClipRegion (drawn);
                    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x06));
                    g.fillPath (cone, shadow);
                }

                g.setColour (getConeColour (idx, rendering, i, count));
                g.fillPath (cone);

                if (coneBounds.getY() < highlightRows)
                {
                    // The gradient is clear from its last row down.
                    juce::Graphics::ScopedSaveState state (g);
                    g.reduceClipRegion (0, 0, work.getWidth(), (int) highlightRows);
                    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x1A), 0.0f,
                                                             0.0f, juce::Colours::transparentWhite, 0.0f, highlightRows,
                                                             false));
                    g.fillPath (cone);
                }

                // A texture of another pixel format than the grain's is laid cone by cone.
                if (! grainLaidOnce && texture.isValid())
                {
                    g.setTiledImageFill (texture, anchorX, (int) coneBounds.getY(), grainOpacity);
                    g.fillPath (cone);
                }
            }

            // The grain is laid once over all the cones below, each cone's part of it
            // where it stands in front.
            if (grainLaidOnce)
                grains.push_back ({ upperEdge (cone), anchorX, (int) coneBounds.getY() });

            drawn.addPath (cone);
        }
    }

    if (! whole && ! recalled)
    {
        auto margin = drawnArea;
        margin.subtract (redrawn);

        for (const auto& area : margin)
            copyBefore (area);
    }

    const auto baseInPixels = (float) bounds.getBottom() * newScale;

    for (const auto& area : recalled ? juce::RectangleList<int>() : redrawn)
    {
        if (texture.getFormat() == juce::Image::RGB)
            layGrain<juce::PixelRGB> (work, area, baseInPixels, grains, texture, grainOpacity);
        else if (texture.getFormat() == juce::Image::ARGB)
            layGrain<juce::PixelARGB> (work, area, baseInPixels, grains, texture, grainOpacity);
    }

    sliderValues = newValues;
    sliderRenderings = newRenderings;
    sliderCount = count;
    sliders = newSliders;
    scale = newScale;

    // Of a part redrawn, only the tiles in which the picture changed.
    const auto changed = whole ? redrawn : TalusPictureCache::differingTiles (work, rendered, redrawn);

    // The two pictures take turns: the next render draws into the one shown before,
    // unless something still holds it.
    std::swap (rendered, work);
    workChanged = changed;

    if (! recalled)
        pictureCache.learn (rendered, newKey);

    for (const auto& area : changed)
        changedArea.add ((area.toFloat() / newScale).getSmallestIntegerContainer());
}
