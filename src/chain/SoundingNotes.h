#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cstdint>

// The notes the plug-in has sent to the host and not yet ended, counted per
// channel and key: a fixed table that the audio thread keeps. Every note-on and
// note-off is one count raised or lowered; ending everything looks through the
// 2048 counts once.
//
// A key struck twice counts twice, so that each note-on still gets a note-off of
// its own; a note-off for a key that does not sound is not to be sent.
class SoundingNotes
{
public:
    static constexpr int numChannels = 16;
    static constexpr int numNotes = 128;
    static constexpr int numKeys = numChannels * numNotes;

    // The key of a note message's status byte (its channel) and note number.
    static int keyOfStatus (std::uint8_t status, std::uint8_t note) noexcept { return (status & 0x0f) * numNotes + (note & (numNotes - 1)); }

    // Channels 1..16 and notes 0..127; others are brought into range as the
    // messages that carry them are.
    static int keyOf (int channel, int note) noexcept { return (juce::jlimit (1, numChannels, channel) - 1) * numNotes + (note & (numNotes - 1)); }

    void noteOn (int key) noexcept
    {
        // Past the count's range (that many notes of one key at once) a note-on
        // is not counted: its note-off is then the one refused.
        auto& count = counts[(size_t) key];
        count = (std::uint16_t) (count + (count != maxCount ? 1 : 0));
    }

    // Whether the note-off ends a sounding note (and is to be sent).
    bool noteOff (int key) noexcept
    {
        auto& count = counts[(size_t) key];

        if (count == 0)
            return false;

        --count;
        return true;
    }

    // The table's rules for one message: a note-on is counted, and a note-off too;
    // false for a note-off of a note that does not sound, which is not to be sent.
    // Other messages pass.
    bool follow (const std::uint8_t* data, int numBytes) noexcept
    {
        if (numBytes < 3 || (data[0] & 0xe0) != 0x80)
            return true;

        const auto key = keyOfStatus (data[0], data[1]);

        if ((data[0] & 0x10) != 0 && data[2] != 0)
        {
            noteOn (key);
            return true;
        }

        return noteOff (key);
    }

    int countOf (int channel, int note) const noexcept { return countOfKey (keyOf (channel, note)); }
    int countOfKey (int key) const noexcept { return (int) counts[(size_t) key]; }

    // Looks through the table: for the rare ends of everything, not for each note.
    bool isEmpty() const noexcept
    {
        return std::all_of (counts.begin(), counts.end(), [] (std::uint16_t count) { return count == 0; });
    }

    // Calls end (channel, note) once for every note-on still sounding, and forgets
    // each note as it goes; stops, keeping the notes not yet visited, as soon as end
    // returns false.
    template <typename End>
    void endAll (End&& end)
    {
        for (int key = 0; key < numKeys; ++key)
        {
            for (auto& count = counts[(size_t) key]; count > 0; --count)
                if (! end (key / numNotes + 1, key % numNotes))
                    return;
        }
    }

private:
    static constexpr std::uint16_t maxCount = 0xffff;

    std::array<std::uint16_t, numKeys> counts {};
};
