#include "support/Pixels.h"
#include "ui/toolkit/DialKnobLookAndFeel.h"
#include "ui/toolkit/RollerKnobLookAndFeel.h"
#include "ui/toolkit/SimpleRotaryKnobLookAndFeel.h"
#include "ui/toolkit/SimpleSliderLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
struct Bubble : juce::BubbleComponent
{
    void getContentSize (int& width, int& height) override { width = height = 0; }
    void paintContent (juce::Graphics&, int, int) override {}
};
} // namespace

// Every slider look draws the value bubble the same way: a rounded bubble in its
// colour 0 at alpha 0xCC, pointing at the tip, no outline.
TEST (ValueBubbleTest, EverySliderLookFillsTheBubbleTranslucently)
{
    DialKnobLookAndFeel dial;
    RollerKnobLookAndFeel roller;
    SimpleSliderLookAndFeel stage;
    SimpleRotaryKnobLookAndFeel lane;
    Bubble bubble;
    const auto expected = dial.palette.colour0.withAlpha ((juce::uint8) 0xCC);

    for (auto* look : std::initializer_list<juce::LookAndFeel*> { &dial, &roller, &stage, &lane })
    {
        juce::Image image (juce::Image::ARGB, 100, 80, true);
        {
            juce::Graphics g (image);
            look->drawBubble (g, bubble, { 50.0f, 70.0f }, { 10.0f, 10.0f, 80.0f, 40.0f });
        }

        EXPECT_TRUE (Pixels::near (image.getPixelAt (50, 30), expected)) << Pixels::describe (image.getPixelAt (50, 30));
        EXPECT_TRUE (Pixels::near (image.getPixelAt (11, 30), expected)); // no outline at the edge
        EXPECT_EQ (image.getPixelAt (10, 10).getAlpha(), 0);             // a rounded corner
        EXPECT_GT (image.getPixelAt (50, 60).getAlpha(), 0);             // the arrow towards the tip
        EXPECT_EQ (image.getPixelAt (20, 60).getAlpha(), 0);
    }
}
