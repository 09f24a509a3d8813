#pragma once

#include "engine/MidiModule.h"
#include "engine/StepSequencerInternal.h"

// A step sequencer of up to 16 stages, each with a pitch offset, an on/off switch
// and gate and velocity factors; seven lanes walk through the stages independently.
class StepSequencerMidiModule : public MidiModule
{
public:
    using Record = ModuleData::StepSequencerInternal<int>;
    static constexpr size_t recordSize = Record::recordSize;

    static constexpr RoleSet acceptedRoles { MidiModuleType::generate, MidiModuleType::modify, MidiModuleType::add };

    StepSequencerMidiModule (PlaybackInfo& info, StateCallback callback);
    ~StepSequencerMidiModule() override;

    // In the transpose role a change of unit converts every stage pitch to the new
    // unit before the change is declared, so that one step holds both.
    void setModifyMode (ModifyMode mode, bool raiseFlag, bool silent) override;
    double getRelativeGateLength() override;
    double getRelativeVelocity() override;
    bool isProgressionStylePermitted (ModulatorProgressionStyle style) override;
    int getSequenceLength() override;
    void setStageEnabled (int stage, bool enabled) override;
    bool getCurrentStageEnabled() override;
    juce::MemoryBlock serializeData() override;
    void deserializeAndUpdateSettings (juce::MemoryBlock data) override;
    void deserializeAndUpdateState (juce::MemoryBlock data) override;
    juce::Array<ParameterDestination> getParameterDestinations (bool forMidiOutput) override;
    void applyParameterChange (int destinationId, float value, DestinationProduct product) override;
    std::optional<float> getParameterValue (int destinationId, DestinationProduct product) override;
    int getFirstPitch() override;
    double getPitchInternal (int lane) override;
    void advance (int lane) override;
    void resetSequence() override;
    std::unique_ptr<MidiModule> getInstance() override;
    void copySettingsToChild (MidiModule& child) override;

    // Lane 0's stage outside the add role; the newest child's in the add role.
    int getPosition (int lane);

    // Sets a stage's pitch; unless silent, names a debounced change.
    void setSequenceValue (int stage, int pitch, bool silent);

    // Puts a looper's lane on a stage (its start moves along) and declares "Step
    // looper position" at once. Takes the module's lock; call it holding no lock of
    // the chain.
    void setLooperPosition (int looper, int stage);

    Record data;

private:
    // The stage a lane stands on, or -1 outside the stages.
    int getStageIndex (int lane) const noexcept;
};
