/*
 * Ties a combo box's cursor and tooltip to hovering. Entering while disabled blanks the tooltip,
 * and leaving restores it from helpText, which stays untouched meanwhile.
 */
#include "ui/toolkit/StandardComboBox.h"

StandardComboBox::StandardComboBox()
{
    setColour (juce::ComboBox::textColourId, palette.colour4);
    setColour (juce::ComboBox::arrowColourId, palette.colour4);

    // Hovering the box's text label counts as hovering the box.
    addMouseListener (this, true);
}

StandardComboBox::~StandardComboBox()
{
    removeMouseListener (this);
}

void StandardComboBox::setTooltips (const juce::String& text)
{
    setTooltip (text);

    // The text label is a component of its own over the box, so it needs the same tooltip for the
    // mouse to find it there.
    for (auto* child : getChildren())
        if (auto* textLabel = dynamic_cast<juce::Label*> (child))
            textLabel->setTooltip (text);
}

void StandardComboBox::setHelpText (const juce::String& text)
{
    helpText = text;
    setTooltips (helpText);
}

void StandardComboBox::mouseEnter (const juce::MouseEvent&)
{
    if (isEnabled())
    {
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
        // Applies the new cursor at once, without waiting for the mouse to move again.
        updateMouseCursor();
    }
    else
    {
        setTooltips ({});
    }
}

void StandardComboBox::mouseExit (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
    updateMouseCursor();
    setTooltips (helpText);
}

void StandardComboBox::mouseDown (const juce::MouseEvent& e)
{
    juce::ComboBox::mouseDown (e);
}

void StandardComboBox::mouseUp (const juce::MouseEvent& e)
{
    juce::ComboBox::mouseUp (e);
}
