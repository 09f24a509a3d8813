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
    std::optional<float> getParameterValue (int destinationId, DestinationProduct product) override;
    bool hasFixedModifyMode() override { return true; }
    double getPitchInternal (int lane) override;
    void advance (int lane) override;
    void resetSequence() override;
    std::unique_ptr<MidiModule> getInstance() override;

    // Lane 0's latest degrees (oldest first) and how many of them arrived since the
    // last call, whose count then starts again from 0; taken under the module's
    // lock, as the audio thread appends to them while it steps.
    struct NewNotes
    {
        std::array<int, Record::numRecentNotes> recentNotes {};
        int count = 0;
    };

    NewNotes takeNewNotes();

    // Switches between wrap and cascade and declares "Brownian wrap" or "Brownian
    // cascade" at once; wrap also ends every lane's walk back to the root. Takes
    // the chain's main lock to declare: call it holding no lock of the chain.
    void toggleBoundaryMode();

    // Brings the range into -limit..limit (a destination's widest range). Only
    // when that changed the range is "Brownian range" declared, through the
    // debounce: an editor built while the refresh holds the chain's locks, or
    // during playback, records no step of its own otherwise. Whether it changed.
    bool limitRange (int limit);

    Record data;
};
