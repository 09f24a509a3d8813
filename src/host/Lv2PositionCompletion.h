#pragma once

#include "host/HostHeardTempo.h"
#include "host/HostMeterTrail.h"
#include "host/HostTempoTrail.h"

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

// JUCE 7's LV2 wrapper reads the host's position in quarter notes from time:beat
// alone. Ardour and jalv give the bar, the beat within it and the time signature
// (time:bar, time:barBeat, time:beatsPerBar, time:beatUnit) instead, so through the
// wrapper the plug-in had their position in samples only, and a tempo change
// before it put every note off the host's beat. The LV2 entry point hands the
// wrapper, for each block, the host's event sequence with a time:beat added to
// every time:Position object that has the bar and the beat but no time:beat: the
// position in quarter notes, each bar before it counted in the meter it was heard
// played in (HostMeterTrail).
//
// The beat in the bar is read as the host writes it. LV2's time:barBeat, read
// literally, counts its fraction in the beat's own unit; Ardour 7 (and jalv under Ardour's JACK
// transport) counts it in quarter notes whatever the unit, so that in 7/8 the
// middle of the fourth eighth reads 3.25. Which one a host does shows where it
// plays on within a beat shorter than a quarter note: its fraction grows as its
// frames do at its tempo, in quarter notes or in beats; and so does where a
// position's frame puts it within the beat, at the one tempo a host has given
// since it last stood or moved (what it played before says nothing of a map the
// user may have changed since), a guess that never overrides a unit already
// shown (jalv's fraction is its JACK timebase master's tick, in the beat's
// unit for most masters, in quarter notes under Ardour's). Until a host has shown
// it, its fraction is taken in quarter notes. A position played on into, also
// across periods the host dropped, is counted from the last at its tempo, finer
// than the host's ticks.
//
// A position is a point and the speed time passes at from there: a host may give
// one only when it changes other than by playing on at its speed (Ardour). A
// block it gives none for, while it plays, is given one at its start: the last
// position played on by the host's speed times the samples since, its frame and
// its quarter notes, so that the wrapper, which knows no speed, has the host's
// place at any speed. Nor does the wrapper pass the speed on: a host playing
// forward at another speed than 1 is given as playing at its tempo times its
// speed, the tempo its beats pass at in the plug-in's samples, so that the chain
// keeps to the host's beats within each block too; a host playing backwards is
// given as standing, so that nothing starts.
//
// Ardour 7 gives a ramp's first tempo in every position while the ramp plays, its
// bar and beat following the ramp: such a host is read, and given to the wrapper,
// at the tempo its positions move at (HostHeardTempo), once they show it, and
// where a loop's wrap brings it back into a stretch heard so, at the tempo heard
// there.
//
// A position the host gives inside a block (Ardour, at a tempo or meter change)
// is told to the wrapper, which takes every position for the block's start, as
// the block's start: counted back at its own tempo, its frame moved back with it.
class Lv2PositionCompletion
{
public:
    // Maps the URIs it reads and reserves room for sequences of up to capacity
    // bytes, for a host running at sampleRate. Not for the audio thread.
    Lv2PositionCompletion (const LV2_URID_Map& map, uint32_t capacity, double sampleRate);

    // The sequence for the wrapper to read for a block of numSamples: the host's
    // own when none of its positions lacks time:beat (or the completed copy would
    // not fit), else the completed copy, valid until the next call. Call it for
    // every block, in order. Allocates nothing.
    const LV2_Atom_Sequence* complete (const LV2_Atom_Sequence& hostSequence, uint32_t numSamples);

private:
    struct Urids
    {
        LV2_URID sequence, object, blank, position, bar, barBeat, beat, beatsPerBar, beatUnit, beatsPerMinute, frame, speed;
        LV2_URID atomDouble, atomFloat, atomLong, atomInt;
    };

    // What a time:Position object that has the bar and the beat but no time:beat
    // says.
    struct BarPosition
    {
        double bar, barBeat, beatsPerBar, beatUnit;
        std::optional<double> frame, speed, bpm;
    };

    std::optional<BarPosition> incompletePosition (const LV2_Atom& body) const;
    bool isPosition (const LV2_Atom& body) const;

