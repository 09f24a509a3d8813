#pragma once

#include "engine/ShortMidiMessage.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstring>
#include <type_traits>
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
    // The message's bytes and its position: the modules read an event as the
    // ShortMidiMessage it is.
    struct Event : ShortMidiMessage
    {
        int samplePosition = 0;

        juce::MidiMessage getMessage() const { return toMidiMessage ((double) samplePosition); }
    };

    static constexpr int defaultCapacity = 512;

    // The most events one block of the chain carries: the chain's note list and
    // every module's output list hold this many.
    static constexpr int blockCapacity = 4096;

    explicit MidiEventBuffer (int capacity = defaultCapacity);

    // Inserts after every event at the same or an earlier position. Messages longer
    // than three bytes, and events the full list has no room for, are not kept and
    // return false.
    bool addEvent (const juce::MidiMessage& message, int samplePosition)
    {
        return addEvent (message.getRawData(), message.getRawDataSize(), samplePosition);
    }

    bool addEvent (const ShortMidiMessage& message, int samplePosition)
    {
        return addEvent (message.bytes, (int) message.size, samplePosition);
    }

    bool addEvent (const juce::uint8* data, int numBytes, int samplePosition)
    {
        if (numBytes <= 0 || numBytes > 3 || ! hasRoomFor (data, numBytes))
            return false;

        const auto event = makeEvent (data, numBytes, samplePosition);

        // Events usually arrive in time order: appending needs no search.
        if (events.empty() || events.back().samplePosition <= samplePosition)
            events.push_back (event);
        else
            insertBeforeLater (event);

        return true;
    }

    // The events juce::MidiMessage::noteOn and noteOff make (channel held to 1..16,
    // note to its low seven bits, velocity to 0..127), without building a message:
    // the chain's modules add one for every note they start or end.
    bool addNoteOn (int channel, int note, juce::uint8 velocity, int samplePosition)
    {
        return addNote (0x90, channel, note, velocity, samplePosition);
    }

    bool addNoteOff (int channel, int note, juce::uint8 velocity, int samplePosition)
    {
        return addNote (0x80, channel, note, velocity, samplePosition);
    }

    // Inserts every event of other with start <= position < end, after the events
    // already at equal positions: the earliest that there is room for, by the rule
    // addEvent keeps, so that a flood of other events leaves the note-offs that come
    // after it their room.
    void addEvents (const MidiEventBuffer& other, int start, int end);

    // clear (start, end - start), then addEvents (other, start, end). Where neither
    // list holds an event outside the range and both have the same capacity, the
    // two trade their storage instead: other is then left holding this list's
    // former events.
    void replaceRange (MidiEventBuffer& other, int start, int end);

    // Inserts every event of other ahead of the events already at equal positions,
    // as many of the earliest as there is room for by the rule addEvent keeps;
    // returns how many went in.
    int addEventsAhead (const MidiEventBuffer& other);

    // Calls visit (event) for the events from index first up to but excluding last,
    // in order; visit may change an event but not its position.
    template <typename Visit>
    void forEachEvent (int first, int last, Visit&& visit)
    {
        for (auto i = (size_t) first; i < (size_t) last; ++i)
            visit (events[i]);
    }

    // Keeps, in order, the events with start <= position < end for which
    // keep (event) is true, and removes the others.
    template <typename Keep>
    void retainIf (int start, int end, Keep&& keep)
    {
        const auto from = (size_t) firstIndexAtOrAfter (start);
        const auto to = (size_t) firstIndexAtOrAfter (end);
        auto i = from;

        // Nothing moves until the first event refused.
        while (i < to && keep (static_cast<const Event&> (events[i])))
            ++i;

        if (i == to)
            return;

        auto kept = i++;

        for (; i < to; ++i)
            if (keep (static_cast<const Event&> (events[i])))
                events[kept++] = events[i];

        events.erase (events.begin() + (std::ptrdiff_t) kept, events.begin() + (std::ptrdiff_t) to);
    }

    void clear() noexcept { events.clear(); }

    // Removes the events with start <= position < start + numSamples.
    void clear (int start, int numSamples);

    int getCapacity() const noexcept { return capacity; }
    int getNumEvents() const noexcept { return (int) events.size(); }
    bool isEmpty() const noexcept { return events.empty(); }
    const Event& operator[] (int index) const noexcept { return events[(size_t) index]; }

    auto begin() const noexcept { return events.cbegin(); }
    auto end() const noexcept { return events.cend(); }

    // Index of the first event at or after the position. A sub-block usually
    // covers the whole list, which needs no search.
    int firstIndexAtOrAfter (int samplePosition) const noexcept
    {
        if (events.empty() || events.front().samplePosition >= samplePosition)
            return 0;

        if (events.back().samplePosition < samplePosition)
            return (int) events.size();

        return searchIndexAtOrAfter (samplePosition);
    }

    // Conversions for the edges of the chain and for tests.
    void addEvents (const juce::MidiBuffer& source);
    juce::MidiBuffer toMidiBuffer() const;

    // Appends an event of any length to the end of a juce::MidiBuffer without the
    // scan juce::MidiBuffer::addEvent makes, for a buffer built in time order: the
    // caller guarantees that no event already there is later than samplePosition.
    static void appendInOrder (juce::MidiBuffer& buffer, const juce::uint8* data, int numBytes, int samplePosition);

    // juce::MidiBuffer stores each event as its time (int32), its size (uint16)
    // and its bytes, in time order. These read and write that storage directly:
    // the framework's iterator is not inlined, and growing the buffer an event at
    // a time clears and copies it piecemeal.
    static constexpr int storedHeaderSize = (int) (sizeof (juce::int32) + sizeof (juce::uint16));

    // Calls visit (data, numBytes, samplePosition) for every event of the buffer
    // in order, until visit returns false.
    template <typename Visit>
    static void forEachStoredEvent (const juce::MidiBuffer& buffer, Visit&& visit)
    {
        const auto* d = buffer.data.begin();
        const auto* const end = buffer.data.end();

        // Compared as a distance: an empty buffer's storage may be no pointer at all.
        while (end - d >= storedHeaderSize)
        {
            const auto time = juce::readUnaligned<juce::int32> (d);
            const auto size = (int) juce::readUnaligned<juce::uint16> (d + sizeof (juce::int32));

            if (! visit (d + storedHeaderSize, size, (int) time))
                return;

            d += storedHeaderSize + size;
        }
    }

    // Writes one event at destination, which has room for storedHeaderSize +
    // numBytes bytes; returns the byte after it.
    static juce::uint8* writeStoredEvent (juce::uint8* destination, const juce::uint8* data, int numBytes, int samplePosition) noexcept
    {
        juce::writeUnaligned<juce::int32> (destination, samplePosition);
        juce::writeUnaligned<juce::uint16> (destination + sizeof (juce::int32), (juce::uint16) numBytes);
        auto* const bytes = destination + storedHeaderSize;

        // The chain's events are short: their bytes are stored one by one rather
        // than through a library copy call for each.
        if (numBytes <= 3)
        {
            if (numBytes > 0) bytes[0] = data[0];
            if (numBytes > 1) bytes[1] = data[1];
            if (numBytes > 2) bytes[2] = data[2];
        }
        else
        {
            std::copy (data, data + numBytes, bytes);
        }

        return bytes + numBytes;
    }

