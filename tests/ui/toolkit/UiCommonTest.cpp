#include "support/Pixels.h"
#include "ui/toolkit/UiCommon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace
{
using Rendering = UiCommon::TalusRendering;

std::vector<int> orderOf (const std::vector<double>& values)
{
    juce::Array<UiCommon::TalusSliderIndex> entries;

    for (int i = 0; i < (int) values.size(); ++i)
        entries.add ({ i, values[(size_t) i], (int) values.size() });

    UiCommon::SliderComparator comparator;
    entries.sort (comparator);

    std::vector<int> order;

    for (const auto& entry : entries)
        order.push_back (entry.index);

    return order;
}

// The home page's area 400 x 300 at the ancestor's origin, with stage sliders
// 40 x 300 standing in it: a slider's thumb sits at y 288 - 276 x value.
struct UiCommonTest : ::testing::Test
{
    UiCommonTest()
    {
        ancestor.setBounds (0, 0, 400, 300);
        juce::Graphics g (texture);
        g.fillAll (juce::Colours::black);

        for (int i = 0; i < 20; ++i)
        {
            auto* slider = sliders.add (new juce::Slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox));
            slider->setRange (0.0, 1.0);
            slider->setBounds (20 + 18 * i, 0, 40, 300);
            ancestor.addChildComponent (slider);
        }
    }

    juce::Array<juce::Slider*> first (int n) const
    {
        juce::Array<juce::Slider*> result;

        for (int i = 0; i < n; ++i)
            result.add (sliders[i]);

        return result;
    }

    static juce::Array<Rendering> playing (int n)
    {
        juce::Array<Rendering> result;
        result.insertMultiple (0, UiCommon::Playing, n);
        return result;
    }

    void render (int n, float scale = 1.0f, juce::Rectangle<int> bounds = { 0, 0, 400, 300 })
    {
        ui.computeTalusCones (first (n), playing (n), &ancestor, n, bounds, texture, scale);
    }

    // A cone's flat colour under the texture, below the highlight.
    static juce::Colour flat (int index, int position, int count)
    {
        return Pixels::over (UiCommon::getConeColour (index, UiCommon::Playing, position, count),
                             { juce::Colours::black.withAlpha (0.025f) });
    }

    UiCommon ui;
    juce::Component ancestor;
    juce::OwnedArray<juce::Slider> sliders;
    juce::Image texture { juce::Image::RGB, 8, 8, true };
};
} // namespace

TEST (UiCommonOrderTest, HigherValuesFirstThenNearerTheMiddleOfTheRow)
{
    const auto equal = orderOf (std::vector<double> (8, 0.5));
    const auto pairAt = [&] (size_t position)
    { return std::make_pair (std::min (equal[position], equal[position + 1]), std::max (equal[position], equal[position + 1])); };
    EXPECT_EQ (pairAt (0), std::make_pair (3, 4));
    EXPECT_EQ (pairAt (2), std::make_pair (2, 5));
    EXPECT_EQ (pairAt (4), std::make_pair (1, 6));
    EXPECT_EQ (pairAt (6), std::make_pair (0, 7));

    EXPECT_EQ (orderOf ({ 1, 2, 3, 4, 5, 6, 7, 8 }), (std::vector<int> { 7, 6, 5, 4, 3, 2, 1, 0 }));

    // Approximately equal values count as equal; negative ones too.
    EXPECT_EQ (orderOf ({ 0.1 + 0.2, 0.3, 0.3 + 1.0e-12 }), (std::vector<int> { 2, 1, 0 }));
    EXPECT_EQ (orderOf ({ -0.3, -(0.1 + 0.2), -0.3 })[0], 1);
}

