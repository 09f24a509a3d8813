#include "engine/StepSequencerMidiModule.h"
#include "plugin/PluginProcessor.h"
#include "support/Lv2PositionPlayHead.h"
#include "support/Lv2Recording.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// The positions Ardour 7.3 gave an LV2 plug-in on a track 528 samples ahead of its
// transport (tests/plugin/recordings), played to the processor as they came, a
// Step in quarter notes playing C D E F G A B C. Ardour runs the block that holds
// its loop's end straight past it and gives the wrap only with the next block, at
// the loop's start plus what it played past the end.
namespace
{
using namespace lv2positions;

struct HeardNote
{
    juce::int64 frame; // the host's frame it was played at, as the host counts them in that block
    int note;
    juce::int64 startSample; // in the samples played
    juce::int64 length = -1; // -1 for a note still sounding at the end
    bool struckWhileSounding = false;
};

// Plays the recording and gives every note, where the host's frames put it. With
// one pitch on every stage, a note that outlasts its step meets the next one.
std::vector<HeardNote> playRecording (const std::vector<RecordedBlock>& blocks, bool onePitch = false)
{
    const int degrees[] { 0, 2, 4, 5, 7, 9, 11, 12 };
    Lv2PositionPlayHead playHead (recordedRate);
    LumivaneAudioProcessor processor;
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (recordedRate, 256);
    processor.activateMidiOutput (false);
    processor.sequencerManager.updatePlaybackSyncing (PitchSequencerManager::stopAndReset, true);
    processor.sequencerManager.withModule (0, [&degrees, onePitch] (MidiModule& module)
    {
        auto& step = dynamic_cast<StepSequencerMidiModule&> (module);
        for (size_t stage = 0; stage < 8; ++stage)
            step.data.stages[stage].pitch = onePitch ? 0 : degrees[stage];
        step.data.setLength (8);
    });

    std::vector<HeardNote> notes;
    std::map<int, size_t> sounding;
    juce::MidiBuffer midi;
    midi.ensureSize (8192);
    juce::int64 frame = 0, played = 0;
    auto rolling = false;

    for (const auto& block : blocks)
    {
        for (const auto& event : block.events)
            for (const auto& value : event.position)
            {
                if (std::string (value.key) == LV2_TIME__frame)
                    frame = (juce::int64) value.number;
                else if (std::string (value.key) == LV2_TIME__speed)
                    rolling = value.number != 0.0;
            }

        playHead.giveBlock (block.events, (uint32_t) block.samples);
        juce::AudioBuffer<float> audio (2, block.samples);
        midi.clear();
        processor.processBlock (audio, midi);

        for (const auto metadata : midi)
        {
            const auto message = metadata.getMessage();
            const auto at = played + metadata.samplePosition;

            if (message.isNoteOn())
            {
                const auto again = sounding.count (message.getNoteNumber()) > 0;
                sounding[message.getNoteNumber()] = notes.size();
                notes.push_back ({ frame + metadata.samplePosition, message.getNoteNumber(), at, -1, again });
            }
            else if (message.isNoteOff() && sounding.count (message.getNoteNumber()) > 0)
            {
                auto& note = notes[sounding[message.getNoteNumber()]];
                note.length = at - note.startSample;
                sounding.erase (message.getNoteNumber());
            }
        }

        played += block.samples;

        if (rolling)
            frame += block.samples;
    }

    return notes;
}

// Notes shorter than a block.
std::vector<juce::int64> clicksOf (const std::vector<HeardNote>& notes)
{
    std::vector<juce::int64> frames;

    for (const auto& note : notes)
        if (note.length >= 0 && note.length <= 256)
            frames.push_back (note.frame);

    return frames;
}
} // namespace

