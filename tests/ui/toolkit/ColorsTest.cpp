#include "ui/toolkit/Colors.h"

#include <gtest/gtest.h>

TEST (ColorsTest, DerivedColoursTruncateAndKeepTheirAlpha)
{
    const Colors c;

    // Colour 1 is colour 0 darkened by 0.15: 109.57 truncates to 109 (0x6D), not 110.
    EXPECT_EQ (c.colour1.getARGB(), 0xFF6D382Du);
    EXPECT_EQ (c.colour2.getARGB(), 0xFF844A3Du);
    // Colour 1's channels halved, alpha 0x84 of its own.
    EXPECT_EQ (c.colour3.getARGB(), 0x84361C16u);
    EXPECT_EQ (c.colour3.getAlpha(), 0x84);
    EXPECT_EQ (c.colour5.getARGB(), 0xFF8A6F63u);
    EXPECT_EQ (c.colour0.getARGB(), 0xFF7E4134u);
    EXPECT_EQ (c.colour4.getARGB(), 0xFFFDFCE8u);
}