TEST (UiCommonColourTest, WorkedColours)
{
    struct Row
    {
        int index;
        Rendering rendering;
        int position, count;
        juce::uint32 argb;
    };

    const Row rows[] = {
        { 0, UiCommon::Playing, 0, 4, 0xFF905D4B },
        { 0, UiCommon::Playing, 3, 4, 0xFF8C4D37 },
        { 0, UiCommon::PlayingMuted, 0, 4, 0xFF815647 },
        { 0, UiCommon::Inactive, 0, 4, 0xFF775144 },
        { 0, UiCommon::Playing, 0, 1, 0xFF905D4B },
    };

    for (const auto& row : rows)
        EXPECT_EQ (UiCommon::getConeColour (row.index, row.rendering, row.position, row.count).getARGB(), row.argb)
            << row.rendering << " at " << row.position << " of " << row.count;

    // Count 8, values rising with the index: index 7 first under light blue at
    // alpha 38, index 0 last at alpha 5.
    const auto tinted = [] (int index, juce::uint8 alpha)
    {
        return Pixels::over (UiCommon::talusColors[(size_t) index],
                             { juce::Colours::darkgrey.withAlpha ((juce::uint8) 0x2D),
                               juce::Colours::lightblue.withAlpha (alpha) });
    };
    EXPECT_EQ (UiCommon::getConeColour (7, UiCommon::Playing, 0, 8), tinted (7, 38));
    EXPECT_EQ (UiCommon::getConeColour (0, UiCommon::Playing, 7, 8), tinted (0, 5));
}

TEST_F (UiCommonTest, AnUnchangedCallKeepsThePictureAndAScaleChangeRedrawsIt)
{
    sliders[0]->setValue (0.5);
    render (1);
    ASSERT_TRUE (ui.rendered.isValid());
    EXPECT_EQ (ui.rendered.getBounds(), juce::Rectangle<int> (0, 0, 400, 300));
    const auto shown = ui.rendered;

    render (1);
    EXPECT_EQ (ui.rendered.getPixelData(), shown.getPixelData());
    render (1, 1.0000001f);
    EXPECT_EQ (ui.rendered.getPixelData(), shown.getPixelData());

    render (1, 1.25f);
    EXPECT_NE (ui.rendered.getPixelData(), shown.getPixelData());
    EXPECT_EQ (ui.rendered.getBounds(), juce::Rectangle<int> (0, 0, 500, 375));
    EXPECT_FLOAT_EQ (ui.scale, 1.25f);

    // The picture shown before is never drawn into again.
    const auto apex = Pixels::firstRow (shown, { 40, 0, 1, 300 }, [] (juce::Colour c) { return c.getAlpha() > 0; });
    sliders[0]->setValue (0.9);
    render (1);
    EXPECT_EQ (Pixels::firstRow (shown, { 40, 0, 1, 300 }, [] (juce::Colour c) { return c.getAlpha() > 0; }), apex);
    EXPECT_LT (Pixels::firstRow (ui.rendered, { 40, 0, 1, 300 }, [] (juce::Colour c) { return c.getAlpha() > 0; }),
               apex);

    // Another slider object, or another rendering, is another picture.
    const auto before = ui.rendered;
    ui.computeTalusCones ({ sliders[1] }, playing (1), &ancestor, 1, { 0, 0, 400, 300 }, texture, 1.0f);
    EXPECT_NE (ui.rendered.getPixelData(), before.getPixelData());
    const auto again = ui.rendered;
    ui.computeTalusCones ({ sliders[1] }, { UiCommon::Inactive }, &ancestor, 1, { 0, 0, 400, 300 }, texture, 1.0f);
    EXPECT_NE (ui.rendered.getPixelData(), again.getPixelData());
}

