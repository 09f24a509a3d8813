#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A text button that shows the pointing hand while the mouse is over it and it is
// enabled. The owner sets its text, look-and-feel and click callback.
class StandardButton : public juce::TextButton
{
public:
    StandardButton();
    ~StandardButton() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    // The cursor shown while hovering, the pointing hand unless replaced.
    void setHoverCursor (const juce::MouseCursor& newCursor) { hoverCursor = newCursor; }

private:
    juce::MouseCursor hoverCursor { juce::MouseCursor::PointingHandCursor };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandardButton)
};
