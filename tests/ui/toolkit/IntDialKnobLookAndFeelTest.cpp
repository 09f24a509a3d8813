#include "support/DrawnText.h"
#include "ui/toolkit/IntDialKnobLookAndFeel.h"

#include <gtest/gtest.h>

// The counting dials of the Morph and Beat pages state their values on one or two
// lines inside the disc: no glyph reaches within 3 px of the ring the value arc is
// cut into (between radius r - 10 and r - 8), wherever the arc ends.
TEST (IntDialKnobLookAndFeelTest, ValuesStayInsideTheDiscClearOfTheRing)
{
    const struct
    {
        const char* prefix;
        const char* singular;
        const char* plural;
        int offsetY;
        std::initializer_list<double> values;
    } dials[] {
        { "", "\nchange", "\nchanges", -4, { 0, 1, 2, 16, 32 } }, // changes per loop
        { "Every ", " loop", " loops", 0, { 1, 2, 9, 16 } },        // change frequency
        { "", " note", " notes", 0, { 0, 1, 3, 32 } },              // Euclidean pulses
        { "", " offset", " offset", 0, { 0, 7, 31 } },              // Euclidean rotation
    };

    for (const auto& dial : dials)
    {
        IntDialKnobLookAndFeel look;
        look.prefix = dial.prefix;
        look.singularSuffix = dial.singular;
        look.pluralSuffix = dial.plural;
        look.textOffsetY = dial.offsetY;

        juce::Slider knob;
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        knob.setRange (0.0, 32.0, 1.0);
        knob.setLookAndFeel (&look);

        for (const auto size : { 80, 96 })
        {
            knob.setSize (size, size);
            const auto centre = knob.getLocalBounds().toFloat().getCentre();
            const auto inside = (float) (size / 2 - 10) - 3.0f;

            for (const auto value : dial.values)
            {
                knob.setValue (value, juce::dontSendNotification);
                const auto text = look.getText (value);
                const DrawnText drawn (knob);
                EXPECT_EQ (drawn.text(), DrawnText::withoutSpaces (text)) << text;
                EXPECT_FALSE (drawn.isSqueezed()) << text;

                for (const auto& glyph : drawn.glyphs)
                    for (const auto corner : { glyph.ink.getTopLeft(), glyph.ink.getTopRight(), glyph.ink.getBottomLeft(), glyph.ink.getBottomRight() })
                        EXPECT_LE (corner.getDistanceFrom (centre), inside) << text.replace ("\n", "/") << " on " << size;
            }
        }

        knob.setLookAndFeel (nullptr);
    }
}
