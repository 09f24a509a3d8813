#pragma once

#include "host/Lv2PositionCompletion.h"
#include "support/Lv2Positions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <optional>
#include <utility>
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
        const lv2positions::Sequence host (mapped, events);
        const auto& sequence = *completion.complete (host.atom(), numSamples);
        info = {};

        const auto* at = reinterpret_cast<const char*> (&sequence) + sizeof (LV2_Atom_Sequence);
        const auto* end = reinterpret_cast<const char*> (&sequence.body) + sequence.atom.size;

        for (; at < end; at += sizeof (LV2_Atom_Event) + ((reinterpret_cast<const LV2_Atom_Event*> (at)->body.size + 7) & ~uint32_t { 7 }))
        {
            const auto& event = *reinterpret_cast<const LV2_Atom_Event*> (at);

            if (event.body.type == types.midi)
                continue;

            std::optional<double> perBar, unit, bpm, beat, speed, bar, frame;
            const auto* body = at + sizeof (LV2_Atom_Event);

            for (auto* p = body + sizeof (LV2_Atom_Object_Body); p < body + event.body.size;)
            {
                const auto& property = *reinterpret_cast<const LV2_Atom_Property_Body*> (p);
                const auto number = types.number (property.value.type, p + sizeof (LV2_Atom_Property_Body));

                for (auto [key, value] : { std::pair { perBarKey, &perBar }, { unitKey, &unit }, { bpmKey, &bpm }, { beatKey, &beat },
                                           { speedKey, &speed }, { barKey, &bar }, { frameKey, &frame } })
                    if (property.key == key)
                        *value = number;

                p += (sizeof (LV2_Atom_Property_Body) + property.value.size + 7) & ~size_t { 7 };
            }

            PositionInfo position;

            if (perBar && unit)
                position.setTimeSignature (TimeSignature { (int) (float) *perBar, (int) *unit });

            if (bpm)
                position.setBpm ((double) (float) *bpm);

            if (beat)
                position.setPpqPosition (*beat);

            position.setIsPlaying ((float) speed.value_or (0.0) != 0.0f);

            if (bar)
                position.setBarCount ((int64_t) *bar);

            if (frame)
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
    lv2positions::MappedUris mapped { uris };
    const lv2positions::AtomTypes& types = mapped.types;

    // The keys of a position that the wrapper reads.
    const LV2_URID perBarKey = mapped (LV2_TIME__beatsPerBar), unitKey = mapped (LV2_TIME__beatUnit), bpmKey = mapped (LV2_TIME__beatsPerMinute),
                   beatKey = mapped (LV2_TIME__beat), speedKey = mapped (LV2_TIME__speed), barKey = mapped (LV2_TIME__bar),
                   frameKey = mapped (LV2_TIME__frame);
    Lv2PositionCompletion completion;
    juce::Optional<PositionInfo> info;
};
