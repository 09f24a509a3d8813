/*
 * Changes the cursor as the mouse comes and goes, and passes each event on to juce::TextButton,
 * which does the hover and click work.
 */
#include "ui/toolkit/StandardButton.h"

StandardButton::StandardButton() = default;
StandardButton::~StandardButton() = default;

void StandardButton::mouseMove (const juce::MouseEvent& e)
{
    // A button held down (by the keyboard, or a click still flashing) keeps its cursor.
    if (isEnabled() && ! isDown())
        setMouseCursor (hoverCursor);

    juce::TextButton::mouseMove (e);
}

void StandardButton::mouseEnter (const juce::MouseEvent& e)
{
    if (isEnabled())
        setMouseCursor (hoverCursor);

    juce::TextButton::mouseEnter (e);
}

void StandardButton::mouseExit (const juce::MouseEvent& e)
{
    // Reset even when disabled, since the button may have been disabled while the mouse was over
    // it.
    setMouseCursor (juce::MouseCursor::NormalCursor);
    juce::TextButton::mouseExit (e);
}

void StandardButton::mouseDown (const juce::MouseEvent& e)
{
    juce::TextButton::mouseDown (e);
}

void StandardButton::mouseUp (const juce::MouseEvent& e)
{
    juce::TextButton::mouseUp (e);
}
