/*
 * Builds random streams of paired notes and measures how the notes of a stream pair up. The
 * generator reserves a stretch of samples per channel and note number, so each note-on it writes
 * has its own note-off, and it sorts by time only at the end. The two checkers walk a stream once
 * in the order given, so their input must already be in time order. Both count a velocity-0
 * note-on as a note-off.
 */
#include "support/NoteFlow.h"

#include <algorithm>
#include <deque>
#include <map>

std::vector<TimedEvent> makeRandomNoteInput (juce::Random& random, int totalSamples, int numNotes, int tail)
{
    const auto span = totalSamples - tail;
    std::map<std::pair<int, int>, std::vector<std::pair<int, int>>> busy;
    std::vector<TimedEvent> events;

    // A crowded key can refuse a note, so attempts stop at 20 per wanted note and the result may
    // hold fewer than numNotes.
    for (int made = 0, attempts = 0; made < numNotes && attempts < numNotes * 20; ++attempts)
    {
        const auto channel = 1 + random.nextInt (3);
        const auto note = 10 + random.nextInt (100);
        // Needs a span above 2, since nextInt takes a positive bound. The start is at most span -
        // 3, so the end, capped at span - 1, still falls at least one sample later.
        const auto start = random.nextInt (span - 2);
        const auto end = juce::jmin (span - 1, start + 1 + random.nextInt (random.nextBool() ? 2000 : 60000));
        // With 100 to 200 taken on a key, a new start at 201 is refused and one at 202 is
        // accepted.
        auto& taken = busy[{ channel, note }];

        // One key never sounds twice at once; a gap of a sample keeps the order
        // of a note-off and the next note-on clear.
        if (std::any_of (taken.begin(), taken.end(), [&] (auto range) { return start <= range.second + 1 && range.first <= end + 1; }))
            continue;

        taken.emplace_back (start, end);
        ++made;

        events.push_back ({ start, juce::MidiMessage::noteOn (channel, note, (juce::uint8) (1 + random.nextInt (127))) });
        events.push_back ({ end, random.nextInt (4) == 0 ? juce::MidiMessage::noteOn (channel, note, (juce::uint8) 0)
                                                        : juce::MidiMessage::noteOff (channel, note, (juce::uint8) random.nextInt (128)) });

        // Pressure falls strictly inside the note: for 10 to 14 it lands on 11, 12 or 13.
        if (end - start > 2 && random.nextBool())
            events.push_back ({ start + 1 + random.nextInt (end - start - 1), juce::MidiMessage::aftertouchChange (channel, note, random.nextInt (128)) });

        if (random.nextInt (8) == 0)
            events.push_back ({ random.nextInt (span), juce::MidiMessage::controllerEvent (channel, 1, random.nextInt (128)) });
    }

    // Stable, so events at the same sample stay in the order they were added.
    std::stable_sort (events.begin(), events.end(), [] (const TimedEvent& a, const TimedEvent& b) { return a.time < b.time; });
    return events;
}

NoteFlow checkNoteFlow (const std::vector<TimedEvent>& output)
{
    NoteFlow flow;
    std::map<std::pair<int, int>, std::deque<juce::int64>> open;

    for (const auto& event : output)
    {
        const std::pair<int, int> key { event.message.getChannel(), event.message.getNoteNumber() };

        if (event.message.isNoteOn())
        {
            ++flow.noteOns;
            open[key].push_back (event.time);
        }
        else if (event.message.isNoteOff (true))
        {
            auto& notes = open[key];

            if (notes.empty())
                ++flow.strayNoteOffs;
            else
                notes.pop_front();
        }
        else if (event.message.isAftertouch())
        {
            if (open[key].empty())
                ++flow.aftertouchWithoutNote;
        }
    }

    for (const auto& [key, notes] : open)
        flow.unendedNoteOns += (int) notes.size();

    return flow;
}

int maxHeldNotes (const std::vector<TimedEvent>& events)
{
    // One count for all keys together: a note-off without a note-on would lower it for everything
    // that follows.
    int held = 0, most = 0;

    for (const auto& event : events)
    {
        if (event.message.isNoteOn())
            most = juce::jmax (most, ++held);
        else if (event.message.isNoteOff (true))
            --held;
    }

    return most;
}
