#include "plugin/scoreboard/Scoreboard.h"

#include "engine/StepSequencerMidiModule.h"
#include "plugin/PluginProcessor.h"
#include "support/FakePlayHead.h"
#include "support/Lv2PositionPlayHead.h"
#include "support/Lv2Recording.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>

namespace scoreboard
{
namespace
{
using lv2positions::HostMap;

constexpr double rate = 48000.0;
constexpr int degrees[] { 0, 2, 4, 5, 7, 9, 11, 12 };
constexpr int basePitch = 72;

//==============================================================================
// What the host's transport does, in the quarter notes of its map: the
// scenario's script, played block by block.
struct Action
{
    enum Kind
    {
        playTo,  // rolls until a block starts at or past a quarter note
        loop,    // loops from a to b until it wrapped n times
        loopOff, // leaves the loop, playing on
        loopEnd, // moves the loop's end to a
        locate,  // jumps to a between two blocks, playing on
        stop,    // stops and stands for n blocks
    };

    Kind kind;
    double a = 0.0, b = 0.0;
    int n = 0;
};

struct Scenario
{
    const char* name;
    std::vector<TempoMapTimes::Change> tempos;
    std::vector<HostMap::Meter> meters;
    double from; // where the host stands before it starts
    std::vector<Action> script;

    // Where set, the host starts from where its loop's end falls that many
    // samples into one of its blocks (which it does not split at the end).
    std::optional<int> loopEndIntoBlock {};
};

using A = Action;

const std::vector<Scenario>& scenarios()
{
    const std::vector<TempoMapTimes::Change> steady { { 0.0, 120.0 } };
    const std::vector<HostMap::Meter> common { { 0, 4, 4 } };
    const std::vector<TempoMapTimes::Change> steepRamp { { 0.0, 120.0 }, { 4.0, 120.0, 60.0 }, { 12.0, 60.0 } };
    const std::vector<TempoMapTimes::Change> gentleRamp { { 0.0, 100.0 }, { 4.0, 100.0, 140.0 }, { 20.0, 140.0 } };

    static const std::vector<Scenario> all {
        { "steady", steady, common, 0.0, { { A::playTo, 24.0 } } },
        { "stop-start", steady, common, 0.0, { { A::playTo, 9.3 }, { A::stop, 0, 0, 20 }, { A::playTo, 18.0 } } },
        { "tempo-step", { { 0.0, 120.0 }, { 9.37, 87.5 } }, common, 0.0, { { A::playTo, 20.0 } } },
        { "ramp-up", gentleRamp, common, 0.0, { { A::playTo, 24.0 } } },
        { "ramp-down", { { 0.0, 140.0 }, { 4.0, 140.0, 100.0 }, { 20.0, 100.0 } }, common, 0.0, { { A::playTo, 24.0 } } },
        { "ramp-steep", steepRamp, common, 0.0, { { A::playTo, 16.0 } } },
        { "meter-change", { { 0.0, 110.0 } }, { { 0, 4, 4 }, { 2, 7, 8 } }, 0.0, { { A::playTo, 20.0 } } },
        { "loop-grid", steady, common, 2.0, { { A::loop, 4.0, 8.0, 5 }, { A::playTo, 5.5 } } },
        { "loop-offgrid", steady, common, 23.0, { { A::loop, 25.0, 31.5 + 3333.0 / 24000.0, 5 }, { A::playTo, 26.5 } } },
        { "loop-in-step", steady, common, 23.0, { { A::loop, 25.0, 30.25, 4 }, { A::loopOff }, { A::playTo, 34.5 } } },
        { "loop-end+0", steady, common, 2.0, { { A::loop, 4.0, 8.0, 5 }, { A::playTo, 5.5 } }, 0 },
        { "loop-end+1", steady, common, 2.0, { { A::loop, 4.0, 8.0, 5 }, { A::playTo, 5.5 } }, 1 },
        { "loop-end+2", steady, common, 2.0, { { A::loop, 4.0, 8.0, 5 }, { A::playTo, 5.5 } }, 2 },
        { "loop-tempo", { { 0.0, 120.0 }, { 10.5, 97.0 } }, common, 7.0, { { A::loop, 8.0, 16.0, 4 }, { A::playTo, 9.5 } } },
        { "loop-in-ramp", { { 0.0, 120.0 }, { 16.0, 100.0, 160.0 }, { 48.0, 160.0 } }, common, 19.0, { { A::loop, 20.0, 28.0, 4 }, { A::playTo, 21.5 } } },
        { "loop-end-in-ramp", { { 0.0, 120.0 }, { 16.0, 100.0, 160.0 }, { 48.0, 160.0 } }, common, 11.0, { { A::loop, 12.0, 20.0, 4 }, { A::playTo, 13.5 } } },
        { "loop-left", steady, common, 23.0, { { A::loop, 25.0, 30.0, 3 }, { A::loopOff }, { A::playTo, 36.5 } } },
        { "loop-dragged", steady, common, 23.0, { { A::loop, 25.0, 30.0, 3 }, { A::loopEnd, 32.0 }, { A::loop, 25.0, 32.0, 2 }, { A::playTo, 26.5 } } },
        { "jumps-back", steady, common, 19.0, { { A::playTo, 28.0 }, { A::locate, 24.0 }, { A::playTo, 28.0 }, { A::locate, 24.0 }, { A::playTo, 36.5 } } },
        { "locate", steady, common, 0.0, { { A::playTo, 6.3 }, { A::locate, 14.77 }, { A::playTo, 19.2 }, { A::locate, 3.41 }, { A::playTo, 11.0 } } },
    };

    return all;
}

//==============================================================================
// How a host tells the plug-in where it is.
struct HostKind
{
    const char* name;
    bool lv2 = false;

