/*
 * Draws one image for all three button states and lets opacity alone tell them apart. The mouse
 * overrides set the cursor or run the owner's callback, then pass the event on to
 * juce::ImageButton.
 */
#include "ui/toolkit/StandardImageButton.h"

StandardImageButton::StandardImageButton (juce::Image& imageToShow)
    : image (imageToShow)
{
    setLook (Look::active);
}

StandardImageButton::~StandardImageButton() = default;

// The clear overlays leave the image's colours alone, and the last argument, an alpha threshold of
// 0, makes the whole button clickable, transparent pixels included.
void StandardImageButton::setLook (Look newLook)
{
    look = newLook;

    const auto inactive = look == Look::inactive;
    const auto clear = juce::Colours::white.withAlpha (0.0f);
    setImages (false, true, true,
               image, inactive ? 0.7f : 1.0f, clear,
               image, inactive ? 0.8f : 0.9f, clear,
               image, inactive ? 0.9f : 0.8f, clear,
               0.0f);
}

void StandardImageButton::mouseEnter (const juce::MouseEvent& e)
{
    setMouseCursor (handCursor ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    updateMouseCursor();
    juce::ImageButton::mouseEnter (e);
}

void StandardImageButton::mouseExit (const juce::MouseEvent& e)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
    updateMouseCursor();
    juce::ImageButton::mouseExit (e);
}

void StandardImageButton::mouseDown (const juce::MouseEvent& e)
{
    if (isEnabled() && onMouseDown)
        onMouseDown();

    juce::ImageButton::mouseDown (e);
}

void StandardImageButton::mouseUp (const juce::MouseEvent& e)
{
    // Must not delete the button, which is still used below; a disabled one skips only the
    // callback.
    if (isEnabled() && onMouseUp)
        onMouseUp();

    juce::ImageButton::mouseUp (e);
}

void StandardImageButton::paint (juce::Graphics& g)
{
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    juce::ImageButton::paint (g);
}
