#include "engine/MidiEventBuffer.h"

#include <algorithm>

juce::MidiMessage MidiEventBuffer::Event::getMessage() const
{
    juce::MidiMessage message (bytes, (int) size, (double) samplePosition);
    return message;
}

MidiEventBuffer::MidiEventBuffer (int capacityToUse) : capacity (juce::jmax (4, capacityToUse))
{
    events.reserve ((size_t) capacity);
    spare.reserve ((size_t) capacity);
}

bool MidiEventBuffer::hasRoomFor (const juce::uint8* data, int numBytes) const noexcept
{
    const auto size = (int) events.size();
    const auto isNoteOff = numBytes >= 3 && ((data[0] & 0xf0) == 0x80 || ((data[0] & 0xf0) == 0x90 && data[2] == 0));
    return size < (isNoteOff ? capacity : capacity - capacity / 4);
}

bool MidiEventBuffer::addEvent (const juce::MidiMessage& message, int samplePosition)
{
    return addEvent (message.getRawData(), message.getRawDataSize(), samplePosition);
}

bool MidiEventBuffer::addEvent (const juce::uint8* data, int numBytes, int samplePosition)
{
    if (numBytes <= 0 || numBytes > 3 || ! hasRoomFor (data, numBytes))
        return false;

    Event event;
    event.samplePosition = samplePosition;
    event.size = (juce::uint8) numBytes;
    std::copy (data, data + numBytes, event.bytes);

    // Scan back from the end: events usually arrive in time order.
    auto index = events.size();

    while (index > 0 && events[index - 1].samplePosition > samplePosition)
        --index;

    events.insert (events.begin() + (std::ptrdiff_t) index, event);
    return true;
}

void MidiEventBuffer::addEvents (const MidiEventBuffer& other, int start, int end)
{
    const auto from = other.firstIndexAtOrAfter (start);
    const auto to = juce::jmin (other.firstIndexAtOrAfter (end), from + capacity - (int) events.size());

    if (from >= to)
        return;

    spare.clear();

    size_t mine = 0;

    for (auto theirs = from; theirs < to; ++theirs)
    {
        const auto& incoming = other.events[(size_t) theirs];

        while (mine < events.size() && events[mine].samplePosition <= incoming.samplePosition)
            spare.push_back (events[mine++]);

        spare.push_back (incoming);
    }

    spare.insert (spare.end(), events.begin() + (std::ptrdiff_t) mine, events.end());
    events.swap (spare);
}

void MidiEventBuffer::clear (int start, int numSamples)
{
    const auto from = firstIndexAtOrAfter (start);
    const auto to = firstIndexAtOrAfter (start + numSamples);

    if (from < to)
        events.erase (events.begin() + from, events.begin() + to);
}

int MidiEventBuffer::firstIndexAtOrAfter (int samplePosition) const noexcept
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

    // juce::MidiBuffer stores each event as its time (int32), its size (uint16) and
    // its bytes, in time order.
    juce::uint8 header[sizeof (juce::int32) + sizeof (juce::uint16)];
    juce::writeUnaligned<juce::int32> (header, samplePosition);
    juce::writeUnaligned<juce::uint16> (header + sizeof (juce::int32), (juce::uint16) numBytes);
    buffer.data.addArray (static_cast<const juce::uint8*> (header), (int) sizeof (header));
    buffer.data.addArray (data, numBytes);
}