    // VST3-style: quarter notes, cut down to ticks (0: exact); every other block
    // to a coarser grid (0: none); jittering either way by quarter notes or
    // milliseconds; loop points given.
    int ticks = 0;
    int alternateTicks = 0;
    bool alternateExact = false; // the other blocks' positions exact
    double jitterQuarters = 0.0, jitterMs = 0.0;
    bool loopPoints = false;

    // LV2: bar and beat, the fraction in quarter-note ticks (Ardour) or in the
    // beat's ticks (a JACK timebase master), rounded or cut down; given every
    // block, or only where it does not play on (and where the tempo changes
    // inside a block).
    int lv2Ticks = 1920;
    bool cutsDown = false;
    bool fractionInBeats = false;
    bool onlyChanges = false;

    // Either: a ramp's first tempo given while it ramps (Ardour 7).
    bool rampsAtFirstTempo = false;

    // What the host's transport does beside its script.
    double tempoScale = 1.0;    // every tempo of the map times this (123.456789 for 120)
    bool tempoAsFloat = false;  // the tempo reaches the plug-in as a float
    double speed = 1.0;         // varispeed, not said: position and sample count move so much faster
    double drift = 1.0;         // the musical position runs so much faster than the sample count
    int dropEvery = 0;          // the host skips one period in that many (from the 150th rolling block)
    bool dropOnce = false;      // one period, the 150th rolling block
    bool strayOnce = false;     // one block's position 1/200 quarter ahead (the 200th rolling block)
    bool nudgeOnce = false;     // the position moves on by 1/300 quarter, the sample count does not
    bool reverse = false;       // plays a quarter note backwards once it has played 4.37
};

const std::vector<HostKind>& hostKinds()
{
    constexpr double floatTempo = 123.456789 / 120.0;

    static const std::vector<HostKind> all = []
    {
        std::vector<HostKind> kinds;
        const auto add = [&kinds] (const char* name, std::function<void (HostKind&)> set)
        {
            HostKind kind;
            kind.name = name;
            set (kind);
            kinds.push_back (kind);
        };

        add ("vst3-exact", [] (HostKind&) {});
        add ("vst3-loop-points", [] (HostKind& k) { k.loopPoints = true; });
        add ("vst3-960", [] (HostKind& k) { k.ticks = 960; });
        add ("vst3-192", [] (HostKind& k) { k.ticks = 192; });
        // Three quarters of every tempo: a tick is longer than two 64-sample blocks.
        add ("vst3-192-slow", [] (HostKind& k) { k.ticks = 192; k.tempoScale = 0.75; });
        add ("vst3-jitter-2tick", [] (HostKind& k) { k.jitterQuarters = 2.0 / 1920.0; });
        add ("vst3-jitter-1ms", [] (HostKind& k) { k.jitterMs = 1.0; });
        add ("vst3-stray", [] (HostKind& k) { k.strayOnce = true; k.tempoScale = floatTempo; k.tempoAsFloat = true; });
        add ("vst3-nudge", [] (HostKind& k) { k.nudgeOnce = true; });
        add ("vst3-drop-1", [] (HostKind& k) { k.dropOnce = true; });
        add ("vst3-drop-50", [] (HostKind& k) { k.dropEvery = 50; });
        add ("vst3-float-tempo", [] (HostKind& k) { k.tempoScale = floatTempo; k.tempoAsFloat = true; });
        add ("vst3-speed-0.97", [] (HostKind& k) { k.speed = 0.97; });
        add ("vst3-speed-1.03", [] (HostKind& k) { k.speed = 1.03; });
        add ("vst3-drift", [] (HostKind& k) { k.drift = 1.0002; });
        add ("vst3-reverse", [] (HostKind& k) { k.reverse = true; });
        add ("vst3-alt-1920-192", [] (HostKind& k) { k.ticks = 1920; k.alternateTicks = 192; });
        add ("vst3-alt-exact-96", [] (HostKind& k) { k.alternateTicks = 96; k.alternateExact = true; });
        // Ardour 7's VST3 host: its position cut to its ticks, a ramp's first tempo given while it ramps.
        add ("vst3-ardour", [] (HostKind& k) { k.ticks = 1920; k.rampsAtFirstTempo = true; });
        add ("lv2-ardour", [] (HostKind& k) { k.lv2 = true; k.rampsAtFirstTempo = true; });
        add ("lv2-changes", [] (HostKind& k) { k.lv2 = true; k.onlyChanges = true; });
        add ("lv2-1920-down", [] (HostKind& k) { k.lv2 = true; k.cutsDown = true; });
        add ("lv2-960", [] (HostKind& k) { k.lv2 = true; k.lv2Ticks = 960; });
        add ("lv2-960-down", [] (HostKind& k) { k.lv2 = true; k.lv2Ticks = 960; k.cutsDown = true; });
        add ("lv2-192", [] (HostKind& k) { k.lv2 = true; k.lv2Ticks = 192; });
        add ("lv2-192-down", [] (HostKind& k) { k.lv2 = true; k.lv2Ticks = 192; k.cutsDown = true; });
        add ("lv2-alt-1920-192", [] (HostKind& k) { k.lv2 = true; k.alternateTicks = 192; });
        add ("lv2-jack", [] (HostKind& k) { k.lv2 = true; k.fractionInBeats = true; });
        add ("lv2-drop-1", [] (HostKind& k) { k.lv2 = true; k.dropOnce = true; });
        return kinds;
    }();

    return all;
}

//==============================================================================
// A host giving quarter notes, as a VST3 host's process context reaches the
// plug-in.
struct GivenPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    juce::Optional<PositionInfo> info;
};

struct Note
{
    double at; // the plug-in's sample
    int pitch;
    double length = -1.0;
};

struct Due
{
    double at;
    int pitch;
    double stepSamples; // how long its quarter note lasts
    double quarter;
};

// One stretch of a block the host plays forward or back without a jump.
struct Stretch
{
    int from;          // the block's sample it starts at
    double quarter;    // where the host is there
    double direction;  // +speed, or -speed backwards
    double to = 0.0;   // where it ends, short of it
};

// The processor playing the Step, what it played and what was due: a host plays
// it block by block, telling it where it is and what is due, and it is scored
// against the host's true beat.
class Player
{
protected:
    explicit Player (bool traceNotes) : trace (traceNotes) {}