    // A host may write nonsense into a position (a speed or a frame not a number, a
    // tempo of 0, a meter of no beats). Such a value is left out of what the
    // wrapper reads (it casts the frame, the bar and the meter to integers) and is
    // never heard, so nothing counted on it outlives it; a position whose speed is
    // out of range, which does not even say whether the host plays, is left out
    // whole.
    enum class Reading
    {
        asGiven,
        mended,  // passed on without its values out of range
        ignored, // neither heard nor passed on
    };

    Reading readingOf (const LV2_Atom& body) const;
    bool inRange (LV2_URID key, std::optional<double> value) const;

    // Moves the properties of a copied position up over those out of range; gives
    // the body's size then.
    uint32_t dropValuesOutOfRange (LV2_Atom& body) const;

    // A host playing backwards (a negative time:speed) plays nothing forward: the
    // wrapper, which tells the plug-in only whether the speed is 0, is told it
    // stands, at its tempo times the speed's size (the tempo its beats pass back
    // at), so that nothing starts from its first block back on, and each block
    // lies a block's length at that tempo before the one before.
    void tellBackwardsAsStanding (LV2_Atom& body) const;

    static constexpr double maxWholeCount = 9.0e15; // a frame or a bar, whole in a double and in 64 bits
    static constexpr double maxQuarterNotes = 1.0e9;
    static constexpr double maxSpeed = 64.0;
    static constexpr double minBeatsPerBar = 1.0 / 64.0, maxBeatsPerBar = 1024.0;
    static constexpr double maxBeatUnit = 256.0;
    static constexpr double minBpm = 1.0, maxBpm = 1000.0;

    // Where the host played on to from its last position, at its speed, by a
    // block's start; nothing while it stands or without a frame and a tempo.
    struct PlayedOn
    {
        double frame, quarterNotes, speed, bpm, beatsPerBar, beatUnit;
    };

    std::optional<PlayedOn> playedOnFromLast (int64_t blockStart) const;

    // Writes such a position as an event at the block's start, moving written past
    // it; false when it does not fit before outEnd.
    bool writePlayedOnPosition (char*& written, const char* outEnd, const PlayedOn& playedOn) const;
    std::optional<double> numberOf (const LV2_Atom* atom) const;

    // How many of the host's samples a position given a number of samples into
    // the block lies past the block's start; 0 when it cannot be told back there.
    double samplesBack (const BarPosition& position, int64_t offset) const;

    // The value of an object's property, or nullptr; and a number written into an
    // atom in its own type.
    LV2_Atom* propertyOf (LV2_Atom& body, LV2_URID key) const;
    void setNumber (LV2_Atom* atom, double value) const;

    // The position in quarter notes of such an object, found at a sample of the
    // host's blocks, and the tempo it is read at: the one its positions move at,
    // where the host gives another.
    struct Counted
    {
        double quarterNotes;
        std::optional<double> bpm;
    };

    Counted quarterNotesOf (const BarPosition& asGiven, int64_t runSample);
    double quartersIntoBar (const BarPosition& position) const;

    // Learns how the host writes the beat's fraction from a position it played on
    // into from the first it gave in the same beat; or from where the position's
    // frame puts it, played at the tempo the host has given throughout.
    void learnFractionUnit (const BarPosition& position);
    void learnFractionUnitFromFrame (const BarPosition& position, double downbeat, double fromFrame);

    // Or from where the host played to, from the last position it gave, into a
    // position in another beat, or at another tempo than the last.
    void learnFractionUnitAcrossChange (const BarPosition& position, double downbeat);

    // A fraction shorter than the beat, which is shorter than a quarter note: it
    // reads as quarter notes or as the beat's unit.
    static bool readsTwoWays (const BarPosition& position);

    // The ticks a host cuts the beat's fraction to (a JACK timebase master's
    // ticks_per_beat; Ardour's, of a quarter note) are the coarsest of the common
    // counts that every fraction it gave lies on: fewer positions may leave it
    // coarser than the host's, never finer.
    static constexpr double commonTicksPerBeat[] { 192.0, 384.0, 480.0, 960.0, 1920.0 };
    void hearTicks (const BarPosition& position);
    double ticksPerBeat() const;
    double tickLength (const BarPosition& position) const; // in quarter notes

