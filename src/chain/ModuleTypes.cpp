/*
 * Keeps one table row per module type, pairing its number with a display name, accepted roles, two
 * usage flags and a factory. Lookups by number go through a linear search, on which both the
 * placement check and the creation of modules rest, so a number without a row is refused by both.
 */
#include "chain/ModuleTypes.h"

#include "engine/BrownianMidiModule.h"
#include "engine/ChannelsMidiModule.h"
#include "engine/ChordMidiModule.h"
#include "engine/LimiterMidiModule.h"
#include "engine/MidiControllerMidiModule.h"
#include "engine/PitchShifterMidiModule.h"
#include "engine/ProbabilityMidiModule.h"
#include "engine/RandomizerMidiModule.h"
#include "engine/RhythmMidiModule.h"
#include "engine/SquaresMidiModule.h"
#include "engine/StepSequencerMidiModule.h"
#include "engine/TimingMidiModule.h"
#include "engine/TuringMachineMidiModule.h"

namespace
{
// The lambda captures nothing: the template argument alone fixes which class a row builds.
template <typename Module>
constexpr ModuleTypes::Entry row (ModuleTypes::SequencerType type, const char* displayName, bool forMidiOutput, bool forSibling)
{
    return { type, displayName,
             [] (PlaybackInfo& info, MidiModule::StateCallback callback) -> std::unique_ptr<MidiModule>
             { return std::make_unique<Module> (info, std::move (callback)); },
             Module::acceptedRoles, forMidiOutput, forSibling };
}

// More rows than numTypes fail to compile; fewer leave value-initialised entries at the end, so
// change both together.
const std::array<ModuleTypes::Entry, ModuleTypes::numTypes> table {
    row<PitchShifterMidiModule> (ModuleTypes::shiftType, "Shift", false, true),
    row<MidiControllerMidiModule> (ModuleTypes::midiType, "MIDI", false, true),
    row<StepSequencerMidiModule> (ModuleTypes::stepType, "Step", true, true),
    row<TuringMachineMidiModule> (ModuleTypes::morphType, "Morph", true, true),
    row<RandomizerMidiModule> (ModuleTypes::weightType, "Weight", true, true),
    row<SquaresMidiModule> (ModuleTypes::sumType, "Sum", true, true),
    row<BrownianMidiModule> (ModuleTypes::brownianType, "Brownian", true, true),
    row<ProbabilityMidiModule> (ModuleTypes::probabilityType, "Probability", true, false),
    row<ChordMidiModule> (ModuleTypes::chordType, "Chord", true, false),
    row<ChannelsMidiModule> (ModuleTypes::channelType, "Channel", true, false),
    row<RhythmMidiModule> (ModuleTypes::beatType, "Beat", true, false),
    row<LimiterMidiModule> (ModuleTypes::limiterType, "Limiter", true, false),
    row<TimingMidiModule> (ModuleTypes::timingType, "Timing", true, false),
};
} // namespace

const std::array<ModuleTypes::Entry, ModuleTypes::numTypes>& ModuleTypes::getAll()
{
    return table;
}

// Takes a plain int, so unknown numbers are allowed and give null. The entry found belongs to the
// static table: callers must not delete it.
const ModuleTypes::Entry* ModuleTypes::find (int type)
{
    for (const auto& entry : table)
        if (entry.type == type)
            return &entry;

    return nullptr;
}

// A sibling-only type fits with 0 other modules but not with 1; other known types fit beside any
// number.
bool ModuleTypes::fitsBeside (int type, int otherModules)
{
    const auto* entry = find (type);
    return entry != nullptr && (! entry->isSiblingOnly() || otherModules == 0);
}

// Gives null for an unknown type, and the callback is then dropped uncalled.
std::unique_ptr<MidiModule> ModuleTypes::create (int type, PlaybackInfo& info, MidiModule::StateCallback callback)
{
    const auto* entry = find (type);
    return entry != nullptr ? entry->create (info, std::move (callback)) : nullptr;
}
