// A module's state element, as the chain's value tree and saved states hold it: one
// byte picks the module type, the rest is the XML text.

#include "support/FuzzSupport.h"

namespace
{
using Type = PitchSequencerManager::SequencerType;

juce::MemoryBlock makeInput (Type type, const juce::String& state)
{
    const char typeByte = (char) (type - FuzzSupport::firstModuleType);
    juce::MemoryBlock input (&typeByte, 1);
    input.append (state.toRawUTF8(), state.getNumBytesAsUTF8());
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
        seeds.add (name + "default", makeInput (type, FuzzSupport::writeModuleState (*module)));

        auto progression = module->progression;
        progression.synced = false;
        progression.seconds = 0.75;
        module->progression = progression;

        for (const auto role : module->getAcceptedModuleTypes())
        {
            module->setModuleType (role, false, true);

            for (const auto& destination : module->getParameterDestinations (true))
                module->applyParameterChange (destination.id, 0.31f * (float) role, MidiModule::midiOutput);

            FuzzSupport::playModule (*module);
            seeds.add (name + "role" + juce::String ((int) role), makeInput (type, FuzzSupport::writeModuleState (*module)));
        }
    }
}

void runInput (const std::uint8_t* data, size_t size)
{
    FuzzSupport::InputReader input (data, size);
    const auto type = FuzzSupport::moduleTypeFromByte (input.takeByte());
    const auto text = input.takeRestAsText();

    auto& context = FuzzSupport::sharedChainContext();
    auto module = context.manager.createModuleForType (type, 1);
    module->loadState (text);

    // Text that a load refuses leaves the new module as it was built: every such
    // input would play and check the same module, which the type's seeds already do.
    if (! module->refreshRequested)
        return;

    FuzzSupport::checkModuleStateReloads (context, type, *module);

    FuzzSupport::playModule (*module);
    FuzzSupport::checkModuleStateReloads (context, type, *module);
}
} // namespace

LUMIVANE_FUZZER (writeSeeds, runInput)
