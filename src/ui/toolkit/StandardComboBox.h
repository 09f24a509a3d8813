#pragma once

#include "ui/toolkit/Colors.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A combo box with the pointing hand on hover and a help text that is withheld
// while the box is disabled.
class StandardComboBox : public juce::ComboBox
{
public:
    StandardComboBox();
    ~StandardComboBox() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    // Stores the help text and shows it as the tooltip at once.
    void setHelpText (const juce::String& text);

    // The tooltip the box offers while enabled; given back on every mouse exit.
    juce::String helpText;

private:
    void setTooltips (const juce::String& text);

    Colors palette;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandardComboBox)
};
