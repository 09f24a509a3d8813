#include "support/Backdrop.h"
#include "support/Dial.h"
#include "support/Pixels.h"
#include "ui/toolkit/DefaultLookAndFeel.h"
#include "ui/toolkit/SimpleSliderLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
// A stage slider 40 x 200 over 0..1: the framework keeps 12 px at either end for
// the thumb, so the track runs from y 12 to 188 at x 20.
struct SimpleSliderLookAndFeelTest : ::testing::Test
{
    SimpleSliderLookAndFeelTest()
    {
        slider.setSliderStyle (juce::Slider::LinearVertical);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setRange (0.0, 1.0);
        slider.setLookAndFeel (&look);
        look.showMarker = false;
    }

    ~SimpleSliderLookAndFeelTest() override { slider.setLookAndFeel (nullptr); }

    bool litAt (int x, int y) { return Dial::lit (backdrop.snapshot().getPixelAt (x, y)); }

    const DefaultLookAndFeel installed;
    SimpleSliderLookAndFeel look;
    juce::Slider slider;
    Backdrop backdrop { slider, { 0, 0, 40, 200 } };
};
} // namespace

// Caps and tracks only where the thumb leaves room for them.
TEST_F (SimpleSliderLookAndFeelTest, TheThumbAtAnEndLeavesOutThatEndsCapAndTrack)
{
    struct Row
    {
        double value;
        juce::Point<int> pixel;
        bool lit;
        const char* what;
    };

    const Row rows[] = {
        { 0.5, { 14, 12 }, true, "upper cap" },
        { 0.5, { 20, 50 }, true, "upper track" },
        { 0.5, { 14, 187 }, true, "lower cap" },
        { 0.5, { 20, 150 }, true, "lower track" },
        { 0.5, { 12, 100 }, true, "thumb's left edge" },
        { 0.5, { 20, 100 }, false, "thumb's middle" },
        { 1.0, { 14, 11 }, false, "upper cap at the top" },
        { 1.0, { 20, 2 }, false, "upper track at the top" },
        { 1.0, { 14, 187 }, true, "lower cap at the top" },
        { 1.0, { 12, 12 }, true, "thumb at the top" },
        { 0.0, { 14, 188 }, false, "lower cap at the bottom" },
        { 0.0, { 20, 197 }, false, "lower track at the bottom" },
        { 0.0, { 14, 12 }, true, "upper cap at the bottom" },
        { 0.0, { 20, 150 }, true, "upper track at the bottom" },
    };

    for (const auto& row : rows)
    {
        slider.setValue (row.value);
        EXPECT_EQ (litAt (row.pixel.x, row.pixel.y), row.lit) << row.what;
    }
}

TEST_F (SimpleSliderLookAndFeelTest, TheCentreDotAndTheMarkerOutsideTheThumb)
{
    slider.setValue (0.5);
    look.showCentreDot = true;
    EXPECT_TRUE (litAt (20, 100));
    look.showCentreDot = false;

    // A marker behind the thumb is left out; elsewhere it is 12 px wide.
    look.showMarker = true;
    look.markerValue = 0.5;
    EXPECT_FALSE (litAt (16, 100));

    look.markerValue = 0.25; // y 144
    EXPECT_TRUE (litAt (14, 144));
    EXPECT_TRUE (litAt (25, 144));
    EXPECT_FALSE (litAt (12, 144));
    EXPECT_FALSE (litAt (27, 144));
    EXPECT_TRUE (litAt (20, 144)); // the track

    look.showMarker = false;
    EXPECT_FALSE (litAt (14, 144));
}

// A marker value below the range sits at the bottom of the slider's region, y 188,
// drawn here into a taller area so that no cap hides it.
TEST_F (SimpleSliderLookAndFeelTest, AMarkerBelowTheRangeSitsAtTheBottomOfTheSlider)
{
    look.showMarker = true;
    look.markerValue = -1.0;
    slider.setValue (1.0);

    juce::Image image (juce::Image::ARGB, 40, 300, true);
    {
        juce::Graphics g (image);
        look.drawLinearSlider (g, 0, 12, 40, 276, slider.getPositionOfValue (1.0), 0.0f, 0.0f,
                               juce::Slider::LinearVertical, slider);
    }

    EXPECT_TRUE (Dial::lit (image.getPixelAt (15, 188)));
    EXPECT_EQ (image.getPixelAt (15, 186).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (15, 190).getAlpha(), 0);
}

TEST_F (SimpleSliderLookAndFeelTest, TheBubbleFontIs24AndTheTextBoxSits40PixelsLeft)
{
    EXPECT_FLOAT_EQ (look.getSliderPopupFont (slider).getHeight(), 24.0f);

    // The value box as the framework lays it out, with and without the look.
    juce::LookAndFeel_V4 plain;
    juce::Slider reference;

    for (auto* s : { &slider, &reference })
    {
        s->setSliderStyle (juce::Slider::LinearVertical);
        s->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 60, 24);
        s->setBounds (0, 0, 120, 200);
    }

    reference.setLookAndFeel (&plain);
    reference.resized();
    slider.resized();
    const auto box = [] (juce::Slider& s)
    {
        for (auto* child : s.getChildren())
            if (dynamic_cast<juce::Label*> (child) != nullptr)
                return child->getBounds();

        return juce::Rectangle<int>();
    };

    EXPECT_EQ (box (slider), box (reference).translated (-40, 0));
    EXPECT_FALSE (box (reference).isEmpty());
    reference.setLookAndFeel (nullptr);
}
