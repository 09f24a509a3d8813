#include "ui/toolkit/StandardKnob.h"

StandardKnob::StandardKnob() = default;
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
