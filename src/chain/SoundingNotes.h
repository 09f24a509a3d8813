#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

// The notes the plug-in has sent to the host and not yet ended, counted per
// channel and key: a fixed table that the audio thread keeps. Every note-on and
// note-off costs O(1); ending everything visits only the keys that sound.
//
// A key struck twice counts twice, so that each note-on still gets a note-off of
// its own; a note-off for a key that does not sound is not to be sent.
class SoundingNotes
{
public:
    static constexpr int numChannels = 16;
    static constexpr int numNotes = 128;
    static constexpr int numKeys = numChannels * numNotes;

    // Channels 1..16 and notes 0..127; others are brought into range as the
    // messages that carry them are.
    void noteOn (int channel, int note) noexcept
    {
        const auto key = keyOf (channel, note);

        if (counts[(size_t) key]++ == 0)
        {
            positions[(size_t) key] = (std::uint16_t) numSounding;
            keys[(size_t) numSounding++] = (std::uint16_t) key;
        }
    }

    // Whether the note-off ends a sounding note (and is to be sent).
    bool noteOff (int channel, int note) noexcept
    {
        const auto key = keyOf (channel, note);
        auto& count = counts[(size_t) key];

        if (count == 0)
            return false;

        if (--count == 0)
            forgetKey (key);

        return true;
    }

    int countOf (int channel, int note) const noexcept { return (int) counts[(size_t) keyOf (channel, note)]; }
    bool isEmpty() const noexcept { return numSounding == 0; }

    // Calls end (channel, note) once for every note-on still sounding, each key's
    // note-offs together, and forgets each note as it goes; stops, keeping the
    // notes not yet visited, as soon as end returns false.
    template <typename End>
    void endAll (End&& end)
    {
        while (numSounding > 0)
        {
            const auto key = (int) keys[(size_t) numSounding - 1];
            auto& count = counts[(size_t) key];

            while (count > 0)
            {
                if (! end (key / numNotes + 1, key % numNotes))
                    return;

                --count;
            }

            --numSounding;
        }
    }

    void clear() noexcept
    {
        endAll ([] (int, int) { return true; });
    }

private:
    static int keyOf (int channel, int note) noexcept
    {
        return (juce::jlimit (1, numChannels, channel) - 1) * numNotes + (note & (numNotes - 1));
    }

    void forgetKey (int key) noexcept
    {
        // The last key listed takes the place of the one that falls silent.
        const auto position = positions[(size_t) key];
        const auto last = keys[(size_t) --numSounding];
        keys[position] = last;
        positions[last] = position;
    }

    std::array<std::uint32_t, numKeys> counts {};
    std::array<std::uint16_t, numKeys> keys {};      // the keys that sound, in no order
    std::array<std::uint16_t, numKeys> positions {}; // where each sounding key stands in keys
    int numSounding = 0;
};
