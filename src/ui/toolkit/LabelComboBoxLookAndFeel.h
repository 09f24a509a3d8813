#pragma once

#include "ui/toolkit/StandardComboBoxLookAndFeel.h"

// A combo box that reads like a label: its text and chevron are centred together as
// one unit, and the pop-up opens under the box at least as wide as it.
class LabelComboBoxLookAndFeel : public StandardComboBoxLookAndFeel
{
public:
    LabelComboBoxLookAndFeel();
    ~LabelComboBoxLookAndFeel() override;

    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;

    int arrowWidth = 16;
    // Width of the box's text in labelFont, as last laid out.
    int textWidth = 100;
    juce::Font labelFont;

protected:
    bool updateLayoutState (juce::ComboBox&) override;

private:
    // Left edge of the text and chevron unit in a box this wide.
    int getUnitLeft (int boxWidth, int widthOfText) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabelComboBoxLookAndFeel)
};
