/*
 * Turns clicks on two buttons into steps of -1 or +1 for the owner, then shows what the owner
 * reports back. The constructor wires both buttons to step(), which calls onChange and then
 * updateState() to re-read the text and the usable buttons. Text, width and font size are tied
 * together, so a new text or a new layout ends in fitLabelFont().
 */
#include "ui/toolkit/StandardRockerControl.h"

#include "common/Approximately.h"

StandardRockerControl::StandardRockerControl()
{
    valueLabel.setJustificationType (juce::Justification::centred);
    valueLabel.setColour (juce::Label::textColourId, palette.colour4);
    addAndMakeVisible (valueLabel);

    for (auto* look : { &minusLook, &plusLook })
    {
        look->fullBounds = false;
        look->largeText = true;
    }

    minusLook.textYOffset = -3.0f;
    plusLook.textYOffset = -1.0f;

    const auto setUp = [this] (StandardButton& button, PageSwitcherButtonLookAndFeel& look, const char* text, int delta)
    {
        button.setLookAndFeel (&look);
        button.setButtonText (text);
        // A held button repeats after 750 ms, then every 250 ms.
        button.setRepeatSpeed (750, 250);
        button.onClick = [this, delta] { step (delta); };
        addAndMakeVisible (button);
    };

    setUp (minusButton, minusLook, "-", -1);
    setUp (plusButton, plusLook, "+", 1);
}

StandardRockerControl::~StandardRockerControl()
{
    // The looks are declared after the buttons and so destroyed before them; the buttons must let
    // go of them first.
    minusButton.setLookAndFeel (nullptr);
    plusButton.setLookAndFeel (nullptr);
}

void StandardRockerControl::step (int delta)
{
    // The owner's change comes first, so that the refresh reads the new value.
    if (onChange)
        onChange (delta);

    updateState();
}

// displayValue and buttonsEnabled are called unchecked, so a replacement must not be an empty
// function; only onChange may be.
void StandardRockerControl::updateState()
{
    valueLabel.setText (displayValue(), juce::dontSendNotification);
    fitLabelFont();

    const auto [minusUsable, plusUsable] = buttonsEnabled();
    minusButton.setEnabled (minusUsable);
    plusButton.setEnabled (plusUsable);
}

void StandardRockerControl::setEnabled (bool enabled)
{
    const auto alpha = enabled ? 1.0f : 0.5f;
    const auto [minusUsable, plusUsable] = buttonsEnabled();

    // Half alpha is 0x80: 127.5 rounds to even.
    valueLabel.setColour (juce::Label::textColourId, palette.colour4.withAlpha ((juce::uint8) (enabled ? 0xFF : 0x80)));
    // Enabling does not override buttonsEnabled: a button it rules out stays disabled, though at
    // full alpha.
    minusButton.setEnabled (enabled && minusUsable);
    minusButton.setAlpha (alpha);
    plusButton.setEnabled (enabled && plusUsable);
    plusButton.setAlpha (alpha);
}

void StandardRockerControl::resized()
{
    const auto side = metrics.headerControlHeight;

    valueLabel.setMinimumHorizontalScale (1.0f);

    minusButton.setBounds (0, 0, side, getHeight());
    valueLabel.setBounds (side, 0, getWidth() - 2 * side, getHeight());
    plusButton.setBounds (getWidth() - side, 0, side, getHeight());
    fitLabelFont();
}

// The label's text is never squeezed; a text too wide for the label at its font
// shows whole at a lower height.
void StandardRockerControl::fitLabelFont()
{
    const auto border = valueLabel.getBorderSize();
    // A 60-pixel label with borders of 5 left and right leaves 60 - 10 - 2 = 48. Before the first
    // layout this is negative, and the font is taken unfitted.
    const auto space = (float) (valueLabel.getWidth() - border.getLeftAndRight() - 2);
    const auto font = largeText ? metrics.largeFont : metrics.mediumFont;
    const auto fitted = space > 0.0f ? Dimensions::fitFont (font, valueLabel.getText(), space) : font;

    if (! Approximately::equal (fitted.getHeight(), valueLabel.getFont().getHeight()))
        valueLabel.setFont (fitted);
}
