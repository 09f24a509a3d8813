#include "engine/HeldInputNotes.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
std::vector<int> velocitiesOf (const HeldInputNotes& held)
{
    std::vector<int> velocities;
    // Note-ons are told apart by their velocities.
    held.forEachOldestFirst ([&] (const ShortMidiMessage& m) { velocities.push_back (m.getVelocity()); });
    return velocities;
}
} // namespace

// Against a plain list, oldest first: a note-off takes the oldest of its note and
// channel, the 129th note-on pushes out the oldest of all, and a visit of them all
// goes oldest first.
TEST (HeldInputNotes, KeepsTheOrderAPlainListWould)
{
    juce::Random random (99);
    HeldInputNotes held;
    std::vector<ShortMidiMessage> model;
    auto filled = false;

    for (int step = 0; step < 30000; ++step)
    {
        // Few keys, so that notes of one key pile up; more note-ons than note-offs
        // early on, so that the list fills.
        const auto note = 60 + random.nextInt (3);
        const auto channel = 1 + random.nextInt (2);

        if (random.nextInt (100) < (step < 15000 ? 60 : 45))
        {
            const auto noteOn = ShortMidiMessage::noteOn (channel, note, (juce::uint8) (1 + step % 127));
            held.add (noteOn);

            if (model.size() == (size_t) HeldInputNotes::capacity)
                model.erase (model.begin());

            model.push_back (noteOn);
        }
        else
        {
            const auto noteOff = ShortMidiMessage::noteOff (channel, note);
            const auto found = std::find_if (model.begin(), model.end(), [&] (const ShortMidiMessage& m)
                                             { return m.getNoteNumber() == note && m.getChannel() == channel; });
            ASSERT_EQ (held.remove (noteOff), found != model.end());

            if (found != model.end())
                model.erase (found);
        }

        ASSERT_EQ (held.size(), (int) model.size());
        filled = filled || held.size() == HeldInputNotes::capacity;

        if (step % 97 == 0)
        {
            std::vector<int> expected;

            for (const auto& m : model)
                expected.push_back (m.getVelocity());

            ASSERT_EQ (velocitiesOf (held), expected) << "step " << step;
        }
    }

    EXPECT_TRUE (filled);
    held.clear();
    EXPECT_TRUE (held.isEmpty());
    EXPECT_FALSE (held.remove (ShortMidiMessage::noteOff (1, 60)));
    held.add (ShortMidiMessage::noteOn (1, 60, 5));
    EXPECT_EQ (velocitiesOf (held), (std::vector<int> { 5 }));
}
