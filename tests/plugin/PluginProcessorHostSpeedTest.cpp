#include "engine/StepSequencerMidiModule.h"
#include "plugin/PluginProcessor.h"
#include "support/Lv2PositionPlayHead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
// A host's transport as a VST3 host gives it: its position in quarter notes and
// its sample count, both moving back while it plays backwards, and no speed.
struct CountingPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setPpqPosition (frame / 24000.0);
        info.setTimeInSamples ((juce::int64) std::llround (frame));
        info.setIsPlaying (rolling);
        return info;
    }

    double frame = 0.0;
    bool rolling = false;
};
} // namespace

// A host playing at a speed other than 1 (Ardour's varispeed) runs its transport
// that many samples for each sample it plays: its frame, and its bar and beat
// with it, advance by the speed times each block, and as an LV2 host it says its
// speed in every position it gives, which it may give every block or only when it
// changes other than by playing on at that speed; as a VST3 host it gives its
// quarter notes and sample count every block and no speed. A Step playing a stage
// a quarter note, under such a host at 120 quarter notes a minute, plays one whole
// note on each of the host's quarter notes, within 2 of its samples, as it does
// at the host's own speed.
TEST (PluginProcessorHostSpeedTest, AHostPlayingFasterOrSlowerHearsOneWholeNoteOnEachOfItsQuarterNotes)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    constexpr double samplesPerQuarter = rate / 2.0;

    enum class Host
    {
        lv2EveryBlock,
        lv2OnChange,
        vst3
    };

    for (const auto& [speed, host] : { std::pair { 1.02, Host::lv2EveryBlock }, { 0.97, Host::lv2EveryBlock }, { 1.02, Host::lv2OnChange },
                                       { 0.97, Host::lv2OnChange }, { 1.02, Host::vst3 }, { 0.97, Host::vst3 } })
    {
        SCOPED_TRACE ("speed " + std::to_string (speed)
                      + (host == Host::lv2EveryBlock ? ", a position every block"
                         : host == Host::lv2OnChange ? ", a position on change"
                                                     : ", a VST3 host's position, without its speed"));
        const auto everyBlock = host == Host::lv2EveryBlock;
        const lv2positions::HostMap map;
        Lv2PositionPlayHead playHead { rate };
        CountingPlayHead vst3PlayHead;
        LumivaneAudioProcessor processor;
        processor.setPlayHead (host == Host::vst3 ? static_cast<juce::AudioPlayHead*> (&vst3PlayHead) : &playHead);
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

            vst3PlayHead.frame = frame;
            vst3PlayHead.rolling = rolling;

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

// A host playing backwards (Ardour's transport at a negative speed) at 120
// quarter notes a minute, from just past quarter note 4 back to 1.2, then forward
// again to 8, where it stands and then plays backwards from: an LV2 host, which
// says its speed, at -1, -2 and -0.5, giving its position every block or only
// where it changes, starts nothing and leaves nothing sounding while it plays
// backwards; a VST3 host, which does not, as soon as its position shows it (the
// block after the one it turned in, which plays on from where the host was).
// Played forward again, the notes fall on the host's quarter notes from where it
// is.
TEST (PluginProcessorHostSpeedTest, AHostPlayingBackwardsStartsNothingAndLeavesNothingSounding)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    constexpr double samplesPerQuarter = rate / 2.0;

    enum class Host
    {
        lv2EveryBlock,
        lv2OnChange,
        vst3
    };

    for (const auto host : { Host::lv2EveryBlock, Host::lv2OnChange, Host::vst3 })
    {
        for (const auto speed : { -1.0, -2.0, -0.5 })
        {
            if (host == Host::vst3 && speed != -1.0)
                continue;

            SCOPED_TRACE ((host == Host::vst3 ? std::string ("a VST3 host") : host == Host::lv2EveryBlock ? std::string ("an LV2 host, every block") : std::string ("an LV2 host, on change"))
                          + " at speed " + std::to_string (speed));
            const lv2positions::HostMap map;
            Lv2PositionPlayHead lv2 { rate };
            CountingPlayHead vst3;
            LumivaneAudioProcessor processor;
            processor.setPlayHead (host == Host::vst3 ? static_cast<juce::AudioPlayHead*> (&vst3) : &lv2);
            processor.prepareToPlay (rate, block);
            processor.activateMidiOutput (false);
            processor.sequencerManager.updatePlaybackSyncing (PitchSequencerManager::stopAndReset, true);

            juce::AudioBuffer<float> audio { 2, block };
            juce::MidiBuffer midi;
            auto frame = 0.0;
            auto lastSpeed = 0.0;
            std::map<int, int> sounding;
            std::vector<double> forwardNotes;
            int backwardBlocks = 0;

            const auto play = [&] (double blockSpeed)
            {
                const auto rolling = blockSpeed != 0.0;
                auto position = map.position (frame / samplesPerQuarter, (int64_t) std::llround (frame), rolling, blockSpeed);

                if (host == Host::vst3)
                {
                    vst3.frame = frame;
                    vst3.rolling = rolling;
                }
                else if (host == Host::lv2EveryBlock || blockSpeed != lastSpeed)
                {
                    lv2.giveBlock ({ { 0, position } }, (uint32_t) block);
                }
                else
                {
                    lv2.giveBlock ({}, (uint32_t) block);
                }

                lastSpeed = blockSpeed;
                backwardBlocks = blockSpeed < 0.0 ? backwardBlocks + 1 : 0;
                midi.clear();
                processor.processBlock (audio, midi);

                for (const auto metadata : midi)
                {
                    const auto message = metadata.getMessage();

                    if (message.isNoteOn())
                    {
                        ++sounding[message.getNoteNumber()];
                        EXPECT_LT (backwardBlocks, host == Host::vst3 ? 2 : 1) << "a note started at frame " << frame << " while the host plays backwards";

                        if (blockSpeed > 0.0)
                            forwardNotes.push_back ((frame + metadata.samplePosition * blockSpeed) / samplesPerQuarter);
                    }
                    else if (message.isNoteOff() && sounding[message.getNoteNumber()] > 0)
                    {
                        --sounding[message.getNoteNumber()];
                    }
                }

                for (const auto& [note, count] : sounding)
                {
                    if (backwardBlocks >= (host == Host::vst3 ? 2 : 1))
                    {
                        EXPECT_EQ (count, 0) << "note " << note << " sounds at frame " << frame << " while the host plays backwards";
                    }
                }

                frame += blockSpeed * block;
            };

            for (int i = 0; i < 4; ++i)
                play (0.0);

            while (frame < 4.3 * samplesPerQuarter)
                play (1.0);

            while (frame > 1.2 * samplesPerQuarter)
                play (speed);

            const auto resumedAt = frame / samplesPerQuarter;
            forwardNotes.clear();

            while (frame < 8.0 * samplesPerQuarter)
                play (1.0);

            // The LV2 host's position where it turns forward is cut to the nearest of
            // its ticks (1920 a quarter note), which the chain starts from.
            const auto within = host == Host::vst3 ? 2.0 : 2.0 + 0.5 * samplesPerQuarter / 1920.0;
            std::vector<int> quarters, expected;

            for (const auto start : forwardNotes)
            {
                if (start >= 7.5)
                    continue;

                const auto quarter = std::round (start);
                quarters.push_back (std::abs (start - quarter) * samplesPerQuarter <= within ? (int) quarter : -1);
            }

            for (auto quarter = (int) std::ceil (resumedAt); quarter < 8; ++quarter)
                expected.push_back (quarter);

            EXPECT_EQ (quarters, expected);

            // Standing on quarter note 8, then playing backwards from there.
            for (int i = 0; i < 2; ++i)
                play (0.0);

            while (frame > 6.5 * samplesPerQuarter)
                play (speed);

            play (0.0);
        }
    }
}
