#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Labels of several lines: the text wraps at the last word that fits each line, in
// the label's own font, never squeezed and never lowered, with no border above or
// below it. The framework's own labels balance the lengths of their lines, which
// can leave the last line too long for its width and cut it short with an ellipsis.
class DescriptionLookAndFeel : public juce::LookAndFeel_V4
{
public:
    DescriptionLookAndFeel();
    ~DescriptionLookAndFeel() override;

    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::BorderSize<int> getLabelBorderSize (juce::Label&) override;

    // The text wrapped into the area's width, placed in it by the justification.
    static juce::GlyphArrangement layOut (const juce::String& text, const juce::Font&, juce::Rectangle<float> area,
                                          juce::Justification);

    // The height the text takes, wrapped into width.
    static float heightFor (const juce::String& text, const juce::Font&, float width);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DescriptionLookAndFeel)
};
