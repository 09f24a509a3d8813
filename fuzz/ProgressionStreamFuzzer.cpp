// The 47-byte progression record, as module states and link messages carry it.

#include "support/FuzzSupport.h"

#include "common/VireonCommon.h"

namespace
{
// Seeds each module type's own progression, skipping a type for which no module is created, then
// adds one hand-built record.
void writeSeeds (FuzzSupport::SeedWriter& seeds)
{
    FuzzSupport::ChainContext context;

    for (int type = FuzzSupport::firstModuleType; type <= FuzzSupport::lastModuleType; ++type)
        if (auto module = context.manager.createModuleForType ((PitchSequencerManager::SequencerType) type, 1))
            seeds.add ("type" + juce::String (type), module->progression.toMemoryBlock());

    ModulatorProgression free;
    free.style = ModulatorProgressionStyle::regular;
    free.synced = false;
    free.seconds = 2.25;
    // The highest index runInput accepts; the lane channels below likewise include both ends of
    // its range, 0 and 16.
    free.noteValue = VireonCommon::numNoteValues - 1;
    free.laneChannels = { 1, 2, 3, 16, 0, 5, 9 };
    free.extraFlag2 = false;
    seeds.add ("unsynced", free.toMemoryBlock());
}

void runInput (const std::uint8_t* data, size_t size)
{
    // The stream reads the caller's buffer in place, without a copy.
    juce::MemoryInputStream stream (data, size, false);
    const auto decoded = ModulatorProgression::fromStream (stream);
    // An upper bound only: a short input may end sooner, and a longer one must leave its extra
    // bytes unread.
    FUZZ_CHECK (stream.getPosition() <= ModulatorProgression::streamSize);

    FUZZ_CHECK (ModulatorProgression::isValidStyle (decoded.style));
    FUZZ_CHECK (decoded.noteValue >= 0 && decoded.noteValue < VireonCommon::numNoteValues);
    // A NaN fails both comparisons, so it is caught here too.
    FUZZ_CHECK (decoded.seconds >= 0.0 && decoded.seconds <= ModulatorProgression::maxSeconds);

    for (const auto channel : decoded.laneChannels)
        FUZZ_CHECK (channel >= 0 && channel <= 16);

    const auto encoded = decoded.toMemoryBlock();
    FUZZ_CHECK (encoded.getSize() == (size_t) ModulatorProgression::streamSize);

    // The round trip starts from the decoded value, not the input bytes, so input that decoding
    // changes can still pass.
    juce::MemoryInputStream again (encoded, false);
    FUZZ_CHECK (ModulatorProgression::fromStream (again) == decoded);

    // Whatever it holds, a module steps by it.
    FuzzSupport::ChainContext context;
    auto module = context.manager.createModuleForType (PitchSequencerManager::stepType, 1);
    module->progression = decoded;
    FuzzSupport::playModule (*module);
}
} // namespace

LUMIVANE_FUZZER (writeSeeds, runInput)