// While a sequence plays only renderings change: the render redraws the cones whose
// rendering changed, and the picture is the one a render from scratch gives.
TEST_F (UiCommonTest, ARenderInWhichOnlyRenderingsChangedRedrawsTheirConesAsAFullRenderWould)
{
    juce::Random random (7);
    juce::Image grain (juce::Image::RGB, 64, 64, false);

    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            grain.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt() | 0xFF000000u));

    for (int i = 0; i < 8; ++i)
        sliders[i]->setValue (0.3 + 0.05 * i);

    const auto renderings = [] (int playingIndex)
    {
        juce::Array<Rendering> result;

        for (int i = 0; i < 8; ++i)
            result.add (i == playingIndex ? UiCommon::Playing : UiCommon::Inactive);

        return result;
    };

    // Step after step, as the play position moves: each render draws into the
    // picture of two steps before, and the steps come round again (pictures met
    // before), the play position leaves the cones and comes back, and a thumb moves
    // (moveThumb) before the steps come round once more.
    constexpr int moveThumb = 100;

    for (const auto scale : { 1.0f, 2.0f })
    {
        sliders[4]->setValue (0.5);
        UiCommon playing;
        playing.computeTalusCones (first (8), renderings (2), &ancestor, 8, { 0, 0, 400, 300 }, grain, scale);
        auto previous = 2;

        for (const auto step : { 3, 4, 5, 2, 3, 4, 5, 2, 3, -1, 4, 3, moveThumb, 4, 3, 4 })
        {
            if (step == moveThumb)
            {
                sliders[4]->setValue (0.62);
                playing.computeTalusCones (first (8), renderings (previous), &ancestor, 8, { 0, 0, 400, 300 }, grain, scale);
                continue;
            }

            UiCommon fresh;
            const auto before = playing.rendered.createCopy();
            playing.changedArea.clear();
            playing.computeTalusCones (first (8), renderings (step), &ancestor, 8, { 0, 0, 400, 300 }, grain, scale);
            fresh.computeTalusCones (first (8), renderings (step), &ancestor, 8, { 0, 0, 400, 300 }, grain, scale);

            // The area holds every pixel that changed, under both cones, and it is far
            // from all of the picture.
            auto changedPixels = 0, outside = 0;

            for (int y = 0; y < before.getHeight(); ++y)
            {
                for (int x = 0; x < before.getWidth(); ++x)
                {
                    if (before.getPixelAt (x, y) == playing.rendered.getPixelAt (x, y))
                        continue;

                    ++changedPixels;
                    outside += playing.changedArea.containsPoint ({ (int) ((float) x / scale), (int) ((float) y / scale) }) ? 0 : 1;
                }
            }

            EXPECT_EQ (outside, 0) << scale << " step " << step;

            const auto& paths = UiCommon::getPaintedPaths();

            for (const auto i : { previous, step })
            {
                if (i < 0)
                    continue;

                EXPECT_TRUE (playing.changedArea.intersectsRectangle ({ paths[i]->x - 1, paths[i]->y, 3, 300 - paths[i]->y }))
                    << scale << " " << i;
            }

            previous = step;

            EXPECT_GT (changedPixels, 0) << scale;
            auto unchanged = juce::RectangleList<int> (ancestor.getLocalBounds());
            unchanged.subtract (playing.changedArea);
            EXPECT_FALSE (unchanged.isEmpty()) << scale;

            const auto& a = playing.rendered;
            const auto& b = fresh.rendered;
            ASSERT_EQ (a.getBounds(), b.getBounds());
            auto differing = 0;

            for (int y = 0; y < a.getHeight(); ++y)
                for (int x = 0; x < a.getWidth(); ++x)
                    differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

            EXPECT_EQ (differing, 0) << scale << " step " << step;
        }
    }
}

