#pragma once

#include "engine/MidiModule.h"
#include "engine/PlaybackInfo.h"

#include <array>
#include <memory>

// The module types of the chain, one row each: the number a chain stores for the
// type, the name shown for it, how a module of it is built, the roles it takes and
// for which destinations it is offered (a linked sibling runs the chain's one
// module itself, and only some types). Everything that asks what a type is reads this
// table; a new type is one row here and the module's own files.
class ModuleTypes
{
public:
    enum SequencerType : int
    {
        noModule = 0,
        shiftType = 1,
        midiType = 2,
        stepType = 3,
        morphType = 4,
        weightType = 5,
        sumType = 6,
        brownianType = 7,
        probabilityType = 8,
        chordType = 9,
        channelType = 10,
        beatType = 11,
        limiterType = 12,
        timingType = 13
    };

    using Factory = std::unique_ptr<MidiModule> (*) (PlaybackInfo&, MidiModule::StateCallback);

    struct Entry
    {
        SequencerType type = noModule;
        const char* displayName = "";
        Factory create = nullptr;
        MidiModule::RoleSet roles { MidiModule::generate };

        // Offered with MIDI output, and with a linked sibling, which runs the
        // chain's single module itself.
        bool forMidiOutput = true;
        bool forSibling = false;

        // A type only a sibling runs is only ever the chain's single module.
        bool isSiblingOnly() const noexcept { return forSibling && ! forMidiOutput; }
    };

    static constexpr int numTypes = 13;

    // Every type, in the order of their numbers.
    static const std::array<Entry, numTypes>& getAll();

    // The row of a type number; none for noModule and numbers no type has.
    static const Entry* find (int type);

    static bool isValidType (int type) { return find (type) != nullptr; }

    // Whether a module of the type may stand in a chain that keeps otherModules
    // modules besides it: a type only a sibling runs stands alone.
    static bool fitsBeside (int type, int otherModules);

    // A new module of the type, or none for an invalid type number.
    static std::unique_ptr<MidiModule> create (int type, PlaybackInfo& info, MidiModule::StateCallback callback);
};
