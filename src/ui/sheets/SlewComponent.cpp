/*
 * Sets the glide time with one rotary knob and keeps that knob and the chain in step both ways. A
 * movement runs through glideChanged to the linked sibling and the chain; a change made elsewhere
 * comes back when paint triggers handleAsyncUpdate, which rereads the chain. Values written by the
 * code are set without notification, so they do not loop back as edits. open supplies the anchor
 * and panel that layout, painting and the outside press rely on.
 */
#include "ui/sheets/SlewComponent.h"

#include "link/CommunicationManager.h"

namespace
{
constexpr int slewMargin = 16;
constexpr int slewDialSize = 112;
constexpr int slewTextHeight = 20;
} // namespace

SlewComponent::SlewComponent (PitchSequencerManager& manager, CommunicationManager& link)
    : sequencerManager (manager), communicationManager (link)
{
    glideKnob.setLookAndFeel (&knobLookAndFeel);
    glideKnob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    glideKnob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    glideKnob.setPopupDisplayEnabled (false, false, nullptr);
    // The skew gives short times more of the travel: halfway round is 5 * 0.5^(1 / 0.35), about
    // 0.69 seconds.
    glideKnob.setNormalisableRange (juce::NormalisableRange<double> (0.0, 5.0, 0.01, 0.35, false));

    // Alt-click does the same, as the slider's single-click modifier.
    glideKnob.setDoubleClickReturnValue (true, 0.0);
    glideKnob.setValue (sequencerManager.getSlideTime(), juce::dontSendNotification);
    glideKnob.onValueChange = [this] { glideChanged(); };
    addAndMakeVisible (glideKnob);

    glideLabel.setText ("Glide", juce::dontSendNotification);
    glideLabel.setJustificationType (juce::Justification::centred);
    glideLabel.setColour (juce::Label::textColourId, colours.colour4);
    addAndMakeVisible (glideLabel);
}

SlewComponent::~SlewComponent()
{
    cancelPendingUpdate();
    // The look-and-feel is declared after the knob and so destroyed before it; the knob must let
    // go of it first.
    glideKnob.setLookAndFeel (nullptr);
}

juce::Rectangle<int> SlewComponent::getPanelBounds() const
{
    return panelBounds.toNearestInt();
}

juce::Rectangle<float> SlewComponent::panelFor (juce::Rectangle<int> anchor, int popoverWidth)
{
    constexpr int width = slewDialSize + 2 * slewMargin;
    // The 2.5 margins are 16 above the knob, 8 between knob and label, and 16 below the label.
    const auto height = 2.5 * slewMargin + (slewDialSize + slewTextHeight);
    return panelAbove (anchor, width, height, popoverWidth);
}

void SlewComponent::open (juce::Rectangle<int> anchor)
{
    anchorBounds = anchor;
    panelBounds = panelFor (anchor, getWidth());
    glideKnob.setValue (sequencerManager.getSlideTime(), juce::dontSendNotification);
    // Moving the panel leaves the component's own size alone, so the framework would not call this
    // by itself.
    resized();
    setVisible (true);
    toFront (true);
}

void SlewComponent::resized()
{
    glideKnob.setBounds ((int) (panelBounds.getX() + (float) slewMargin), (int) (panelBounds.getY() + (float) slewMargin), slewDialSize,
                         slewDialSize);
    glideLabel.setFont (dimensions.smallFont);
    glideLabel.setBounds (glideKnob.getX(), glideKnob.getBottom() + slewMargin / 2, slewDialSize, slewTextHeight);
}

void SlewComponent::glideChanged()
{
    const auto seconds = glideKnob.getValue();

    if (communicationManager.isConnected())
        communicationManager.sendSlideSetting (true, seconds);

    // Stored at once; the chain's timer makes a drag one undo step.
    sequencerManager.setSlideTimeFromEditor (seconds);
}

void SlewComponent::mouseDown (const juce::MouseEvent& e)
{
    if (! panelBounds.contains (e.position))
        setVisible (false);
}

void SlewComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x80));

    g.setColour (colours.colour2);
    g.fillRoundedRectangle (panelBounds, (float) slewMargin / 2.0f);

    // Aimed at the anchor's centre, not the panel's: the two differ when the panel is held in from
    // the right edge.
    const auto cx = (float) (anchorBounds.getX() + anchorBounds.getWidth() / 2);
    const auto bottom = panelBounds.getBottom();
    juce::Path pointer;
    pointer.addTriangle (cx - (float) slewMargin, bottom, cx, bottom + (float) slewMargin, cx + (float) slewMargin, bottom);
    g.fillPath (pointer);

    // The knob follows the chain one message later: painting changes nothing.
    triggerAsyncUpdate();
}

void SlewComponent::handleAsyncUpdate()
{
    // A held knob is the user's.
    if (! glideKnob.isMouseButtonDown())
        glideKnob.setValue (sequencerManager.getSlideTime(), juce::dontSendNotification);
}
