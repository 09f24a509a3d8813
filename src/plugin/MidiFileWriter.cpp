#include "plugin/MidiFileWriter.h"

#include "common/PrivateFiles.h"
#include "common/SystemPaths.h"

#include <cmath>

namespace
{
// The tempo event holds three bytes of microseconds per quarter note: slower than
// about 3.6 beats per minute is written as the slowest it can hold.
int microsecondsPerQuarterNote (double bpm)
{
    return (int) juce::jlimit (1.0, (double) 0xffffff, std::floor (60000000.0 / bpm));
}

juce::MidiMessageSequence startTrack (const MidiFileWriter::Timing& timing, const juce::String& trackName)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (microsecondsPerQuarterNote (timing.bpm)), 0.0);
    if (MidiFileWriter::holdsTimeSignature (timing.numerator, timing.denominator))
        track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (timing.numerator, timing.denominator), 0.0);

    if (trackName.isNotEmpty())
        track.addEvent (juce::MidiMessage::textMetaEvent (3, trackName), 0.0);

    return track;
}
} // namespace

bool MidiFileWriter::holdsTimeSignature (int numerator, int denominator) noexcept
{
    return numerator >= 1 && numerator <= 255 && denominator >= 1 && juce::isPowerOfTwo (denominator);
}

bool MidiFileWriter::Timing::isValid() const noexcept
{
    return bpm > 0.0 && std::isfinite (bpm) && sampleRate > 0.0 && std::isfinite (sampleRate) && numerator > 0 && denominator > 0;
}

double MidiFileWriter::tickOf (double samplePosition, const Timing& timing) noexcept
{
    return std::floor (juce::jmax (0.0, samplePosition) * ticksPerQuarterNote / (60.0 / timing.bpm * timing.sampleRate));
}

juce::MidiMessageSequence MidiFileWriter::makeTrack (const juce::MidiBuffer& events, const Timing& timing, const juce::String& trackName)
{
    if (! timing.isValid())
        return {};

    auto track = startTrack (timing, trackName);

    // Events come in time order, so each lands at the end of the track.
    for (const auto metadata : events)
    {
        auto message = metadata.getMessage();
        message.setTimeStamp (tickOf (metadata.samplePosition, timing));
        track.addEvent (message);
    }

    track.updateMatchedPairs();
    return track;
}

juce::MidiMessageSequence MidiFileWriter::makeTrack (const juce::MidiMessageSequence& events, const Timing& timing,
                                                     const juce::String& trackName, Pairing pairing)
{
    if (! timing.isValid())
        return {};

    auto track = startTrack (timing, trackName);

    for (const auto* event : events)
    {
        auto message = event->message;
        message.setTimeStamp (tickOf (message.getTimeStamp(), timing));
        track.addEvent (message);
    }

    if (pairing == Pairing::pairNotes)
        track.updateMatchedPairs();
    return track;
}

juce::MemoryBlock MidiFileWriter::toBytes (const juce::MidiMessageSequence& track)
{
    if (track.getNumEvents() == 0)
        return {};

    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarterNote);
    file.addTrack (track);
    juce::MemoryOutputStream bytes;

    if (! file.writeTo (bytes, 1))
        return {};

    return bytes.getMemoryBlock();
}

juce::File MidiFileWriter::writeTemporaryFile (const juce::MidiMessageSequence& track)
{
    const auto bytes = toBytes (track);

    if (bytes.isEmpty())
        return {};

    // A new name in a folder every user may write to: a link or a pipe another user
    // puts there first is refused, never written through. A part of a file is no
    // file to hand on: it is never moved there.
    const auto file = SystemPaths::temporary().getNonexistentChildFile (
        "temp_" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()), ".mid", false);
    PrivateFiles::WriteOptions options;
    options.access = PrivateFiles::Access::usual;
    options.links = PrivateFiles::Links::refuse;

    if (! PrivateFiles::replaceWithData (file, bytes.getData(), bytes.getSize(), options))
        return {};

    return file;
}
