/*
 * Shows and edits a MIDI module through copies taken under its lock. A periodic updateUiState
 * collects the last note, runs the two countdowns and ends in refreshState, which loads the
 * module's values into the dials without notifying listeners. Edits go the other way: the root
 * note controls and the channel dials write to the module and then call issueUpdate to tell a
 * linked sibling. Painting reads only the members lastNote, noteFlashLevel, progression and
 * looperCount, so it takes no module lock.
 */
#include "ui/editors/PitchMidiSequencerComponent.h"

#include "chain/ModuleTypes.h"
#include "common/VireonCommon.h"
#include "engine/MidiControllerMidiModule.h"
#include "ui/editors/PitchLinkUpdate.h"

PitchMidiSequencerComponent::PitchMidiSequencerComponent (CommunicationManager& link, PitchSequencerManager& chain,
                                                          MidiControllerMidiModule& m, UiCommon::ClientType type)
    : SequencerComponent (link, chain), module (m), clientType (type), pitchDialLook (chain)
{
    showsProgressionButton = false;
    // Set before the refreshState call at the end, which lays out and repaints only when the count
    // differs from this one.
    looperCount = sequencerManager.getActiveLooperCount();

    // The pitch dials only display; drawn at full strength although disabled. They
    // hold the lanes' stored offsets and read them in the chain's scale, the pitch
    // a looper plays.
    pitchDialLook.dimWhenDisabled = false;
    pitchDialLook.displayMode = PitchDialKnobLookAndFeel::RelativeInScale;
    // A slider clamps the values it is given, so with a range of 12 a stored pitch of 20 would
    // show as 12. The module's own value is untouched, since these dials have no listener.
    const auto range = clientType == UiCommon::saltmere ? 12.0 : 24.0;

    for (auto& dial : pitchDials)
    {
        dial.setRange (-range, range, 1.0);
        dial.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        dial.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        dial.setPopupDisplayEnabled (false, false, nullptr);
        dial.setLookAndFeel (&pitchDialLook);
        dial.setEnabled (false);
        addChildComponent (dial);
    }

    for (auto& dial : channelDials)
    {
        dial.setRange (0.0, 16.0, 1.0);
        dial.setDoubleClickReturnValue (true, 0.0);
        dial.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        dial.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        dial.setPopupDisplayEnabled (false, false, nullptr);
        dial.setLookAndFeel (&channelDialLook);
        // Added after the range is set, so setting up the dial cannot reach sliderValueChanged and
        // write to the module.
        dial.addListener (this);
        addChildComponent (dial);
    }

    for (auto* label : { &pitchDialsLabel, &channelDialsLabel })
    {
        label->setJustificationType (juce::Justification::centred);
        label->setColour (juce::Label::textColourId, colors.colour4);
        label->setFont (dimensions.smallFont);
        addAndMakeVisible (*label);
    }

    pitchDialsLabel.setText ("Looper pitches", juce::dontSendNotification);
    channelDialsLabel.setText ("MIDI Channels", juce::dontSendNotification);

    rootNoteRocker.displayValue = [this] { return "Root note: " + VireonCommon::midiNoteToName (rootNote()); };
    rootNoteRocker.onChange = [this] (int step)
    {
        // Clamped to the MIDI note range as well as guarded by buttonsEnabled: a step up from 127
        // stays at 127.
        module.setRootNote (juce::jlimit (0, 127, rootNote() + step));
        issueUpdate();
    };
    rootNoteRocker.buttonsEnabled = [this]
    {
        const auto note = rootNote();
        return std::make_pair (note > 0, note < 127);
    };
    addAndMakeVisible (rootNoteRocker);

    setAsLastNoteButton.setLookAndFeel (&setAsLastNoteButtonLook);
    // Until a note arrives the text is built from the default lastNote, note 36. The button itself
    // stays hidden until updateUiState shows it.
    setRootNoteButtonText();
    setAsLastNoteButton.onClick = [this]
    {
        module.setRootNote (lastNote.getNoteNumber());
        issueUpdate();
    };
    addChildComponent (setAsLastNoteButton);

    keepClicksFromTakingFocus();
    refreshState();
}

