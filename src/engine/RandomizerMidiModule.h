#pragma once

#include "engine/MidiModule.h"
#include "engine/Randomizer.h"

// "Weight": at every step each lane draws one of eight stages with the weights
// the user has set, and plays that stage's pitch.
class RandomizerMidiModule : public MidiModule
{
public:
    using Record = ModuleData::Randomizer;
    static constexpr size_t recordSize = Record::recordSize;

    static constexpr RoleSet acceptedRoles { MidiModuleType::generate, MidiModuleType::modify };

    RandomizerMidiModule (PlaybackInfo& info, StateCallback callback);
    ~RandomizerMidiModule() override;

    // The stage pitches are degrees exactly while transposing by scale tones: a
    // change of role or unit converts them before the change is declared.
    void setModuleType (MidiModuleType type, bool unused, bool silent) override;
    void setModifyMode (ModifyMode mode, bool raiseFlag, bool silent) override;
    double getRelativeGateLength() override;
    double getRelativeVelocity() override;
    bool isProgressionStylePermitted (ModulatorProgressionStyle style) override;
    void setStageEnabled (int stage, bool enabled) override;
    juce::MemoryBlock serializeData() override;
    void deserializeAndUpdateSettings (juce::MemoryBlock data) override;
    void deserializeAndUpdateState (juce::MemoryBlock data) override;
    juce::Array<ParameterDestination> getParameterDestinations (bool forMidiOutput) override;
    void applyParameterChange (int destinationId, float value, DestinationProduct product) override;
    std::optional<float> getParameterValue (int destinationId, DestinationProduct product) override;
    double getPitchInternal (int lane) override;
    void advance (int lane) override;
    void resetSequence() override;
    std::unique_ptr<MidiModule> getInstance() override;

    // Sets one stage's weight, rescaling the others, and names a debounced change
    // "Weight probability #n" (also when the weight was refused).
    void setPitchProbability (int stage, double probability, bool unused);

    Record data;
};
