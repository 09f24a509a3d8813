/*
 * Matches each MIDI event of a block against the chosen notes and controller, and against whether
 * the target is playing at that moment. A match is then checked against the later events at its
 * own sample, and only one that none of them undoes reaches the target. The outcome of one trigger
 * decides how the next event is read, so events have to be handled in buffer order.
 */
#include "chain/PlaybackNoteControl.h"

namespace
{
// A note-on with velocity 0 does not count here; the release tests pass true to isNoteOff, so it
// counts there as a release.
bool isSoundingNoteOn (const juce::MidiMessage& m) { return m.isNoteOn (false); }
} // namespace

void PlaybackNoteControl::findTriggers (const juce::MidiBuffer& midi, TriggerTarget& target) const
{
    auto cancel = false;
    auto cancelTime = -1;

    enum class Rule
    {
        noRule,
        startByNote,
        stopByNote,
        stopByRelease,
        startByController,
        stopByController
    };

    for (auto it = midi.begin(); it != midi.end(); ++it)
    {
        const auto metadata = *it;
        const auto t = metadata.samplePosition;

        if (t < 0)
            continue;

        // A cancellation only concerns triggers at the same sample.
        if (cancel && t != cancelTime)
            cancel = false;

        const auto message = metadata.getMessage();
        const auto noteOn = isSoundingNoteOn (message);
        const auto noteOff = message.isNoteOff (true);
        const auto playing = target.isPlaying();
        auto rule = Rule::noRule;

        // An unset note or controller is an empty optional, which equals no number, so its rule
        // never matches. With one number as both start and stop note and latching off, the playing
        // state decides: it starts a stopped target and stops a playing one.
        if (noteOn && startNote == message.getNoteNumber() && ! playing)
            rule = Rule::startByNote;
        else if (noteOn && ! latching && stopNote == message.getNoteNumber() && playing)
            rule = Rule::stopByNote;
        else if (noteOff && latching && startNote == message.getNoteNumber() && playing)
            rule = Rule::stopByRelease;
        else if (message.isController() && controlCc == message.getControllerNumber())
        {
            const auto value = message.getControllerValue();

            if (value >= 63 && ! playing)
                rule = Rule::startByController;
            else if (value <= 62 && playing)
                rule = Rule::stopByController;
        }

        if (rule == Rule::noRule)
            continue;

        // With 60 as start and stop note, latching off and the target stopped, two note-ons at
        // sample 10 both match the start rule. The second cancels the first, then is used up here
        // itself.
        if (cancel)
        {
            cancel = false;
            continue;
        }

        const auto cancels = [&] (const juce::MidiMessage& other)
        {
            const auto otherOn = isSoundingNoteOn (other);

            switch (rule)
            {
                case Rule::startByNote:
                    return latching ? (other.isNoteOff (true) && startNote == other.getNoteNumber())
                                    : (otherOn && stopNote == other.getNoteNumber());
                case Rule::stopByNote:
                case Rule::stopByRelease:
                    return otherOn && startNote == other.getNoteNumber();
                case Rule::startByController:
                    return other.isController() && other.getControllerNumber() == message.getControllerNumber() && other.getControllerValue() <= 62;
                case Rule::stopByController:
                    return other.isController() && other.getControllerNumber() == message.getControllerNumber() && other.getControllerValue() >= 63;
                case Rule::noRule:
                    break;
            }

            return false;
        };

        auto cancelled = false;

        // Only events after this one are looked at, and the scan ends at the first different
        // sample, which relies on the buffer being in time order.
        for (auto next = std::next (it); next != midi.end() && (*next).samplePosition == t; ++next)
        {
            if (cancels ((*next).getMessage()))
            {
                cancelled = true;
                break;
            }
        }

        if (cancelled)
        {
            cancel = true;
            cancelTime = t;
            continue;
        }

        target.trigger (t, rule == Rule::startByNote || rule == Rule::startByController);
        cancel = false;
    }
}
