#pragma once

#include "host/Lv2PositionCompletion.h"
#include "support/Lv2Positions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <vector>

// What the plug-in hears of an LV2 host's positions: each block's events pass
// through the LV2 module's position completion, and the last position among them
// is the block's, read as JUCE 7's LV2 wrapper reads it (the tempo and the beats
// in the bar as floats, the quarter notes from time:beat, playing while the speed
// is not 0, the frame as the time in samples); a block without one has none.
class Lv2PositionPlayHead : public juce::AudioPlayHead
{
public:
    explicit Lv2PositionPlayHead (double sampleRate) : rate (sampleRate), completion (uris.map, 65536, sampleRate) {}

    // The events the host gives the block to come, of numSamples samples.
    void giveBlock (const std::vector<lv2positions::Event>& events, uint32_t numSamples)
    {
        const lv2positions::Sequence host (uris, events);
        info = {};

        for (const auto& event : lv2positions::readBack (uris, *completion.complete (host.atom(), numSamples)))
        {
            if (! event.midi.empty())
                continue;

            const auto& values = event.position;
            const auto number = [&values] (const char* key) { return values.count (key) > 0 ? std::optional<double> (values.at (key)) : std::nullopt; };
            PositionInfo position;

            if (const auto perBar = number (LV2_TIME__beatsPerBar), unit = number (LV2_TIME__beatUnit); perBar && unit)
                position.setTimeSignature (TimeSignature { (int) (float) *perBar, (int) *unit });

            if (const auto bpm = number (LV2_TIME__beatsPerMinute))
                position.setBpm ((double) (float) *bpm);

            if (const auto beat = number (LV2_TIME__beat))
                position.setPpqPosition (*beat);

            position.setIsPlaying ((float) number (LV2_TIME__speed).value_or (0.0) != 0.0f);

            if (const auto bar = number (LV2_TIME__bar))
                position.setBarCount ((int64_t) *bar);

            if (const auto frame = number (LV2_TIME__frame))
            {
                position.setTimeInSamples ((int64_t) *frame);
                position.setTimeInSeconds (*frame / rate);
            }

            info = position;
        }
    }

    juce::Optional<PositionInfo> getPosition() const override { return info; }

private:
    double rate;
    UridMap uris;
    Lv2PositionCompletion completion;
    juce::Optional<PositionInfo> info;
};