TEST_F (UiCommonTest, BadCallsChangeNothingAndCountZeroClearsThePicture)
{
    sliders[0]->setValue (0.5);
    render (1);
    const auto shown = ui.rendered;

    // Arrays shorter than the count, no ancestor, no pixels (an empty area, a
    // scale that is not a positive number): nothing changes.
    ui.computeTalusCones (first (1), playing (2), &ancestor, 2, { 0, 0, 400, 300 }, texture, 1.0f);
    ui.computeTalusCones (first (2), playing (1), &ancestor, 2, { 0, 0, 400, 300 }, texture, 1.0f);
    ui.computeTalusCones (first (1), playing (1), nullptr, 1, { 0, 0, 400, 300 }, texture, 2.0f);
    ui.computeTalusCones (first (1), playing (1), &ancestor, 1, { 0, 0, 0, 300 }, texture, 2.0f);
    for (const auto scale : { 0.0f, -1.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() })
        ui.computeTalusCones (first (1), playing (1), &ancestor, 1, { 0, 0, 400, 300 }, texture, scale);

    EXPECT_EQ (ui.rendered.getPixelData(), shown.getPixelData());
    EXPECT_EQ (ui.sliderCount, 1);
    EXPECT_FLOAT_EQ (ui.scale, 1.0f);

    // More than 16 sliders draw 16; a negative count none.
    render (20);
    EXPECT_EQ (ui.sliderCount, 16);
    EXPECT_EQ (ui.sliders[15], sliders[15]);

    for (const auto count : { 0, -3 })
    {
        ui.computeTalusCones (first (2), playing (2), &ancestor, count, { 0, 0, 400, 300 }, texture, 1.0f);
        EXPECT_EQ (ui.sliderCount, 0);
        ASSERT_EQ (ui.rendered.getBounds(), juce::Rectangle<int> (0, 0, 400, 300));

        for (int y = 0; y < 300; y += 13)
            for (int x = 0; x < 400; x += 17)
                ASSERT_EQ (ui.rendered.getPixelAt (x, y).getAlpha(), 0) << count << " at " << x << ", " << y;
    }
}

// A tall cone with its apex at the thumb (220, 39): nothing above the thumb, its
// top in the thumb's column within the jitter's 20 px below it, a flat colour
// below row 250 and the white gradient above it.
TEST_F (UiCommonTest, TheConeHangsFromTheThumbAndBrightensAboveRow250)
{
    sliders[10]->setValue (0.9);
    const auto thumbY = (int) sliders[10]->getPositionOfValue (0.9);
    ASSERT_EQ (thumbY, 39);
    ui.computeTalusCones ({ sliders[10] }, playing (1), &ancestor, 1, { 0, 0, 400, 300 }, texture, 1.0f);
    const auto image = ui.rendered;
    const auto filled = [] (juce::Colour c) { return c.getAlpha() > 0; };

    EXPECT_GE (Pixels::firstRow (image, { 0, 0, 400, 300 }, filled), thumbY);
    const auto top = Pixels::firstRow (image, { 219, 0, 2, 300 }, filled);
    EXPECT_GE (top, thumbY);
    EXPECT_LE (top, thumbY + 20);

    const auto low = image.getPixelAt (220, 280);
    EXPECT_TRUE (Pixels::near (low, flat (0, 0, 1), 1)) << Pixels::describe (low);
    EXPECT_TRUE (Pixels::near (image.getPixelAt (220, 255), low, 1));
    EXPECT_TRUE (Pixels::near (image.getPixelAt (230, 290), low, 1));

    const auto high = image.getPixelAt (220, 100); // white at 0x1A x 150 / 250
    EXPECT_TRUE (Pixels::near (high, Pixels::over (flat (0, 0, 1), { juce::Colours::white.withAlpha ((juce::uint8) 16) }), 2))
        << Pixels::describe (high);
}

// Two cones: the taller one at the back; the front one casts its leaning shadow
// onto it (left of its own edge) and nowhere else, the first one none at all.
TEST_F (UiCommonTest, OnlyLaterConesCastAShadowOntoEarlierOnes)
{
    sliders[10]->setValue (0.9); // apex (220, 39), drawn first
    sliders[16]->setValue (0.3); // apex (328, 205), in front
    ui.computeTalusCones ({ sliders[10], sliders[16] }, playing (2), &ancestor, 2, { 0, 0, 400, 300 }, texture, 1.0f);
    const auto image = ui.rendered;
    const auto back = flat (0, 0, 2);

    EXPECT_TRUE (Pixels::near (image.getPixelAt (150, 290), back, 1)) << Pixels::describe (image.getPixelAt (150, 290));

    // Below the highlight: the back cone's flat colour, shadowed left of the
    // front cone's edge (the shadow leans about 13 px left there). The edge is
    // jittered at random, so one row alone may show almost none of it.
    int shadowed = 0;
    const auto inShadow = Pixels::over (back, { juce::Colours::black.withAlpha ((juce::uint8) 0x06) });

    for (int y = 250; y < 296; ++y)
    {
        for (int x = 150; x < 400; ++x)
        {
            const auto pixel = image.getPixelAt (x, y);

            // The renderer rounds the faint shadow's blend its own way.
            if (Pixels::near (pixel, inShadow, 2) && pixel.getRed() < back.getRed())
                ++shadowed;
        }
    }

    EXPECT_GE (shadowed, 300);
}