PitchMidiSequencerComponent::~PitchMidiSequencerComponent()
{
    for (auto& dial : pitchDials)
        dial.setLookAndFeel (nullptr);

    for (auto& dial : channelDials)
        dial.setLookAndFeel (nullptr);

    setAsLastNoteButton.setLookAndFeel (nullptr);
}

int PitchMidiSequencerComponent::rootNote()
{
    // The lambda receives the base type; the cast down holds because module is declared as a
    // MidiControllerMidiModule.
    return module.copyUnderLock ([] (MidiModule& m) { return static_cast<MidiControllerMidiModule&> (m).midiRootNote; });
}

// Both ends return before the cast, so a level outside 0..1 cannot wrap around in the 8-bit
// result. A level of 0.25 gives 63.75, rounded to 64.
juce::uint8 PitchMidiSequencerComponent::flashAlpha (float level) noexcept
{
    if (level <= 0.0f)
        return 0;

    if (level >= 1.0f)
        return 255;

    return (juce::uint8) juce::roundToInt (level * 255.0f);
}

void PitchMidiSequencerComponent::setRootNoteButtonText()
{
    const auto text = juce::String::fromUTF8 ("\xe2\x97\x82 Set as last note (") + VireonCommon::midiNoteToName (lastNote.getNoteNumber()) + ")";

    // This runs on every refresh, so an unchanged text is left alone to spare a repaint.
    if (text != setAsLastNoteButton.getButtonText())
    {
        setAsLastNoteButton.setButtonText (text);
        setAsLastNoteButton.repaint();
    }
}

void PitchMidiSequencerComponent::issueUpdate()
{
    PitchLinkUpdate::send (communicationManager, sequencerManager, module, ModuleTypes::midiType);
}

void PitchMidiSequencerComponent::refreshState()
{
    const auto n = sequencerManager.getActiveLooperCount();
    const auto changed = n != looperCount;
    looperCount = n;

    struct Copy
    {
        std::array<int, 7> pitches;
        ModulatorProgression progression;
    };

    // One lock covers both copies, so the pitches and the channels shown belong to the same
    // moment.
    const auto copy = module.copyUnderLock ([] (MidiModule& m)
    {
        return Copy { static_cast<MidiControllerMidiModule&> (m).lanePitch, m.progression };
    });

    for (size_t i = 0; i < pitchDials.size(); ++i)
    {
        const auto shown = (int) i < looperCount;
        // Without dontSendNotification, loading a channel dial would call sliderValueChanged,
        // which would write the value back to the module and send an update to the sibling on a
        // mere refresh.
        pitchDials[i].setValue (copy.pitches[i], juce::dontSendNotification);
        pitchDials[i].setVisible (shown);
        channelDials[i].setValue (copy.progression.laneChannels[i], juce::dontSendNotification);
        channelDials[i].setVisible (shown);
    }

    rootNoteRocker.updateState();
    setRootNoteButtonText();

    // The dials' positions depend on the looper count alone among the values read here, so the
    // layout is redone only when it changes, not on every tick.
    if (changed)
    {
        resized();
        repaint();
    }
}

void PitchMidiSequencerComponent::updateUiState()
{
    // Everything below reads module, so the tick ends here when the chain does not hold it, before
    // a note is collected.
    if (! isModuleInChain (module))
        return;

    // A new note restarts both countdowns, so notes in quick succession keep the dots and the
    // button from fading out.
    if (const auto note = sequencerManager.takeLastNoteOn())
    {
        noteFlash.start();
        buttonShow.start();
        lastNote = *note;
        setRootNoteButtonText();
    }

    // The dots fade as time passes, following channel changes while they show; the
    // tick that finds them out paints them away.
    const auto level = noteFlash.fractionLeft();

    // The member copy feeds paintOverChildren. It is renewed only while dots are visible, so it
    // may be out of date at other times.
    if (level > 0.0f)
        progression = module.copyUnderLock ([] (MidiModule& m) { return m.progression; });

    if (level > 0.0f || noteFlashLevel > 0.0f)
    {
        noteFlashLevel = level;
        repaint();
    }

    if (buttonShow.isRunning())
    {
        // With 3 seconds left the quotient is capped at 1, full strength; with 0.25 seconds left
        // the alpha is 0.25.
        setAsLastNoteButton.setAlpha ((float) juce::jmin (1.0, buttonShow.secondsLeft() / buttonFadeSeconds));
        setAsLastNoteButton.setVisible (true);
    }
    else
    {
        setAsLastNoteButton.setVisible (false);
    }

    // Run on every tick, so changes made to the module or to the looper count elsewhere show up
    // without a separate signal.
    refreshState();
}

