/*
 * Edits a module's harmony intervals with a row of dials and flashes a dot on the dials in use
 * when the module reports a harmonised note. A turned dial writes straight to the module, while
 * refreshState loads the dials from a locked copy without notifying the listener. updateUiState,
 * run periodically, handles reload requests and sets flashLevel, the brightness that
 * paintOverChildren uses.
 */
#include "ui/editors/ChordSequencerComponent.h"

ChordSequencerComponent::ChordSequencerComponent (CommunicationManager& link, PitchSequencerManager& chain, ChordMidiModule& m)
    : SequencerComponent (link, chain), module (m)
{
    harmonyKnobLookAndFeel.zeroText = "Off";

    for (auto& knob : harmonyKnobs)
    {
        knob.setRange (-14.0, 14.0, 1.0);
        knob.setDoubleClickReturnValue (true, 0.0);
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        knob.setPopupDisplayEnabled (false, false, nullptr);
        knob.setLookAndFeel (&harmonyKnobLookAndFeel);
        knob.addListener (this);
        addAndMakeVisible (knob);
    }

    keepClicksFromTakingFocus();
    refreshState();
}

ChordSequencerComponent::~ChordSequencerComponent()
{
    for (auto& knob : harmonyKnobs)
        knob.setLookAndFeel (nullptr);
}

juce::Rectangle<int> ChordSequencerComponent::dialBounds (int index, int width, int height, const Dimensions& d)
{
    const auto k = d.buttonSizeLarge;
    const auto u = d.margin;
    // With k 80, u 16 and width 600, five dials take 464 and x0 is 68; the last starts at 452 and
    // ends at 532, 68 short of the edge.
    const auto x0 = (width - (numHarmonies * k + (numHarmonies - 1) * u)) / 2;
    return { x0 + index * (k + u), (height - k) / 2, k, k };
}

juce::Rectangle<float> ChordSequencerComponent::flashDotBounds (juce::Rectangle<int> dial, const Dimensions& d)
{
    const auto x = dial.getX() + dial.getWidth() / 2 - 4;
    const auto y = (int) (dial.getY() + dial.getHeight() / 2 + 1.5 * d.margin) - 4;
    return { (float) x, (float) y, 8.0f, 8.0f };
}

void ChordSequencerComponent::refreshState()
{
    // The lambda returns the harmonies by value, so the lock is needed just for the copy and the
    // dials are set from that copy.
    const auto harmonies = module.copyUnderLock ([] (MidiModule& m) { return static_cast<ChordMidiModule&> (m).harmonies; });

    for (size_t h = 0; h < harmonyKnobs.size(); ++h)
        if ((int) harmonyKnobs[h].getValue() != harmonies[h].interval)
            harmonyKnobs[h].setValue (harmonies[h].interval, juce::dontSendNotification);
}

void ChordSequencerComponent::updateUiState()
{
    if (! isModuleInChain (module))
        return;

    // The flag is cleared before the reload, so a request that arrives meanwhile is kept for the
    // next tick.
    if (module.refreshRequested.exchange (false))
    {
        refreshState();
        stateReloaded = true;
    }

    if (module.noteHarmonised.exchange (false))
        flash.start();

    // The tick that finds the fade over paints the dots away.
    const auto level = flash.fractionLeft();

    // The second test gives one last repaint when the fade has just ended; without it the faint
    // dots of the previous tick would stay on screen.
    if (level > 0.0f || flashLevel > 0.0f)
    {
        flashLevel = level;
        repaint();
    }
}

bool ChordSequencerComponent::isSimpleSequencer()
{
    return true;
}

void ChordSequencerComponent::resized()
{
    for (int h = 0; h < numHarmonies; ++h)
        harmonyKnobs[(size_t) h].setBounds (dialBounds (h, getWidth(), getHeight(), metrics));
}

void ChordSequencerComponent::paintOverChildren (juce::Graphics& g)
{
    if (flashLevel <= 0.0f)
        return;

    g.setColour (colours.colour4.withAlpha (juce::jlimit (0.0f, 1.0f, flashLevel)));

    // Reads the dials as they stand at paint time, so one turned to 0 during the fade loses its
    // dot at the next repaint.
    for (auto& knob : harmonyKnobs)
        if ((int) knob.getValue() != 0)
            g.fillEllipse (flashDotBounds (knob.getBounds(), metrics));
}

void ChordSequencerComponent::sliderValueChanged (juce::Slider* slider)
{
    for (int h = 0; h < numHarmonies; ++h)
    {
        if (slider == &harmonyKnobs[(size_t) h])
        {
            module.setHarmony (h, (int) slider->getValue());
            return;
        }
    }
}
