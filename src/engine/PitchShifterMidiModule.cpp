/*
 * Keeps one whole-number pitch per lane and converts it to and from a fixed-size binary record and
 * a parameter value. The lane number serves as record position, destination id and lookup index
 * alike. A parameter change stores the pitch under moduleLock, then raises refreshRequested.
 */
#include "engine/PitchShifterMidiModule.h"

#include "engine/CommonDestinations.h"
#include "engine/DataRecord.h"

PitchShifterMidiModule::PitchShifterMidiModule (PlaybackInfo& info, StateCallback callback)
    : MidiModule (info, std::move (callback), ModulatorProgressionStyle::none, acceptedRoles)
{
    updateXmlState();
}

PitchShifterMidiModule::~PitchShifterMidiModule() = default;

juce::MemoryBlock PitchShifterMidiModule::serializeData()
{
    juce::MemoryBlock block (recordSize, true);

    // Lane n takes the four bytes from 4 * n, so lane 6 ends the 28-byte record.
    for (size_t lane = 0; lane < (size_t) numLanes; ++lane)
        DataRecord::writeInt (block, 4 * lane, lanePitch[lane]);

    return block;
}

void PitchShifterMidiModule::deserializeAndUpdateSettings (juce::MemoryBlock block)
{
    // A record of another size leaves every pitch as it was.
    if (block.getSize() != recordSize)
        return;

    for (size_t lane = 0; lane < (size_t) numLanes; ++lane)
        lanePitch[lane] = DataRecord::readInt (block, 4 * lane);
}

juce::Array<MidiModule::ParameterDestination> PitchShifterMidiModule::getParameterDestinations (bool)
{
    juce::Array<ParameterDestination> destinations;

    for (int lane = 0; lane < numLanes; ++lane)
        destinations.add ({ lane, "Pitch " + juce::String (lane + 1) });

    return destinations;
}

void PitchShifterMidiModule::applyParameterChange (int destinationId, float value, DestinationProduct product)
{
    if (destinationId < 0 || destinationId >= numLanes)
        return;

    {
        const juce::ScopedLock sl (moduleLock);
        // Values 0 to 1 span -12 to 12 for saltmere, otherwise -24 to 24: 0.75 gives 18 - 12 = 6
        // or 36 - 24 = 12.
        lanePitch[(size_t) destinationId] = product == DestinationProduct::saltmere
                                                ? CommonDestinations::roundUp (24.0f * value) - 12
                                                : CommonDestinations::roundUp (48.0f * value) - 24;
    }

    refreshRequested = true;
}

std::optional<float> PitchShifterMidiModule::getParameterValue (int destinationId, DestinationProduct product)
{
    if (destinationId < 0 || destinationId >= numLanes)
        return std::nullopt;

    const juce::ScopedLock sl (moduleLock);
    // The half-range must match what applyParameterChange subtracts for the same product.
    return CommonDestinations::valueOfPitch (lanePitch[(size_t) destinationId], product == DestinationProduct::saltmere ? 12 : 24);
}

double PitchShifterMidiModule::getPitchInternal (int lane)
{
    return (lane >= 0 && lane < numLanes) ? (double) lanePitch[(size_t) lane] : 0.0;
}

std::unique_ptr<MidiModule> PitchShifterMidiModule::getInstance()
{
    // The new module shares playbackInfo but starts with all pitches at 0.
    return std::make_unique<PitchShifterMidiModule> (playbackInfo, StateCallback());
}
