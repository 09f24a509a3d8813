// Each module type's data record: one byte picks the type, one the role the module
// plays in, and the rest is the record.

#include "support/FuzzSupport.h"

#include "engine/ProbabilityMidiModule.h"
#include "engine/RhythmController.h"

namespace
{
using Type = PitchSequencerManager::SequencerType;

juce::MemoryBlock makeInput (Type type, MidiModule::MidiModuleType role, const juce::MemoryBlock& record)
{
    const char header[] { (char) (type - FuzzSupport::firstModuleType), (char) (role - 1) };
    juce::MemoryBlock input (header, sizeof (header));
    input.append (record.getData(), record.getSize());
    return input;
}

void writeSeeds (FuzzSupport::SeedWriter& seeds)
{
    FuzzSupport::ChainContext context;

    for (int t = FuzzSupport::firstModuleType; t <= FuzzSupport::lastModuleType; ++t)
    {
        const auto type = (Type) t;
        const auto name = "type" + juce::String (t) + "-";
        auto module = context.manager.createModuleForType (type, 1);
        const auto roles = module->getAcceptedModuleTypes();
        const auto firstRole = roles.isEmpty() ? MidiModule::generate : roles.getFirst();
        const auto lastRole = roles.isEmpty() ? MidiModule::generate : roles.getLast();

        seeds.add (name + "default", makeInput (type, firstRole, module->serializeData()));

        // Every destination a host parameter can reach, moved away from its default.
        for (const auto& destination : module->getParameterDestinations (true))
            module->applyParameterChange (destination.id, 0.73f, MidiModule::midiOutput);

        seeds.add (name + "edited", makeInput (type, firstRole, module->serializeData()));

        if (roles.contains (lastRole))
            module->setModuleType (lastRole, false, true);

        FuzzSupport::playModule (*module);
        seeds.add (name + "played", makeInput (type, lastRole, module->serializeData()));
    }

    // The shorter forms older versions stored.
    auto beat = context.manager.createModuleForType (PitchSequencerManager::beatType, 1)->serializeData();

    for (const auto size : { ModuleData::RhythmController::recordSize, ModuleData::RhythmController::recordSize + 4 })
        seeds.add ("type11-older" + juce::String ((int) size),
                   makeInput (PitchSequencerManager::beatType, MidiModule::generate, juce::MemoryBlock (beat.getData(), size)));

    juce::MemoryBlock single;
    juce::MemoryOutputStream (single, false).writeDouble (0.25);
    jassert (single.getSize() == ProbabilityMidiModule::singleProbabilityRecordSize);
    seeds.add ("type8-single", makeInput (PitchSequencerManager::probabilityType, MidiModule::modify, single));
}

void runInput (const std::uint8_t* data, size_t size)
{
    FuzzSupport::InputReader input (data, size);
    const auto type = FuzzSupport::moduleTypeFromByte (input.takeByte());
    const auto role = (MidiModule::MidiModuleType) (1 + input.takeByte() % 3);
    const auto record = input.takeRest();

    auto& context = FuzzSupport::sharedChainContext();

    // The settings read from a record are written so that they read back the same.
    const auto settings = FuzzSupport::settingsOf (context, type, record);
    FUZZ_CHECK_SAME (FuzzSupport::settingsOf (context, type, settings), settings);

    // Read as a stored module state reads it: running state, then settings.
    auto module = context.manager.createModuleForType (type, 1);
    module->deserializeAndUpdateState (record);
    module->deserializeAndUpdateSettings (record);

    if (module->getAcceptedModuleTypes().contains (role))
        module->setModuleType (role, false, true);

    FuzzSupport::playModule (*module);
    FuzzSupport::checkModuleStateReloads (context, type, *module);
}
} // namespace

LUMIVANE_FUZZER (writeSeeds, runInput)