    void prepare (juce::AudioPlayHead* playHead, int block)
    {
        midi.ensureSize (8192);
        processor.setPlayHead (playHead);
        processor.prepareToPlay (rate, block);
        processor.activateMidiOutput (false);
        processor.sequencerManager.updatePlaybackSyncing (PitchSequencerManager::stopAndReset, true);
        processor.sequencerManager.setSequenceLengthFree();
        processor.sequencerManager.withModule (0, [] (MidiModule& module)
        {
            auto& step = dynamic_cast<StepSequencerMidiModule&> (module);
            for (size_t stage = 0; stage < 8; ++stage)
                step.data.stages[stage].pitch = degrees[stage];
            step.data.setLength (8);
        });
    }

    // The notes the processor played in the block it played last, which the host
    // gave from that quarter note on.
    void hear (double at, bool roll)
    {
        for (const auto metadata : midi)
        {
            const auto message = metadata.getMessage();
            const auto when = played + metadata.samplePosition;

            if (message.isNoteOn())
            {
                if (sounding.count (message.getNoteNumber()) > 0)
                    ++struckWhileSounding;

                sounding[message.getNoteNumber()] = notes.size();
                notes.push_back ({ when, message.getNoteNumber() });

                if (trace)
                    std::printf ("  note-on %d at %.0f (block at %.4f, %s)\n", message.getNoteNumber(), when, at, roll ? "rolling" : "standing");
            }
            else if (message.isNoteOff())
            {
                if (const auto found = sounding.find (message.getNoteNumber()); found != sounding.end())
                {
                    notes[found->second].length = when - notes[found->second].at;
                    sounding.erase (found);
                }
            }
        }
    }

    bool trace;
    LumivaneAudioProcessor processor;
    juce::MidiBuffer midi;

    // The plug-in's samples so far, the notes it played and the notes due.
    double played = 0.0;
    std::vector<Note> notes;
    std::map<int, size_t> sounding;
    std::vector<Due> due;
    int struckWhileSounding = 0;

    // Where the host's own transport cut what sounded: its stops, locates, wraps,
    // turns backwards and dropped periods, in the plug-in's samples.
    struct Cut
    {
        double at;
        bool stop = false;
    };

    std::vector<Cut> cuts;
    double chainBpmAtEnd = 0.0, hostBpmAtEnd = 0.0;

