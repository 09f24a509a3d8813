#include "engine/ChordMidiModule.h"

#include "common/VireonCommon.h"
#include "engine/CommonDestinations.h"
#include "engine/DataRecord.h"

#include <cmath>

ChordMidiModule::ChordMidiModule (PlaybackInfo& info, StateCallback callback)
    : MidiModule (info, std::move (callback), ModulatorProgressionStyle::none, acceptedRoles)
{
    harmonies[0] = { 2, true };
    harmonies[1] = { 4, true };
    updateXmlState();
}

ChordMidiModule::~ChordMidiModule() = default;

int ChordMidiModule::getHarmonyHalfSteps (int interval) noexcept
{
    // The half-semitone entries sit between two chromatic notes, so the scale
    // snap picks the scale's own degree nearest to that spot. In half semitones,
    // so that the harmony is a whole number of them.
    static constexpr int degreeHalfSteps[7] { 0, 3, 7, 11, 14, 17, 21 };

    // Far beyond any MIDI note either way; keeps the arithmetic in range for any
    // stored interval.
    const auto degrees = juce::jlimit (-1000, 1000, interval);
    const auto octaves = degrees >= 0 ? degrees / 7 : -((-degrees + 6) / 7);
    return 24 * octaves + degreeHalfSteps[degrees - 7 * octaves];
}

int ChordMidiModule::getHarmonyNote (int note, int interval) const
{
    const auto halfSteps = getHarmonyHalfSteps (interval);

    // Twice a note this far out would overflow.
    if (note < -(1 << 24) || note > (1 << 24))
        return pitchQuantizer.quantize (note + 0.5 * halfSteps, playbackInfo.quantizerPitches);

    return pitchQuantizer.quantizeHalfSteps (2 * note + halfSteps, playbackInfo.quantizerPitches);
}

void ChordMidiModule::process (MidiEventBuffer& buffer, int numSamples, juce::uint64, int startSample, bool)
{
    const juce::ScopedLock sl (moduleLock);
    outputBuffer.clear();

    const auto end = startSample + numSamples;
    const auto last = buffer.firstIndexAtOrAfter (end);

    for (auto i = buffer.firstIndexAtOrAfter (startSample); i < last; ++i)
    {
        const auto position = buffer[i].samplePosition;
        const ShortMidiMessage message = buffer[i];

        if (message.isNoteOn (false))
        {
            handleNoteOn (message, position);
        }
        else if (message.isNoteOff (true))
        {
            if (const auto slot = findHeldNote (message); slot >= 0)
            {
                const auto& held = *heldNotes[(size_t) slot];

                for (int h = 0; h < held.numHarmonyNotes; ++h)
                    outputBuffer.addNoteOff (limitChannel (held.channel), held.harmonyNotes[(size_t) h] & 0x7f, message.getVelocity(), position);

                release (slot);
            }
        }
        else if (message.isAftertouch())
        {
            if (const auto slot = findHeldNote (message); slot >= 0)
            {
                const auto& held = *heldNotes[(size_t) slot];

                for (int h = 0; h < held.numHarmonyNotes; ++h)
                    outputBuffer.addEvent (ShortMidiMessage::aftertouchChange (limitChannel (held.channel), held.harmonyNotes[(size_t) h] & 0x7f,
                                                                          message.getAfterTouchValue()),
                                           position);
            }
        }
    }

    buffer.addEvents (outputBuffer, startSample, end);
}

void ChordMidiModule::handleNoteOn (const ShortMidiMessage& message, int position)
{
    HarmonizedNote held;
    held.note = message.getNoteNumber();
    held.channel = message.getChannel();
    held.order = nextOrder++;

    // The scale is compared with the quantizer's once for all the harmonies.
    const auto& scale = playbackInfo.quantizerPitches;
    const auto tableReady = pitchQuantizer.prepareHalfSteps (scale);

    for (const auto& harmony : harmonies)
    {
        if (! harmony.enabled)
            continue;

        const auto halfSteps = 2 * held.note + getHarmonyHalfSteps (harmony.interval);
        const auto note = tableReady ? pitchQuantizer.quantizeHalfStepsPrepared (halfSteps, scale)
                                     : pitchQuantizer.quantizeHalfSteps (halfSteps, scale);

        // A harmony beyond the MIDI range is left out rather than wrapped into a
        // note in another octave.
        if (note < 0 || note > 127)
            continue;

        const auto sent = held.harmonyNotes.begin() + held.numHarmonyNotes;

        if (std::find (held.harmonyNotes.begin(), sent, note) == sent)
            held.harmonyNotes[(size_t) held.numHarmonyNotes++] = note;
    }

    noteHarmonised.store (true, std::memory_order_release); // polled by the editor

    // A held note with no harmonies only ties up a slot; with a full table it is
    // not worth ending another note for.
    if (held.numHarmonyNotes == 0 && heldIndex.isFull())
        return;

    const auto slot = makeRoom (position);

    for (int h = 0; h < held.numHarmonyNotes; ++h)
        outputBuffer.addNoteOn (limitChannel (held.channel), held.harmonyNotes[(size_t) h], message.getVelocity(), position);

    hold (slot, held);
}

