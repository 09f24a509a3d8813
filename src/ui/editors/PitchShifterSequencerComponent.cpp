/*
 * Draws a row of rotary dials, one per active looper, that show and edit the offsets in the
 * module's lanePitch. refreshState copies the offsets under the module's lock and puts them in the
 * dials silently; sliderValueChanged takes a turned dial the other way, through a module edit
 * followed by a link update. updateUiState looks for outside changes, laying out the row again
 * when the looper count moves and reloading the values when the module asks for it.
 */
#include "ui/editors/PitchShifterSequencerComponent.h"

#include "chain/ModuleTypes.h"
#include "engine/PitchShifterMidiModule.h"
#include "ui/editors/PitchLinkUpdate.h"

PitchShifterSequencerComponent::PitchShifterSequencerComponent (CommunicationManager& link, PitchSequencerManager& chain,
                                                                PitchShifterMidiModule& m, UiCommon::ClientType type)
    : SequencerComponent (link, chain), module (m), clientType (type), pitchDialLook (chain)
{
    looperCount = sequencerManager.getActiveLooperCount();
    pitchDialLook.displayMode = PitchDialKnobLookAndFeel::RelativeInScale;
    const auto range = clientType == UiCommon::saltmere ? 12.0 : 24.0;

    for (auto& dial : pitchDials)
    {
        dial.setRange (-range, range, 1.0);
        dial.setDoubleClickReturnValue (true, 0.0);
        dial.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        dial.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        dial.setPopupDisplayEnabled (false, false, nullptr);
        dial.setLookAndFeel (&pitchDialLook);
        dial.addListener (this);
        addChildComponent (dial);
    }

    keepClicksFromTakingFocus();
    refreshState();
}

PitchShifterSequencerComponent::~PitchShifterSequencerComponent()
{
    for (auto& dial : pitchDials)
        dial.setLookAndFeel (nullptr);
}

juce::Rectangle<int> PitchShifterSequencerComponent::dialBounds (int index, int count, int width, int height, const Dimensions& d)
{
    const auto s = count < 6 ? d.buttonSizeLarge : d.buttonSizeSmall;
    const auto g = d.margin;
    const auto y = (height - s) / 2;
    // Splits the space left over by the dials and the gaps between them evenly. With 4 dials of
    // 40, a margin of 10 and a width of 400, x is (-30 + 400 - 160) / 2 = 105, and the last dial
    // ends at 295, again 105 from the edge.
    const auto x = ((1 - count) * g + width - count * s) / 2;
    return { x + index * (s + g), y, s, s };
}

void PitchShifterSequencerComponent::resized()
{
    looperCount = sequencerManager.getActiveLooperCount();

    for (int i = 0; i < (int) pitchDials.size(); ++i)
        pitchDials[(size_t) i].setBounds (dialBounds (i, looperCount, getWidth(), getHeight(), dimensions));
}

void PitchShifterSequencerComponent::showDialsForCount()
{
    for (int i = 0; i < (int) pitchDials.size(); ++i)
        pitchDials[(size_t) i].setVisible (i < looperCount);
}

void PitchShifterSequencerComponent::refreshState()
{
    looperCount = sequencerManager.getActiveLooperCount();
    const auto offsets = module.copyUnderLock ([] (MidiModule& m) { return static_cast<PitchShifterMidiModule&> (m).lanePitch; });
    showDialsForCount();

    // Setting the values silently keeps a reload from running sliderValueChanged, which would
    // record it as a user's edit.
    for (size_t i = 0; i < pitchDials.size(); ++i)
        pitchDials[i].setValue (offsets[i], juce::dontSendNotification);

    resized();
    repaint();
}

void PitchShifterSequencerComponent::updateUiState()
{
    if (! isModuleInChain (module))
        return;

    const auto count = sequencerManager.getActiveLooperCount();

    if (count != looperCount)
    {
        looperCount = count;
        showDialsForCount();
        resized();
    }

    // exchange reads and clears the flag in one step, so a request raised while refreshState runs
    // stays set for the next call.
    if (module.refreshRequested.exchange (false))
        refreshState();
}

bool PitchShifterSequencerComponent::isSimpleSequencer()
{
    return true;
}

void PitchShifterSequencerComponent::sliderValueChanged (juce::Slider* slider)
{
    for (int i = 0; i < (int) pitchDials.size(); ++i)
    {
        if (slider != &pitchDials[(size_t) i])
            continue;

        // The dial moves in whole steps, so the cast drops nothing. The edit's label counts from
        // one: the dial at index 0 is reported as pitch #1.
        const auto offset = (int) slider->getValue();
        module.edit ("Shift pitch #" + juce::String (i + 1), MidiModule::StateChange::debounced,
                     [i, offset] (MidiModule& m) { static_cast<PitchShifterMidiModule&> (m).lanePitch[(size_t) i] = offset; });
        PitchLinkUpdate::send (communicationManager, sequencerManager, module, ModuleTypes::shiftType);
        return;
    }
}
