#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Assign a text only when it differs: assigning one repaints, and the refresh tick
// assigns the same texts again and again.
inline void setTextIfChanged (juce::Button& button, const juce::String& text)
{
    if (button.getButtonText() != text)
        button.setButtonText (text);
}

inline void setTextIfChanged (juce::Label& label, const juce::String& text)
{
    if (label.getText() != text)
        label.setText (text, juce::dontSendNotification);
}
