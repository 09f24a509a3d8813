#pragma once

#include "common/ThreadRandom.h"
#include "engine/MidiModule.h"
#include "engine/NoteSlotIndex.h"

#include <array>
#include <atomic>
#include <optional>

// Sends the notes passing through the chain out again on one or more of five
// configurable channels: to a random output, to each output in turn, to every
// output, or as a shift register that moves held notes one output further with
// every new note. Every note sent is remembered, so its note-off and aftertouch
// follow it to the channel it was actually sent on.
class ChannelsMidiModule : public MidiModule
{
public:
    enum DistributionMode : int
    {
        randomOutput = 1,
        rotate = 2,
        duplicate = 3,
        shiftRegister = 4
    };

    static constexpr int numOutputs = 5;
    static constexpr int notesPerOutput = 25;

    // An output's remembered notes, filled and emptied through add(), remove()
    // and clear() only. Entries from `used` on are empty: a row is iterated up to
    // there. A note-off or pressure looks at the entries of its note number only.
    struct NoteRow
    {
        std::array<std::optional<ActiveNote>, notesPerOutput> entries;
        int used = 0;
        NoteSlotIndex<notesPerOutput> index; // the entries in use, by incoming note

        auto begin() noexcept { return entries.begin(); }
        auto end() noexcept { return entries.begin() + used; }
        auto begin() const noexcept { return entries.begin(); }
        auto end() const noexcept { return entries.begin() + used; }

        // Keeps the note in the first empty entry; a full row keeps nothing.
        void add (const ActiveNote& note);
        void remove (int entry);
        void clear() noexcept;
        bool isFull() const noexcept { return index.isFull(); }

        // Gives back the empty entries at the end.
        void trim() noexcept;
    };

    using NoteTable = std::array<NoteRow, numOutputs>;

    // Data record: the mode, then the five output channels.
    static constexpr size_t modeOffset = 0;
    static constexpr size_t channelsOffset = modeOffset + 4;
    static constexpr size_t recordSize = channelsOffset + 4 * numOutputs;
    static_assert (recordSize == 24);

    static constexpr RoleSet acceptedRoles { MidiModuleType::modify };

    ChannelsMidiModule (PlaybackInfo& info, StateCallback callback);
    ~ChannelsMidiModule() override;

    void process (MidiEventBuffer& buffer, int numSamples, juce::uint64 samplePosition, int startSample, bool endOfSequence) override;
    juce::MemoryBlock serializeData() override;
    void deserializeAndUpdateSettings (juce::MemoryBlock data) override;
    void resetSequence() override;
    std::unique_ptr<MidiModule> getInstance() override;
    bool passesUnknownNoteOffs() override { return false; } // a note-off it has no note of goes nowhere

    // Builds the note for output slot s and sends its note-on at the offset.
    ActiveNote generateNewNote (MidiEventBuffer& buffer, const ShortMidiMessage& message, int offset, int slot, juce::uint64 samplePosition);

    // Remember a sent note in its slot's row; a full row or a bad slot keeps nothing.
    void addDistributedNote (int slot, const ActiveNote& note);
    void addDuplicatedNote (int slot, const ActiveNote& note);

    // The editor's output dials: channel 0..16, a debounced change.
    void setOutputChannel (int slot, int channel);

    // The editor's mode choice: notes of the mode left behind are ended at the next
    // block; the change is declared at once.
    void setDistributionMode (int mode);

    // The k-th active output slot (k from 1), or slot 0 when there are fewer.
    int getActiveSlot (int k) const noexcept;
    int countActiveSlots() const noexcept;

    std::atomic<bool> noteFired { false };
    int distributionMode = rotate;
    std::array<int, numOutputs> outputChannels { 1, 0, 0, 0, 0 };
    NoteTable distributedNotes;
    bool releaseDistributedNotes = false;
    int rotationIndex = 0;
    std::atomic<int> lastFiredOutput { -1 };
    NoteTable duplicatedNotes;
    bool releaseDuplicatedNotes = false;
    std::array<std::optional<ActiveNote>, numOutputs> shiftRegisterNotes;
    bool shiftRegisterReleased = false;
    bool releaseShiftRegisterNotes = false;
    juce::Random random = ThreadRandom::makeGenerator();

protected:
    void handOverOwnNotes (SoundingNoteSink* sink) override;

private:
    void handleNoteOn (const ShortMidiMessage& message, int offset, int startSample, juce::uint64 samplePosition, int numActive);
    void handleNoteOff (const ShortMidiMessage& message, int offset);
    void handleAftertouch (const ShortMidiMessage& message, int offset, juce::uint64 samplePosition);
    void shiftNotes (const ShortMidiMessage& message, int offset, int startSample, juce::uint64 samplePosition, int numActive);
    void releaseTable (NoteTable& table, int offset);
    void makeRoom (NoteRow& row, int offset);
    void sendNoteOff (MidiEventBuffer& buffer, const ActiveNote& note, int offset);

    // An entry of a row: the row's place in its table and the entry's in the row.
    struct RowEntry
    {
        NoteRow* row = nullptr;
        int entry = -1;
    };

    // The note remembered longest among the row's entries that match an incoming
    // note-off, starting from a candidate found earlier (or none).
    static RowEntry findOldestMatch (NoteRow& row, const ShortMidiMessage& message, RowEntry oldest);

    // Ends a remembered note into the module's output and forgets it.
    void endNote (RowEntry found, int offset);
};
