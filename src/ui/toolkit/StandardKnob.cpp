#include "ui/toolkit/StandardKnob.h"

// Without a text box from the start: every knob draws its own text, and a text box
// built and replaced while the owner sets the knob up costs a label each time.
StandardKnob::StandardKnob()
    : juce::Slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox)
{
}

StandardKnob::~StandardKnob() = default;

void StandardKnob::mouseEnter (const juce::MouseEvent& e)
{
    if (isEnabled())
        setMouseCursor (juce::MouseCursor::UpDownResizeCursor);

    juce::Slider::mouseEnter (e);
}

void StandardKnob::mouseExit (const juce::MouseEvent& e)
{
    setMouseCursor (juce::MouseCursor::ParentCursor);
    juce::Slider::mouseExit (e);
}

void StandardKnob::mouseDown (const juce::MouseEvent& e)
{
    juce::Slider::mouseDown (e);
}

void StandardKnob::mouseUp (const juce::MouseEvent& e)
{
    if (onMouseUp)
        onMouseUp();

    juce::Slider::mouseUp (e);
}
