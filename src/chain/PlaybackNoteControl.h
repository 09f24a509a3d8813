#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

// Transport control by MIDI: a start note, a stop note (or, latching, the start
// note's release) and a controller that starts at 63 and above and stops below.
// Copied by value; the chain manager keeps one under its main lock.
struct PlaybackNoteControl
{
    bool active = false;
    std::optional<int> startNote;
    std::optional<int> stopNote;
    bool latching = true;
    std::optional<int> controlCc;
    bool pauseOnStop = false;

    bool operator== (const PlaybackNoteControl& other) const
    {
        return active == other.active && startNote == other.startNote && stopNote == other.stopNote
               && latching == other.latching && controlCc == other.controlCc && pauseOnStop == other.pauseOnStop;
    }

    // Whether any note or controller is chosen: without one a block has no triggers.
    bool hasTriggers() const noexcept { return startNote.has_value() || stopNote.has_value() || controlCc.has_value(); }

    // Whether a note number is control rather than music: the start note, and the
    // stop note unless latching makes it an ordinary note.
    bool isControlNote (int note) const noexcept { return startNote == note || (stopNote == note && ! latching); }

    // What a block's triggers act on: the chain, asked whether it plays before each
    // event (the triggers before it may have changed that) and told of each trigger.
    struct TriggerTarget
    {
        virtual ~TriggerTarget() = default;
        virtual bool isPlaying() = 0;
        virtual void trigger (int samplePosition, bool starts) = 0;
    };

    // Runs through a block's events in order and reports every start and stop
    // trigger that no later event at the same sample cancels (the same note
    // released, the stop note, the controller turned back); a cancelled trigger's
    // canceller triggers nothing either.
    void findTriggers (const juce::MidiBuffer& midi, TriggerTarget& target) const;
};