    // Whether the beat's fraction lies on a grid of so many ticks a beat (within
    // what a float holds); on the coarser grid the host was heard cutting some of
    // its positions to; how far off where the host is its fraction may be, in
    // beats: a tick of the host's, or of that coarser grid, where it lies on it.
    static bool liesOnGrid (const BarPosition& position, int ticks);
    bool liesOnCoarserGrid (const BarPosition& position) const;
    double ticksOff (const BarPosition& position) const;

    // A host that gives its position only when it moves or its tempo changes may
    // play across a meter change without a word: the quarter notes it played since
    // the last position given tell which bar the change came at.
    void hearMeterChangePlayedAcross (const BarPosition& position);
    void forgetChangesNotPlayedAcross (const BarPosition& position);

    // Where a loop's wrap since the last position took the count, where it lies
    // within the tick the position allows; nothing else.
    std::optional<double> countedThroughWrap (const BarPosition& position, double given, int64_t runSample, double aSample, double spanBelow,
                                              double spanAbove) const;

    // How near a count must come to where the host played to, in quarter notes.
    static constexpr double playedToTolerance = 1.0 / 64.0;

    // Where the host played to from the last position it gave, in quarter notes,
    // at that position's tempo; nothing without a tempo.
    std::optional<double> playedToSinceLast() const;

    // The least and the most it may have played to, from anywhere the last
    // position left open, at the last tempo or, where the position gives another
    // at the block's start, changing to it since the previous block's start.
    std::optional<std::pair<double, double>> playedToSinceLast (const BarPosition& position, bool givenInsideBlock) const;

    // The longest run of periods a host may drop and still be taken to play on.
    static constexpr double maxDroppedSeconds = 1.0;

    Urids urids;
    double sampleRate;
    std::vector<uint64_t> copy; // 64-bit words: atoms lie on 8-byte boundaries
    HostMeterTrail meters;
    HostTempoTrail frames; // the host's frames in quarter notes, at the tempos it gave since it last stood or moved

    // The samples of the blocks before this one, and the host's last position
    // given that had a frame, with the sample it was given at.
    int64_t samplesRun = 0;
    int64_t currentBlockStart = 0, previousBlockStart = 0;
    struct Given
    {
        int64_t runSample;
        BarPosition position;
        double quarterNotes;
        double openBelow, openAbove; // how far before and past quarterNotes the host may lie, within its tick
        bool readAsGiven; // its fraction read one way only, or in the unit the host has shown
    };
    std::optional<Given> lastGiven;
    bool lastGivenIsLatest = false; // no position the host gave since was left as it came
    double hostSamplesSinceLast = 0.0; // the frames from the last position given to the one being read

    bool roundsToNearestTick = false; // else it cuts its position down to a tick
    bool cutsDownHeard = false;       // its positions have shown it does
    std::optional<std::pair<double, double>> stoodAt; // where the host last stood, in quarter notes, and its frame

    // Where the count was last taken to the sample (from the host's frame, where it
    // started) and played on since at one tempo or along a ramp, a host not yet
    // heard rounding: how far it was open then, and how far the host's positions
    // raised it since.
    std::optional<double> exactCountOpen;
    double raisedSinceExact = 0.0;

    // A host may cut some of its positions to a coarser grid than the rest (every
    // other block, say). A position off the count by more than the host's tick
    // that lies on a coarser grid within its tick of the count, and where the
    // count, kept, would have played on to from there; how many such positions in
    // a row the next one showed lying where the count led, and on which grid:
    // heard so often, a position on that grid lies within its tick.
    static constexpr int coarserGridEvidence = 3;
    std::optional<std::pair<double, int>> coarserCandidate;
    int coarserGridHeard = 0;
    int coarserTicks = 0;

    // The tempo the host's positions move at, where it gives another (Ardour's
    // ramps): heard from the positions played on into, read the same way (in one
    // meter, the fraction in one unit, as the last position was).
    HostHeardTempo heardTempo;
    std::tuple<double, double, bool> heardTempoReading {};

    bool fractionInQuarters = true;
    bool fractionUnitShown = false;
    std::optional<BarPosition> beatPlayedFrom; // the first position given in the beat the host plays on in
    uint32_t ticksRuledOut = 0; // a bit for each of the common counts a fraction did not lie on
};
