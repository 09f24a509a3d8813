#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A component that notes, for each paint, whether the clip it was given is one
// rectangle (every pixel of its bounds inside it), and then draws shapes through it:
// the framework's renderer cuts what it draws through a clip of several rectangles
// with a copy that may overlap itself (its EdgeTable's excludeRectangle).
class ClipProbe : public juce::Component
{
public:
    void paint (juce::Graphics&) override;

    int paints = 0, cutClips = 0;
};
