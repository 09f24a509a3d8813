#pragma once

#include "ui/toolkit/Dimensions.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A page of the shell that is never shown: a black line at a quarter of the width.
class ModulatorPage : public juce::Component
{
public:
    ModulatorPage();
    ~ModulatorPage() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    Dimensions dimensions;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulatorPage)
};