TEST_F (UiCommonTest, AThumbMovedOnePixelRebuildsOnlyItsOwnOutline)
{
    for (int i = 0; i < 3; ++i)
        sliders[i]->setValue (0.25 * (i + 1));

    render (3);
    const auto& paths = UiCommon::getPaintedPaths();
    ASSERT_EQ (paths.size(), 16);

    std::vector<UiCommon::PaintedPath> before;

    for (auto* entry : paths)
        before.push_back (*entry);

    EXPECT_EQ (before[1].x, sliders[1]->getX() + 20);
    sliders[1]->setValue (0.5 + 1.0 / 276.0);
    render (3);

    EXPECT_EQ (paths[1]->y, before[1].y - 1);
    EXPECT_FALSE (paths[1]->path == before[1].path);

    for (const auto i : { 0, 2 })
    {
        EXPECT_EQ (paths[i]->y, before[(size_t) i].y);
        EXPECT_TRUE (paths[i]->path == before[(size_t) i].path) << i;
    }

    // The outline is kept by place and thumb point, not by slider: another slider
    // put in the first one's place, at its value, takes it over unchanged.
    auto* other = sliders[19];
    other->setBounds (sliders[0]->getBounds());
    other->setValue (sliders[0]->getValue());
    ui.computeTalusCones ({ other, sliders[1], sliders[2] }, playing (3), &ancestor, 3, { 0, 0, 400, 300 }, texture,
                          1.0f);
    EXPECT_EQ (paths[0]->y, before[0].y);
    EXPECT_TRUE (paths[0]->path == before[0].path);
}

// The cones' jitter and grain follow a slider's place in the row, not the slider
// object: another editor's sliders at the same places and values (an editor built
// again, another run of the program) draw the same talus.
TEST_F (UiCommonTest, TheConesFollowTheSlidersPlacesNotTheirObjects)
{
    juce::Image grain (juce::Image::RGB, 8, 8, true);

    for (int x = 0; x < 8; x += 2)
        grain.clear ({ x, 0, 1, 8 }, juce::Colours::white);

    const double values[] = { 0.2, 0.9, 0.5, 0.7 };

    for (int i = 0; i < 4; ++i)
        sliders[i]->setValue (values[i]);

    ui.computeTalusCones (first (4), playing (4), &ancestor, 4, { 0, 0, 400, 300 }, grain, 1.0f);
    const auto drawn = ui.rendered.createCopy();

    // The same row built again elsewhere, after the cones were drawn elsewhere too.
    juce::Component otherAncestor;
    otherAncestor.setBounds (0, 0, 400, 300);
    juce::OwnedArray<juce::Slider> others;
    juce::Array<juce::Slider*> row;

    for (int i = 0; i < 4; ++i)
    {
        auto* slider = others.add (new juce::Slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox));
        slider->setRange (0.0, 1.0);
        slider->setBounds (sliders[i]->getBounds());
        slider->setValue (0.1);
        otherAncestor.addChildComponent (slider);
        row.add (slider);
    }

    UiCommon other;
    other.computeTalusCones (row, playing (4), &otherAncestor, 4, { 0, 0, 400, 300 }, grain, 1.0f);

    for (int i = 0; i < 4; ++i)
        others[i]->setValue (values[i]);

    other.computeTalusCones (row, playing (4), &otherAncestor, 4, { 0, 0, 400, 300 }, grain, 1.0f);
    auto differing = 0;

    for (int y = 0; y < drawn.getHeight(); ++y)
        for (int x = 0; x < drawn.getWidth(); ++x)
            differing += drawn.getPixelAt (x, y) == other.rendered.getPixelAt (x, y) ? 0 : 1;

    EXPECT_EQ (differing, 0);
}