void ChordMidiModule::handOverOwnNotes (SoundingNoteSink* sink)
{
    MidiModule::handOverOwnNotes (sink);

    // The incoming notes pass unchanged and are their sender's; the harmonies are
    // this module's.
    for (auto& slot : heldNotes)
    {
        if (slot.has_value() && sink != nullptr)
            for (int h = 0; h < slot->numHarmonyNotes; ++h)
                sink->add (limitChannel (slot->channel), slot->harmonyNotes[(size_t) h] & 0x7f);

        slot.reset();
    }

    heldIndex.clear();
}

int ChordMidiModule::makeRoom (int position)
{
    if (const auto free = heldIndex.firstFreeSlot(); free >= 0)
        return free;

    // Every slot is held: the oldest note's harmonies end here, so that the new
    // note's harmonies can still be ended by its own note-off.
    auto oldest = 0;

    for (int slot = 1; slot < numHeldNotes; ++slot)
        if (heldNotes[(size_t) slot]->order < heldNotes[(size_t) oldest]->order)
            oldest = slot;

    const auto& ended = *heldNotes[(size_t) oldest];

    for (int h = 0; h < ended.numHarmonyNotes; ++h)
        outputBuffer.addNoteOff (limitChannel (ended.channel), ended.harmonyNotes[(size_t) h] & 0x7f, (juce::uint8) 0, position);

    release (oldest);
    return oldest;
}

int ChordMidiModule::findHeldNote (const ShortMidiMessage& message) const
{
    // Note and channel both, so each incoming note ends the harmonies it started.
    const auto note = message.getNoteNumber();
    const auto channel = message.getChannel();

    return heldIndex.firstSlotOf (note, [&] (int slot)
                                  { return heldNotes[(size_t) slot]->note == note && heldNotes[(size_t) slot]->channel == channel; });
}

void ChordMidiModule::hold (int slot, const HarmonizedNote& note)
{
    heldNotes[(size_t) slot] = note;
    heldIndex.add (slot, note.note);
}

void ChordMidiModule::release (int slot)
{
    heldIndex.remove (slot, heldNotes[(size_t) slot]->note);
    heldNotes[(size_t) slot].reset();
}

juce::MemoryBlock ChordMidiModule::serializeData()
{
    juce::MemoryBlock block (recordSize, true);

    for (size_t k = 0; k < (size_t) numHarmonies; ++k)
    {
        DataRecord::writeInt (block, harmonySize * k, harmonies[k].interval);
        DataRecord::writeBool (block, harmonySize * k + 4, harmonies[k].enabled);
    }

    return block;
}

void ChordMidiModule::deserializeAndUpdateSettings (juce::MemoryBlock data)
{
    // Fields the block does not hold read as interval 0, off.
    for (size_t k = 0; k < (size_t) numHarmonies; ++k)
    {
        harmonies[k].interval = DataRecord::readInt (data, harmonySize * k);
        harmonies[k].enabled = DataRecord::readBool (data, harmonySize * k + 4);
    }
}

juce::Array<MidiModule::ParameterDestination> ChordMidiModule::getParameterDestinations (bool)
{
    juce::Array<ParameterDestination> destinations;

    for (int k = 0; k < numHarmonies; ++k)
        destinations.add ({ k, "Harmony " + juce::String (k + 1) });

    return destinations;
}

void ChordMidiModule::applyParameterChange (int destinationId, float value, DestinationProduct)
{
    if (destinationId < 0 || destinationId >= numHarmonies)
        return;

    const auto interval = juce::jlimit (-14, 14, (int) (28.0f * juce::jlimit (0.0f, 1.0f, value) + 0.5f) - 14);

    {
        const juce::ScopedLock sl (moduleLock);
        harmonies[(size_t) destinationId] = { interval, interval != 0 };
    }

    refreshRequested = true;
}

std::optional<float> ChordMidiModule::getParameterValue (int destinationId, DestinationProduct)
{
    if (destinationId < 0 || destinationId >= numHarmonies)
        return std::nullopt;

    const juce::ScopedLock sl (moduleLock);
    const auto& harmony = harmonies[(size_t) destinationId];
    return CommonDestinations::valueOfStep (harmony.enabled ? harmony.interval : 0, -14, 28);
}

std::unique_ptr<MidiModule> ChordMidiModule::getInstance()
{
    return std::make_unique<ChordMidiModule> (playbackInfo, StateCallback());
}

void ChordMidiModule::setHarmony (int index, int interval)
{
    const juce::ScopedLock sl (moduleLock);

    if (index >= 0 && index < numHarmonies)
        harmonies[(size_t) index] = { interval, interval != 0 };

    scheduleStateChange ("Chord harmony #" + juce::String (index + 1));
}
