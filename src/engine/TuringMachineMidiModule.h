#pragma once

#include "engine/MidiModule.h"
#include "engine/TuringMachine.h"

// "Morph": a step sequencer of up to 16 stages whose pitches are random values in
// a pitch range. Every few finished loops some unlocked stages get new values, so
// the melody drifts while locked stages stay put.
class TuringMachineMidiModule : public MidiModule
{
public:
    using Record = ModuleData::TuringMachine;
    static constexpr size_t recordSize = Record::recordSize;
    static constexpr int defaultLength = 8;

    static constexpr RoleSet acceptedRoles { MidiModuleType::generate, MidiModuleType::modify, MidiModuleType::add };

    TuringMachineMidiModule (PlaybackInfo& info, StateCallback callback);
    ~TuringMachineMidiModule() override;

    void setModuleType (MidiModuleType type, bool unused, bool silent) override;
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
    int* getChangesPerLoopSetting() override { return &data.changesPerLoop; }
    void copySettingsToChild (MidiModule& child) override;
    std::unique_ptr<MidiModule> makeChildSlot() override;

    // Locks or unlocks a stage and declares the change at once.
    void setStageLocked (int stage, bool locked);

    // Sets the pitch range (refused when top is below bottom) and names a debounced
    // change "Morph range".
    void setRange (int bottom, int top, bool unused);

    // Puts a lane on a stage below the length, its start moved by as many stages,
    // and declares "Morph looper position" at once (also when nothing moved).
    void setLooperPosition (int lane, int stage);

    // Lane's stage outside the add role; the newest child's lane 0 in the add role.
    int getPosition (int lane);

    Record data { defaultLength };

private:
    void applySettings (const Record& stored);
    void applyState (const Record& stored);

    // The stage lane 0 plays now, or -1 outside the stages.
    int getCurrentStageIndex();
};
