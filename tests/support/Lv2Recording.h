#pragma once

#include "support/Lv2Positions.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

// The positions a real host gave an LV2 plug-in, run call by run call, as
// tests/plugin/recordings holds them (its README.md gives the format): read back
// as the host's events for each block.
namespace lv2positions
{
constexpr double recordedRate = 48000.0;

struct RecordedBlock
{
    // What the host said at the call's first sample, where it said anything.
    struct Position
    {
        double frame, speed, bar, barBeat, bpm, beatsPerBar, beatUnit;
    };

    int samples;
    std::optional<Position> position;
    std::vector<Event> events;
};

// The file of that name in tests/plugin/recordings (the test executables are
// given the folder as LUMIVANE_TEST_RECORDINGS).
inline juce::File recordingFile (const std::string& name)
{
    return juce::File (LUMIVANE_TEST_RECORDINGS).getChildFile (name);
}

inline std::vector<RecordedBlock> readRecording (const std::string& name)
{
    juce::FileInputStream compressed (recordingFile (name));
    juce::GZIPDecompressorInputStream text (&compressed, false, juce::GZIPDecompressorInputStream::gzipFormat);
    std::vector<RecordedBlock> blocks;

    while (! text.isExhausted())
    {
        std::istringstream line (text.readNextLine().toStdString());
        RecordedBlock block {};
        RecordedBlock::Position p {};

        if (! (line >> block.samples))
            continue;

        if (line >> p.frame >> p.speed >> p.bar >> p.barBeat >> p.bpm >> p.beatsPerBar >> p.beatUnit)
        {
            block.position = p;
            block.events.push_back ({ 0,
                                      { longValue (LV2_TIME__frame, p.frame), floatValue (LV2_TIME__speed, p.speed),
                                        floatValue (LV2_TIME__barBeat, p.barBeat), longValue (LV2_TIME__bar, p.bar),
                                        intValue (LV2_TIME__beatUnit, p.beatUnit), floatValue (LV2_TIME__beatsPerBar, p.beatsPerBar),
                                        floatValue (LV2_TIME__beatsPerMinute, p.bpm) } });
        }

        blocks.push_back (std::move (block));
    }

    return blocks;
}
} // namespace lv2positions
