#pragma once

#include "common/ThreadRandom.h"
#include "engine/MidiModule.h"
#include "engine/NoteSlotIndex.h"

#include <array>
#include <atomic>
#include <optional>
#include <vector>

// Moves incoming notes later in time: swing delays the notes of every second step
// of an eighth, sixteenth or thirty-second grid, humanize delays each note by a
// random time, and a custom sequence of up to 16 delays advances by the module's
// progression. A note-off that arrives while its note-on is still held back is
// itself delayed, so every note keeps its length and order; other events pass.
class TimingMidiModule : public MidiModule
{
public:
    enum TimingMode : int
    {
        swing = 1,
        humanize = 2,
        custom = 3
    };

    enum SwingDivision : int
    {
        eighth = 1,
        sixteenth = 2,
        thirtySecond = 3
    };

    struct TimingChangeEvent
    {
        enum Kind : int
        {
            incoming = 0,
            step = 1,
            delayedNoteOn = 2,
            delayedNoteOff = 3
        };

        int samplePosition = 0;
        int kind = incoming;
        ShortMidiMessage message;
        int heldNoteIndex = -1;
        juce::uint32 serial = 0; // the held note the event was made for
        int order = 0;           // among the delayed events of one sub-block, the order they were scheduled in
    };

    struct HeldNote
    {
        ActiveNote note;
        juce::uint64 noteOnPosition = 0;
        int delaySamples = 0;
        bool noteOffReceived = false;
        std::optional<juce::int64> noteOffDelay;
        bool noteOnSent = false;
        juce::uint32 serial = 0;
        juce::uint64 lastSentPosition = 0; // its delayed note-on, or its latest pressure
    };

    static constexpr int numHeldNotes = 25;
    static constexpr int numSteps = 16;
    static constexpr int maxRandomDelayLimitMs = 500;
    static constexpr int maxStepDelayMs = 250;
    static constexpr double maxSwingAmount = 0.8;

    // Data record.
    static constexpr size_t modeOffset = 0;
    static constexpr size_t divisionOffset = modeOffset + 4;
    static constexpr size_t swingAmountOffset = divisionOffset + 4;
    static constexpr size_t maxRandomDelayOffset = swingAmountOffset + 8;
    static constexpr size_t sequenceLengthOffset = maxRandomDelayOffset + 4;
    static constexpr size_t stepDelaysOffset = sequenceLengthOffset + 4;
    static constexpr size_t recordSize = stepDelaysOffset + 4 * numSteps;
    static_assert (recordSize == 88);

    static constexpr RoleSet acceptedRoles { MidiModuleType::modify };

    TimingMidiModule (PlaybackInfo& info, StateCallback callback);
    ~TimingMidiModule() override;

    void process (MidiEventBuffer& buffer, int numSamples, juce::uint64 samplePosition, int startSample, bool endOfSequence) override;
    bool isProgressionStylePermitted (ModulatorProgressionStyle style) override;
    juce::MemoryBlock serializeData() override;
    void deserializeAndUpdateSettings (juce::MemoryBlock data) override;
    juce::Array<ParameterDestination> getParameterDestinations (bool forMidiOutput) override;
    void applyParameterChange (int destinationId, float value, DestinationProduct product) override;
    std::optional<float> getParameterValue (int destinationId, DestinationProduct product) override;
    void advance (int lane) override;
    void resetSequence() override;
    std::unique_ptr<MidiModule> getInstance() override;
    bool moveTempoClocks (double previousBpm, double bpm, double shift) override;

    //==============================================================================
    // The editor's controls, each stored under the module lock.
    void setTimingMode (int mode);                  // "Timing mode", at once
    void setSwingDivision (int division);           // "Timing swing duration", at once
    void setSwingKnob (double knobValue);           // 50..90, "Timing swing amount", debounced
    void setMaxRandomDelay (double milliseconds);   // "Timing random range", debounced
    void setStepDelay (int step, double milliseconds); // "Timing delay amount", debounced
    void changeSequenceLength (int change);         // "Timing sequence length", debounced

    // Length of one swing grid step in samples; 0 when tempo or rate give none.
    double getSwingStepLength() const noexcept;

