#pragma once

#include "engine/ChordMidiModule.h"
#include "ui/editors/SequencerComponent.h"
#include "ui/toolkit/Colors.h"
#include "ui/toolkit/Countdown.h"
#include "ui/toolkit/Dimensions.h"
#include "ui/toolkit/ScalarDialKnobLookAndFeel.h"
#include "ui/toolkit/StandardKnob.h"

#include <array>

// The Chord module's editor, edited on the home view itself: a row of five dials,
// one per harmony, each an interval in scale degrees ("Off" at 0). When the module
// has harmonised a note, a dot under every dial in use lights up and fades out over
// the next second.
class ChordSequencerComponent : public SequencerComponent,
                                private juce::Slider::Listener
{
public:
    static constexpr int numHarmonies = ChordMidiModule::numHarmonies;
    static constexpr double flashSeconds = 1.0;

    ChordSequencerComponent (CommunicationManager&, PitchSequencerManager&, ChordMidiModule&);
    ~ChordSequencerComponent() override;

    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void refreshState() override;
    void updateUiState() override;
    bool isSimpleSequencer() override;

    // Where dial i of a row of five lies, centred both ways in an editor of the size.
    static juce::Rectangle<int> dialBounds (int index, int width, int height, const Dimensions&);

    // The fade's dot under a dial: 8 x 8, centred 24 px below the dial's centre.
    static juce::Rectangle<float> flashDotBounds (juce::Rectangle<int> dial, const Dimensions&);

    ChordMidiModule& module;
    // Declared before the controls that use them, so that they outlive the controls
    // and the value bubbles and menus the controls show with them.
    ScalarDialKnobLookAndFeel harmonyKnobLookAndFeel;
    std::array<StandardKnob, numHarmonies> harmonyKnobs;
    Colors colours;
    Dimensions metrics;
    // The fade, and how bright the dots were at the last refresh tick (1 down to 0):
    // the ticks follow the time, painting changes nothing.
    Countdown flash { flashSeconds };
    float flashLevel = 0.0f;

private:
    void sliderValueChanged (juce::Slider*) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChordSequencerComponent)
};
