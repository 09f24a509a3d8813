#pragma once

#include "chain/SoundingNotes.h"

// The host's keys as they went through the plug-in: a key's note-on went to the
// chain's modules, or passed them by (the host bypassed the plug-in, the chain
// does not play MIDI output, steps were being recorded). Its note-off takes the
// same way, so that a note the modules never saw begin ends as it began, unchanged.
// A note-off of a key never seen pressed (down when the plug-in was inserted)
// passes by too. Two fixed tables of counts that the audio thread keeps.
class HostInputNotes
{
public:
    enum class Way
    {
        modules, // the note-on went to the modules: the note-off follows it there
        passedBy, // the note-on passed the modules by
        unseen    // a note-off of a key never seen pressed
    };

    // For a note-on (counted on the way given) that way; for a note-off the way
    // its key's note-on took, that note being forgotten. A key pressed both ways
    // ends first the note that passed by. Other messages go to the modules.
    Way follow (const std::uint8_t* data, int numBytes, bool toModules) noexcept
    {
        if (numBytes < 3 || (data[0] & 0xe0) != 0x80)
            return Way::modules;

        const auto key = SoundingNotes::keyOfStatus (data[0], data[1]);

        if ((data[0] & 0x10) != 0 && data[2] != 0)
        {
            (toModules ? throughModules : passedModulesBy).noteOn (key);
            return toModules ? Way::modules : Way::passedBy;
        }

        if (passedModulesBy.noteOff (key))
            return Way::passedBy;

        return throughModules.noteOff (key) ? Way::modules : Way::unseen;
    }

private:
    SoundingNotes throughModules;
    SoundingNotes passedModulesBy;
};
