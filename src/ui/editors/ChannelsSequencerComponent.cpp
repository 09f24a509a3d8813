/*
 * Shows and edits a module's output channels and distribution method, and flashes dots when the
 * module reports a note. Edits go from a control's callback to the module's setters. Values come
 * back through copySettings, which copies them under the module's lock, and refreshState, which
 * sets the controls without notification so that loading is not taken for an edit. updateUiState
 * is the periodic step: it picks up the module's flags, advances the fade and stores what
 * paintOverChildren draws, so painting needs no lock.
 */
#include "ui/editors/ChannelsSequencerComponent.h"

ChannelsSequencerComponent::ChannelsSequencerComponent (CommunicationManager& link, PitchSequencerManager& chain, ChannelsMidiModule& m)
    : SequencerComponent (link, chain), module (m)
{
    comboBoxLookAndFeel.menuParent = this;
    // The item ids are the module's own method constants, so the selected id goes to
    // setDistributionMode without a mapping.
    distributionComboBox.addItem ("Rotate", ChannelsMidiModule::rotate);
    distributionComboBox.addItem ("Random", ChannelsMidiModule::randomOutput);
    distributionComboBox.addItem ("Shift register", ChannelsMidiModule::shiftRegister);
    distributionComboBox.addItem ("Duplicate", ChannelsMidiModule::duplicate);
    distributionComboBox.setSelectedId (copySettings().distributionMode, juce::dontSendNotification);
    distributionComboBox.setLookAndFeel (&comboBoxLookAndFeel);

    // The module ends the notes of the method left behind, and ignores the method
    // already in force.
    distributionComboBox.onChange = [this] { module.setDistributionMode (distributionComboBox.getSelectedId()); };
    addAndMakeVisible (distributionComboBox);

    channelKnobLookAndFeel.zeroMeansAll = false;

    for (auto& knob : outputKnobs)
    {
        // 0 switches an output off and 1 to 16 are MIDI channels. Steps of 1 keep the value whole,
        // so the cast to int in sliderValueChanged loses nothing.
        knob.setRange (0.0, 16.0, 1.0);
        knob.setDoubleClickReturnValue (true, 0.0);
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        knob.setPopupDisplayEnabled (false, false, nullptr);
        knob.setLookAndFeel (&channelKnobLookAndFeel);
        knob.addListener (this);
        addAndMakeVisible (knob);
    }

    distributionLabel.setText ("Distribution method:", juce::dontSendNotification);
    distributionLabel.setJustificationType (juce::Justification::centredRight);
    outputsLabel.setText ("MIDI channel outputs", juce::dontSendNotification);
    outputsLabel.setJustificationType (juce::Justification::centred);

    for (auto* label : { &distributionLabel, &outputsLabel })
    {
        label->setColour (juce::Label::textColourId, colours.colour4);
        label->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*label);
    }

    keepClicksFromTakingFocus();
    refreshState();
}

ChannelsSequencerComponent::~ChannelsSequencerComponent()
{
    // An open pop-up is a child of this editor drawn with the combo's look.
    distributionComboBox.hidePopup();
    distributionComboBox.setLookAndFeel (nullptr);

    for (auto& knob : outputKnobs)
        knob.setLookAndFeel (nullptr);
}

//==============================================================================
bool ChannelsSequencerComponent::flashesAllOutputs (int distributionMode) noexcept
{
    return distributionMode == ChannelsMidiModule::duplicate || distributionMode == ChannelsMidiModule::shiftRegister;
}

std::array<bool, ChannelsSequencerComponent::numOutputs> ChannelsSequencerComponent::flashedOutputs (bool allOutputs,
                                                                                                     const std::array<int, numOutputs>& channels,
                                                                                                     int output)
{
    std::array<bool, numOutputs> flashed {};

    // With channels 1, 0, 3, 0, 0 and allOutputs set, an output of -1 marks 0 and 2; with
    // allOutputs false and output 2, just 2 is marked. The given output is marked even when its
    // channel is 0.
    for (int s = 0; s < numOutputs; ++s)
        flashed[(size_t) s] = (allOutputs && channels[(size_t) s] != 0) || output == s;

    return flashed;
}

ChannelsSequencerComponent::Layout ChannelsSequencerComponent::layoutFor (int width, int height, const Dimensions& d)
{
    Layout layout;
    const auto k = d.buttonSizeLarge;
    const auto u = d.margin;
    const auto y = (height - k) / 2;
    // The row is the dials and the gaps between them: five dials with k 80 and u 16 take 464, so
    // at width 600 they start at 68 and leave 68 on the right.
    const auto x0 = (width - (numOutputs * k + (numOutputs - 1) * u)) / 2;

    for (int s = 0; s < numOutputs; ++s)
        layout.dials[(size_t) s] = { x0 + s * (k + u), y, k, k };

    layout.outputsLabel = { 0, y + k + u / 2, width, d.smallTextHeight };
    const auto labelHeight = d.mediumTextHeight;
    // The label as wide as "Distribution method:" needs at its size, the pair centred.
    layout.distributionLabel = { (width - 24 * u) / 2, y - labelHeight - u, 15 * u, labelHeight };
    // The label's 15u and the box's 9u make up the 24u centred above, so a change to either width
    // must change that figure too.
    layout.distributionComboBox = { layout.distributionLabel.getRight(), layout.distributionLabel.getY(), 9 * u, labelHeight };
    return layout;
}

