#pragma once

#include "ui/toolkit/Colors.h"

#include <juce_gui_basics/juce_gui_basics.h>

// An opaque parent in colour 0, the editor's background, holding one control at
// the given bounds: snapshots of it show the control as the editor shows it.
class Backdrop : public juce::Component
{
public:
    Backdrop (juce::Component& control, juce::Rectangle<int> controlBounds);
    ~Backdrop() override;

    void paint (juce::Graphics&) override;

    // The backdrop and the control drawn as they are now.
    juce::Image snapshot();

    Colors palette;

private:
    juce::Component& control;
};