    Score score()
    {
        Score result;
        std::vector<bool> dueTaken (due.size(), false);

        for (const auto& note : notes)
        {
            // The due note nearest, within half its step: of the note's pitch where one
            // is (a note played late, its beat followed at once by another's, is
            // that beat's).
            std::optional<size_t> nearest;

            for (const auto samePitchOnly : { true, false })
            {
                for (size_t i = 0; i < due.size(); ++i)
                    if (std::abs (note.at - due[i].at) <= 0.5 * due[i].stepSamples && (! samePitchOnly || due[i].pitch == note.pitch)
                        && (! nearest.has_value() || std::abs (note.at - due[i].at) < std::abs (note.at - due[*nearest].at)))
                        nearest = i;

                if (nearest.has_value())
                    break;
            }

            // Below half a step, where the host did not stop, move, wrap or turn
            // meanwhile.
            const auto step = nearest.has_value() ? due[*nearest].stepSamples : 24000.0;
            // (The chain may wrap a few samples before the host does: its steps lie on
            // whole samples. A cut where the note's beat begins, a loop's wrap to its
            // first beat, is no excuse; a stop is, however soon after the note.)
            const auto beatBegins = std::max (note.at, nearest.has_value() ? due[*nearest].at : note.at) + 1.0;
            const auto hostCut = std::any_of (cuts.begin(), cuts.end(), [&note, beatBegins] (const Cut& cut)
                                              { return (cut.stop ? cut.at >= note.at : cut.at > beatBegins) && cut.at <= note.at + note.length + 3.0; });
            const auto belowHalf = note.length >= 0.0 && note.length < 0.5 * step;
            const auto cutShort = belowHalf && ! hostCut;

            if (note.length < 0.0)
                ++result.hung;

            if (nearest.has_value() && due[*nearest].pitch == note.pitch)
            {
                if (dueTaken[*nearest])
                {
                    ++result.twice;
                }
                else
                {
                    dueTaken[*nearest] = true;
                    result.onset = std::max (result.onset, std::abs (note.at - due[*nearest].at));
                }

                if (cutShort)
                    ++result.shortNotes;
            }
            else if (belowHalf)
            {
                ++result.shortNotes;
            }
            else
            {
                ++result.wrong;
            }

            if (trace)
                std::printf ("note %d at %.0f, %.0f long: %s\n", note.pitch, note.at, note.length,
                             nearest.has_value() ? (std::to_string (due[*nearest].pitch) + " due at " + std::to_string (due[*nearest].at)).c_str() : "none due");
        }

        if (trace)
            for (const auto& cut : cuts)
                std::printf ("the host cut at %.0f\n", cut.at);

        // A due note never played is as far off its beat as a note can be and still
        // be its beat's: half its step.
        for (size_t i = 0; i < due.size(); ++i)
            if (! dueTaken[i])
            {
                ++result.missed;
                result.onset = std::max (result.onset, 0.5 * due[i].stepSamples);

                if (trace)
                    std::printf ("missed %d due at %.1f\n", due[i].pitch, due[i].at);
            }

        result.twice += struckWhileSounding;
        result.onset = std::round (result.onset * 10.0) / 10.0;
        result.tempoPpm = hostBpmAtEnd > 0.0 ? (int) std::lround (std::abs (chainBpmAtEnd / hostBpmAtEnd - 1.0) * 1.0e6) : 0;
        return result;
    }
};

class Run : private Player
{
public:
    Run (const Cell& c, bool traceNotes)
        : Player (traceNotes), cell (c)
    {
        for (const auto& s : scenarios())
            if (cell.scenario == s.name)
                scenario = &s;

        for (const auto& k : hostKinds())
            if (cell.host == k.name)
                host = &k;

        jassert (scenario != nullptr && host != nullptr);
        map.tempos = scenario->tempos;
        map.meters = scenario->meters;

        for (auto& change : map.tempos)
        {
            change.bpm *= host->tempoScale;
            change.rampsTo *= host->tempoScale;
        }

        map.ticksPerQuarter = host->lv2Ticks;
        map.rampsAtFirstTempo = host->rampsAtFirstTempo;
        prepare (host->lv2 ? static_cast<juce::AudioPlayHead*> (&lv2PlayHead) : &givenPlayHead, cell.block);
    }

    Score play()
    {
        standAt (scenario->from, true);

        for (const auto& action : scenario->script)
            perform (action);

        stand (8);
        return score();
    }

private:
    const Cell& cell;
    const Scenario* scenario = nullptr;
    const HostKind* host = nullptr;
    HostMap map;
    Lv2PositionPlayHead lv2PlayHead { rate };
    GivenPlayHead givenPlayHead;
    juce::Random jitter { 82 };

    // The host's transport: where the plug-in's next block starts, in quarter notes
    // and in the host's sample count; the loop.
    double quarter = 0.0;
    double frame = 0.0;
    bool rolling = false;
    bool looping = false;
    double loopStart = 0.0, loopEnd = 0.0;
    int wraps = 0;
    int rollingBlocks = 0;
    bool reversed = false;
    double rolledSinceStart = 0.0;

    // What the LV2 host gave last (the tempo, whether rolling) and where it led
    // itself to.
    std::optional<std::pair<double, bool>> lv2Given;
    double lv2LedTo = -1.0;

    double sampleOf (double q) const { return map.secondsBetween (0.0, q) * rate; }

    double quarterAfter (double from, double samples) const
    {
        if (samples >= 0.0)
            return map.quarterAfter (from, samples / rate);

        // Backwards: the quarter note that many samples before.
        auto low = from - 1.0, high = from;
        while (map.secondsBetween (low, from) * rate < -samples)
            low -= 1.0;
        for (int i = 0; i < 60; ++i)
        {
            const auto middle = 0.5 * (low + high);
            (map.secondsBetween (middle, from) * rate < -samples ? high : low) = middle;
        }
        return 0.5 * (low + high);
    }

    double effectiveSpeed() const { return host->speed * host->drift; }

    //==========================================================================
    // The script.
    void perform (const Action& action)
    {
        switch (action.kind)
        {
            case Action::playTo:
                startIfStanding();
                while (quarter < action.a || reversed)
                    block();
                break;

            case Action::loop:
                startIfStanding();
                looping = true;
                loopStart = action.a;
                loopEnd = action.b;
                wraps = 0;
                while (wraps < action.n)
                    block();
                break;

            case Action::loopOff:
                looping = false;
                break;

            case Action::loopEnd:
                loopEnd = action.a;
                break;

            case Action::locate:
                cuts.push_back ({ played });
                quarter = action.a;
                frame = sampleOf (quarter);
                break;

            case Action::stop:
                stand (action.n);
                break;
        }
    }

    // The host stands (stopped) for a number of blocks where its transport is;
    // ahead of it by the latency where the plug-in runs ahead.
    void stand (int blocks)
    {
        if (rolling)
        {
            cuts.push_back ({ played, true });
            rolling = false;
            standingAt = quarter; // the plug-in ran ahead by its latency already
            standingFrame = frame;
        }

        for (int i = 0; i < blocks; ++i)
            present (cell.block, { { 0, standingAt, 0.0, standingAt } }, false, standingFrame);
    }

    double standingAt = 0.0, standingFrame = 0.0;
    bool startPending = false;

