#include "engine/StepSequencerMidiModule.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

// A host whose tempo ramps (Ardour's ramps, a DAW's tempo curve) gives its tempo
// exactly in every block: the tempo at the block's start, which holds through the
// block, and the position in quarter notes it has played to. A Step plays a stage
// a quarter note, its stages pairs of one pitch, so that a note that outlasts its
// step is struck again while it sounds.
namespace temporamp
{
struct RampPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (reportedBpm > 0.0 ? reportedBpm : bpm);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setPpqPosition (ppq);
        info.setIsPlaying (playing);
        return info;
    }

    double bpm = 120.0;
    double reportedBpm = 0.0;
    double ppq = 0.0;
    bool playing = false;
};

struct Note
{
    int pitch;
    double start, end = -1.0; // in the host's quarter notes
    double startBpm, endBpm = 0.0;
};

struct Played
{
    std::vector<Note> notes;
    std::vector<std::string> struckWhileSounding;
};

// Plays the ramp: steady at 120 for 2 quarter notes, to the tempo given over 8,
// steady there for 2, back to 120 over 8 and steady for 2, the tempo a straight
// line through the quarter notes, set at each block's start.
Played playRamp (double to, int gateType, int syncedLength, bool givesFirstTempoOnly = false)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    const auto tempoAt = [to] (double quarter)
    {
        const auto along = [] (double from, double length, double q) { return juce::jlimit (0.0, 1.0, (q - from) / length); };
        return 120.0 + (to - 120.0) * (along (2.0, 8.0, quarter) - along (12.0, 8.0, quarter));
    };

    RampPlayHead host;
    host.reportedBpm = givesFirstTempoOnly ? 120.0 : 0.0;
    LumivaneAudioProcessor processor;
    processor.setPlayHead (&host);
    processor.prepareToPlay (rate, block);
    processor.activateMidiOutput (false);
    processor.sequencerManager.updatePlaybackSyncing (PitchSequencerManager::stopAndReset, true);
    processor.sequencerManager.withModule (0, [gateType, syncedLength] (MidiModule& module)
    {
        auto progression = module.progression;
        progression.style = ModulatorProgressionStyle::regular;
        progression.synced = true;
        progression.noteValue = 9;
        module.setProgression (progression, false);

        auto mode = module.generateMode;
        mode.gateLengthType = gateType;
        mode.syncedLength = syncedLength;
        module.setGenerateMode (mode, false);

        auto& step = dynamic_cast<StepSequencerMidiModule&> (module);
        const int pitches[] { 0, 0, 2, 2, 4, 4, 5, 5 };

        for (size_t stage = 0; stage < 8; ++stage)
            step.data.stages[stage].pitch = pitches[stage];

        step.data.setLength (8);
    });

    juce::AudioBuffer<float> audio { 2, block };
    juce::MidiBuffer midi;
    Played played;
    std::map<int, size_t> sounding;

    for (int blockIndex = 0; host.ppq < 22.0; ++blockIndex)
    {
        host.playing = blockIndex >= 2;
        host.bpm = tempoAt (host.ppq);
        midi.clear();
        processor.processBlock (audio, midi);

        for (const auto metadata : midi)
        {
            const auto message = metadata.getMessage();
            const auto at = host.ppq + metadata.samplePosition * host.bpm / (60.0 * rate);

            if (message.isNoteOn())
            {
                if (sounding.count (message.getNoteNumber()) > 0)
                    played.struckWhileSounding.push_back (std::to_string (message.getNoteNumber()) + " at quarter " + std::to_string (at));

                sounding[message.getNoteNumber()] = played.notes.size();
                played.notes.push_back ({ message.getNoteNumber(), at, -1.0, host.bpm });
            }
            else if (message.isNoteOff() && sounding.count (message.getNoteNumber()) > 0)
            {
                auto& note = played.notes[sounding[message.getNoteNumber()]];
                note.end = at;
                note.endBpm = host.bpm;
                sounding.erase (message.getNoteNumber());
            }
        }

        if (host.playing)
            host.ppq += block * host.bpm / (60.0 * rate);
    }

    return played;
}
} // namespace temporamp

