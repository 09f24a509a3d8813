#include "ui/toolkit/UiCommon.h"

#include "common/Approximately.h"
#include "common/ThreadRandom.h"

#include <cmath>
#include <limits>

namespace
{
constexpr int numRandomValues = 100;
constexpr float jitterDepth = 20.0f;
constexpr float highlightRows = 250.0f;

// Per thread, for the life of the thread: a slider's jitter pattern stays the same.
struct Caches
{
    juce::OwnedArray<UiCommon::PaintedPath> paths;
    juce::Array<float> randomValues;
    juce::Array<UiCommon::TalusSliderIndex> ordering;
};

Caches& getCaches()
{
    thread_local Caches caches;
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

    if (work.isNull() || work.getBounds() != pixels)
        work = juce::Image (juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(), true);

    {
        work.clear (pixels);
        juce::Graphics g (work);
        juce::Path drawn;
        const auto base = (float) bounds.getBottom();

        for (int i = 0; i < count; ++i)
        {
            const auto idx = ordering.getReference (i).index;
            const auto rendering = renderingArray.getUnchecked (idx);
            auto* slider = sliderArray.getUnchecked (idx);
            const auto offset = (juce::uint64) reinterpret_cast<std::uintptr_t> (slider) % numRandomValues;
            auto& cache = *caches.paths.getUnchecked (idx);

            const juce::Point<int> thumbInSlider (slider->getWidth() / 2,
                                                  (int) slider->getPositionOfValue (slider->getValue()));
            const auto thumb = ancestor->getLocalPoint (slider, thumbInSlider);

            if (thumb.x != cache.x || thumb.y != cache.y)
            {
                buildCone (cache.path, (float) thumb.x, (float) thumb.y, base, caches.randomValues, offset);
                cache.x = thumb.x;
                cache.y = thumb.y;
            }

            auto cone = cache.path;

            if (! Approximately::equal (newScale, 1.0f))
                cone.applyTransform (juce::AffineTransform::scale (newScale));

            // A faint leaning shadow onto the cones behind, nowhere else.
            if (! drawn.isEmpty())
            {
                juce::Graphics::ScopedSaveState state (g);
                g.reduceClipRegion (drawn);
                g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x06));
                g.fillPath (cone, juce::AffineTransform::shear (-0.05f, 0.0f));
            }

            g.setColour (getConeColour (idx, rendering, i, count));
            g.fillPath (cone);

            const auto coneBounds = cone.getBounds();

            if (coneBounds.getY() < highlightRows)
            {
                g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x1A), 0.0f,
                                                         0.0f, juce::Colours::transparentWhite, 0.0f, highlightRows,
                                                         false));
                g.fillPath (cone);
            }

            if (texture.isValid())
            {
                g.setTiledImageFill (texture, slider->getX() + 2 * (int) offset - 750, (int) coneBounds.getY(),
                                     0.025f);
                g.fillPath (cone);
            }

            drawn.addPath (cone);
        }
    }

    sliderValues = newValues;
    sliderRenderings = newRenderings;
    sliderCount = count;
    sliders = newSliders;
    scale = newScale;

    // The next render draws into work again, never into the picture shown.
    rendered = work;
    rendered.duplicateIfShared();
}
