/*
 * Fills the incoming and outgoing fields alike from one message; anything but a note-on or
 * note-off gets velocity 0.
 */
#include "engine/ActiveNote.h"

#include "common/ThreadRandom.h"

ActiveNote::ActiveNote (const ShortMidiMessage& message)
{
    const auto hasVelocity = message.isNoteOn (true) || message.isNoteOff (true);
    noteIn = noteOut = message.getNoteNumber();
    channelIn = channelOut = message.getChannel();
    velocityIn = velocityOut = hasVelocity ? message.getVelocity() : (juce::uint8) 0;
    id = ThreadRandom::nextId();
}