private:
    bool hasRoomFor (const juce::uint8* data, int numBytes) const noexcept { return hasRoomFor (data, numBytes, (int) events.size()); }

    // Whether a list holding size events takes this one.
    bool hasRoomFor (const juce::uint8* data, int numBytes, int size) const noexcept
    {
        if (size < roomForAny)
            return true;

        const auto isNoteOff = numBytes >= 3 && ((data[0] & 0xf0) == 0x80 || ((data[0] & 0xf0) == 0x90 && data[2] == 0));
        return isNoteOff && size < capacity;
    }

    // The event built as one word in a register: built field by field in memory and
    // then copied whole, the copy waited for the separate byte stores to land (a
    // stall on every event).
    static Event makeEvent (const juce::uint8* data, int numBytes, int samplePosition) noexcept
    {
        Event event;

       #if JUCE_LITTLE_ENDIAN
        static_assert (sizeof (Event) == 8 && std::is_trivially_copyable_v<Event>, "an event packs into eight bytes: size, message bytes, position");

        auto word = (juce::uint64) (juce::uint32) samplePosition << 32 | (juce::uint64) (juce::uint8) numBytes;

        // Most events are three bytes long.
        if (numBytes == 3)
            word |= (juce::uint64) data[0] << 8 | (juce::uint64) data[1] << 16 | (juce::uint64) data[2] << 24;
        else
            for (int i = 0; i < numBytes; ++i)
                word |= (juce::uint64) data[i] << (8 * (i + 1));

        std::memcpy (static_cast<void*> (&event), &word, sizeof (event)); // trivially copyable
       #else
        event.samplePosition = samplePosition;
        event.size = (juce::uint8) numBytes;

        for (int i = 0; i < numBytes; ++i)
            event.bytes[i] = data[i];
       #endif

        return event;
    }

    bool addNote (int type, int channel, int note, juce::uint8 velocity, int samplePosition)
    {
        const juce::uint8 data[3] { (juce::uint8) (type | juce::jlimit (0, 15, channel - 1)), (juce::uint8) (note & 127),
                                    (juce::uint8) juce::jmin ((int) velocity, 127) };
        return addEvent (data, 3, samplePosition);
    }

    // Inserts an event earlier than the last one after every event at the same or
    // an earlier position.
    void insertBeforeLater (const Event& event);

    int searchIndexAtOrAfter (int samplePosition) const noexcept;

    int capacity;
    int roomForAny; // the events that leave room for note-offs: three quarters of the capacity
    std::vector<Event> events;
    std::vector<Event> spare;
};
