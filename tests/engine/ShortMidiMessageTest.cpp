/*
 * Holds ShortMidiMessage against juce::MidiMessage, which serves as the reference for both tests.
 * The first wraps existing messages, compares the answers and converts them back; the second
 * builds messages from numbers and compares the bytes, including numbers outside the MIDI ranges.
 */
#include "engine/ShortMidiMessage.h"

#include <gtest/gtest.h>

namespace
{
// Copying the bytes into a vector lets gtest compare length and content together and print both on
// a failure.
std::vector<int> bytesOf (const juce::MidiMessage& message)
{
    return { message.getRawData(), message.getRawData() + message.getRawDataSize() };
}
} // namespace

TEST (ShortMidiMessageTest, AnswersAsTheFrameworksMessageForEveryKindOfShortEvent)
{
    using M = juce::MidiMessage;
    // The list covers lengths of one, two and three bytes as well as system messages, which have
    // no channel. M (0x93, 64, 0) is a note-on with velocity 0: by default it counts as a
    // note-off, and the overloads with an argument below tell the two readings apart.
    const M messages[] {
        M::noteOn (1, 60, (juce::uint8) 100),   M::noteOn (16, 127, (juce::uint8) 1), M (0x93, 64, 0),
        M::noteOff (2, 0, (juce::uint8) 0),     M::noteOff (9, 70, (juce::uint8) 64), M::aftertouchChange (3, 61, 90),
        M::controllerEvent (4, 7, 100),          M::channelPressureChange (5, 33),     M::programChange (6, 12),
        M::pitchWheel (7, 9000),                 M::midiClock(),                       M (0xf2, 1, 2),
    };

    for (const auto& message : messages)
    {
        const ShortMidiMessage bytes (message);
        SCOPED_TRACE (message.getDescription());
        EXPECT_EQ (bytes.getRawDataSize(), message.getRawDataSize());
        EXPECT_EQ (bytes.getChannel(), message.getChannel());
        EXPECT_EQ (bytes.isNoteOn(), message.isNoteOn());
        EXPECT_EQ (bytes.isNoteOn (true), message.isNoteOn (true));
        EXPECT_EQ (bytes.isNoteOff(), message.isNoteOff());
        EXPECT_EQ (bytes.isNoteOff (false), message.isNoteOff (false));
        EXPECT_EQ (bytes.isAftertouch(), message.isAftertouch());

        EXPECT_EQ (bytes.getVelocity(), message.getVelocity());
        EXPECT_EQ (bytesOf (bytes.toMidiMessage()), bytesOf (message));

        // The data bytes mean a note number in these kinds of message alone, so the others are not
        // asked for one.
        if (message.isNoteOnOrOff() || message.isAftertouch())
        {
            EXPECT_EQ (bytes.getNoteNumber(), message.getNoteNumber());
        }

        if (message.isAftertouch())
        {
            EXPECT_EQ (bytes.getAfterTouchValue(), message.getAfterTouchValue());
        }
    }
}

// Channels are limited to 1..16, so 0 gives 1 and 17 gives 16, while notes keep their low seven
// bits, so 128 gives 0 and 200 gives 72. A velocity of 200 is limited to 127, but a pressure of
// 300 is masked to 44.
TEST (ShortMidiMessageTest, MadeNotesAndPressureHoldTheFrameworksBytes)
{
    const auto same = [] (const ShortMidiMessage& made, const juce::MidiMessage& expected)
    { return bytesOf (made.toMidiMessage()) == bytesOf (expected); };

    for (const auto channel : { 0, 1, 16, 17 })
    {
        for (const auto note : { 0, 127, 128, 200 })
        {
            SCOPED_TRACE (testing::Message() << "channel " << channel << ", note " << note);
            const auto jc = juce::jlimit (1, 16, channel); // the framework asserts on channels beyond 1..16

            EXPECT_TRUE (same (ShortMidiMessage::noteOn (channel, note, 200), juce::MidiMessage::noteOn (jc, note & 127, (juce::uint8) 200)));
            EXPECT_TRUE (same (ShortMidiMessage::noteOff (channel, note), juce::MidiMessage::noteOff (jc, note & 127, (juce::uint8) 0)));
            EXPECT_TRUE (same (ShortMidiMessage::aftertouchChange (channel, note, 300), juce::MidiMessage::aftertouchChange (jc, note & 127, 300 & 127)));
        }
    }
}
