/*
 * Configures the sliders, dials and level knobs of a stage column and adds them to their owner.
 * The caller keeps the controls, looks and listener, and the functions only link them together.
 * Starting values are set without notification, so building an editor doesn't register as an edit.
 */
#include "ui/editors/StageColumnControls.h"

#include "ui/editors/StageLevelText.h"

void StageColumnControls::setUpPitchSlider (juce::Slider& slider, SimpleSliderLookAndFeel& look, double range, double pitch,
                                            juce::Component& owner, juce::Slider::Listener& listener, bool visible)
{
    look.showCentreDot = true;
    look.markerValue = 0.0;
    slider.setLookAndFeel (&look);
    // The range comes before the value, since a slider limits its value to the range it has at
    // that moment.
    slider.setRange (-range, range, 1.0);
    slider.setValue (pitch, juce::dontSendNotification);
    slider.setSliderStyle (juce::Slider::LinearVertical);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider.setPopupDisplayEnabled (true, true, &owner, 2000);
    slider.addListener (&listener);
    // Adds the slider without showing it, so that the flag on the next line alone decides its
    // visibility.
    owner.addChildComponent (slider);
    slider.setVisible (visible);
}

void StageColumnControls::setUpDial (juce::Slider& dial, juce::LookAndFeel& look, juce::Component& owner,
                                     juce::Slider::Listener& listener, bool visible)
{
    dial.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    dial.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    dial.setPopupDisplayEnabled (false, false, nullptr);
    dial.addListener (&listener);
    dial.setLookAndFeel (&look);
    owner.addChildComponent (dial);
    dial.setVisible (visible);
}

void StageColumnControls::setUpLevelKnobs (juce::Slider& noteLength, juce::Slider& velocity, juce::LookAndFeel& look, double gate,
                                           double level, juce::Component& owner, juce::Slider::Listener& listener)
{
    for (auto* knob : { &noteLength, &velocity })
    {
        knob->setLookAndFeel (&look);
        knob->setRange (0.01, 10.0, 0.01);
        // Follows setRange because the skew is worked out from the range's ends: with 0.01 to 10,
        // a factor of 1.0 lands at half travel instead of about a tenth.
        knob->setSkewFactorFromMidPoint (1.0);
        knob->setDoubleClickReturnValue (true, 1.0);
        knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        knob->setPopupDisplayEnabled (true, true, &owner, 2000);
        knob->addListener (&listener);
        owner.addChildComponent (*knob);
    }

    // The listener is already attached here, so the quiet set keeps it from being called.
    noteLength.setValue (gate, juce::dontSendNotification);
    noteLength.textFromValueFunction = [] (double value) { return StageLevelText::make ("Gate length: ", value); };
    velocity.setValue (level, juce::dontSendNotification);
    velocity.textFromValueFunction = [] (double value) { return StageLevelText::make ("Velocity: ", value); };
}
