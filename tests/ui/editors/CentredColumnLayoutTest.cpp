/*
 * Pins the exact pixels that CentredColumnLayout::make gives for a 720 px wide editor, with stage
 * counts from 1 to 8 and outside that range.
 */
#include "ui/editors/CentredColumnLayout.h"

#include <gtest/gtest.h>

TEST (CentredColumnLayoutTest, ColumnsAreCentredWithGapsThatCloseAtEightStages)
{
    const Dimensions d;

    struct Case
    {
        int stages;
        std::vector<int> xs;
    };

    // Four 90 px columns and three 30 px gaps take 450 px, which leaves 135 on either side; eight
    // columns take the whole 720, so no gap is left.
    const Case cases[] = {
        { 4, { 135, 255, 375, 495 } },
        { 3, { 187, 314, 441 } },
        { 8, { 0, 90, 180, 270, 360, 450, 540, 630 } },
        { 1, { 315 } },
        { 0, { 315 } },                                   // counts below 1 lay out one
        { 12, { 0, 90, 180, 270, 360, 450, 540, 630 } }, // and above 8 eight
    };

    for (const auto& c : cases)
    {
        const auto layout = CentredColumnLayout::make (720, 436, c.stages, d);
        ASSERT_EQ (layout.count, (int) c.xs.size()) << c.stages;

        for (size_t k = 0; k < c.xs.size(); ++k)
        {
            const auto& column = layout.columns[k];
            EXPECT_EQ (column.slider, juce::Rectangle<int> (c.xs[k], 24, 90, 266)) << c.stages << " column " << k;
            EXPECT_EQ (column.noteLengthKnob, juce::Rectangle<int> (c.xs[k], 0, 90, 157));
            EXPECT_EQ (column.velocityKnob, juce::Rectangle<int> (c.xs[k], 157, 90, 157));
            EXPECT_EQ (column.dial, juce::Rectangle<int> (c.xs[k] + 5, 290, 80, 80));
        }

        for (auto k = c.xs.size(); k < 8; ++k)
            EXPECT_TRUE (layout.columns[k].slider.isEmpty());

        // The 44 px rocker sits midway between the dials' bottom at 290 + 80 = 370 and the height
        // of 436: 370 + (66 - 44) / 2 = 381.
        EXPECT_EQ (layout.rocker, juce::Rectangle<int> (256, 381, 208, 44));
    }

    // On the home view the rocker falls below the editor's edge.
    EXPECT_EQ (CentredColumnLayout::make (720, 314, 4, d).rocker.getY(), 320);
}
