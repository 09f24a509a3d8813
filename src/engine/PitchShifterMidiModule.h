#pragma once

#include "engine/MidiModule.h"

// "Shift": a fixed pitch offset per looper of a linked sibling product. It never
// advances; the sibling applies the offsets it receives over the link.
class PitchShifterMidiModule : public MidiModule
{
public:
    static constexpr size_t recordSize = 4 * numLanes;

    static constexpr RoleSet acceptedRoles { MidiModuleType::generate };

    PitchShifterMidiModule (PlaybackInfo& info, StateCallback callback);
    ~PitchShifterMidiModule() override;

    juce::MemoryBlock serializeData() override;
    void deserializeAndUpdateSettings (juce::MemoryBlock data) override;
    juce::Array<ParameterDestination> getParameterDestinations (bool forMidiOutput) override;
    void applyParameterChange (int destinationId, float value, DestinationProduct product) override;
    std::optional<float> getParameterValue (int destinationId, DestinationProduct product) override;
    double getPitchInternal (int lane) override;
    std::unique_ptr<MidiModule> getInstance() override;

    std::array<int, numLanes> lanePitch {};
};

static_assert (PitchShifterMidiModule::recordSize == 28);