// Through ramps up and down, to 180, 90 and 60 quarter notes a minute and back:
// every note starts on the host's quarter note and ends 16 samples before the
// next step, as at a steady tempo, its length measured in the host's quarter
// notes whatever the tempo did while it sounded; no pitch is struck again while it
// sounds. A gate of an eighth note lasts the host's eighth note throughout.
TEST (PluginProcessorTempoRampTest, ANoteLastsItsLengthInTheHostsQuarterNotesWhateverTheTempoDoesWhileItSounds)
{
    constexpr double rate = 48000.0;
    const auto samplesAt = [] (double quarters, double bpm) { return quarters * 60.0 / bpm * rate; };

    for (const auto to : { 180.0, 90.0, 60.0 })
    {
        for (const auto& [gateType, syncedLength, quarters] : { std::tuple { (int) MidiModule::GateLengthType::relative, 9, 1.0 },
                                                               std::tuple { (int) MidiModule::GateLengthType::musical, 6, 0.5 } })
        {
            SCOPED_TRACE ("a ramp to " + std::to_string (to) + (quarters == 1.0 ? ", gates a whole step" : ", gates an eighth note"));
            const auto played = temporamp::playRamp (to, gateType, syncedLength);

            EXPECT_TRUE (played.struckWhileSounding.empty()) << played.struckWhileSounding.size() << " struck again while sounding, first "
                                                            << (played.struckWhileSounding.empty() ? "" : played.struckWhileSounding.front());
            ASSERT_GE (played.notes.size(), 20u);

            for (size_t i = 0; i + 1 < played.notes.size(); ++i)
            {
                const auto& note = played.notes[i];
                EXPECT_LE (std::abs (samplesAt (note.start - std::round (note.start), note.startBpm)), 2.0) << "the note at quarter " << note.start;
                ASSERT_GE (note.end, note.start) << "the note at quarter " << note.start << " never ends";

                // A whole step's gate ends 16 samples before the next step, at the
                // tempo there.
                const auto expectedEnd = quarters == 1.0 ? std::round (note.start) + 1.0 - 16.0 * note.endBpm / (60.0 * rate)
                                                         : std::round (note.start) + quarters;
                EXPECT_LE (std::abs (samplesAt (note.end - expectedEnd, note.endBpm)), 2.0)
                    << "the note at quarter " << note.start << " ends at " << note.end << ", not " << expectedEnd;
            }
        }
    }
}

// Ardour gives the tempo a ramp starts at, not the one it plays at, and its
// position where it played to: the chain, playing at the tempo given, catches up
// with the host's position. Its notes end with the steps it catches up to: none
// outlasts the next step, and no pitch is struck again while it sounds.
TEST (PluginProcessorTempoRampTest, UnderAHostGivingARampsFirstTempoNoNoteOutlastsTheNextStep)
{
    for (const auto to : { 180.0, 90.0, 60.0 })
    {
        SCOPED_TRACE ("a ramp to " + std::to_string (to));
        const auto played = temporamp::playRamp (to, MidiModule::GateLengthType::relative, 9, true);

        EXPECT_TRUE (played.struckWhileSounding.empty()) << played.struckWhileSounding.size() << " struck again while sounding, first "
                                                        << (played.struckWhileSounding.empty() ? "" : played.struckWhileSounding.front());
        ASSERT_GE (played.notes.size(), 20u);

        for (size_t i = 0; i + 1 < played.notes.size(); ++i)
        {
            const auto& note = played.notes[i];
            ASSERT_GE (note.end, note.start) << "the note at quarter " << note.start << " never ends";
            EXPECT_LT (note.end, played.notes[i + 1].start) << "the note at quarter " << note.start;
            EXPECT_GT (note.end - note.start, 0.9) << "the note at quarter " << note.start;
        }
    }
}
