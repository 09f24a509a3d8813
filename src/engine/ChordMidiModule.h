#pragma once

#include "engine/MidiModule.h"
#include "engine/NoteSlotIndex.h"

#include <array>
#include <atomic>
#include <optional>

// Harmonises the notes passing through the chain: every incoming note-on gains up
// to five harmony notes, each a number of scale degrees away and snapped to the
// chain's scale, which end with the incoming note. Incoming notes pass unchanged.
class ChordMidiModule : public MidiModule
{
public:
    struct Harmony
    {
        int interval = 0; // scale degrees, -14..14; 0 is off
        bool enabled = false;
    };

    static constexpr int numHarmonies = 5;
    static constexpr int numHeldNotes = 25;

    // One held note and the distinct harmony notes sent for it, in sending order.
    struct HarmonizedNote
    {
        int note = 0;
        int channel = 1;
        juce::uint64 order = 0;
        std::array<int, numHarmonies> harmonyNotes {};
        int numHarmonyNotes = 0;
    };

    // Data record: five (interval, enabled) pairs.
    static constexpr size_t harmonySize = 4 + 1;
    static constexpr size_t recordSize = harmonySize * numHarmonies;
    static_assert (recordSize == 25);

    static constexpr RoleSet acceptedRoles { MidiModuleType::add };

    ChordMidiModule (PlaybackInfo& info, StateCallback callback);
    ~ChordMidiModule() override;

    void process (MidiEventBuffer& buffer, int numSamples, juce::uint64 samplePosition, int startSample, bool endOfSequence) override;
    bool branchesInAddRole() const override { return false; } // process() plays the add role itself
    juce::MemoryBlock serializeData() override;
    void deserializeAndUpdateSettings (juce::MemoryBlock data) override;
    juce::Array<ParameterDestination> getParameterDestinations (bool forMidiOutput) override;
    void applyParameterChange (int destinationId, float value, DestinationProduct product) override;
    std::optional<float> getParameterValue (int destinationId, DestinationProduct product) override;
    std::unique_ptr<MidiModule> getInstance() override;
    bool passesUnknownNoteOffs() override { return true; }

    // The editor's harmony knobs: a debounced change "Chord harmony #n".
    void setHarmony (int index, int interval);

    // The harmony note of an incoming note for an interval in scale degrees.
    int getHarmonyNote (int note, int interval) const;

    // A harmony's interval in scale degrees as half semitones above the note.
    static int getHarmonyHalfSteps (int interval) noexcept;

    std::array<Harmony, numHarmonies> harmonies;
    std::array<std::optional<HarmonizedNote>, numHeldNotes> heldNotes; // filled and emptied through hold() and release() only
    std::atomic<bool> noteHarmonised { false };

protected:
    void handOverOwnNotes (SoundingNoteSink* sink) override;

private:
    void handleNoteOn (const ShortMidiMessage& message, int position);

    // The first slot holding the message's note and channel; -1 for none.
    int findHeldNote (const ShortMidiMessage& message) const;

    // A free slot, made by ending the oldest note's harmonies when none is free.
    int makeRoom (int position);

    void hold (int slot, const HarmonizedNote& note);
    void release (int slot);

    NoteSlotIndex<numHeldNotes> heldIndex; // the slots of heldNotes in use, by note

    juce::uint64 nextOrder = 0;
};
