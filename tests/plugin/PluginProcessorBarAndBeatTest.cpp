#include "engine/StepSequencerMidiModule.h"
#include "plugin/PluginProcessor.h"
#include "support/Lv2PositionPlayHead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

// LV2 hosts that give the bar, the beat in the bar, the meter and the tempo, and
// no quarter notes, only where something changes, at the start of a block: the
// tempo (and, in Ardour, the meter) there, the play state, or the frame, which a
// locate or a period the host dropped moves. Ardour 7 also gives a position at
// each tempo or meter change of its map inside a block, at the sample it falls on,
// and counts the fraction of a beat in quarter notes; jalv gives its JACK
// timebase master's beat and tick, the tick a fraction of the beat. A Step plays
// under them, each stage its own key, and every note is read back on the host's
// map.
namespace barandbeat
{
using namespace lv2positions;

struct Note
{
    double quarter; // where on the host's map it starts
    double offBy;   // how far from the nearest step of the grid, in samples
    int stage;      // -1 for where the host started or moved
};

// From the first step after each start or move on, every note is on the grid and
// plays the stage the steps since the note before lead to.
void expectOnTheGridFromTheNextStep (const std::vector<Note>& notes, double step, const char* name)
{
    int counted = 0;

    for (size_t i = 0; i < notes.size(); ++i)
    {
        if (notes[i].stage < 0 || i == 0 || notes[i - 1].stage < 0)
            continue;

        ++counted;
        EXPECT_LE (std::abs (notes[i].offBy), 2.0) << name << ": the note at quarter " << notes[i].quarter;

        const auto steps = (int) std::lround ((notes[i].quarter - notes[i - 1].quarter) / step);
        EXPECT_EQ (notes[i].stage, (notes[i - 1].stage + steps) % 13) << name << ": the note at quarter " << notes[i].quarter;
    }

    EXPECT_GE (counted, 10) << name;
}

struct Style
{
    bool ardour; // else jalv under a JACK timebase master
    int ticksPerBeat = 1920; // the master's
    bool everyBlock = false;  // a position at every block, not only where one changes
};

class Host
{
public:
    Host (HostMap mapToUse, double rateToUse, double stepQuarters, Style styleToUse = { true })
        : map (std::move (mapToUse)), rate (rateToUse), playHead (rate), step (stepQuarters), style (styleToUse)
    {
        map.fractionInQuarters = style.ardour;
        map.ticksPerBeat = style.ardour ? 0 : style.ticksPerBeat;

        processor.setPlayHead (&playHead);
        processor.prepareToPlay (rate, 4096);
        processor.activateMidiOutput (false);
        processor.sequencerManager.updatePlaybackSyncing (PitchSequencerManager::stopAndReset, true);
        auto& chain = processor.sequencerManager;
        chain.setSequenceLengthFree();

        // Each stage a semitone above the one before, so that a note tells its stage.
        chain.setQuantizerPitches ({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, ScaleOption::scaleCustom);
        const auto pitches = chain.getPlaybackInfo();
        firstPitch = pitches.rootNote + MidiModule::getOctaveTerm (pitches.octave);

        chain.withModule (0, [stepQuarters] (MidiModule& module)
        {
            auto progression = module.progression;
            progression.style = ModulatorProgressionStyle::regular;
            progression.synced = true;
            progression.noteValue = stepQuarters == 0.5 ? 6 : 9;
            module.setProgression (progression, false);

            auto& stepModule = dynamic_cast<StepSequencerMidiModule&> (module);
            stepModule.data.setLength (numStages);

            for (int stage = 0; stage < numStages; ++stage)
                stepModule.setSequenceValue (stage, stage, false);
        });
    }

    // The user changes the host's map while it stands: the next position is on the new one.
    void remap (HostMap newMap)
    {
        map = std::move (newMap);
        map.fractionInQuarters = style.ardour;
        map.ticksPerBeat = style.ardour ? 0 : style.ticksPerBeat;
    }

    // The host stands at a quarter note of its map, then plays from there in blocks
    // of the lengths given until it reaches another.
    void locate (double quarter)
    {
        at = quarter;
        frame = sampleOf (quarter);
        block (256, false);
    }

    // A locate while playing.
    void jump (double quarter)
    {
        at = quarter;
        frame = std::round (sampleOf (quarter));
        notes.push_back ({ quarter, 0.0, -1 });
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
        const Given now { map.bpmAt (at), style.ardour ? meter.beatsPerBar : 0, style.ardour ? meter.beatUnit : 0, rolling, (int64_t) std::llround (frame) };
        std::vector<Event> events;

        if (style.everyBlock || ! last.has_value() || ! (*last == now))
            events.push_back ({ 0, map.position (at, now.frame, rolling) });

        if (rolling && ! (last.has_value() && last->rolling))
            notes.push_back ({ at, 0.0, -1 });

        if (rolling && style.ardour)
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
            notes.push_back ({ quarter, sampleOf (quarter) - sampleOf (nearest), (metadata.getMessage().getNoteNumber() - firstPitch) % numStages });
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
    Style style;
    int firstPitch = 60;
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
        expectOnTheGridFromTheNextStep (host.notes, 1.0, c.name);
    }
}

// jalv under a JACK timebase master in 7/8, started or moved inside a beat, or
// dropping periods in a 3/4 bar it played into across a change it was not told of
// (jalv gives a position where the tempo changes, not the meter): the tick is a
// fraction of the eighth, and from the next step on every note is on the eighths
// with the stage due there, whatever ticks the master counts a beat in. Ardour,
// whose tick is a fraction of a quarter note whatever the beat, started at the
// same place, the same.
TEST (PluginProcessorBarAndBeatTest, AJackTimebasePositionInsideABeatOrAfterDroppedPeriodsKeepsTheHostsGrid)
{
    using namespace barandbeat;

    // 4/4, 7/8 from bar 4, 4/4 from bar 7 (bars from 1), at 100 throughout; and
    // 4/4 then 3/4 from bar 5.
    HostMap sevenEight;
    sevenEight.tempos = { { 0.0, 100.0 } };
    sevenEight.meters = { { 0, 4, 4 }, { 3, 7, 8 }, { 6, 4, 4 } };
    HostMap threeFour;
    threeFour.tempos = { { 0.0, 100.0 } };
    threeFour.meters = { { 0, 4, 4 }, { 4, 3, 4 } };

    // Bar 6, beat 2, tick 273 of 1920.
    const auto insideABeat = sevenEight.downbeatOf (5) + (1.0 + 273.0 / 1920.0) * 0.5;
    const auto blocks = [] { return 512; };

    struct Case
    {
        const char* name;
        HostMap map;
        std::function<void (Host&)> run;
        bool ardour = false;
    };

    const Case cases[] {
        { "a start inside a beat", sevenEight, [&] (Host& host) { host.locate (insideABeat); host.play (insideABeat + 8.0, blocks); } },
        { "Ardour's start inside a beat, its tick a 1920th of a quarter note", sevenEight,
          [&] (Host& host) { host.locate (insideABeat); host.play (insideABeat + 8.0, blocks); }, true },
        { "a locate inside a beat, five times", sevenEight, [&] (Host& host)
          {
              host.locate (0.0);

              for (int i = 0; i < 5; ++i)
              {
                  host.play (insideABeat + 6.0, blocks);
                  host.jump (insideABeat);
              }

              host.play (insideABeat + 6.0, blocks);
          } },
        { "a start inside a beat of 4/4", sevenEight, [&] (Host& host) { host.locate (2.3);  host.play (10.0, blocks); } },
        { "a start at frame 470,017", sevenEight, [&] (Host& host)
          {
              const auto at = 470017.0 / 48000.0 * 100.0 / 60.0;
              host.locate (at);
              host.play (at + 8.0, blocks);
          } },
        { "periods dropped in a 3/4 bar", threeFour, [&] (Host& host)
          {
              host.locate (0.0);
              host.play (threeFour.downbeatOf (5) + 1.2, blocks);
              host.drop (1024);
              host.play (threeFour.downbeatOf (5) + 20.0, blocks);
          } },
    };

    for (const auto ticksPerBeat : { 1920, 960, 480, 384, 192 })
    {
        for (const auto& c : cases)
        {
            if (c.ardour && ticksPerBeat != 1920)
                continue;

            Host host (c.map, 48000.0, 0.5, { c.ardour, ticksPerBeat });
            c.run (host);
            expectOnTheGridFromTheNextStep (host.notes, 0.5, (std::string (c.name) + ", " + std::to_string (ticksPerBeat) + " ticks a beat").c_str());
        }
    }
}

// A host giving the beat's fraction in the beat's unit, at every block, that jumps
// into a bar of 7/8 at another tempo than the one it started at, a fortieth into
// an eighth: its first position reads as well in quarter notes (the frame, at
// tempos heard apart, cannot tell), less than a block's worth off, and its second
// shows the unit: from then on the host's position wins over what the first was
// read as, every note after it on the eighths. Each block lasts a whole number of
// the master's ticks, so that each position given is exact.
TEST (PluginProcessorBarAndBeatTest, AJumpIntoABeatShorterThanAQuarterIsPlacedOnceItsUnitShows)
{
    using namespace barandbeat;

    HostMap map;
    map.tempos = { { 0.0, 120.0 }, { 12.0, 90.0 } };
    map.meters = { { 0, 4, 4 }, { 3, 7, 8 } };
    const auto insideAnEighth = map.downbeatOf (5) + (2.0 + 0.025) * 0.5;

    Host host (map, 48000.0, 0.5, { false, 1920, true });
    host.locate (0.0);
    host.play (2.2, [] { return 512; });
    host.jump (insideAnEighth);
    host.play (insideAnEighth + 8.0, [] { return 500; }); // 60 ticks of an eighth at 90
    expectOnTheGridFromTheNextStep (host.notes, 0.5, "a jump inside an eighth");
}

// An instance that played before (4 s at another tempo or at this one, stopped
// off the grid) places the notes as one that never played, when the user starts
// or moves inside an eighth of 7/8 (jalv under a JACK timebase master): neither
// the tempo heard in an earlier play, which says nothing of the bars before the
// new start, nor where that play stopped shapes the new one.
TEST (PluginProcessorBarAndBeatTest, AnEarlierPlayLeavesAJackTimebaseStartOnTheGrid)
{
    using namespace barandbeat;

    // 4/4, 7/8 from bar 4, 4/4 from bar 7 (bars from 1), at 100 throughout.
    HostMap sevenEight;
    sevenEight.tempos = { { 0.0, 100.0 } };
    sevenEight.meters = { { 0, 4, 4 }, { 3, 7, 8 }, { 6, 4, 4 } };

    // Bar 6, beat 2, tick 273 of 1920.
    const auto insideABeat = sevenEight.downbeatOf (5) + (1.0 + 273.0 / 1920.0) * 0.5;
    const auto blocks = [] { return 512; };

    struct Case
    {
        const char* name;
        double earlierFrom; // where the earlier play started
        std::function<void (Host&)> run;
    };

    const Case cases[] {
        { "a start inside a beat after it", 0.0, [&] (Host& host) { host.locate (insideABeat); host.play (insideABeat + 8.0, blocks); } },
        { "a start inside a beat where it started", insideABeat, [&] (Host& host) { host.locate (insideABeat); host.play (insideABeat + 8.0, blocks); } },
        { "a locate inside a beat", 0.0, [&] (Host& host)
          {
              host.locate (2.3);
              host.play (insideABeat - 3.0, blocks);
              host.jump (insideABeat);
              host.play (insideABeat + 8.0, blocks);
          } },
    };

    for (const auto earlierBpm : { 110.0, 120.0, 100.0 })
    {
        for (const auto ticksPerBeat : { 1920, 960, 192 })
        {
            for (const auto& c : cases)
            {
                HostMap earlier = sevenEight;
                earlier.tempos = { { 0.0, earlierBpm } };
                const auto stoppedAt = c.earlierFrom + earlierBpm / 60.0 * 4.0;

                Host host (earlier, 48000.0, 0.5, { false, ticksPerBeat });
                host.locate (c.earlierFrom);
                host.play (stoppedAt, blocks);
                host.locate (stoppedAt);
                host.remap (sevenEight);
                c.run (host);
                expectOnTheGridFromTheNextStep (host.notes, 0.5,
                                                (std::string (c.name) + ", after 4 s at " + std::to_string ((int) earlierBpm) + ", "
                                                 + std::to_string (ticksPerBeat) + " ticks a beat").c_str());
            }
        }
    }
}

// jalv under a JACK timebase master whose beat's fraction is its tick, the master
// cutting its position down to a tick (a 192nd of an eighth lasts 75 samples at
// 100): a start inside an eighth of 7/8 after the instance played 4 s at another
// tempo, and a play across a tempo step in the middle of a 7/8 bar, which the host
// tells only at the block after it. Given a position every block, every note is
// within 2 samples of its eighth, the first after the start and those after the
// step too; at 192 ticks a beat the positions after the step tell where the host
// is to an eighth of a tick at worst (a block of 512 at 130 lasts 8 7/8 ticks,
// so that the host's ticks fall on 8 places in a tick), and every note lies within
// that of its eighth. Given one only where something changes, a start is as
// exact, and the one position after the step tells where the host is to a tick
// of the grid its positions so far lie on (twice the master's at most).
TEST (PluginProcessorBarAndBeatTest, AJackTimebaseMastersTicksLeaveEveryNoteOnItsEighth)
{
    using namespace barandbeat;

    // 4/4, 7/8 from bar 4, 4/4 from bar 7 (bars from 1), at 100.
    HostMap sevenEight;
    sevenEight.tempos = { { 0.0, 100.0 } };
    sevenEight.meters = { { 0, 4, 4 }, { 3, 7, 8 }, { 6, 4, 4 } };

    // Bar 5 lies from quarter 15.5 to 19: a step up inside an eighth at its middle,
    // and a step down on an eighth an eighth before.
    auto faster = sevenEight;
    faster.tempos = { { 0.0, 100.0 }, { 17.25, 130.0 } };
    auto slower = sevenEight;
    slower.tempos = { { 0.0, 100.0 }, { 17.0, 80.0 } };

    // Bar 6, beat 2, tick 273 of 1920 (at coarser ticks, within the tick it lies in).
    const auto insideABeat = sevenEight.downbeatOf (5) + (1.0 + 273.0 / 1920.0) * 0.5;

    struct Case
    {
        const char* name;
        HostMap map;
        double from, to;
        bool steps;
    };

    const Case cases[] {
        { "a start inside a beat", sevenEight, insideABeat, insideABeat + 8.0, false },
        { "a step to 130 inside an eighth in the middle of a 7/8 bar", faster, 12.3, 26.0, true },
        { "a step to 80 on an eighth in the middle of a 7/8 bar", slower, 12.3, 26.0, true },
    };

    for (const auto everyBlock : { true, false })
    {
        for (const auto blockLength : { 512, 256 })
        {
            for (const auto ticksPerBeat : { 1920, 960, 192 })
            {
                for (const auto& c : cases)
                {
                    const auto name = std::string (c.name) + ", " + std::to_string (ticksPerBeat) + " ticks a beat, blocks of "
                                      + std::to_string (blockLength) + (everyBlock ? ", a position every block" : ", positions where they change");

                    // The instance first plays 4 s at 110.
                    HostMap earlier = c.map;
                    earlier.tempos = { { 0.0, 110.0 } };
                    Host host (earlier, 48000.0, 0.5, { false, ticksPerBeat, everyBlock });
                    host.locate (0.0);
                    host.play (110.0 / 60.0 * 4.0, [blockLength] { return blockLength; });
                    host.locate (110.0 / 60.0 * 4.0);
                    host.remap (c.map);
                    host.locate (c.from);
                    host.play (c.to, [blockLength] { return blockLength; });

                    // A tick after the step, in samples.
                    const auto tickSamples = 0.5 / ticksPerBeat * 60.0 / c.map.tempos.back().bpm * 48000.0;
                    const auto within = ! c.steps ? 2.0 : everyBlock ? std::max (2.0, tickSamples / 8.0) : 2.0 * tickSamples + 2.0;
                    std::vector<Note> played;
                    int off = 0;
                    double worst = 0.0;

                    for (const auto& note : host.notes)
                    {
                        if (note.quarter < c.from)
                            continue;

                        played.push_back (note);

                        if (note.stage < 0)
                            continue;

                        off += std::abs (note.offBy) > within ? 1 : 0;
                        worst = std::abs (note.offBy) > std::abs (worst) ? note.offBy : worst;
                    }

                    EXPECT_EQ (off, 0) << name << ": " << off << " of " << played.size() - 1 << " notes further than " << within
                                       << " samples from their eighth, the worst by " << worst;
                    ASSERT_GE (played.size(), 16u) << name;

                    for (size_t i = 2; i < played.size(); ++i)
                    {
                        const auto steps = (int) std::lround ((played[i].quarter - played[i - 1].quarter) / 0.5);
                        EXPECT_EQ (played[i].stage, (played[i - 1].stage + steps) % Host::numStages) << name << ": the note at quarter " << played[i].quarter;
                    }
                }
            }
        }
    }
}
