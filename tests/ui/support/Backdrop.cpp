/*
 * Keeps a control it does not own on a plain background and draws both into an image.
 */
#include "support/Backdrop.h"

Backdrop::Backdrop (juce::Component& controlToHold, juce::Rectangle<int> controlBounds)
    : control (controlToHold)
{
    setOpaque (true);
    setSize (controlBounds.getRight() + 8, controlBounds.getBottom() + 8);
    control.setBounds (controlBounds);
    addAndMakeVisible (control);
}

Backdrop::~Backdrop()
{
    // The control must still exist here, so destroy the backdrop first.
    removeChildComponent (&control);
}

void Backdrop::paint (juce::Graphics& g)
{
    g.fillAll (palette.colour0);
}

juce::Image Backdrop::snapshot()
{
    return createComponentSnapshot (getLocalBounds(), true, 1.0f);
}
