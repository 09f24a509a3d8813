#pragma once

#include "engine/Brownian.h"
#include "engine/MidiModule.h"

// "Brownian": each lane walks over scale degrees, falling or rising at random,
// inside a range around the root; at the edges it wraps to the root or cascades
// back to it. Its pitches are semitone offsets already, so it always transposes
// in semitones.
class BrownianMidiModule : public MidiModule
{
public:
    using Record = ModuleData::Brownian;
    static constexpr size_t recordSize = Record::recordSize;

    static constexpr RoleSet acceptedRoles { MidiModuleType::generate, MidiModuleType::modify };

    BrownianMidiModule (PlaybackInfo& info, StateCallback callback);
    ~BrownianMidiModule() override;

    bool isProgressionStylePermitted (ModulatorProgressionStyle style) override;
    juce::MemoryBlock serializeData() override;
    void deserializeAndUpdateSettings (juce::MemoryBlock data) override;
    void deserializeAndUpdateState (juce::MemoryBlock data) override;
    juce::Array<ParameterDestination> getParameterDestinations (bool forMidiOutput) override;
    void applyParameterChange (int destinationId, float value, DestinationProduct product) override;
    bool hasFixedModifyMode() override { return true; }
    double getPitchInternal (int lane) override;
    void advance (int lane) override;
    void resetSequence() override;
    std::unique_ptr<MidiModule> getInstance() override;

    Record data;
};
