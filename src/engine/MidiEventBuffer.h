#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// A time-ordered list of short MIDI events (three bytes at most: the notes,
// pressure and controllers the chain hands its modules) in storage reserved up
// front. Adding in time order costs O(1) and merging another list costs O(n), so a
// block's work stays linear in its number of events, where juce::MidiBuffer scans
// from its start for every insertion.
//
// The list never grows past its capacity, so the audio thread never allocates
// for it, whatever a block carries: a full list refuses further events, and the
// last quarter of it is kept for note-offs, so that notes already started can
// still end.
class MidiEventBuffer
{
public:
    struct Event
    {
        int samplePosition = 0;
        juce::uint8 size = 0;
        juce::uint8 bytes[3] {};

        juce::MidiMessage getMessage() const;
    };

    static constexpr int defaultCapacity = 512;

    // The most events one block of the chain carries: the chain's note list and
    // every module's output list hold this many.
    static constexpr int blockCapacity = 4096;

    explicit MidiEventBuffer (int capacity = defaultCapacity);

    // Inserts after every event at the same or an earlier position. Messages longer
    // than three bytes, and events the full list has no room for, are not kept and
    // return false.
    bool addEvent (const juce::MidiMessage& message, int samplePosition);
    bool addEvent (const juce::uint8* data, int numBytes, int samplePosition);

    // Inserts every event of other with start <= position < end, after the events
    // already at equal positions: as many of the earliest as there is room for.
    void addEvents (const MidiEventBuffer& other, int start, int end);

    void clear() noexcept { events.clear(); }

    // Removes the events with start <= position < start + numSamples.
    void clear (int start, int numSamples);

    int getCapacity() const noexcept { return capacity; }
    int getNumEvents() const noexcept { return (int) events.size(); }
    bool isEmpty() const noexcept { return events.empty(); }
    const Event& operator[] (int index) const noexcept { return events[(size_t) index]; }

    auto begin() const noexcept { return events.cbegin(); }
    auto end() const noexcept { return events.cend(); }

    // Index of the first event at or after the position.
    int firstIndexAtOrAfter (int samplePosition) const noexcept;

    // Conversions for the edges of the chain and for tests.
    void addEvents (const juce::MidiBuffer& source);
    juce::MidiBuffer toMidiBuffer() const;

    // Appends an event of any length to the end of a juce::MidiBuffer without the
    // scan juce::MidiBuffer::addEvent makes, for a buffer built in time order: the
    // caller guarantees that no event already there is later than samplePosition.
    static void appendInOrder (juce::MidiBuffer& buffer, const juce::uint8* data, int numBytes, int samplePosition);

private:
    bool hasRoomFor (const juce::uint8* data, int numBytes) const noexcept;

    int capacity;
    std::vector<Event> events;
    std::vector<Event> spare;
};