    //==============================================================================
    std::optional<int> handleNoteOn (MidiEventBuffer& output, const ShortMidiMessage& noteOn, juce::uint64 samplePosition, int offset, int samplesLeft);
    void handleNoteOff (MidiEventBuffer& output, const ShortMidiMessage& noteOff, juce::uint64 samplePosition, int offset);
    bool killHeldNoteIfNecessary (MidiEventBuffer& output, const ShortMidiMessage& noteOn, int offset, juce::uint64 samplePosition);
    std::optional<int> addHeldNote (const ActiveNote& note, juce::uint64 noteOnPosition, int delaySamples);

    std::atomic<bool> noteFired { false };
    std::atomic<int> lastDelayMs { 0 };
    int timingMode = swing;
    int swingDivision = sixteenth;
    int swingParity = 0;
    double swingAccumulator = 0.0;
    double swingClockOwed = 0.0; // as the step clock's, for the swing grid
    double swingAmount = 0.0;
    int maxRandomDelayMs = 25;
    std::array<int, numSteps> stepDelaysMs {};
    int sequenceLength = 8;
    int sequencePosition = 0;
    int savedProgressionStyle = ModulatorProgressionStyle::everyNote;
    // The delayed note-ons and note-offs of the current sub-block not yet sent,
    // ordered as a heap (the earliest first, and at one position the one scheduled
    // first). Reserved for a full block at construction, exactly: a juce::Array
    // would take half as much again, past the sizes small-block allocators keep
    // pooled.
    std::vector<TimingChangeEvent> timingEvents;
    std::array<std::optional<HeldNote>, numHeldNotes> heldNotes; // filled through addHeldNote() only
    juce::Random random = ThreadRandom::makeGenerator();

protected:
    void handOverOwnNotes (SoundingNoteSink* sink) override;

private:
    // The held notes up to the last one in use, in order: every entry after them
    // is empty, so a search for a note need not look there.
    struct HeldNotesInUse
    {
        std::optional<HeldNote>* first;
        std::optional<HeldNote>* last;

        std::optional<HeldNote>* begin() const noexcept { return first; }
        std::optional<HeldNote>* end() const noexcept { return last; }
    };

    HeldNotesInUse heldNotesInUse() noexcept
    {
        while (heldNotesEnd > 0 && ! heldNotes[(size_t) heldNotesEnd - 1].has_value())
            --heldNotesEnd;

        return { heldNotes.data(), heldNotes.data() + heldNotesEnd };
    }

    // One past the last entry of heldNotes that addHeldNote() filled and that may
    // still be in use.
    int heldNotesEnd = 0;

    void carryOutPlayRequest (MidiEventBuffer& buffer, int numSamples, juce::uint64 samplePosition, int startSample);

    // Moves the swing grid on by numSamples, with the grid step's length given.
    void advanceSwingGrid (int numSamples, double stepLength);
    void sendAtOnce (MidiEventBuffer& output, const ShortMidiMessage& noteOn, int offset, juce::uint64 samplePosition);
    // Sends a held note's note-on; a note-off already held back for it is then
    // scheduled, in this sub-block when it falls due there.
    void sendDelayedNoteOn (const TimingChangeEvent& event, juce::uint64 samplePosition);
    void handleAftertouch (const ShortMidiMessage& message, int offset, juce::uint64 samplePosition);
    int samplesFor (double milliseconds) const noexcept;

    // Schedules the held notes' note-ons and note-offs that fall due in the sub-block.
    void scheduleHeldNoteEvents (int numSamples, int startSample, juce::uint64 samplePosition);

    // Adds a delayed event to timingEvents. It is sent after the incoming events and
    // steps at its position and after the delayed events scheduled there before it.
    // The events of a sub-block never outgrow the reserve: one beyond it is dropped.
    void scheduleEvent (TimingChangeEvent event);
    TimingChangeEvent takeEarliestEvent();

    // Empties an entry of heldNotes: no entry is emptied another way.
    void releaseHeldNote (int index);

    NoteSlotIndex<numHeldNotes> heldByNote; // the entries of heldNotes in use, by incoming note
    int scheduledEvents = 0;                // delayed events added in the current sub-block
    int changeEventCount = 0;               // the sub-block's incoming events and steps: exactly where the reserve could be reached, else a bound above them

    // The current sub-block, for the operations above.
    int blockStart = 0;
    int blockEnd = 0;
    juce::uint32 nextSerial = 1;
};
