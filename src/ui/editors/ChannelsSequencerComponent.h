#pragma once

#include "engine/ChannelsMidiModule.h"
#include "ui/editors/SequencerComponent.h"
#include "ui/toolkit/Colors.h"
#include "ui/toolkit/Countdown.h"
#include "ui/toolkit/Dimensions.h"
#include "ui/toolkit/MidiChannelDialKnobLookAndFeel.h"
#include "ui/toolkit/StandardComboBox.h"
#include "ui/toolkit/StandardComboBoxLookAndFeel.h"
#include "ui/toolkit/StandardKnob.h"

#include <array>

// The Channel module's editor, edited on the home view itself: the distribution
// method above a row of five channel dials, one per output ("Off" at 0). When the
// module sends a note, a dot under the dial of the output that got it lights up and
// fades out over the next second; with "Duplicate" and "Shift
// register" every output that is on lights up.
class ChannelsSequencerComponent : public SequencerComponent,
                                   private juce::Slider::Listener
{
public:
    static constexpr int numOutputs = ChannelsMidiModule::numOutputs;
    static constexpr double flashSeconds = 1.0;

    ChannelsSequencerComponent (CommunicationManager&, PitchSequencerManager&, ChannelsMidiModule&);
    ~ChannelsSequencerComponent() override;

    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void refreshState() override;
    void updateUiState() override;
    bool isSimpleSequencer() override;

    // The outputs that show a dot: every output that is on when all of them got the
    // note, otherwise the one that got it (none before any note, as -1).
    static std::array<bool, numOutputs> flashedOutputs (bool allOutputs, const std::array<int, numOutputs>& channels, int output);

    // Whether the method sends every note to more than one output.
    static bool flashesAllOutputs (int distributionMode) noexcept;

    struct Layout
    {
        std::array<juce::Rectangle<int>, numOutputs> dials;
        juce::Rectangle<int> outputsLabel, distributionLabel, distributionComboBox;
    };

    static Layout layoutFor (int width, int height, const Dimensions&);

    ChannelsMidiModule& module;
    // Declared before the controls that use them, so that they outlive the controls
    // and the value bubbles and menus the controls show with them.
    MidiChannelDialKnobLookAndFeel channelKnobLookAndFeel;
    StandardComboBoxLookAndFeel comboBoxLookAndFeel;
    StandardComboBox distributionComboBox;
    juce::Label distributionLabel;
    std::array<StandardKnob, numOutputs> outputKnobs;
    juce::Label outputsLabel;
    Colors colours;
    Dimensions metrics;
    // The fade, and how bright the dots were at the last refresh tick (1 down to 0):
    // the ticks follow the time, painting changes nothing.
    Countdown flash { flashSeconds };
    float flashLevel = 0.0f;
    bool flashAllOutputs = false;
    std::array<int, numOutputs> flashChannels {};
    int flashOutput = -1;

private:
    struct Settings
    {
        int distributionMode = ChannelsMidiModule::rotate;
        std::array<int, numOutputs> channels {};
        int lastOutput = -1;
    };

    Settings copySettings();
    void sliderValueChanged (juce::Slider*) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelsSequencerComponent)
};