//==============================================================================
ChannelsSequencerComponent::Settings ChannelsSequencerComponent::copySettings()
{
    // One hold of the lock covers the copy, so the method and the channels belong to the same
    // state. The cast relies on copyUnderLock passing this very module.
    return module.copyUnderLock ([] (MidiModule& m)
    {
        const auto& channels = static_cast<ChannelsMidiModule&> (m);
        return Settings { channels.distributionMode, channels.outputChannels, channels.lastFiredOutput.load() };
    });
}

void ChannelsSequencerComponent::refreshState()
{
    const auto settings = copySettings();

    for (size_t s = 0; s < outputKnobs.size(); ++s)
        if (juce::roundToInt (outputKnobs[s].getValue()) != settings.channels[s])
            outputKnobs[s].setValue (settings.channels[s], juce::dontSendNotification);

    if (distributionComboBox.getSelectedId() != settings.distributionMode)
        distributionComboBox.setSelectedId (settings.distributionMode, juce::dontSendNotification);
}

// Each exchange reads and clears its flag in one step, before the work it asks for, so a request
// raised during the refresh stays set for the next tick. Several notes between two ticks start the
// fade once.
void ChannelsSequencerComponent::updateUiState()
{
    if (! isModuleInChain (module))
        return;

    // Undo, redo and presets reload the module's settings.
    if (module.refreshRequested.exchange (false))
        refreshState();

    if (module.noteFired.exchange (false))
        flash.start();

    // The tick that finds the fade over paints the dots away.
    const auto level = flash.fractionLeft();

    if (level > 0.0f)
    {
        // Copied afresh on each tick of the fade, so a later note or a changed method moves the
        // dots while they are lit.
        const auto settings = copySettings();
        flashAllOutputs = flashesAllOutputs (settings.distributionMode);
        flashChannels = settings.channels;
        flashOutput = settings.lastOutput;
    }

    // flashLevel still holds the previous tick's level here, so the tick on which level reaches 0
    // repaints once more. Idle ticks after that ask for no repaint.
    if (level > 0.0f || flashLevel > 0.0f)
    {
        flashLevel = level;
        repaint();
    }
}

bool ChannelsSequencerComponent::isSimpleSequencer()
{
    return true;
}

void ChannelsSequencerComponent::resized()
{
    const auto layout = layoutFor (getWidth(), getHeight(), metrics);

    for (size_t s = 0; s < outputKnobs.size(); ++s)
        outputKnobs[s].setBounds (layout.dials[s]);

    outputsLabel.setFont (metrics.smallFont);
    outputsLabel.setBounds (layout.outputsLabel);
    distributionLabel.setFont (metrics.mediumFont);
    distributionLabel.setBounds (layout.distributionLabel);
    distributionComboBox.setBounds (layout.distributionComboBox);
}

// Runs after the children have painted, so a dot that overlaps its dial's bounds lands on top of
// the dial.
void ChannelsSequencerComponent::paintOverChildren (juce::Graphics& g)
{
    if (flashLevel <= 0.0f)
        return;

    g.setColour (colours.colour4.withAlpha (juce::jlimit (0.0f, 1.0f, flashLevel)));
    const auto flashed = flashedOutputs (flashAllOutputs, flashChannels, flashOutput);

    for (size_t s = 0; s < outputKnobs.size(); ++s)
    {
        if (! flashed[s])
            continue;

        const auto dial = outputKnobs[s].getBounds();
        // The 4 is half the dot's 8 pixels: a dial at (68, 60), 80 square, with a margin of 16,
        // gives (104, 120), which centres the dot 24 below the dial's centre.
        const auto x = dial.getX() + dial.getWidth() / 2 - 4;
        const auto y = (int) (dial.getY() + dial.getHeight() / 2 + 1.5 * metrics.margin) - 4;
        g.fillEllipse ((float) x, (float) y, 8.0f, 8.0f);
    }
}

void ChannelsSequencerComponent::sliderValueChanged (juce::Slider* slider)
{
    for (int s = 0; s < numOutputs; ++s)
    {
        if (slider == &outputKnobs[(size_t) s])
        {
            module.setOutputChannel (s, (int) slider->getValue());
            // Reads the module back so that the dials show what it holds after the call. The
            // silent setValue in refreshState keeps this from calling itself again.
            refreshState();
            return;
        }
    }
}
