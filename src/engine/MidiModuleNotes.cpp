#include "engine/MidiModule.h"

#include "common/ThreadRandom.h"
#include "common/VireonCommon.h"

#include <cmath>
#include <limits>

namespace
{
// Truncation toward zero that never overflows: NaN gives 0.
int truncToInt (double value) noexcept
{
    if (! (value == value))
        return 0;

    return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), value);
}

int floorDiv (int value, int divisor) noexcept
{
    const auto quotient = value / divisor;
    return (value % divisor != 0 && (value < 0)) ? quotient - 1 : quotient;
}
} // namespace

//==============================================================================
int MidiModule::getPitch (int lane)
{
    if (followedNote.has_value())
        return transposePitch (*followedNote);

    const auto x = getPitchInternal (lane) + playbackInfo.rootNote + getOctaveTerm (playbackInfo.octave);
    return pitchQuantizer.quantize (x, playbackInfo.quantizerPitches);
}

int MidiModule::transposePitchWithMemo (int note)
{
    auto& memo = transpositionMemo;

    if (! memo.valid)
    {
        const auto x = getPitchInternal (0);
        memo.scalar = moduleType == MidiModuleType::modify && modifyMode == ModifyMode::scalar;
        memo.offset = x;

        if (memo.scalar)
        {
            // The degrees' semitones, in half semitones: a scale degree lies on the
            // half semitone grid, so the transposed pitch is a whole number of half
            // semitones, which the quantizer takes without a floating-point round
            // trip.
            static constexpr int degreeHalfSteps[7] { 0, 3, 7, 11, 14, 17, 21 };
            const auto degrees = truncToInt (juce::jlimit (-10000.0, 10000.0, x));
            const auto octaves = floorDiv (degrees, 7);
            memo.halfSteps = 24 * octaves + degreeHalfSteps[degrees - 7 * octaves];
            memo.offset = 0.5 * memo.halfSteps;
        }

        memo.tableReady = memo.scalar && pitchQuantizer.prepareHalfSteps (playbackInfo.quantizerPitches);
        memo.valid = memo.enabled;
    }

    if (memo.scalar && note >= -maxWholeStepNote && note <= maxWholeStepNote)
        return memo.tableReady ? pitchQuantizer.quantizeHalfStepsPrepared (2 * note + memo.halfSteps, playbackInfo.quantizerPitches)
                               : pitchQuantizer.quantizeHalfSteps (2 * note + memo.halfSteps, playbackInfo.quantizerPitches);

    return pitchQuantizer.quantize (note + memo.offset, playbackInfo.quantizerPitches);
}

void MidiModule::createNoteOn (MidiEventBuffer& buffer, int position, juce::uint64 samplePosition)
{
    auto channel = getOutputChannel();

    if (channel == 0)
        return;

    const auto baseVelocity = velocityOverride.has_value() ? *velocityOverride : truncToInt (generateMode.velocity * 127.0);
    const auto velocity = juce::jlimit (1, 127, truncToInt (getRelativeVelocity() * baseVelocity));
    const auto pitch = getPitch (0);

    if (channelOverride.has_value())
        channel = *channelOverride;

    const auto relativeGate = getRelativeGateLength();
    const auto gateFactor = relativeGate < 0.01 || ! (relativeGate == relativeGate) ? 0.01 : juce::jmin (2.0, relativeGate);

    ++soundingNoteCount;

    ActiveNote note;
    note.noteIn = note.noteOut = pitch;
    note.channelIn = note.channelOut = channel;
    note.velocityIn = note.velocityOut = (juce::uint8) velocity;
    note.samplePositionOut = samplePosition + (juce::uint64) juce::jmax (0, position);
    note.gateFactor = gateFactor;
    note.id = ThreadRandom::nextId();
    createNoteOnInternal (buffer, note, position, false);
}

void MidiModule::createNoteOnInternal (MidiEventBuffer& buffer, const ActiveNote& source, int position, bool alsoIncoming)
{
    if (getOutputChannel() == 0)
        return;

    position = juce::jmax (0, position);

    // The oldest generated note ends where a note beyond the reserved count starts:
    // the list never grows on the audio thread, and no note is left hanging.
    if (generatedNotes.isFull())
        createNoteOff (buffer, position, generatedNotes.first());

    // Written once, into the list, and brought into range there.
    auto& note = generatedNotes[generatedNotes.add (source)];
    ++generatedNotesAdded;
    // The stretch's samples count at the chain's tempo (a note begun without one
    // counts from the stretch's start in beats).
    const auto tempo = playbackInfo.bpm > 0.0 && std::isfinite (playbackInfo.bpm) ? playbackInfo.bpm : 0.0;
    note.noteClockStart = noteClockAt (note.samplePositionOut) - noteClockLead (note.gateFactor);
    note.noteClockStartInBeats = noteClockInBeatsAtOrigin + note.noteClockStart * tempo;
    note.noteClockStretch = noteClockStretch;
    note.noteOut = juce::jlimit (0, 127, note.noteOut);
    note.velocityOut = (juce::uint8) juce::jmin ((int) note.velocityOut, 127);

    const auto channel = limitChannel (channelOverride.value_or (note.channelOut));
    buffer.addNoteOn (channel, note.noteOut, note.velocityOut, position);

    if (alsoIncoming)
        buffer.addNoteOn (limitChannel (note.channelIn), note.noteIn & 0x7f, (juce::uint8) juce::jmin ((int) note.velocityIn, 127), position);
}

