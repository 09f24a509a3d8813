/*
 * Turns incoming note-ons into one held offset per lane, in semitones from the root note, which
 * getPitchInternal() then reports. An offset stays until the next accepted note-on, since
 * note-offs leave it alone. The saved record carries both offsets and root, but settings and state
 * are restored by separate calls.
 */
#include "engine/MidiControllerMidiModule.h"

#include "common/VireonCommon.h"
#include "engine/DataRecord.h"

MidiControllerMidiModule::MidiControllerMidiModule (PlaybackInfo& info, StateCallback callback)
    : MidiModule (info, std::move (callback), ModulatorProgressionStyle::everyNote, acceptedRoles)
{
    // Filter 0 accepts every channel, so in a new module each note-on sets all lanes.
    progression.laneChannels.fill (0);
    updateXmlState();
}

MidiControllerMidiModule::~MidiControllerMidiModule() = default;

MidiModule::LaneFlags MidiControllerMidiModule::applyMidiMessage (const ShortMidiMessage& message)
{
    if (message.isNoteOn (false))
    {
        const auto channel = message.getChannel();

        for (size_t lane = 0; lane < (size_t) numLanes; ++lane)
        {
            const auto filter = progression.laneChannels[lane];

            // With root 36, note 48 stores 12 and note 30 stores -6. A later root change leaves
            // stored offsets as they are until the next note-on.
            if (filter == 0 || filter == channel)
                lanePitch[lane] = message.getNoteNumber() - midiRootNote;
        }
    }

    return MidiModule::applyMidiMessage (message);
}

bool MidiControllerMidiModule::isProgressionStylePermitted (ModulatorProgressionStyle style)
{
    return style == ModulatorProgressionStyle::everyNote;
}

juce::MemoryBlock MidiControllerMidiModule::serializeData()
{
    juce::MemoryBlock block (recordSize, true);

    for (size_t lane = 0; lane < (size_t) numLanes; ++lane)
        DataRecord::writeInt (block, 4 * lane, lanePitch[lane]);

    DataRecord::writeInt (block, rootNoteOffset, midiRootNote);
    return block;
}

void MidiControllerMidiModule::deserializeAndUpdateSettings (juce::MemoryBlock block)
{
    if (block.getSize() != recordSize)
        return;

    // Only the root is taken here, so a child given its settings by copySettingsToChild() keeps
    // its own lane offsets.
    const auto root = DataRecord::readInt (block, rootNoteOffset);

    if (root >= 0 && root <= 127)
        midiRootNote = root;
}

void MidiControllerMidiModule::deserializeAndUpdateState (juce::MemoryBlock block)
{
    if (block.getSize() != recordSize)
        return;

    for (size_t lane = 0; lane < (size_t) numLanes; ++lane)
        lanePitch[lane] = DataRecord::readInt (block, 4 * lane);
}

double MidiControllerMidiModule::getPitchInternal (int lane)
{
    return (lane >= 0 && lane < numLanes) ? (double) lanePitch[(size_t) lane] : 0.0;
}

std::unique_ptr<MidiModule> MidiControllerMidiModule::getInstance()
{
    return std::make_unique<MidiControllerMidiModule> (playbackInfo, StateCallback());
}

void MidiControllerMidiModule::setRootNote (int note)
{
    if (note >= 0 && note <= 127)
    {
        // Held for the write alone: the scope releases it before the change is declared.
        const juce::ScopedLock sl (moduleLock);
        midiRootNote = note;
    }

    declareStateChanged ("MIDI root note " + VireonCommon::midiNoteToName (note));
}
