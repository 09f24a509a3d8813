#pragma once

#include "common/ThreadRandom.h"
#include "engine/MidiModule.h"
#include "engine/NoteSlotIndex.h"

#include <array>
#include <atomic>
#include <optional>

// Thins out the notes passing through the chain: each incoming note-on is let
// through or dropped by a random draw against the probability of the current step,
// and its note-off and aftertouch share its fate. Up to eight steps are cycled at a
// regular period or on every incoming note.
class ProbabilityMidiModule : public MidiModule
{
public:
    struct ProbabilisticNote
    {
        int note = 0;
        bool passed = false;
        int channel = 0;
    };

    static constexpr int numSteps = 8;
    static constexpr int numNoteRecords = 25;
    static constexpr int numRecentNotes = 10;

    // Data record: the step count, then the eight probabilities.
    static constexpr size_t stepCountOffset = 0;
    static constexpr size_t probabilitiesOffset = stepCountOffset + 4;
    static constexpr size_t recordSize = probabilitiesOffset + 8 * numSteps;
    // The older form: one double, the probability of a one-step module.
    static constexpr size_t singleProbabilityRecordSize = 8;
    static_assert (recordSize == 68);

    static constexpr RoleSet acceptedRoles { MidiModuleType::modify };

    ProbabilityMidiModule (PlaybackInfo& info, StateCallback callback);
    ~ProbabilityMidiModule() override;

    void process (MidiEventBuffer& buffer, int numSamples, juce::uint64 samplePosition, int startSample, bool endOfSequence) override;
    bool isProgressionStylePermitted (ModulatorProgressionStyle style) override;
    int getSequenceLength() override;
    juce::MemoryBlock serializeData() override;
    void deserializeAndUpdateSettings (juce::MemoryBlock data) override;
    juce::Array<ParameterDestination> getParameterDestinations (bool forMidiOutput) override;
    void applyParameterChange (int destinationId, float value, DestinationProduct product) override;
    std::optional<float> getParameterValue (int destinationId, DestinationProduct product) override;
    void advance (int lane) override;
    void resetSequence() override;
    std::unique_ptr<MidiModule> getInstance() override;

    // Sets one step's probability, limited to 0..1, as a debounced change.
    void setProbability (int step, double probability, bool unused);

    // The step rocker: 1..8 steps, a debounced change "Probability sequence
    // length". A current step the new count leaves out goes back to the first.
    void setStepCount (int count);

    // Remembers a note-on's fate until its note-off; dropped when the table is full.
    void addNote (ProbabilisticNote note);

    // The last ten note-ons, oldest first, for the editor.
    std::array<ProbabilisticNote, numRecentNotes> getRecentNotes();

    // What the editor's note strip reads: the note-ons remembered so far (at most
    // the last ten, oldest first) and how many arrived since the previous call.
    struct RecentNotes
    {
        std::array<ProbabilisticNote, numRecentNotes> notes {};
        int filled = 0;
        int added = 0;
    };

    // Copies the remembered note-ons and the count of new ones under the module's
    // lock, and starts the count again from 0.
    RecentNotes takeRecentNotes();

    std::array<double, numSteps> probabilities;
    int stepCount = 1;
    int currentStep = 0;
    std::array<std::optional<ProbabilisticNote>, numNoteRecords> noteRecords; // filled and emptied through addNote() and removeRecord() only
    // The newest note-on last; the first numRecentNotes - recentNoteCount entries
    // hold nothing yet.
    std::array<ProbabilisticNote, numRecentNotes> recentNotes {};
    int recentNoteCount = 0;
    std::atomic<int> newNoteCount { 0 };
    juce::Random random = ThreadRandom::makeGenerator();

protected:
    void handOverOwnNotes (SoundingNoteSink* sink) override;

private:
    void handleNoteOn (const ShortMidiMessage& message, int position);

    // The first slot of noteRecords holding the message's note and channel; -1 for none.
    int findRecord (const ShortMidiMessage& message) const;
    void removeRecord (int slot);

    NoteSlotIndex<numNoteRecords> recordIndex; // the slots of noteRecords in use, by note
    int getStepIndex() const noexcept;
};