    void standAt (double transportAt, bool first)
    {
        (void) first;
        rolling = false;
        startFrom = transportAt;

        // Where the loop's end is to fall a few samples into a block, the host
        // starts that far before it in whole blocks.
        if (scenario->loopEndIntoBlock.has_value() && ! scenario->script.empty() && scenario->script.front().kind == Action::loop)
        {
            const auto end = sampleOf (scenario->script.front().b);
            const auto start = sampleOf (scenario->script.front().a);
            const auto blocksBefore = std::floor ((end - start + (double) cell.block) / cell.block);
            startFrom = quarterAfter (0.0, end - *scenario->loopEndIntoBlock - blocksBefore * cell.block + firstBlockOffset());
        }

        standingAt = quarterAfter (startFrom, (double) cell.latency);
        standingFrame = sampleOf (startFrom) + cell.latency;
        startPending = true;
        stand (4);
    }

    double startFrom = 0.0;

    // The samples of the short block a host running ahead by its latency plays at
    // its start, before its blocks fall where its transport's do.
    double firstBlockOffset() const
    {
        const auto preroll = (cell.latency + cell.block - 1) / cell.block * cell.block;
        return (double) (preroll - cell.latency);
    }

    void startIfStanding()
    {
        if (rolling)
            return;

        if (! startPending)
        {
            // Started again where it stopped.
            startFrom = quarterAfter (standingAt, -(double) cell.latency);
        }

        startPending = false;
        rolling = true;

        // The latency, rounded up to whole blocks, is played before the transport
        // moves: the plug-in starts that far before the latency ahead.
        const auto before = firstBlockOffset();
        quarter = quarterAfter (startFrom, -before);
        frame = sampleOf (startFrom) - before;

        if (before > 0.0)
        {
            block ((int) before);
            block (cell.block - (int) before);
        }
    }

    //==========================================================================
    // One block the host plays, of the cell's size or another.
    void block (int length = 0)
    {
        if (length <= 0)
            length = cell.block;

        ++rollingBlocks;

        // Once it has played four quarter notes, the reversing host plays one back.
        const auto backwards = host->reverse && (reversed || (rolledSinceStart >= 4.37 && ! reverseDone));

        if (backwards && ! reversed)
        {
            cuts.push_back ({ played });
            reversed = true;
            reverseTo = quarter - 1.0;
        }

        std::vector<Stretch> stretches;
        const auto speed = effectiveSpeed();

        if (! reversed && looping && quarter >= loopEnd - 1.0e-9)
        {
            cuts.push_back ({ played });
            quarter = loopStart + std::max (0.0, quarter - loopEnd);
            frame = sampleOf (quarter);
            ++wraps;
        }

        const auto startFrame = frame;

        if (reversed)
        {
            const auto next = quarterAfter (quarter, -(double) length * host->speed);
            stretches.push_back ({ 0, quarter, -host->speed, next });
            frame -= length * host->speed;
            quarter = next;

            if (quarter <= reverseTo)
            {
                reversed = false;
                reverseDone = true;
            }
        }
        else
        {
            auto next = quarterAfter (quarter, length * speed);
            auto nextFrame = frame + length * host->speed;
            stretches.push_back ({ 0, quarter, speed, next });

            if (looping && quarter < loopEnd && next >= loopEnd)
            {
                const auto exact = map.secondsBetween (quarter, loopEnd) * rate / speed;
                const auto wrapAt = (int) std::ceil (exact - 1.0e-9);

                if (wrapAt > 0 && wrapAt < length)
                {
                    const auto after = quarterAfter (loopStart, (wrapAt - exact) * speed);
                    stretches.front().to = loopEnd;
                    next = quarterAfter (after, (length - wrapAt) * speed);
                    stretches.push_back ({ wrapAt, after, speed, next });
                    cuts.push_back ({ played + wrapAt });
                    nextFrame = sampleOf (loopStart) + (length - exact) * host->speed;
                    ++wraps;
                }
            }

            rolledSinceStart += std::abs (next - quarter);
            quarter = next;
            frame = nextFrame;
        }

        // The nudging host's map was edited behind it: its position moves on, its
        // sample count does not.
        if (host->nudgeOnce && rollingBlocks == 200)
            quarter += 1.0 / 300.0;

        const auto dropped = (host->dropOnce && rollingBlocks == 150) || (host->dropEvery > 0 && rollingBlocks >= 150 && rollingBlocks % host->dropEvery == 0);

        if (! dropped)
        {
            present (length, stretches, true, startFrame);
        }
        else
        {
            // The plug-in never hears the period: a beat the host passed in it is
            // due where the plug-in's next block begins.
            collectDue (stretches, true);
            cuts.push_back ({ played });
        }
    }

    double reverseTo = 0.0;
    bool reverseDone = false;

    //==========================================================================
    // What the plug-in is told and plays.
    void present (int length, const std::vector<Stretch>& stretches, bool roll, double startFrame)
    {
        const auto at = stretches.front().quarter;

        if (host->lv2)
            giveLv2 (length, stretches, roll, startFrame);
        else
            giveVst3 (stretches, roll, startFrame);

        juce::AudioBuffer<float> audio (2, length);
        midi.clear();

        processor.processBlock (audio, midi);

        if (roll)
            collectDue (stretches);

        hear (at, roll);

        // The tempo the host's position moved at through the block, against the
        // chain's (a ramp's mean over the block).
        if (roll && ! reversed && stretches.size() == 1 && stretches.front().direction > 0.0)
        {
            chainBpmAtEnd = processor.sequencerManager.getTempo();
            hostBpmAtEnd = (stretches.front().to - stretches.front().quarter) / (length / rate) * 60.0;
        }

        played += length;
    }

