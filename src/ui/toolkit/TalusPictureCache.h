#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <vector>

// Pictures of the talus under renderings it has shown before, while its cones stand
// where they are: a playing sequence steps through the same few renderings again
// and again, and a picture met before is put together from copies rather than
// drawn (at twice the scale, drawing the two cones of a step takes about ten
// milliseconds).
//
// A cone's rendering changes its colour alone, so the picture under any renderings
// is the picture with every cone in the first rendering (the reference) except over
// the areas of the cones in another. The reference is learnt from the pictures
// rendered, each outside the areas of its cones in another rendering; of each
// picture, the tiles of those areas in which it differs from the reference are kept
// as its patch (a cone shows only where no cone stands in front of it), the least
// recently used given up past a budget of pixels. Message thread only.
class TalusPictureCache
{
public:
    static constexpr int maxCones = 16;

    // Each cone's rendering; 0 is the reference's.
    using Key = std::array<int, maxCones>;

    // Starts afresh for pictures of these bounds whose cones cover these areas (in
    // the picture's pixels); what was learnt before is forgotten.
    void start (juce::Rectangle<int> pictureBounds, const std::array<juce::RectangleList<int>, maxCones>& coneAreas);

    // Forgets everything, and learns nothing until started again.
    void forget();

    bool isLearning() const { return learning; }

    // The area of a cone given when started.
    const juce::RectangleList<int>& areaOfCone (int index) const { return cones[(size_t) juce::jlimit (0, maxCones - 1, index)]; }

    // Learns from a picture rendered under the key, of the bounds started with.
    void learn (const juce::Image& picture, const Key&);

    // Puts the picture under the key together over the area, into a picture of the
    // bounds started with that differs from it nowhere else. False, leaving the
    // picture as it was, when what it needs has not been learnt.
    bool recall (juce::Image& picture, const Key&, const juce::RectangleList<int>& area);

    // The parts of the areas in which the two pictures (of one size and format)
    // differ, in tiles of the picture's 16-pixel grid cut to the areas, runs of tiles
    // in a row joined.
    static juce::RectangleList<int> differingTiles (const juce::Image&, const juce::Image&, const juce::RectangleList<int>& areas);

private:
    struct Patch
    {
        Key key {};
        std::vector<juce::Rectangle<int>> parts;
        std::vector<std::uint8_t> pixels;
        std::uint64_t lastUse = 0;
    };

    juce::RectangleList<int> areaOf (const Key&) const;
    Patch* find (const Key&);
    bool holds (const Key&) const;
    bool canRecall (const Key&, const juce::RectangleList<int>& area) const;
    void keep (const juce::Image& picture, const Key&, const juce::RectangleList<int>& area);

    bool learning = false;
    juce::Rectangle<int> bounds;
    std::array<juce::RectangleList<int>, maxCones> cones;
    juce::Image reference;
    juce::RectangleList<int> known;
    bool referenceComplete = false;
    std::vector<Patch> patches;
    std::uint64_t uses = 0;
};
