/*
 * Leaves the base class's release handling out while ignoreRelease is set, so the pressed look is
 * cleared here instead.
 */
#include "ui/toolkit/DragGuardedButton.h"

DragGuardedButton::DragGuardedButton() = default;
DragGuardedButton::~DragGuardedButton() = default;

void DragGuardedButton::mouseUp (const juce::MouseEvent& e)
{
    if (! ignoreRelease)
    {
        StandardButton::mouseUp (e);
        return;
    }

    setState (isMouseOver() ? buttonOver : buttonNormal);
}