    double tempoGiven (double q, bool forLv2) const
    {
        const auto bpm = map.bpmGivenAt (q);
        return host->tempoAsFloat || forLv2 ? (double) (float) bpm : bpm;
    }

    void giveVst3 (const std::vector<Stretch>& stretches, bool roll, double startFrame)
    {
        const auto q = roll ? stretches.front().quarter : standingAt;
        juce::AudioPlayHead::PositionInfo info;
        const auto [meter, downbeat] = map.meterOfBar (map.barAt (q));
        (void) downbeat;
        info.setBpm (tempoGiven (q, false));
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { meter.beatsPerBar, meter.beatUnit });

        auto given = q;

        if (host->strayOnce && rollingBlocks == 200 && roll)
            given += 1.0 / 200.0;

        if (roll && host->jitterQuarters > 0.0)
            given += (2.0 * jitter.nextDouble() - 1.0) * host->jitterQuarters;

        if (roll && host->jitterMs > 0.0)
            given += (2.0 * jitter.nextDouble() - 1.0) * host->jitterMs / 1000.0 * map.bpmAt (q) / 60.0;

        const auto odd = rollingBlocks % 2 == 1;
        auto ticks = host->ticks;

        if (host->alternateTicks > 0 && odd)
            ticks = host->alternateTicks;
        else if (host->alternateExact && ! odd)
            ticks = 0;

        if (ticks > 0)
            given = std::floor (given * ticks + 1.0e-7) / ticks;

        info.setPpqPosition (given);
        info.setTimeInSamples ((juce::int64) std::llround (startFrame));
        info.setIsPlaying (roll);

        if (host->loopPoints && looping && roll)
        {
            info.setIsLooping (true);
            info.setLoopPoints (juce::AudioPlayHead::LoopPoints { loopStart, loopEnd });
        }

        givenPlayHead.info = info;
    }

    // The host's beat in the bar, cut to its ticks as it cuts them.
    double barBeatOf (double q, int64_t& bar) const
    {
        bar = map.barAt (q);
        const auto [meter, downbeat] = map.meterOfBar (bar);
        const auto beatLength = 4.0 / meter.beatUnit;
        const auto into = std::max (0.0, q - downbeat);
        auto ticks = host->lv2Ticks;

        if (host->alternateTicks > 0 && rollingBlocks % 2 == 1)
            ticks = host->alternateTicks;

        const auto cut = [this] (double x) { return host->cutsDown ? std::floor (x + 1.0e-7) : std::round (x); };

        if (host->fractionInBeats)
        {
            const auto beats = into / beatLength;
            const auto whole = std::floor (beats + 1.0e-9);
            const auto fraction = std::min (cut ((beats - whole) * ticks), (double) ticks - 1.0);
            return whole + fraction / ticks;
        }

        const auto tickCount = (int64_t) cut (into * ticks);
        const auto perBeat = (int64_t) std::llround (beatLength * ticks);
        const auto beatsIn = std::min<int64_t> (tickCount / perBeat, meter.beatsPerBar - 1);
        return (double) beatsIn + (double) (tickCount - beatsIn * perBeat) / ticks;
    }

    std::vector<lv2positions::Value> lv2Position (double q, double atFrame, bool roll) const
    {
        using namespace lv2positions;
        int64_t bar = 0;
        const auto barBeat = barBeatOf (q, bar);
        const auto meter = map.meterOfBar (bar).first;
        return { longValue (LV2_TIME__frame, (double) std::llround (atFrame)), floatValue (LV2_TIME__speed, roll ? host->speed : 0.0),
                 floatValue (LV2_TIME__barBeat, barBeat), longValue (LV2_TIME__bar, (double) bar),
                 intValue (LV2_TIME__beatUnit, meter.beatUnit), floatValue (LV2_TIME__beatsPerBar, meter.beatsPerBar),
                 floatValue (LV2_TIME__beatsPerMinute, tempoGiven (q, true)) };
    }

    void giveLv2 (int length, const std::vector<Stretch>& stretches, bool roll, double startFrame)
    {
        const auto q = roll ? stretches.front().quarter : standingAt;
        const std::pair<double, bool> now { tempoGiven (q, true), roll };
        const auto startsBar = map.meterOfBar (map.barAt (q)).second == q;
        const auto given = ! host->onlyChanges || std::llround (startFrame) != std::llround (lv2LedTo) || lv2Given != now || startsBar;
        std::vector<lv2positions::Event> events;

        if (given)
            events.push_back ({ 0, lv2Position (q, startFrame, roll) });

        lv2Given = now;

        // A host giving positions only where they change gives one where the tempo
        // changes inside a block.
        if (host->onlyChanges && roll && stretches.size() == 1 && stretches.front().direction > 0.0)
        {
            const auto end = quarterAfter (q, length * stretches.front().direction);

            for (const auto& change : map.tempos)
                if (change.quarter > q && change.quarter < end)
                {
                    const auto offset = (int64_t) std::llround (map.secondsBetween (q, change.quarter) * rate / stretches.front().direction);

                    if (offset > 0 && offset < length)
                    {
                        events.push_back ({ offset, lv2Position (change.quarter, startFrame + (double) offset, roll) });
                        lv2Given = std::pair { tempoGiven (change.quarter, true), roll };
                    }
                }
        }

        lv2PlayHead.giveBlock (events, (uint32_t) length);
        lv2LedTo = roll ? startFrame + length * host->speed : startFrame;
    }

