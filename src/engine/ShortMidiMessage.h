#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// A MIDI message of at most three bytes (the notes, pressure and controllers the
// chain's modules read) held by value in four bytes. Its accessors answer as
// juce::MidiMessage's do, inline and without building a message, so that the
// modules carry each event through their lists and tests as plain bytes.
struct ShortMidiMessage
{
    ShortMidiMessage() = default;

    ShortMidiMessage (const juce::uint8* data, int numBytes) noexcept
    {
        size = (juce::uint8) juce::jlimit (0, 3, numBytes);

        for (int i = 0; i < (int) size; ++i)
            bytes[i] = data[i];
    }

    // The first three bytes of a message (the whole of any message the modules
    // read), for the edges of the chain and for tests.
    ShortMidiMessage (const juce::MidiMessage& message) noexcept // NOLINT: implicit by intent
        : ShortMidiMessage (message.getRawData(), message.getRawDataSize())
    {
    }

    static ShortMidiMessage noteOn (int channel, int note, juce::uint8 velocity) noexcept
    {
        return make (0x90, channel, note, juce::jmin ((int) velocity, 127));
    }

    static ShortMidiMessage noteOff (int channel, int note, juce::uint8 velocity = 0) noexcept
    {
        return make (0x80, channel, note, juce::jmin ((int) velocity, 127));
    }

    static ShortMidiMessage aftertouchChange (int channel, int note, int value) noexcept
    {
        return make (0xa0, channel, note, value & 127);
    }

    juce::MidiMessage toMidiMessage (double timeStamp = 0.0) const
    {
        return size == 0 ? juce::MidiMessage() : juce::MidiMessage (bytes, (int) size, timeStamp);
    }

    const juce::uint8* getRawData() const noexcept { return bytes; }
    int getRawDataSize() const noexcept { return (int) size; }

    int getChannel() const noexcept { return (bytes[0] & 0xf0) != 0xf0 ? (bytes[0] & 0xf) + 1 : 0; }
    int getNoteNumber() const noexcept { return bytes[1]; }
    juce::uint8 getVelocity() const noexcept { return isNoteOnOrOff() ? bytes[2] : (juce::uint8) 0; }
    int getAfterTouchValue() const noexcept { return bytes[2]; }

    bool isNoteOn (bool returnTrueForVelocity0 = false) const noexcept
    {
        return (bytes[0] & 0xf0) == 0x90 && (returnTrueForVelocity0 || bytes[2] != 0);
    }

    bool isNoteOff (bool returnTrueForNoteOnVelocity0 = true) const noexcept
    {
        return (bytes[0] & 0xf0) == 0x80 || (returnTrueForNoteOnVelocity0 && (bytes[0] & 0xf0) == 0x90 && bytes[2] == 0);
    }

    bool isNoteOnOrOff() const noexcept { return (bytes[0] & 0xf0) == 0x90 || (bytes[0] & 0xf0) == 0x80; }
    bool isAftertouch() const noexcept { return (bytes[0] & 0xf0) == 0xa0; }

    // Bytes past the size are 0.
    juce::uint8 size = 0;
    juce::uint8 bytes[3] {};

private:
    static ShortMidiMessage make (int type, int channel, int note, int value) noexcept
    {
        ShortMidiMessage message;
        message.size = 3;
        message.bytes[0] = (juce::uint8) (type | juce::jlimit (0, 15, channel - 1));
        message.bytes[1] = (juce::uint8) (note & 127);
        message.bytes[2] = (juce::uint8) value;
        return message;
    }
};
