/*
 * Rebuilds pictures by copying pixels: first the reference over the wanted area, then the patch
 * stored for the key on top. start() sets the bounds and cone areas; until then learn() and
 * recall() do nothing. learn() fills the reference piece by piece, with known recording which
 * pixels of it are valid, and hands the cones' areas to keep(), which stores a patch. Pixels are
 * compared and copied as raw bytes, so the pictures passed in between two starts must share one
 * pixel format.
 */
#include "ui/toolkit/TalusPictureCache.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr size_t maxPatches = 32;

// Patches together hold at most this many times the picture's pixels.
constexpr std::int64_t patchBudget = 2;

// Copies the area (in the destination's pixels) from the source, both pictures of
// the same size and pixel format.
void copyArea (const juce::Image& source, juce::Image& destination, juce::Rectangle<int> area)
{
    // Clipped to both pictures, as the row copies below check no bounds.
    area = area.getIntersection (destination.getBounds()).getIntersection (source.getBounds());

    if (area.isEmpty())
        return;

    const juce::Image::BitmapData from (source, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (destination, juce::Image::BitmapData::writeOnly);
    const auto bytes = (size_t) (area.getWidth() * to.pixelStride);

    // Row by row, since a picture's lines may be padded and need not lie end to end.
    for (auto y = area.getY(); y < area.getBottom(); ++y)
        std::memcpy (to.getPixelPointer (area.getX(), y), from.getPixelPointer (area.getX(), y), bytes);
}
} // namespace