bool PitchMidiSequencerComponent::isSimpleSequencer()
{
    return true;
}

void PitchMidiSequencerComponent::resized()
{
    const auto w = getWidth();
    const auto m = dimensions.margin;
    const auto rockerHeight = dimensions.headerControlHeight;
    const auto rockerWidth = 2 * m + dimensions.headerControlWidth;
    rootNoteRocker.setBounds ((w - rockerWidth) / 2, m / 2, rockerWidth, rockerHeight);
    // Centres the button, two margins high, against the rocker: with a height of 30 and a margin
    // of 10 it starts 5 below the rocker's top.
    setAsLastNoteButton.setBounds (rootNoteRocker.getRight(), rootNoteRocker.getY() + (rootNoteRocker.getHeight() - 2 * m) / 2,
                                   dimensions.headerControlWidth,
                                   2 * m);

    const auto s = looperCount >= 6 ? dimensions.buttonSizeSmall : dimensions.buttonSizeLarge;
    const auto y = m + rockerHeight;
    // Centres the row of n dials and n - 1 gaps. With w = 400, m = 10, s = 60 and 4 loopers, x =
    // (400 - 30 - 240) / 2 = 65, which leaves 65 free on each side of the 270 wide row.
    auto x = (w + (1 - looperCount) * m - looperCount * s) / 2;
    const auto knob = dimensions.smallKnobSize;
    const auto caption = dimensions.smallTextHeight;
    const auto channelY = y + s + caption + m;

    // All seven columns get bounds, hidden ones included; those past looperCount continue to the
    // right of the centred row.
    for (size_t i = 0; i < pitchDials.size(); ++i)
    {
        pitchDials[i].setBounds (x, y, s, s);
        channelDials[i].setBounds (x + s / 2 - knob / 2, channelY, knob, knob);
        x += s + m;
    }

    pitchDialsLabel.setBounds (0, y + s, w, caption);
    channelDialsLabel.setBounds (0, channelY + knob + 4, w, caption);
}

void PitchMidiSequencerComponent::paintOverChildren (juce::Graphics& g)
{
    if (noteFlashLevel <= 0.0f)
        return;

    g.setColour (colors.colour4.withAlpha (flashAlpha (noteFlashLevel)));
    const auto raw = lastNote.getRawData();
    // The low four bits of a channel message's status byte hold the channel counted from 0, so
    // 0x93 gives 3 + 1 = 4. Status bytes from 0xf0 up are system messages without a channel; they
    // give 0, which reaches only lanes set to 0.
    const auto channel = lastNote.getRawDataSize() > 0 && raw[0] < 0xf0 ? (raw[0] & 0x0f) + 1 : 0;

    for (int i = 0; i < juce::jmin (looperCount, (int) pitchDials.size()); ++i)
    {
        if (! laneHears (progression.laneChannels[(size_t) i], channel))
            continue;

        const auto centre = pitchDials[(size_t) i].getBounds().getCentre();
        // The 4 subtracted is the dot's radius, so its middle lies 1.5 margins below the dial's
        // centre: with a centre at 100 and a margin of 10 the dot spans 111 to 119.
        const auto y = (int) (centre.y + 1.5 * dimensions.margin - 4);
        g.fillEllipse ((float) (centre.x - 4), (float) y, 8.0f, 8.0f);
    }
}

void PitchMidiSequencerComponent::sliderValueChanged (juce::Slider* slider)
{
    for (size_t i = 0; i < channelDials.size(); ++i)
    {
        if (slider != &channelDials[i])
            continue;

        // setProgression takes a whole progression, so one is copied and a single lane's channel
        // replaced; the other settings go back as they were read. Turning dial 2 to 0 makes lane 2
        // hear any channel.
        auto copy = module.copyUnderLock ([] (MidiModule& m) { return m.progression; });
        copy.laneChannels[i] = (int) slider->getValue();
        module.setProgression (copy, false);
        issueUpdate();
        return;
    }
}