    //==========================================================================
    // The quarter notes the host's true position reaches in a block: a note due
    // at each, with its pitch (in a dropped period, each due where it ends).
    void collectDue (const std::vector<Stretch>& stretches, bool dropped = false)
    {
        for (size_t i = 0; i < stretches.size(); ++i)
        {
            const auto& stretch = stretches[i];

            if (stretch.direction <= 0.0)
                continue;

            // A looping host wraps at its loop's end: it plays no sample there.
            const auto end = looping && stretch.quarter < loopEnd ? std::min (stretch.to, loopEnd) : stretch.to;
            const auto sampleQuarter = 1.0 / (map.secondsBetween (stretch.quarter, stretch.quarter + 1.0) * rate) * stretch.direction;

            // A quarter note within half a sample of the stretch's end falls in what
            // comes next.
            for (auto n = std::ceil (stretch.quarter - sampleQuarter); n < end - 0.5 * sampleQuarter; n += 1.0)
            {
                const auto into = std::max (0.0, map.secondsBetween (stretch.quarter, n) * rate / stretch.direction);
                const auto pitch = basePitch + degrees[(int) (((int64_t) n % 8 + 8) % 8)];
                const auto at = dropped ? played : played + stretch.from + into;

                // A quarter note on a block's edge ends one block and starts the next.
                if (! due.empty() && due.back().quarter == n && std::abs (due.back().at - at) <= 2.0)
                    continue;

                due.push_back ({ at, pitch, map.secondsBetween (n, n + 1.0) * rate / stretch.direction, n });
            }
        }
    }

};

//==============================================================================
// Ardour's positions as it gave them, recorded (tests/plugin/recordings): a host
// kind of its own, each recording a scenario. The recording fixes the latency
// Ardour ran the track ahead by and its periods.
constexpr const char* recordedHost = "lv2-ardour-rec";
constexpr int recordedLatency = 512, recordedBlock = 256;

struct Recording
{
    const char* name; // the file's, without "ardour-" and ".txt.gz"
    std::vector<TempoMapTimes::Change> tempos; // the session's map, as its markers set it
    std::optional<std::pair<double, double>> loop; // the quarter notes it looped over

    std::string file (const char* ending) const { return std::string ("ardour-") + name + ending; }
};

const std::vector<Recording>& recordings()
{
    const std::vector<TempoMapTimes::Change> steepRamp { { 0.0, 120.0 }, { 16.0, 120.0, 60.0 }, { 24.0, 60.0 } };

    static const std::vector<Recording> all {
        { "loop-with-latency", { { 0.0, 100.0 } }, std::pair { 8.0, 16.0 } },
        { "loop-inside-ramp", { { 0.0, 120.0 }, { 16.0, 100.0, 160.0 }, { 48.0, 160.0 } }, std::pair { 12.0, 20.0 } },
        { "steep-ramp", steepRamp, std::nullopt },
        { "loop-inside-steep-ramp", steepRamp, std::pair { 18.0, 22.0 } },
        { "gentle-ramps", { { 0.0, 100.0 }, { 8.0, 100.0, 160.0 }, { 24.0, 160.0, 100.0 }, { 40.0, 100.0 } }, std::nullopt },
    };

    return all;
}

const Recording& recordingNamed (const std::string& name)
{
    for (const auto& recording : recordings())
        if (name == recording.name)
            return recording;

    throw std::invalid_argument ("no recording " + name);
}

// The host's true beat in a recording: the frame of each quarter note, as Ardour
// listed them (NAME.events.txt) where it did, else on the map; the quarter note
// the map puts at a frame.
class TrueBeat
{
public:
    explicit TrueBeat (const Recording& recording) : tempos (recording.tempos)
    {
        std::ifstream events (lv2positions::recordingFile (recording.file (".events.txt")).getFullPathName().toStdString());

        for (std::string line; std::getline (events, line);)
        {
            std::istringstream fields (line);
            std::string kind;
            int quarter = 0;
            double frame = 0.0;

            if (fields >> kind >> quarter >> frame && kind == "quarter")
                listed[quarter] = frame;
        }
    }

    double frameOf (int quarter) const
    {
        const auto found = listed.find (quarter);
        return found != listed.end() ? found->second : onMap (quarter);
    }

    double onMap (int quarter) const { return TempoMapTimes::secondsBetween (tempos, 0.0, quarter) * rate; }
    double quarterAt (double frame) const { return TempoMapTimes::quarterAfter (tempos, 0.0, frame / rate); }

    std::vector<TempoMapTimes::Change> tempos;
    std::map<int, double> listed;
};

// Plays a recording to the processor as it came. Where the host's frames jump
// back to its loop, the block before ran past the loop's end: what it played past
// it lies at the loop's start, as the next block's frame says.
class RecordingRun : private Player
{
public:
    RecordingRun (const Cell& cell, bool traceNotes)
        : Player (traceNotes), recording (recordingNamed (cell.scenario)), beat (recording)
    {
        prepare (&playHead, cell.block);
    }

