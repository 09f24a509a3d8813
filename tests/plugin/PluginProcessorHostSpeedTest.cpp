#include "engine/StepSequencerMidiModule.h"
#include "plugin/PluginProcessor.h"
#include "support/Lv2PositionPlayHead.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

// A host playing at a speed other than 1 (Ardour's varispeed) runs its transport
// that many samples for each sample it plays: its frame, and its bar and beat
// with it, advance by the speed times each block, and it says its speed in every
// position it gives, which it may give every block or only when it changes other
// than by playing on at that speed. A Step playing a stage a quarter note, under
// such a host at 120 quarter notes a minute, plays one whole note on each of the
// host's quarter notes, within 2 of its samples, as it does at the host's own
// speed.
TEST (PluginProcessorHostSpeedTest, AHostPlayingFasterOrSlowerHearsOneWholeNoteOnEachOfItsQuarterNotes)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    constexpr double samplesPerQuarter = rate / 2.0;

    for (const auto& [speed, everyBlock] : { std::pair { 1.02, true }, { 0.97, true }, { 1.02, false }, { 0.97, false } })
    {
        SCOPED_TRACE ("speed " + std::to_string (speed) + (everyBlock ? ", a position every block" : ", a position on change"));
        const lv2positions::HostMap map;
        Lv2PositionPlayHead playHead { rate };
        LumivaneAudioProcessor processor;
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (rate, block);
        processor.activateMidiOutput (false);
        processor.sequencerManager.updatePlaybackSyncing (PitchSequencerManager::stopAndReset, true);
        processor.sequencerManager.withModule (0, [] (MidiModule& module)
        {
            auto& step = dynamic_cast<StepSequencerMidiModule&> (module);
            const int scaleDegrees[] { 0, 2, 4, 5, 7, 9, 11, 12 };
            for (size_t stage = 0; stage < 8; ++stage)
                step.data.stages[stage].pitch = scaleDegrees[stage];
            step.data.setLength (8);
        });

        juce::AudioBuffer<float> audio { 2, block };
        juce::MidiBuffer midi;
        std::vector<std::pair<double, double>> notes; // where each starts and how long it lasts, in the host's quarter notes
        std::map<int, size_t> sounding;

        // The host's frame, and the samples played since it started rolling.
        auto frame = 0.0;
        juce::int64 played = 0;

        for (int blockIndex = 0; frame < 12.5 * samplesPerQuarter; ++blockIndex)
        {
            const auto rolling = blockIndex >= 4;
            auto position = map.position (frame / samplesPerQuarter, (int64_t) std::llround (frame), rolling);

            for (auto& value : position)
                if (std::strcmp (value.key, LV2_TIME__speed) == 0)
                    value.number = rolling ? speed : 0.0;

            if (everyBlock || blockIndex == 0 || blockIndex == 4)
                playHead.giveBlock ({ { 0, position } }, (uint32_t) block);
            else
                playHead.giveBlock ({}, (uint32_t) block);
            midi.clear();
            processor.processBlock (audio, midi);

            for (const auto metadata : midi)
            {
                const auto message = metadata.getMessage();
                const auto at = (double) (played + metadata.samplePosition) * speed / samplesPerQuarter;

                if (message.isNoteOn())
                {
                    sounding[message.getNoteNumber()] = notes.size();
                    notes.emplace_back (at, -1.0);
                }
                else if (message.isNoteOff() && sounding.count (message.getNoteNumber()) > 0)
                {
                    auto& note = notes[sounding[message.getNoteNumber()]];
                    note.second = at - note.first;
                    sounding.erase (message.getNoteNumber());
                }
            }

            if (rolling)
            {
                played += block;
                frame += speed * block;
            }
        }

        std::vector<int> quarters, expected;

        for (const auto& [start, length] : notes)
        {
            if (start >= 11.5)
                continue;

            const auto quarter = std::round (start);
            quarters.push_back (std::abs (start - quarter) * samplesPerQuarter <= 2.0 ? (int) quarter : -1);
            EXPECT_TRUE (length < 0.0 || length > 0.5) << "the note at quarter note " << start << " lasts " << length;
        }

        for (int quarter = 0; quarter < 12; ++quarter)
            expected.push_back (quarter);

        EXPECT_EQ (quarters, expected);
    }
}