ActiveNote MidiModule::createNoteOff (MidiEventBuffer& buffer, int position, NoteHandle generated)
{
    auto note = generatedNotes[generated];
    generatedNotes.remove (generated);
    note.channelOut = limitChannel (note.channelOut);
    note.noteOut = juce::jlimit (0, 127, note.noteOut);
    createNoteOff (buffer, position, note.channelOut, note.noteOut);
    return note;
}

void MidiModule::endGeneratedNote (MidiEventBuffer& buffer, int position, NoteHandle generated)
{
    const auto& note = generatedNotes[generated];
    const auto channel = limitChannel (note.channelOut);
    const auto pitch = juce::jlimit (0, 127, note.noteOut);
    generatedNotes.remove (generated);
    createNoteOff (buffer, position, channel, pitch);
}

std::optional<double> MidiModule::gateBaseLength (double stageDuration) const noexcept
{
    switch (generateMode.gateLengthType)
    {
        case GateLengthType::relative:
            return generateMode.relativeLength * stageDuration;
        case GateLengthType::seconds:
            return generateMode.secondsLength * playbackInfo.sampleRate;
        case GateLengthType::musical:
            return 60.0 / playbackInfo.bpm * 4.0 * playbackInfo.sampleRate * VireonCommon::getNoteValueBars (generateMode.syncedLength);
        default:
            return std::nullopt;
    }
}

double MidiModule::noteClockLead (double gateFactor)
{
    if (! (noteStartLate > 0.0) || progression.style != ModulatorProgressionStyle::regular)
        return 0.0;

    // A step's notes end before the next step starts (endDueGeneratedNotes).
    const auto stageDuration = getStageDuration();
    const auto longestLength = stageDuration - 16.0;
    const auto baseLength = gateBaseLength (stageDuration);

    if (! baseLength.has_value() || ! std::isfinite (longestLength))
        return noteStartLate;

    const auto length = juce::jmin (longestLength, gateFactor * *baseLength);

    if (! (length >= 0.0))
        return noteStartLate;

    return juce::jlimit (0.0, noteStartLate, noteStartLate + length - longestLength);
}

juce::int64 MidiModule::endDueGeneratedNotes (MidiEventBuffer&, int numSamples, juce::uint64 samplePosition, int startSample)
{
    constexpr auto never = std::numeric_limits<juce::int64>::max();

    const auto regular = progression.style == ModulatorProgressionStyle::regular;

    // Asked for once: a relative gate in a regular progression needs the period twice.
    const auto stageDuration = regular || generateMode.gateLengthType == GateLengthType::relative ? getStageDuration() : 0.0;
    const auto baseLength = gateBaseLength (stageDuration);

    if (! baseLength.has_value())
        return never;

    const auto sliceStart = samplePosition + (juce::uint64) startSample;
    auto earliestDue = never;
    const auto lastOffset = startSample + juce::jmax (0, numSamples - 1);
    const auto longestLength = regular ? stageDuration - 16.0 : 0.0;

    // A length in note values is measured on the notes' clock, which follows the
    // host's beat through tempo changes; one in seconds in the chain's samples.
    const auto inNoteValues = gateInNoteValues();
    const auto clockAtSlice = noteClockAt (sliceStart);

    for (auto handle = generatedNotes.first(); handle;)
    {
        const auto& note = generatedNotes[handle];
        const auto next = generatedNotes.next (handle);
        auto length = note.gateFactor * *baseLength;

        if (regular)
            length = juce::jmin (longestLength, length);

        // A length that is not a number, or negative, ends the note at once rather
        // than never.
        if (! (length >= 0.0))
            length = 0.0;

        const auto age = inNoteValues ? noteClockAge (note, clockAtSlice)
                                      : (double) (juce::int32) (juce::int64) (sliceStart - note.samplePositionOut);

        if (age < 0.0 || ! (age + numSamples > length))
        {
            // The note ends in the first slice whose end lies past its start by
            // more than its length, on its clock (whole samples at a steady tempo);
            // a length too long to count so gives the earliest bound, the slice's
            // start.
            const auto start = (juce::int64) sliceStart - (juce::int64) std::ceil (age);
            earliestDue = juce::jmin (earliestDue, length < (double) (1 << 30) && std::isfinite (age) ? start + (juce::int64) std::floor (length) + 1
                                                                                                  : (juce::int64) sliceStart + 1);
            handle = next;
            continue;
        }

        const auto offset = truncToInt (std::ceil (length - age));
        const auto position = offset < 0 ? startSample : juce::jmin (startSample + offset, lastOffset);
        endGeneratedNote (outputBuffer, position, handle);
        handle = next;
    }

    return earliestDue;
}

void MidiModule::createTransposedAftertouch (MidiEventBuffer& buffer, const ShortMidiMessage& message, int position)
{
    const auto channel = message.getChannel();

    generatedNotes.forEachOfNote (message.getNoteNumber(), [&] (const ActiveNote& note)
    {
        if (note.channelIn == channel)
            buffer.addEvent (ShortMidiMessage::aftertouchChange (message.getChannel(), note.noteOut & 0x7f,
                                                                 message.getAfterTouchValue() & 0x7f),
                             position);
    });
}