    Score play()
    {
        const auto blocks = lv2positions::readRecording (recording.file (".txt.gz"));
        auto frame = 0.0;
        auto rolling = false;

        for (size_t i = 0; i < blocks.size(); ++i)
        {
            const auto& block = blocks[i];
            const auto wasRolling = rolling;

            if (block.position.has_value())
            {
                frame = block.position->frame;
                rolling = block.position->speed != 0.0;
            }

            if (wasRolling && ! rolling)
                cuts.push_back ({ played, true });

            // Each stretch the block plays without a jump: its first sample and frame,
            // and its frames' end.
            std::vector<std::array<double, 3>> stretches;
            const auto end = frame + block.samples;

            if (rolling)
            {
                stretches.push_back ({ 0.0, frame, end });
                const auto next = i + 1 < blocks.size() ? blocks[i + 1].position : std::nullopt;

                if (next.has_value() && next->speed != 0.0 && next->frame != end)
                {
                    const auto loopEnd = recording.loop.has_value() ? beat.frameOf ((int) recording.loop->second) : end;
                    const auto wrapAt = std::ceil (loopEnd - frame);

                    if (loopEnd >= frame && wrapAt < block.samples && next->frame < end)
                    {
                        stretches.front()[2] = loopEnd;
                        stretches.push_back ({ wrapAt, next->frame - (block.samples - wrapAt), next->frame });
                        cuts.push_back ({ played + wrapAt });
                    }
                    else
                    {
                        cuts.push_back ({ played + block.samples });
                    }
                }
            }

            playHead.giveBlock (block.events, (uint32_t) block.samples);
            juce::AudioBuffer<float> audio (2, block.samples);
            midi.clear();
            processor.processBlock (audio, midi);

            for (const auto& [from, first, last] : stretches)
                collectDue (from, first, last);

            hear (beat.quarterAt (frame), rolling);

            if (stretches.size() == 1)
            {
                chainBpmAtEnd = processor.sequencerManager.getTempo();
                hostBpmAtEnd = (beat.quarterAt (end) - beat.quarterAt (frame)) / (block.samples / rate) * 60.0;
            }

            played += block.samples;

            if (rolling)
                frame = stretches.back()[2];
        }

        return score();
    }

private:
    const Recording& recording;
    TrueBeat beat;
    Lv2PositionPlayHead playHead { rate };

    // The quarter notes whose frames a stretch of the block plays: a note due at
    // each, with the pitch of its stage. As the other hosts' (Run::collectDue): a
    // quarter note up to a sample before the stretch, which a wrap may start past
    // the loop's start by a fraction, is due at its start; one within half a sample
    // of its end falls in what comes next, and one on the edge between two
    // stretches is due once.
    void collectDue (double from, double first, double last)
    {
        for (auto q = (int) std::floor (beat.quarterAt (first)) - 1; q <= (int) std::ceil (beat.quarterAt (last)) + 1; ++q)
        {
            const auto frame = beat.frameOf (q);
            const auto at = played + from + std::max (0.0, frame - first);

            if (frame < first - 1.0 || frame >= last - 0.5)
                continue;

            if (! due.empty() && due.back().quarter == q && std::abs (due.back().at - at) <= 2.0)
                continue;

            due.push_back ({ at, basePitch + degrees[(q % 8 + 8) % 8], beat.frameOf (q + 1) - frame, (double) q });
        }
    }
};
} // namespace

std::vector<std::string> hostNames()
{
    std::vector<std::string> names;
    for (const auto& kind : hostKinds())
        names.emplace_back (kind.name);
    names.emplace_back (recordedHost);
    return names;
}

std::vector<std::string> scenarioNames()
{
    std::vector<std::string> names;
    for (const auto& s : scenarios())
        names.emplace_back (s.name);
    return names;
}

std::vector<std::string> recordingNames()
{
    std::vector<std::string> names;
    for (const auto& recording : recordings())
        names.emplace_back (recording.name);
    return names;
}

std::vector<Cell> allCells()
{
    std::vector<Cell> cells;

    for (const auto& kind : hostKinds())
        for (const auto& scenario : scenarioNames())
            for (const auto latency : { 0, 512 })
                for (const auto block : { 64, 256, 1024 })
                    cells.push_back ({ kind.name, scenario, latency, block });

    for (const auto& recording : recordingNames())
        cells.push_back ({ recordedHost, recording, recordedLatency, recordedBlock });

    return cells;
}

Score play (const Cell& cell, bool trace)
{
    if (cell.host == recordedHost)
    {
        RecordingRun run (cell, trace);
        return run.play();
    }

    Run run (cell, trace);
    return run.play();
}

RecordedMap checkRecordedMap (const std::string& recording)
{
    const auto& named = recordingNamed (recording);
    const TrueBeat beat (named);
    RecordedMap check;

    for (const auto& block : lv2positions::readRecording (named.file (".txt.gz")))
        if (block.position.has_value() && block.position->speed != 0.0)
        {
            // Ardour counts the beat in the bar in ticks of a quarter note (4/4 here).
            const auto given = block.position->bar * block.position->beatsPerBar + block.position->barBeat;
            check.worstTicks = std::max (check.worstTicks, std::abs (beat.quarterAt (block.position->frame) - given) * 1920.0);
            ++check.positions;
        }

    for (const auto& [quarter, frame] : beat.listed)
        check.worstListed = std::max (check.worstListed, std::abs (beat.onMap (quarter) - frame));

    check.listed = (int) beat.listed.size();
    return check;
}
} // namespace scoreboard
