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
template <typename Module>
constexpr ModuleTypes::Entry row (ModuleTypes::SequencerType type, const char* displayName, bool runsOnSibling)
{
    return { type, displayName,
             [] (PlaybackInfo& info, MidiModule::StateCallback callback) -> std::unique_ptr<MidiModule>
             { return std::make_unique<Module> (info, std::move (callback)); },
             Module::acceptedRoles, runsOnSibling };
}

const std::array<ModuleTypes::Entry, ModuleTypes::numTypes> table {
    row<PitchShifterMidiModule> (ModuleTypes::shiftType, "Shift", true),
    row<MidiControllerMidiModule> (ModuleTypes::midiType, "MIDI", true),
    row<StepSequencerMidiModule> (ModuleTypes::stepType, "Step", false),
    row<TuringMachineMidiModule> (ModuleTypes::morphType, "Morph", false),
    row<RandomizerMidiModule> (ModuleTypes::weightType, "Weight", false),
    row<SquaresMidiModule> (ModuleTypes::sumType, "Sum", false),
    row<BrownianMidiModule> (ModuleTypes::brownianType, "Brownian", false),
    row<ProbabilityMidiModule> (ModuleTypes::probabilityType, "Probability", false),
    row<ChordMidiModule> (ModuleTypes::chordType, "Chord", false),
    row<ChannelsMidiModule> (ModuleTypes::channelType, "Channel", false),
    row<RhythmMidiModule> (ModuleTypes::beatType, "Beat", false),
    row<LimiterMidiModule> (ModuleTypes::limiterType, "Limiter", false),
    row<TimingMidiModule> (ModuleTypes::timingType, "Timing", false),
};
} // namespace

const std::array<ModuleTypes::Entry, ModuleTypes::numTypes>& ModuleTypes::getAll()
{
    return table;
}

const ModuleTypes::Entry* ModuleTypes::find (int type)
{
    for (const auto& entry : table)
        if (entry.type == type)
            return &entry;

    return nullptr;
}

bool ModuleTypes::fitsBeside (int type, int otherModules)
{
    const auto* entry = find (type);
    return entry != nullptr && (! entry->runsOnSibling || otherModules == 0);
}

std::unique_ptr<MidiModule> ModuleTypes::create (int type, PlaybackInfo& info, MidiModule::StateCallback callback)
{
    const auto* entry = find (type);
    return entry != nullptr ? entry->create (info, std::move (callback)) : nullptr;
}
