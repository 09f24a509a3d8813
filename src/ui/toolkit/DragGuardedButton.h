#pragma once

#include "ui/toolkit/StandardButton.h"

// A list row's button whose owner sets ignoreRelease while the list is dragged: the
// release that ends a drag clicks nothing, and the button no longer shows pressed.
class DragGuardedButton : public StandardButton
{
public:
    DragGuardedButton();
    ~DragGuardedButton() override;

    void mouseUp (const juce::MouseEvent&) override;

    bool ignoreRelease = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DragGuardedButton)
};
