#pragma once

#include "ui/toolkit/Colors.h"
#include "ui/toolkit/Dimensions.h"
#include "ui/toolkit/PageSwitcherButtonLookAndFeel.h"
#include "ui/toolkit/StandardButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>

// A stepper: a value label between a "-" and a "+" button. It holds no value: the
// owner's functions format the value, apply a step of -1 or +1, and say which
// buttons may be used. Each click, and each repeat of a held button, applies one
// step and refreshes the label and the buttons.
class StandardRockerControl : public juce::Component
{
public:
    StandardRockerControl();
    ~StandardRockerControl() override;

    void resized() override;

    // Label text from displayValue, buttons enabled as buttonsEnabled says. Owners
    // call it after changing the model elsewhere and after replacing the functions.
    void updateState();

    // The control's own dimming: the label and buttons at half alpha and both
    // buttons disabled when false. The component itself stays enabled. This hides
    // Component::setEnabled; call it on the control, never through a Component&.
    void setEnabled (bool enabled);

    std::function<juce::String()> displayValue = [] { return juce::String(); };
    std::function<void (int step)> onChange;
    std::function<std::pair<bool, bool>()> buttonsEnabled = [] { return std::make_pair (true, true); };

    // The label in largeFont instead of mediumFont, from the next layout on.
    bool largeText = false;

    juce::Label& getValueLabel() noexcept { return valueLabel; }
    StandardButton& getMinusButton() noexcept { return minusButton; }
    StandardButton& getPlusButton() noexcept { return plusButton; }

private:
    void step (int delta);
    void fitLabelFont();

    juce::Label valueLabel;
    StandardButton minusButton;
    StandardButton plusButton;
    Colors palette;
    Dimensions metrics;
    PageSwitcherButtonLookAndFeel minusLook;
    PageSwitcherButtonLookAndFeel plusLook;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandardRockerControl)
};
