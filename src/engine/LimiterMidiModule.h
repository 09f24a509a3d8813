#pragma once

#include "engine/MidiModule.h"
#include "engine/NoteSlotIndex.h"

#include <array>
#include <optional>

// Keeps the notes passing through the chain inside a range of note numbers: a
// note-on outside it is folded by octaves into the range, clamped to the nearer
// bound, omitted, or passed, and its note-off and aftertouch are rewritten to match.
class LimiterMidiModule : public MidiModule
{
public:
    enum LimitMode : int
    {
        fold = 1,
        omit = 2,
        clamp = 3,
        pass = 4
    };

    static constexpr int numLimitedNotes = 25;

    struct LimitedNote
    {
        ActiveNote note;
        bool omitted = false;
    };

    // Data record: the method, then the bottom and top of the range.
    static constexpr size_t modeOffset = 0;
    static constexpr size_t bottomOffset = modeOffset + 4;
    static constexpr size_t topOffset = bottomOffset + 4;
    static constexpr size_t recordSize = topOffset + 4;
    static_assert (recordSize == 12);

    static constexpr RoleSet acceptedRoles { MidiModuleType::add };

    LimiterMidiModule (PlaybackInfo& info, StateCallback callback);
    ~LimiterMidiModule() override;

    void process (MidiEventBuffer& buffer, int numSamples, juce::uint64 samplePosition, int startSample, bool endOfSequence) override;
    bool branchesInAddRole() const override { return false; } // process() plays the add role itself
    juce::MemoryBlock serializeData() override;
    void deserializeAndUpdateSettings (juce::MemoryBlock data) override;
    juce::Array<ParameterDestination> getParameterDestinations (bool forMidiOutput) override;
    void applyParameterChange (int destinationId, float value, DestinationProduct product) override;
    std::optional<float> getParameterValue (int destinationId, DestinationProduct product) override;
    std::unique_ptr<MidiModule> getInstance() override;
    bool passesUnknownNoteOffs() override { return true; }

    // The range knobs: each keeps bottom <= top and declares "Limiter range" at once.
    void setRangeBottom (int note);
    void setRangeTop (int note);

    // The "Limiting method" choice, declared at once as "Limiter mode"; the method
    // already in force changes and declares nothing.
    void setLimitMode (int mode);

    // Where an out-of-range note is sent under the current method and range.
    int getLimitedNote (int note) const noexcept;

    // Remembers a handled out-of-range note until its note-off; dropped when full.
    void addLimitedNote (const ActiveNote& note, bool omitted);

    // Forgets the note of a slot of limitedNotes.
    void removeLimitedNote (int slot);

    int limitMode = fold;
    int rangeBottom = 24;
    int rangeTop = 60;
    std::array<std::optional<LimitedNote>, numLimitedNotes> limitedNotes; // filled and emptied through addLimitedNote() and removeLimitedNote() only

protected:
    void handOverOwnNotes (SoundingNoteSink* sink) override;

private:
    // The slot of the earliest note of the message's number and channel; -1 for none.
    int findLimitedNote (const ShortMidiMessage& message) const;
    void makeRoom (int position);

    NoteSlotIndex<numLimitedNotes> limitedIndex; // the slots of limitedNotes in use, by incoming note
};
