#pragma once

#include "engine/MidiModule.h"
#include "engine/SquareSums.h"

// "Sum": up to eight square waves that turn on and off every N steps; the lane
// value is the sum of the pitches of the stages that are on. Periods 1, 2, 4 and 8
// count like a four-digit base-2 counter.
class SquaresMidiModule : public MidiModule
{
public:
    using Record = ModuleData::SquareSums;
    static constexpr size_t recordSize = Record::recordSize;

    static constexpr RoleSet acceptedRoles { MidiModuleType::generate, MidiModuleType::modify };

    SquaresMidiModule (PlaybackInfo& info, StateCallback callback);
    ~SquaresMidiModule() override;

    // The stage pitches are degrees exactly while transposing by scale tones: a
    // change of role or unit converts them before the change is declared.
    void setModuleType (MidiModuleType type, bool unused, bool silent) override;
    void setModifyMode (ModifyMode mode, bool raiseFlag, bool silent) override;
    double getRelativeGateLength() override;
    double getRelativeVelocity() override;
    bool isProgressionStylePermitted (ModulatorProgressionStyle style) override;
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

    // Sets a stage's period (1..64) as the user edits it, named "Sum period #n" and
    // declared through the debounce. Under the module's lock: the audio thread's
    // step rewrites the same counter and on flag that a shorter period flips.
    void setStagePeriod (int stage, int period);

    Record data;
};
