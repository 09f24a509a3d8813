#pragma once

#include "common/ModulatorProgression.h"
#include "ui/editors/SequencerComponent.h"
#include "ui/toolkit/Colors.h"
#include "ui/toolkit/Countdown.h"
#include "ui/toolkit/Dimensions.h"
#include "ui/toolkit/MidiChannelDialKnobLookAndFeel.h"
#include "ui/toolkit/NestledButtonLookAndFeel.h"
#include "ui/toolkit/PitchDialKnobLookAndFeel.h"
#include "ui/toolkit/StandardButton.h"
#include "ui/toolkit/StandardKnob.h"
#include "ui/toolkit/StandardRockerControl.h"

#include <array>

class MidiControllerMidiModule;

// The MIDI module's editor, edited on the home view itself: the root note with a
// button that takes over the last played note, the loopers' pitches (display
// only), on which dots flash for the lanes the last note reached, and the channel
// each lane listens to.
class PitchMidiSequencerComponent : public SequencerComponent,
                                    private juce::Slider::Listener
{
public:
    PitchMidiSequencerComponent (CommunicationManager&, PitchSequencerManager&, MidiControllerMidiModule&, UiCommon::ClientType);
    ~PitchMidiSequencerComponent() override;

    void refreshState() override;
    void updateUiState() override;
    bool isSimpleSequencer() override;
    void resized() override;
    void paintOverChildren (juce::Graphics&) override;

    void setRootNoteButtonText();

    // Whether a note on the channel (1..16, 0 for none) reaches a lane listening to
    // laneChannel (0 for any channel).
    static bool laneHears (int laneChannel, int channel) noexcept { return laneChannel == 0 || laneChannel == channel; }

    // The dots' alpha for the share of their fade left: 0..255.
    static juce::uint8 flashAlpha (float level) noexcept;

    MidiControllerMidiModule& module;
    const UiCommon::ClientType clientType;
    int looperCount = 0;
    juce::MidiMessage lastNote = juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100);
    // After a note the dots fade out over a second; the button stays four seconds and
    // fades out during the fifth.
    static constexpr double noteFlashSeconds = 1.0;
    static constexpr double buttonShowSeconds = 5.0;
    static constexpr double buttonFadeSeconds = 1.0;
    Countdown noteFlash { noteFlashSeconds };
    float noteFlashLevel = 0.0f;
    Countdown buttonShow { buttonShowSeconds };
    // Declared before the controls that use them, so that they outlive the controls
    // and the value bubbles and menus the controls show with them.
    NestledButtonLookAndFeel setAsLastNoteButtonLook { 6.0f, false, true, false, true };
    PitchDialKnobLookAndFeel pitchDialLook;
    MidiChannelDialKnobLookAndFeel channelDialLook;
    std::array<StandardKnob, 7> pitchDials;
    juce::Label pitchDialsLabel;
    std::array<StandardKnob, 7> channelDials;
    juce::Label channelDialsLabel;
    ModulatorProgression progression;
    StandardRockerControl rootNoteRocker;
    StandardButton setAsLastNoteButton;
    Colors colors;
    Dimensions dimensions;

private:
    void sliderValueChanged (juce::Slider*) override;
    int rootNote();
    void issueUpdate();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PitchMidiSequencerComponent)
};