// 100 quarter notes a minute, a loop over quarter notes 8 to 16 (frames 230400 to
// 460800), four wraps, then the loop turned off and three bars played on. The
// first two wraps are unforetold: the chain plays on past the loop's end, and
// goes back where the host says it wrapped, 16 samples on. From then on the loop
// is known: every wrap's first beat is whole and on the host's quarter note.
// Where the host leaves the loop, the chain, which wrapped with the loop it knew,
// hears so a block later and goes where the host plays. The stage at quarter 16
// has the loop's first pitch: what the chain struck at the loop's end, on the beat,
// is what is due either way, and sounds on, whole.
TEST (PluginProcessorArdourRecordingTest, ALoopPlayedAheadByItsLatencyAndLeftHasEveryLearnedWrapWholeOnTheBeat)
{
    const auto notes = playRecording (readRecording ("ardour-loop-with-latency.txt.gz"));
    ASSERT_GT (notes.size(), 50u);

    EXPECT_EQ (clicksOf (notes), std::vector<juce::int64> {}) << "no note cut at the wraps the chain could not know of, nor where the host left the loop";

    constexpr juce::int64 quarter = 28800;
    auto offBeat = 0;
    auto struckTwice = 0;

    for (const auto& note : notes)
    {
        // The loop's first beat after an unforetold wrap comes 16 samples late, where
        // the host told it; the stage due where the host left the loop, a block late.
        const auto off = (note.frame + quarter / 2) % quarter - quarter / 2;
        const auto afterUnforetoldWrap = note.frame == 230400 + 16 || (note.frame > 460800 && note.frame <= 460800 + 256);

        if (std::abs (off) > 2 && ! afterUnforetoldWrap)
        {
            ++offBeat;
            ADD_FAILURE() << "the note " << note.note << " at frame " << note.frame << " is " << off << " samples off its quarter note";
        }

        if (note.struckWhileSounding && ! afterUnforetoldWrap)
            ++struckTwice;
    }

    EXPECT_EQ (offBeat, 0);
    EXPECT_EQ (struckTwice, 0);
}

// Where the chain heard of a wrap (or of the host leaving its loop) only from the
// host's next block, the step due comes late there; it still ends where its step
// ends, before the next step's note, which, of the same pitch, sounds whole.
TEST (PluginProcessorArdourRecordingTest, AStepPlayedLateAtAnUnforetoldWrapEndsBeforeTheNextStep)
{
    const struct
    {
        const char* recording;
        size_t clicks; // what the chain started past the end at the two wraps it could not know of, and where the host left
    } recordings[] { { "ardour-loop-with-latency.txt.gz", 0 }, { "ardour-loop-inside-ramp.txt.gz", 0 } };

    for (const auto& test : recordings)
    {
        SCOPED_TRACE (test.recording);
        const auto notes = playRecording (readRecording (test.recording), true);
        ASSERT_GT (notes.size(), 30u);

        for (const auto& note : notes)
            EXPECT_FALSE (note.struckWhileSounding) << "the note at frame " << note.frame;

        EXPECT_EQ (clicksOf (notes).size(), test.clicks);
    }
}

// 120 quarter notes a minute, then a ramp from 100 to 160 from quarter note 16; a
// loop over quarter notes 12 to 20, whose end lies inside the ramp, three wraps.
// Ardour gives the ramp's first tempo throughout the ramp, its bar and beat
// following the ramp. At the two unforetold wraps the chain plays on past the end,
// where the stage (quarter 20) has the loop's first pitch, which sounds on where
// the chain goes back (nothing cut); the third, the loop known, plays the loop's
// first beat once and whole.
TEST (PluginProcessorArdourRecordingTest, ALoopEndingInsideARampHasItsLearnedWrapWhole)
{
    const auto notes = playRecording (readRecording ("ardour-loop-inside-ramp.txt.gz"));
    ASSERT_GT (notes.size(), 30u);

    EXPECT_EQ (clicksOf (notes).size(), 0u) << "no note cut, at the two wraps the chain could not know of either";

    // The loop's first beat (G, quarter note 12) at each wrap.
    std::vector<const HeardNote*> firstBeats;

    for (const auto& note : notes)
        if (note.note == 79 && note.length > 256 && (note.frame > 480000 || note.frame < 300000))
            firstBeats.push_back (&note);

    ASSERT_FALSE (firstBeats.empty());
    const auto& third = *firstBeats.back();

    // Heard at the loop's start (frame 288000): where the chain wrapped ahead, past
    // the loop's end (frame 495084) in the host's count of that block.
    const auto heardAt = third.frame >= 480000 ? third.frame - 495084 + 288000 : third.frame;
    EXPECT_NEAR ((double) heardAt, 288000.0, 32.0) << "within the ticks Ardour rounds its ramping position to";
    EXPECT_GE (third.length, 23000) << "whole";
    EXPECT_FALSE (third.struckWhileSounding);
}

