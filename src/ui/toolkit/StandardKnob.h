#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A slider that shows the up-down cursor while the mouse is over it and it is
// enabled, and tells its owner when the mouse button is released over it. It has
// no text box; the owner sets style, range, step and look-and-feel.
class StandardKnob : public juce::Slider
{
public:
    StandardKnob();
    ~StandardKnob() override;

    // Called on release, before the slider ends its drag.
    std::function<void()> onMouseUp;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandardKnob)
};
