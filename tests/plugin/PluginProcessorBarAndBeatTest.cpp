#include "engine/StepSequencerMidiModule.h"
#include "plugin/PluginProcessor.h"
#include "support/Lv2PositionPlayHead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

// LV2 hosts that give the bar, the beat in the bar, the meter and the tempo, and
// no quarter notes, only where something changes. At the start of a block: the
// tempo or the meter there, the play state, or the frame, which a locate or a
// period the host dropped moves. Inside a block, as Ardour 7 does: a position at
// each tempo or meter change of its map, at the sample the change falls on. A Step
// plays under them, each stage its own key, and every note is read back on the
// host's map.
namespace barandbeat
{
using namespace lv2positions;

struct Note
{
    double quarter; // where on the host's map it starts
    double offBy;   // how far from the nearest step of the grid, in samples
    int stage;
};

class Host
{
public:
    Host (HostMap mapToUse, double rateToUse, double stepQuarters)
        : map (std::move (mapToUse)), rate (rateToUse), playHead (rate), step (stepQuarters)
    {
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (rate, 4096);
        processor.activateMidiOutput (false);
        processor.sequencerManager.updatePlaybackSyncing (PitchSequencerManager::stopAndReset, true);
        processor.sequencerManager.setSequenceLengthFree();
        processor.sequencerManager.withModule (0, [stepQuarters] (MidiModule& module)
        {
            auto progression = module.progression;
            progression.style = ModulatorProgressionStyle::regular;
            progression.synced = true;
            progression.noteValue = stepQuarters == 0.5 ? 6 : 9;
            module.setProgression (progression, false);

            auto& stepModule = dynamic_cast<StepSequencerMidiModule&> (module);
            stepModule.data.setLength (numStages);

            for (int stage = 0; stage < numStages; ++stage)
                stepModule.data.stages[(size_t) stage].pitch = stage;
        });
    }

    // The host stands at a quarter note of its map, then plays from there in blocks
    // of the lengths given until it reaches another.
    void locate (double quarter)
    {
        at = quarter;
        frame = sampleOf (quarter);
        block (256, false);
    }

    void play (double to, const std::function<int()>& nextLength)
    {
        while (at < to - 1.0e-9)
            block (nextLength(), true);
    }

    // The host drops periods: its frame and its map move on, the plug-in runs none of them.
    void drop (int samples)
    {
        at = map.quarterAfter (at, samples / rate);
        frame += samples;
    }

    double sampleOf (double quarter) const { return map.secondsBetween (0.0, quarter) * rate; }

    std::vector<Note> notes;
    static constexpr int numStages = 13;

private:
    void block (int length, bool rolling)
    {
        const auto meter = map.meterOfBar (map.barAt (at)).first;
        const Given now { map.bpmAt (at), meter.beatsPerBar, meter.beatUnit, rolling, (int64_t) std::llround (frame) };
        std::vector<Event> events;

        if (! last.has_value() || ! (*last == now))
            events.push_back ({ 0, map.position (at, now.frame, rolling) });

        if (rolling)
        {
            std::vector<double> changes;

            for (const auto& tempo : map.tempos)
                changes.push_back (tempo.quarter);

            for (const auto& change : map.meters)
                changes.push_back (map.downbeatOf (change.bar));

            std::sort (changes.begin(), changes.end());
            changes.erase (std::unique (changes.begin(), changes.end()), changes.end());

            for (const auto change : changes)
            {
                const auto changeFrame = std::llround (sampleOf (change));
                const auto offset = changeFrame - now.frame;

                if (offset > 0 && offset < length)
                    events.push_back ({ offset, map.position (change, changeFrame, true) });
            }
        }

        playHead.giveBlock (events, (uint32_t) length);
        juce::AudioBuffer<float> audio (2, length);
        juce::MidiBuffer midi;
        processor.processBlock (audio, midi);

        for (const auto metadata : midi)
        {
            if (! metadata.getMessage().isNoteOn())
                continue;

            const auto quarter = rolling ? map.quarterAfter (at, metadata.samplePosition / rate) : at;
            const auto nearest = std::round (quarter / step) * step;
            notes.push_back ({ quarter, sampleOf (quarter) - sampleOf (nearest), metadata.getMessage().getNoteNumber() % numStages });
        }

        if (rolling)
        {
            at = map.quarterAfter (at, length / rate);
            frame += length;
        }

        last = now;
        last->frame = (int64_t) std::llround (frame);
    }

    struct Given
    {
        double bpm;
        int beatsPerBar, beatUnit;
        bool rolling;
        int64_t frame;

        bool operator== (const Given& other) const
        {
            return bpm == other.bpm && beatsPerBar == other.beatsPerBar && beatUnit == other.beatUnit && rolling == other.rolling && frame == other.frame;
        }
    };

    HostMap map;
    double rate;
    Lv2PositionPlayHead playHead;
    LumivaneAudioProcessor processor;
    double step;
    double at = 0.0;
    double frame = 0.0;
    std::optional<Given> last;
};
} // namespace barandbeat

// A meter and a tempo that change together inside a block: the host's next
// position, given at the block after, says where the change was, and every note
// of the bars after it is on the host's quarter, at any block size and rate.
TEST (PluginProcessorBarAndBeatTest, AMeterChangeInsideABlockKeepsEveryNoteOnTheHostsQuarter)
{
    using namespace barandbeat;

    // 4/4 at 120, 7/8 at 90 from bar 4, 4/4 at 140 from bar 7 (bars from 1).
    HostMap map;
    map.tempos = { { 0.0, 120.0 }, { 12.0, 90.0 }, { 22.5, 140.0 } };
    map.meters = { { 0, 4, 4 }, { 3, 7, 8 }, { 6, 4, 4 } };

    struct Case
    {
        const char* name;
        double rate;
        std::function<int()> lengths;
    };

    int varying = 0;
    const int varyingLengths[] { 512, 37, 1024, 700, 256, 2048, 1 };
    const Case cases[] {
        { "256 at 48 kHz", 48000.0, [] { return 256; } },
        { "1,024 at 48 kHz", 48000.0, [] { return 1024; } },
        { "4,096 at 48 kHz", 48000.0, [] { return 4096; } },
        { "1,000 at 48 kHz", 48000.0, [] { return 1000; } },
        { "varying at 48 kHz", 48000.0, [&] { return varyingLengths[varying++ % 7]; } },
        { "1,024 at 44.1 kHz", 44100.0, [] { return 1024; } },
    };

    for (const auto& c : cases)
    {
        Host host (map, c.rate, 1.0);
        host.locate (0.0);
        host.play (34.0, c.lengths);
        ASSERT_GE (host.notes.size(), 30u) << c.name;

        for (const auto& note : host.notes)
            EXPECT_LE (std::abs (note.offBy), 2.0) << c.name << ": the note at quarter " << note.quarter;
    }
}
