#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The label a combo box shows its text in (the framework keeps it as a child of
// its own), or none.
juce::Label* textLabelOf (juce::ComboBox&);