// Reads the pixels unclipped, so the areas must lie inside both pictures.
juce::RectangleList<int> TalusPictureCache::differingTiles (const juce::Image& a, const juce::Image& b, const juce::RectangleList<int>& areas)
{
    constexpr int tile = 16;
    juce::RectangleList<int> differing;
    const juce::Image::BitmapData first (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData second (b, juce::Image::BitmapData::readOnly);

    for (const auto& area : areas)
    {
        for (auto top = area.getY(); top < area.getBottom();)
        {
            // Cuts at multiples of 16, not at steps from the area's top: rows 10 to 40 are taken
            // as 10-16, 16-32 and 32-40.
            const auto bottom = juce::jmin (area.getBottom(), (top / tile + 1) * tile);
            auto runStart = -1;

            // Closes the open run, if there is one, at x; -1 means none is open. If only the tiles
            // at 16 and 32 differ, the run opens at 16 and closes at 48 as one rectangle 32 wide.
            const auto endRun = [&] (int x)
            {
                if (runStart >= 0)
                    differing.add ({ runStart, top, x - runStart, bottom - top });

                runStart = -1;
            };

            for (auto left = area.getX(); left < area.getRight();)
            {
                const auto right = juce::jmin (area.getRight(), (left / tile + 1) * tile);
                const auto bytes = (size_t) ((right - left) * first.pixelStride);
                auto same = true;

                for (auto y = top; y < bottom && same; ++y)
                    same = std::memcmp (first.getPixelPointer (left, y), second.getPixelPointer (left, y), bytes) == 0;

                if (same)
                    endRun (left);
                else if (runStart < 0)
                    runStart = left;

                left = right;
            }

            // A run that reaches the right edge meets no equal tile to close it.
            endRun (area.getRight());
            top = bottom;
        }
    }

    return differing;
}

void TalusPictureCache::start (juce::Rectangle<int> pictureBounds, const std::array<juce::RectangleList<int>, maxCones>& coneAreas)
{
    // Must come before learning is set, because forget() clears it.
    forget();
    learning = true;
    bounds = pictureBounds;
    cones = coneAreas;
}

// Bounds, cone areas and the use counter stay; the counter only orders patches by age, so it need
// not restart.
void TalusPictureCache::forget()
{
    learning = false;
    reference = {};
    known.clear();
    referenceComplete = false;
    patches.clear();
}

juce::RectangleList<int> TalusPictureCache::areaOf (const Key& key) const
{
    juce::RectangleList<int> area;

    for (size_t i = 0; i < key.size(); ++i)
        if (key[i] != 0)
            area.add (cones[i]);

    return area;
}

// The pointer goes into the vector: adding or erasing a patch invalidates it.
TalusPictureCache::Patch* TalusPictureCache::find (const Key& key)
{
    const auto patch = std::find_if (patches.begin(), patches.end(), [&] (const Patch& p) { return p.key == key; });
    return patch == patches.end() ? nullptr : &*patch;
}

bool TalusPictureCache::holds (const Key& key) const
{
    return std::any_of (patches.begin(), patches.end(), [&] (const Patch& p) { return p.key == key; });
}

void TalusPictureCache::learn (const juce::Image& picture, const Key& key)
{
    if (! learning || picture.getBounds() != bounds)
        return;

    const auto area = areaOf (key);

    // Outside the area of its cones in another rendering the picture is the
    // reference.
    if (! referenceComplete)
    {
        // Created without clearing, so its pixels mean something only where known says so.
        if (reference.isNull())
            reference = juce::Image (picture.getFormat(), bounds.getWidth(), bounds.getHeight(), false);

        juce::RectangleList<int> region (bounds);
        region.subtract (area);
        // What earlier pictures taught is not copied again. A picture with only cone 1 in another
        // rendering teaches all but cone 1's area; a later one with only cone 3 changed fills that
        // in, except where the two areas overlap.
        region.subtract (known);

        for (const auto& part : region)
            copyArea (picture, reference, part);

        known.add (region);
        referenceComplete = known.containsRectangle (bounds);
    }

    if (! area.isEmpty())
        keep (picture, key, area);
}

void TalusPictureCache::keep (const juce::Image& picture, const Key& key, const juce::RectangleList<int>& area)
{
    if (auto* kept = find (key))
    {
        // While the cones stand still a key's picture stays the same, so only its age is renewed.
        kept->lastUse = ++uses;
        return;
    }

    // Where the reference is known, only the tiles that differ from it.
    auto unknown = area;
    unknown.subtract (known);
    auto compared = area;
    compared.subtract (unknown);
    auto parts = differingTiles (picture, reference, compared);
    // Pixels the reference lacks are stored whole, with nothing to compare them to: of an area of
    // 1000 pixels with 600 known, 400 are kept regardless and the 600 only where tiles differ.
    parts.add (unknown);

    std::int64_t count = 0;

    for (const auto& part : parts)
        count += (std::int64_t) part.getWidth() * part.getHeight();

    const auto budget = patchBudget * (std::int64_t) bounds.getWidth() * bounds.getHeight();

    // A patch over the whole budget would push out the others and still not fit.
    if (count > budget)
        return;

    const auto size = [] (const Patch& p)
    {
        std::int64_t n = 0;

        for (const auto& part : p.parts)
            n += (std::int64_t) part.getWidth() * part.getHeight();

        return n;
    };

    // Counts the new patch too, so the loop makes room before it is added. With a budget of
    // 240000, 230000 held and 30000 new, giving up an oldest patch of 25000 leaves 235000 and the
    // loop stops.
    auto held = count;

    for (const auto& p : patches)
        held += size (p);

    while (! patches.empty() && (patches.size() >= maxPatches || held > budget))
    {
        const auto oldest = std::min_element (patches.begin(), patches.end(),
                                              [] (const Patch& a, const Patch& b) { return a.lastUse < b.lastUse; });
        held -= size (*oldest);
        patches.erase (oldest);
    }

    const juce::Image::BitmapData from (picture, juce::Image::BitmapData::readOnly);
    Patch patch { key, {}, {}, ++uses };
    patch.pixels.resize ((size_t) (count * from.pixelStride));
    auto* to = patch.pixels.data();

    // Rows are packed without padding, part after part; recall() reads them back in this same
    // order.
    for (const auto& part : parts)
    {
        patch.parts.push_back (part);
        const auto bytes = (size_t) (part.getWidth() * from.pixelStride);

        for (auto y = part.getY(); y < part.getBottom(); ++y, to += bytes)
            std::memcpy (to, from.getPixelPointer (part.getX(), y), bytes);
    }

    patches.push_back (std::move (patch));
}

bool TalusPictureCache::canRecall (const Key& key, const juce::RectangleList<int>& area) const
{
    if (! learning)
        return false;

    const auto cover = areaOf (key);

    // Without cones in another rendering the reference alone is enough and no patch is needed.
    if (! cover.isEmpty() && ! holds (key))
        return false;

    if (referenceComplete)
        return true;

    // Where the patch is not, the reference must be known.
    auto rest = area;
    // The cones' areas need no check: a pixel there is either in the patch or was left out because
    // it equalled a known reference pixel.
    rest.subtract (cover);
    rest.subtract (known);
    return rest.isEmpty();
}

bool TalusPictureCache::recall (juce::Image& picture, const Key& key, const juce::RectangleList<int>& area)
{
    // Checked before anything is written, so a refusal leaves the picture untouched.
    if (! canRecall (key, area) || picture.getBounds() != bounds)
        return false;

    // The reference goes first, as it may bring pixels not yet learnt inside the cones' areas; the
    // patch holds those and covers them.
    for (const auto& part : area)
        copyArea (reference, picture, part);

    // The patch may reach past the area: there the picture is already the same.
    auto* patch = find (key);

    // canRecall() has already refused a key whose patch is needed but missing, so here the
    // reference was all it took.
    if (patch == nullptr)
        return true;

    // A recall counts as a use and keeps the patch from being the next one given up.
    patch->lastUse = ++uses;
    const juce::Image::BitmapData to (picture, juce::Image::BitmapData::readWrite);
    const auto* from = patch->pixels.data();

    for (const auto& part : patch->parts)
    {
        const auto bytes = (size_t) (part.getWidth() * to.pixelStride);

        for (auto y = part.getY(); y < part.getBottom(); ++y, from += bytes)
            std::memcpy (to.getPixelPointer (part.getX(), y), from, bytes);
    }

    return true;
}
