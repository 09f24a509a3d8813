#include "engine/MidiEventBuffer.h"

#include <algorithm>

MidiEventBuffer::MidiEventBuffer (int capacityToUse)
    : capacity (juce::jmax (4, capacityToUse)), roomForAny (capacity - capacity / 4)
{
    events.reserve ((size_t) capacity);
    spare.reserve ((size_t) capacity);
}

void MidiEventBuffer::insertBeforeLater (const Event& event)
{
    // Scan back from the end: an out-of-order event is usually near it.
    auto index = events.size();

    while (index > 0 && events[index - 1].samplePosition > event.samplePosition)
        --index;

    events.insert (events.begin() + (std::ptrdiff_t) index, event);
}

void MidiEventBuffer::addEvents (const MidiEventBuffer& other, int start, int end)
{
    const auto from = other.firstIndexAtOrAfter (start);
    const auto to = other.firstIndexAtOrAfter (end);

    if (from >= to)
        return;

    // Every event already here stays; each incoming one is taken while the list,
    // as it then stands, has room for it.
    auto size = (int) events.size();
    const auto allFit = size + (to - from) <= roomForAny;
    const auto takes = [&] (const Event& incoming)
    {
        if (! allFit && ! hasRoomFor (incoming.bytes, (int) incoming.size, size))
            return false;

        ++size;
        return true;
    };

    // Nothing here is later than the first incoming event: they go at the end.
    if (events.empty() || events.back().samplePosition <= other.events[(size_t) from].samplePosition)
    {
        if (allFit)
        {
            events.insert (events.end(), other.events.begin() + from, other.events.begin() + to);
            return;
        }

        for (auto theirs = from; theirs < to; ++theirs)
            if (takes (other.events[(size_t) theirs]))
                events.push_back (other.events[(size_t) theirs]);

        return;
    }

    spare.clear();

    size_t mine = 0;

    for (auto theirs = from; theirs < to; ++theirs)
    {
        const auto& incoming = other.events[(size_t) theirs];

        while (mine < events.size() && events[mine].samplePosition <= incoming.samplePosition)
            spare.push_back (events[mine++]);

        if (takes (incoming))
            spare.push_back (incoming);
    }

    spare.insert (spare.end(), events.begin() + (std::ptrdiff_t) mine, events.end());
    events.swap (spare);
}

int MidiEventBuffer::addEventsAhead (const MidiEventBuffer& other)
{
    // The earliest that fit, up to the first that does not.
    auto count = 0;

    while (count < other.getNumEvents())
    {
        const auto& incoming = other.events[(size_t) count];

        if (! hasRoomFor (incoming.bytes, (int) incoming.size, getNumEvents() + count))
            break;

        ++count;
    }

    if (count == 0)
        return 0;

    spare.clear();
    size_t mine = 0;

    for (int theirs = 0; theirs < count; ++theirs)
    {
        const auto& incoming = other.events[(size_t) theirs];

        while (mine < events.size() && events[mine].samplePosition < incoming.samplePosition)
            spare.push_back (events[mine++]);

        spare.push_back (incoming);
    }

    spare.insert (spare.end(), events.begin() + (std::ptrdiff_t) mine, events.end());
    events.swap (spare);
    return count;
}

void MidiEventBuffer::replaceRange (MidiEventBuffer& other, int start, int end)
{
    const auto within = [start, end] (const std::vector<Event>& list)
    { return list.empty() || (list.front().samplePosition >= start && list.back().samplePosition < end); };

    // The same capacity keeps the storage each list reserved, so neither grows.
    if (capacity == other.capacity && within (events) && within (other.events))
    {
        events.swap (other.events);
        return;
    }

    clear (start, end - start);
    addEvents (other, start, end);
}

void MidiEventBuffer::clear (int start, int numSamples)
{
    const auto from = firstIndexAtOrAfter (start);
    const auto to = firstIndexAtOrAfter (start + numSamples);

    if (from < to)
        events.erase (events.begin() + from, events.begin() + to);
}

int MidiEventBuffer::searchIndexAtOrAfter (int samplePosition) const noexcept
{
    const auto it = std::lower_bound (events.begin(), events.end(), samplePosition,
                                      [] (const Event& e, int position) { return e.samplePosition < position; });
    return (int) (it - events.begin());
}

void MidiEventBuffer::addEvents (const juce::MidiBuffer& source)
{
    for (const auto metadata : source)
        addEvent (metadata.data, metadata.numBytes, metadata.samplePosition);
}

juce::MidiBuffer MidiEventBuffer::toMidiBuffer() const
{
    juce::MidiBuffer result;

    for (const auto& event : events)
        result.addEvent (event.bytes, (int) event.size, event.samplePosition);

    return result;
}

void MidiEventBuffer::appendInOrder (juce::MidiBuffer& buffer, const juce::uint8* data, int numBytes, int samplePosition)
{
    if (numBytes <= 0 || numBytes > std::numeric_limits<juce::uint16>::max())
        return;

    // Written straight into the buffer's storage: copied from a record built on
    // the stack, reading it back right after writing it byte by byte stalled the
    // processor on every event.
    auto& bytes = buffer.data;
    const auto offset = bytes.size();
    bytes.resize (offset + storedHeaderSize + numBytes);
    writeStoredEvent (bytes.getRawDataPointer() + offset, data, numBytes, samplePosition);
}
