/*
 * Checks the areas DriftDamage reports as changed when a picture moves sideways, from two sides.
 * The first test renders a scene before and after a move, compares it pixel by pixel and demands
 * that each difference lies in the reported strips, so an area that is too large still passes. The
 * second test uses a plain bar to set the opposite limit: the unchanged middle must stay out of
 * the area.
 */
#include "ui/shell/DriftDamage.h"

#include <gtest/gtest.h>

namespace
{
// A picture on a transparent ground: translucent rounded shapes with soft edges,
// a horizontal fade, or nothing at all.
juce::Image picture (const std::function<void (juce::Graphics&)>& draw, int width = 120, int height = 40)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    draw (g);
    return image;
}

// The picture drawn at x over a ground with a vertical gradient, as the scenery
// lays its drifting pictures over the sky.
juce::Image scene (const juce::Image& image, int x, int top)
{
    juce::Image canvas (juce::Image::ARGB, 200, 80, true);
    juce::Graphics g (canvas);
    // The colour depends on y alone, so a sideways move changes a pixel only through the picture,
    // never through the ground.
    g.setGradientFill (juce::ColourGradient (juce::Colours::orange, 0.0f, 0.0f, juce::Colours::purple, 0.0f, 80.0f, false));
    g.fillAll();
    g.drawImageAt (image, x, top);
    return canvas;
}
} // namespace

TEST (DriftDamageTest, EveryPixelAMoveChangesLiesInTheChangedArea)
{
    const auto white = juce::Colours::white.withAlpha (0.6f);
    const struct
    {
        const char* name;
        juce::Image image;
    } pictures[] = {
        { "rounded bars", picture ([&] (juce::Graphics& g) {
              g.setColour (white);
              // Starting at 3.5 leaves partly covered pixels at the left edge. In columns 40 to 73
              // this bar's right end lies above the other bar's left part.
              g.fillRoundedRectangle (3.5f, 4.0f, 70.0f, 12.0f, 6.0f);
              g.fillRoundedRectangle (40.0f, 18.0f, 75.0f, 14.0f, 7.0f);
          }) },
        { "blob", picture ([&] (juce::Graphics& g) {
              g.setColour (juce::Colours::red.withAlpha (0.3f));
              g.fillEllipse (10.0f, 2.0f, 90.0f, 35.0f);
          }) },
        { "fade", picture ([&] (juce::Graphics& g) {
              // The fade spans the full width, so its columns have no long opaque or clear run to
              // leave out.
              g.setGradientFill (juce::ColourGradient (juce::Colours::transparentWhite, 0.0f, 0.0f, white, 120.0f, 0.0f, false));
              g.fillRect (0, 10, 120, 20);
          }) },
        { "empty", picture ([] (juce::Graphics&) {}) },
    };

    for (const auto& [name, image] : pictures)
    {
        const DriftDamage damage (image);

        // One pixel each way, then a step over the canvas's left edge, then two pixels at once
        // with the picture cut off at the right: 150 + 120 exceeds 200.
        for (const auto& [from, to] : { std::pair (40, 39), std::pair (40, 41), std::pair (0, -1), std::pair (150, 148) })
        {
            const auto before = scene (image, from, 20);
            const auto after = scene (image, to, 20);
            juce::RectangleList<int> area;

            for (const auto& strip : damage.changedArea (from, to, 20))
                area.add (strip);

            for (int y = 0; y < before.getHeight(); ++y)
            {
                for (int x = 0; x < before.getWidth(); ++x)
                {
                    if (before.getPixelAt (x, y) != after.getPixelAt (x, y))
                    {
                        // The assertion ends the test at the first uncovered pixel instead of
                        // reporting thousands.
                        ASSERT_TRUE (area.containsPoint ({ x, y })) << name << " moved " << from << " to " << to << " at " << x << ", " << y;
                    }
                }
            }
        }
    }
}

TEST (DriftDamageTest, FlatRunsAreLeftOutAndTheVisibleBoundsAreKept)
{
    // A 100-pixel bar: a move changes its two ends, not its middle.
    const auto bar = picture ([] (juce::Graphics& g) {
        g.setColour (juce::Colours::white);
        g.fillRect (10, 8, 100, 16);
    });
    const DriftDamage damage (bar);
    juce::RectangleList<int> area;

    for (const auto& strip : damage.changedArea (50, 49, 0))
        area.add (strip);

    // At 50 the bar covers columns 60 to 159, at 49 columns 59 to 158: column 59 is gained and 159
    // lost. Row 23 is its last, 8 + 16 - 1.
    EXPECT_TRUE (area.containsPoint ({ 59, 10 }));
    EXPECT_TRUE (area.containsPoint ({ 159, 23 }));
    // Columns 70 to 139 lie inside the bar at both positions.
    EXPECT_FALSE (area.intersectsRectangle ({ 70, 0, 70, 40 }));
    // The bounds are in the picture's own coordinates, without the drawing position.
    EXPECT_EQ (damage.getVisibleBounds(), juce::Rectangle<int> (10, 8, 100, 16));

    // No move, a fully clear picture and a null image each give an empty result.
    EXPECT_TRUE (damage.changedArea (50, 50, 0).empty());
    EXPECT_TRUE (DriftDamage (picture ([] (juce::Graphics&) {})).getVisibleBounds().isEmpty());
    EXPECT_TRUE (DriftDamage (juce::Image()).changedArea (0, 1, 0).empty());
}
