#include "host/Lv2PositionCompletion.h"

#include "host/HostTicks.h"

#include <lv2/time/time.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <tuple>
#include <utility>

namespace
{
constexpr uint32_t paddedAtomSize (uint32_t size) noexcept { return (size + 7u) & ~7u; }

const char* atomBodyOf (const LV2_Atom& atom) noexcept { return reinterpret_cast<const char*> (&atom) + sizeof (LV2_Atom); }
char* atomBodyOf (LV2_Atom& atom) noexcept { return reinterpret_cast<char*> (&atom) + sizeof (LV2_Atom); }

// time:beat as one more property of an object: its key, context and atom header,
// then the value.
struct Lv2BeatProperty
{
    LV2_Atom_Property_Body property;
    double quarterNotes;
};

static_assert (sizeof (Lv2BeatProperty) == 24 && sizeof (LV2_Atom_Event) == 16);
} // namespace

Lv2PositionCompletion::Lv2PositionCompletion (const LV2_URID_Map& map, uint32_t capacity, double rate)
    : sampleRate (rate),
      copy ((paddedAtomSize (capacity) + sizeof (LV2_Atom_Sequence)) / sizeof (uint64_t))
{
    const auto id = [&map] (const char* uri) { return map.map (map.handle, uri); };
    urids = { id (LV2_ATOM__Sequence), id (LV2_ATOM__Object), id (LV2_ATOM__Blank), id (LV2_TIME__Position),
              id (LV2_TIME__bar), id (LV2_TIME__barBeat), id (LV2_TIME__beat), id (LV2_TIME__beatsPerBar),
              id (LV2_TIME__beatUnit), id (LV2_TIME__beatsPerMinute), id (LV2_TIME__frame), id (LV2_TIME__speed), id (LV2_ATOM__Double),
              id (LV2_ATOM__Float), id (LV2_ATOM__Long), id (LV2_ATOM__Int) };
}

const LV2_Atom_Sequence* Lv2PositionCompletion::complete (const LV2_Atom_Sequence& hostSequence, uint32_t numSamples)
{
    const auto blockStart = samplesRun;
    samplesRun += numSamples;
    previousBlockStart = std::exchange (currentBlockStart, blockStart);

    if (hostSequence.atom.type != urids.sequence || hostSequence.atom.size < sizeof (LV2_Atom_Sequence_Body))
        return &hostSequence;

    const auto* events = reinterpret_cast<const char*> (&hostSequence) + sizeof (LV2_Atom_Sequence);
    const auto* end = reinterpret_cast<const char*> (&hostSequence.body) + hostSequence.atom.size;

    // Visits each event that lies whole within the sequence, with how its numbers
    // are to be read and what it says of the position if it is a position lacking
    // time:beat; stops where visit says so. A position the host wrote nonsense
    // into is no position: it is neither heard nor passed on.
    const auto forEachEvent = [&] (auto&& visit)
    {
        for (auto* at = events; at + sizeof (LV2_Atom_Event) <= end;)
        {
            const auto& event = *reinterpret_cast<const LV2_Atom_Event*> (at);

            if (event.body.size > (size_t) (end - at) - sizeof (LV2_Atom_Event))
                return;

            const auto reading = readingOf (event.body);

            if (! visit (event, reading, reading == Reading::ignored ? std::nullopt : incompletePosition (event.body)))
                return;

            at += sizeof (LV2_Atom_Event) + paddedAtomSize (event.body.size);
        }
    };

    auto incomplete = false;
    auto otherPosition = false;
    auto mended = false;
    forEachEvent ([&] (const LV2_Atom_Event& event, Reading reading, const std::optional<BarPosition>& position)
    {
        incomplete = incomplete || position.has_value();
        otherPosition = otherPosition || (! position.has_value() && reading != Reading::ignored && isPosition (event.body));
        mended = mended || reading != Reading::asGiven;
        return true;
    });

    // A position the host gave whole, or one that says nothing of its bar, is the
    // host's last word: the block after it is not counted on from an earlier one.
    if (otherPosition)
        lastGivenIsLatest = false;

    const auto playedOn = incomplete || otherPosition ? std::nullopt : playedOnFromLast (blockStart);

    if (! incomplete && ! playedOn.has_value() && ! mended)
        return &hostSequence;

    auto* out = reinterpret_cast<char*> (copy.data());
    const auto* outEnd = out + copy.size() * sizeof (uint64_t);
    auto* written = out + sizeof (LV2_Atom_Sequence);
    auto fits = true;

    // What the wrapper reads when the copy does not fit: the host's own sequence,
    // unless it holds values the wrapper must not read, then nothing at all.
    const auto hostsOwnOrNone = [&]
    {
        if (! mended)
            return &hostSequence;

        auto& none = *reinterpret_cast<LV2_Atom_Sequence*> (out);
        none.atom = { (uint32_t) sizeof (LV2_Atom_Sequence_Body), hostSequence.atom.type };
        none.body = hostSequence.body;
        return static_cast<const LV2_Atom_Sequence*> (&none);
    };

    if (playedOn.has_value())
    {
        if (! writePlayedOnPosition (written, outEnd, *playedOn))
            return hostsOwnOrNone();
    }

    forEachEvent ([&] (const LV2_Atom_Event& event, Reading reading, const std::optional<BarPosition>& position)
    {
        if (reading == Reading::ignored)
            return true;

        // Every position is heard, in order, whether or not the copy fits.
        const auto counted = position.has_value() ? std::optional (quarterNotesOf (*position, blockStart + event.time.frames)) : std::nullopt;
        auto quarterNotes = counted.has_value() ? std::optional (counted->quarterNotes) : std::nullopt;

        // The wrapper takes a position for the block's first sample wherever it lies
        // in the block (a host gives one where its tempo or meter changes inside it):
        // such a position is told as the block's start, counted back at its own
        // tempo and speed, so that the chain, playing on at that tempo, meets the
        // change where the host has it.
        // (At the tempo its positions move at, where the host gives another.)
        const auto bpm = counted.has_value() ? counted->bpm : std::nullopt;
        const auto backBy = quarterNotes.has_value() && event.time.frames > 0 ? samplesBack (*position, event.time.frames) : 0.0;

        if (backBy != 0.0)
            *quarterNotes -= backBy * bpm.value_or (0.0) / (60.0 * sampleRate);

        auto bodySize = quarterNotes.has_value() ? paddedAtomSize (event.body.size) + (uint32_t) sizeof (Lv2BeatProperty) : event.body.size;

        if (! fits || (size_t) (outEnd - written) < sizeof (LV2_Atom_Event) + (size_t) paddedAtomSize (bodySize))
        {
            fits = false;
            return true;
        }

        // The event as it came, its body padded, less the values out of range; a
        // completed position gets its time:beat after its last property.
        std::memset (written, 0, sizeof (LV2_Atom_Event) + paddedAtomSize (bodySize));
        std::memcpy (written, &event, sizeof (LV2_Atom_Event) + event.body.size);
        auto& copied = reinterpret_cast<LV2_Atom_Event*> (written)->body;
        const auto keptSize = reading == Reading::mended ? dropValuesOutOfRange (copied) : event.body.size;

        if (reading == Reading::mended)
            tellBackwardsAsStanding (copied);
        bodySize = quarterNotes.has_value() ? paddedAtomSize (keptSize) + (uint32_t) sizeof (Lv2BeatProperty) : keptSize;
        copied.size = bodySize;

        if (quarterNotes.has_value())
        {
            const Lv2BeatProperty beat { { urids.beat, 0, { (uint32_t) sizeof (double), urids.atomDouble } }, *quarterNotes };
            std::memcpy (written + sizeof (LV2_Atom_Event) + paddedAtomSize (keptSize), &beat, sizeof (beat));

            if (backBy != 0.0)
                setNumber (propertyOf (reinterpret_cast<LV2_Atom_Event*> (written)->body, urids.frame), *position->frame - backBy);

            if (const auto speed = position->speed.value_or (0.0); speed > 0.0 && (speed != 1.0 || bpm != position->bpm) && bpm.has_value())
                setNumber (propertyOf (reinterpret_cast<LV2_Atom_Event*> (written)->body, urids.beatsPerMinute), *bpm * speed);
        }

        written += sizeof (LV2_Atom_Event) + paddedAtomSize (bodySize);
        return true;
    });

    if (! fits)
        return hostsOwnOrNone();

    auto& sequence = *reinterpret_cast<LV2_Atom_Sequence*> (out);
    sequence.atom = { (uint32_t) ((size_t) (written - out) - sizeof (LV2_Atom)), hostSequence.atom.type };
    sequence.body = hostSequence.body;
    return &sequence;
}

std::optional<Lv2PositionCompletion::PlayedOn> Lv2PositionCompletion::playedOnFromLast (int64_t blockStart) const
{
    if (! (lastGiven.has_value() && lastGivenIsLatest))
        return {};

    const auto& last = lastGiven->position;
    const auto speed = last.speed.value_or (0.0);
    const auto bpm = last.bpm.value_or (0.0);

    if (! (speed != 0.0 && std::isfinite (speed) && bpm > 0.0 && sampleRate > 0.0 && last.frame.has_value()))
        return {};

    const auto framesOn = speed * (double) (blockStart - lastGiven->runSample);
    return PlayedOn { *last.frame + framesOn, lastGiven->quarterNotes + framesOn * bpm / (60.0 * sampleRate), speed, bpm,
                      last.beatsPerBar, last.beatUnit };
}

bool Lv2PositionCompletion::writePlayedOnPosition (char*& written, const char* outEnd, const PlayedOn& playedOn) const
{
    // An object of properties each a number of 8 bytes: its key, context and atom
    // header, then the value.
    struct NumberProperty
    {
        LV2_Atom_Property_Body property;
        union
        {
            int64_t whole;
            double number;
        };
    };

    static_assert (sizeof (NumberProperty) == 24);

    const auto number = [this] (LV2_URID key, double value)
    {
        NumberProperty property { { key, 0, { (uint32_t) sizeof (double), urids.atomDouble } }, {} };
        property.number = value;
        return property;
    };

    NumberProperty frame { { urids.frame, 0, { (uint32_t) sizeof (int64_t), urids.atomLong } }, {} };
    frame.whole = (int64_t) std::llround (playedOn.frame);

    // Played backwards, as standing (tellBackwardsAsStanding).
    const NumberProperty properties[] { frame,
                                        number (urids.speed, juce::jmax (0.0, playedOn.speed)),
                                        number (urids.beat, playedOn.quarterNotes),
                                        number (urids.beatsPerMinute, playedOn.bpm * std::abs (playedOn.speed)),
                                        number (urids.beatsPerBar, playedOn.beatsPerBar),
                                        number (urids.beatUnit, playedOn.beatUnit) };

    const auto bodySize = (uint32_t) (sizeof (LV2_Atom_Object_Body) + sizeof (properties));

    if ((size_t) (outEnd - written) < sizeof (LV2_Atom_Event) + bodySize)
        return false;

    const LV2_Atom_Event event { { 0 }, { bodySize, urids.object } };
    const LV2_Atom_Object_Body object { 0, urids.position };
    std::memcpy (written, &event, sizeof (event));
    std::memcpy (written + sizeof (event), &object, sizeof (object));
    std::memcpy (written + sizeof (event) + sizeof (object), properties, sizeof (properties));
    written += sizeof (LV2_Atom_Event) + bodySize;
    return true;
}

bool Lv2PositionCompletion::inRange (LV2_URID key, std::optional<double> value) const
{
    if (! value.has_value())
        return false;

    const auto v = *value;

    if (! std::isfinite (v))
        return false;

    if (key == urids.frame || key == urids.bar)
        return std::abs (v) <= maxWholeCount;

    if (key == urids.beat)
        return std::abs (v) <= maxQuarterNotes;

    if (key == urids.speed)
        return std::abs (v) <= maxSpeed;

    if (key == urids.beatsPerBar)
        return v >= minBeatsPerBar && v <= maxBeatsPerBar;

    if (key == urids.beatUnit)
        return v >= 1.0 && v <= maxBeatUnit;

    if (key == urids.beatsPerMinute)
        return v >= minBpm && v <= maxBpm;

    return true;
}

Lv2PositionCompletion::Reading Lv2PositionCompletion::readingOf (const LV2_Atom& body) const
{
    if (! isPosition (body))
        return Reading::asGiven;

    auto reading = Reading::asGiven;
    const auto* end = atomBodyOf (body) + body.size;

    for (auto* at = atomBodyOf (body) + sizeof (LV2_Atom_Object_Body); at + sizeof (LV2_Atom_Property_Body) <= end;)
    {
        const auto& property = *reinterpret_cast<const LV2_Atom_Property_Body*> (at);

        if (property.value.size > (size_t) (end - at) - sizeof (LV2_Atom_Property_Body))
            break;

        // Only the numbers the wrapper or the completion reads; a value of another
        // type they do not read either.
        if (const auto number = numberOf (&property.value); number.has_value() && ! inRange (property.key, number))
        {
            // Without its speed a position does not even say whether the host plays.
            if (property.key == urids.speed)
                return Reading::ignored;

            reading = Reading::mended;
        }
        else if (property.key == urids.speed && number.has_value() && *number < 0.0)
        {
            reading = Reading::mended;
        }

        at += paddedAtomSize ((uint32_t) sizeof (LV2_Atom_Property_Body) + property.value.size);
    }

    return reading;
}

uint32_t Lv2PositionCompletion::dropValuesOutOfRange (LV2_Atom& body) const
{
    auto* at = atomBodyOf (body) + sizeof (LV2_Atom_Object_Body);
    auto* end = atomBodyOf (body) + body.size;

    while (at + sizeof (LV2_Atom_Property_Body) <= end)
    {
        const auto& property = *reinterpret_cast<const LV2_Atom_Property_Body*> (at);

        if (property.value.size > (size_t) (end - at) - sizeof (LV2_Atom_Property_Body))
            break;

        auto* next = at + std::min ((size_t) (end - at), (size_t) paddedAtomSize ((uint32_t) sizeof (LV2_Atom_Property_Body) + property.value.size));

        if (const auto number = numberOf (&property.value); number.has_value() && ! inRange (property.key, number))
        {
            // The properties after it move up over it; what they leave behind is padding.
            std::memmove (at, next, (size_t) (end - next));
            std::memset (end - (next - at), 0, (size_t) (next - at));
            end -= next - at;
            continue;
        }

        at = next;
    }

    return (uint32_t) (end - atomBodyOf (body));
}

void Lv2PositionCompletion::tellBackwardsAsStanding (LV2_Atom& body) const
{
    auto* speed = propertyOf (body, urids.speed);

    if (speed == nullptr)
        return;

    const auto backwards = numberOf (speed).value_or (0.0);

    if (! (backwards < 0.0))
        return;

    setNumber (speed, 0.0);

    if (auto* bpm = propertyOf (body, urids.beatsPerMinute); bpm != nullptr)
        setNumber (bpm, numberOf (bpm).value_or (0.0) * -backwards);
}

bool Lv2PositionCompletion::isPosition (const LV2_Atom& body) const
{
    return (body.type == urids.object || body.type == urids.blank) && body.size >= sizeof (LV2_Atom_Object_Body)
           && reinterpret_cast<const LV2_Atom_Object_Body*> (atomBodyOf (body))->otype == urids.position;
}

std::optional<Lv2PositionCompletion::BarPosition> Lv2PositionCompletion::incompletePosition (const LV2_Atom& body) const
{
    if ((body.type != urids.object && body.type != urids.blank) || body.size < sizeof (LV2_Atom_Object_Body))
        return {};

    const auto& object = *reinterpret_cast<const LV2_Atom_Object_Body*> (atomBodyOf (body));

    if (object.otype != urids.position)
        return {};

    const LV2_Atom* bar = nullptr;
    const LV2_Atom* barBeat = nullptr;
    const LV2_Atom* beatsPerBar = nullptr;
    const LV2_Atom* beatUnit = nullptr;
    const LV2_Atom* bpm = nullptr;
    const LV2_Atom* frame = nullptr;
    const LV2_Atom* speed = nullptr;
    const auto* end = atomBodyOf (body) + body.size;

    for (auto* at = atomBodyOf (body) + sizeof (LV2_Atom_Object_Body); at + sizeof (LV2_Atom_Property_Body) <= end;)
    {
        const auto& property = *reinterpret_cast<const LV2_Atom_Property_Body*> (at);

        if (property.value.size > (size_t) (end - at) - sizeof (LV2_Atom_Property_Body))
            break;

        if (property.key == urids.beat && inRange (property.key, numberOf (&property.value)))
            return {};

        for (auto [key, value] : { std::pair { urids.bar, &bar }, std::pair { urids.barBeat, &barBeat }, std::pair { urids.beatsPerBar, &beatsPerBar },
                                   std::pair { urids.beatUnit, &beatUnit }, std::pair { urids.beatsPerMinute, &bpm }, std::pair { urids.frame, &frame },
                                   std::pair { urids.speed, &speed } })
            if (property.key == key)
                *value = &property.value;

        at += paddedAtomSize ((uint32_t) sizeof (LV2_Atom_Property_Body) + property.value.size);
    }

    const auto saneNumberOf = [this] (LV2_URID key, const LV2_Atom* atom)
    {
        const auto number = numberOf (atom);
        return inRange (key, number) ? number : std::nullopt;
    };

    const auto bars = saneNumberOf (urids.bar, bar);
    const auto beats = saneNumberOf (urids.barBeat, barBeat);
    const auto perBar = saneNumberOf (urids.beatsPerBar, beatsPerBar);
    const auto unit = saneNumberOf (urids.beatUnit, beatUnit);

    if (! (bars && beats && perBar && unit))
        return {};

    // A beat outside its bar, or a bar beyond any song, is no position (a JACK
    // timebase master that has not yet found the bar of a new position gives
    // such): the wrapper then has the host's samples alone, as before.
    constexpr double maxBars = 1.0e6;

    if (! (*perBar > 0.0 && *unit > 0.0 && *beats >= 0.0 && *beats <= *perBar && std::abs (*bars) <= maxBars))
        return {};

    return BarPosition { *bars, *beats, *perBar, *unit, saneNumberOf (urids.frame, frame), saneNumberOf (urids.speed, speed),
                         saneNumberOf (urids.beatsPerMinute, bpm) };
}

Lv2PositionCompletion::Counted Lv2PositionCompletion::quarterNotesOf (const BarPosition& asGiven, int64_t runSample)
{
    auto position = asGiven;

    // The host played on into this position from the last one it gave: its frame
    // lies as far on from that one's as the host's speed took it, or further by
    // periods it dropped (an xrun: the frame runs on, the plug-in is not run).
    auto playedInto = false;
    hearTicks (position);

    if (lastGiven.has_value() && position.frame.has_value())
    {
        const auto speed = lastGiven->position.speed.value_or (0.0);
        const auto ahead = *position.frame - (*lastGiven->position.frame + (double) (runSample - lastGiven->runSample) * speed);
        const auto droppedPeriods = ahead > 1.0 && ahead <= sampleRate * maxDroppedSeconds && speed != 0.0 && position.speed.value_or (0.0) == speed;
        playedInto = std::abs (ahead) <= 1.0 || droppedPeriods;
        hostSamplesSinceLast = *position.frame - *lastGiven->position.frame;
    }

    if (! playedInto)
        beatPlayedFrom.reset();

    // Where the host stands or moves to, the tempos it played at before say nothing
    // of the bars behind it (the user may have changed its map meanwhile): its
    // frames are counted afresh from there, at the tempo it gives now, as a new
    // instance counts them.
    if (! playedInto || position.speed.value_or (0.0) == 0.0)
        frames.reset();

    if (playedInto)
    {
        learnFractionUnit (position);
        forgetChangesNotPlayedAcross (position);
        hearMeterChangePlayedAcross (position);
    }

    const HostMeterTrail::Meter meter { position.beatsPerBar, position.beatUnit };
    const auto downbeat = meters.downbeatOf ((int64_t) std::floor (position.bar), meter, playedInto);

    if (playedInto)
        learnFractionUnitAcrossChange (position, downbeat);

    std::optional<double> fromFrame;

    if (position.frame.has_value() && position.bpm.value_or (0.0) > 0.0 && sampleRate > 0.0)
    {
        fromFrame = frames.quarterNotesAt ((juce::int64) *position.frame, *position.bpm, sampleRate);
        learnFractionUnitFromFrame (position, downbeat, *fromFrame);
    }

    auto quarterNotes = downbeat + quartersIntoBar (position);

    // A host giving one tempo while its positions move at another (Ardour, through
    // a ramp) is read, from here on and by the wrapper, at the tempo its positions
    // move at. Its positions are laid through as long as it plays on into them,
    // read the same way.
    const auto readAlike = heardTempoReading == std::tuple (position.beatsPerBar, position.beatUnit, fractionInQuarters);
    heardTempoReading = std::tuple (position.beatsPerBar, position.beatUnit, fractionInQuarters);
    const auto rolls = position.speed.value_or (0.0) > 0.0 && position.frame.has_value() && position.bpm.has_value();
    auto tempoHeard = false;

    if (rolls && readAlike)
    {
        if (! playedInto)
            heardTempo.moved();

        if (const auto heard = heardTempo.hear (*position.frame, quarterNotes, *position.bpm, tickLength (position), sampleRate))
        {
            position.bpm = juce::jlimit (minBpm, maxBpm, *heard);
            tempoHeard = true;
        }
    }
    else
    {
        heardTempo.reset();
    }

    // A host cuts its position to a whole tick: down (a JACK timebase master), so
    // that it lies within the tick past its position, or to the nearest, within
    // half a tick either way (and a sample its frames were rounded to, at a speed
    // other than 1). Where it played on to from the last position, which lay
    // within such a span too, narrows that span: the position is the count played
    // on from the last at its tempo (or, where that changed, the host's own),
    // brought into what both allow, and what both leave open is carried on to the
    // next, so that block by block the host's ticks tell finer where it is. Where
    // the host's tempo changed since, somewhere it did not say, it played on to
    // somewhere between the two tempos' counts. A span and a count apart leave the
    // host's position as it stands (it moved, or was read in another unit).
    // Where it did not play on, where its frame puts it within the beat, at the
    // one tempo it has given, is the finer count (the bars before may be counted
    // whole beats off, never heard).
    const auto beatLength = 4.0 / position.beatUnit;
    const auto aSample = position.bpm.value_or (0.0) > 0.0 && sampleRate > 0.0 ? *position.bpm / (60.0 * sampleRate) : 0.0;
    const auto tick = tickLength (position) + aSample + 1.0e-9;
    const auto givenInsideBlock = runSample > currentBlockStart;
    const auto playedTo = playedInto ? playedToSinceLast (position, givenInsideBlock) : std::nullopt;

    // Where the host's tempo moved by a little since the last position, between
    // two blocks' starts, it ramps: it played at the mean of the two, and the count
    // played on at it lies in the middle of the two tempos' counts. (Where it
    // stepped somewhere it did not say, its own position stands for the count.) A
    // position given inside a block, where the tempo changes, the host played up
    // to at the tempo before: the count played on at that tempo. (A ramp moves the
    // tempo the host gives by a little over each block it played, also where it
    // dropped periods; one heard from its positions by what they show.) Only where
    // the host was heard rounding or cutting down, or its count was taken to the
    // sample: else the count would keep where a rounding host's position raised it,
    // up to half a tick ahead, and the position stands for it.
    const auto lastBpm = playedTo.has_value() ? lastGiven->position.bpm.value_or (0.0) : 0.0;
    const auto atLastTempo = playedTo.has_value() && (position.bpm == lastGiven->position.bpm || givenInsideBlock);
    const auto blockBefore = (double) (currentBlockStart - previousBlockStart);
    const auto runSinceLast = playedTo.has_value() ? (double) (runSample - lastGiven->runSample) : 0.0;
    const auto blocksPlayed = runSinceLast > 0.0 ? std::max (1.0, std::round (hostSamplesSinceLast / runSinceLast)) : 1.0;
    const auto rampLimit = tempoHeard ? HostTicks::rampLimit * blocksPlayed : HostTicks::rampLimitOver (blockBefore * blocksPlayed);
    const auto ramps = playedTo.has_value() && ! atLastTempo && lastBpm > 0.0
                       && std::abs (position.bpm.value_or (0.0) - lastBpm) <= rampLimit * lastBpm
                       && (roundsToNearestTick || cutsDownHeard || exactCountOpen.has_value());
    const auto counted = atLastTempo ? playedToSinceLast()
                         : ramps   ? std::optional (0.5 * (playedTo->first + lastGiven->openBelow + playedTo->second - lastGiven->openAbove))
                                   : std::nullopt;

    // A host that cut its position down is never past where it played to.
    if (playedTo.has_value() && playedTo->second + aSample < quarterNotes && playedTo->second + 0.5 * tick >= quarterNotes)
        roundsToNearestTick = true;

    // (A host rounding to the nearest tick may still cut the beat's last tick down,
    // rather than round it up into the next beat: a position there may lie up to a
    // whole tick back of where the host is. The beat comes as a float: its last
    // tick is read within a twentieth.)
    const auto ticksInBeat = ticksPerBeat();
    const auto atBeatsLastTick = (position.barBeat - std::floor (position.barBeat)) * ticksInBeat >= ticksInBeat - 1.05;
    // (A host heard cutting some of its positions to a coarser grid than the rest
    // lies within that grid's tick where it gives one on it.)
    const auto onCoarserGrid = liesOnCoarserGrid (position);
    const auto spanTick = onCoarserGrid ? tick * ticksInBeat / coarserTicks : tick;
    // Nor does a host rounding lie more than half a tick back of a count taken to
    // the sample (but at the beat's last tick, or on a coarser grid): one that does
    // cuts down, and is counted along a ramp from then on also where nothing is
    // counted to the sample (after a loop's wrap).
    const auto onAnyCoarserGrid = [&]
    {
        return std::any_of (std::begin (commonTicksPerBeat), std::end (commonTicksPerBeat),
                            [&] (double ticks)
                            { return ticks < ticksInBeat && liesOnGrid (position, (int) ticks); });
    };

    if (counted.has_value() && exactCountOpen.has_value() && ! roundsToNearestTick && ! cutsDownHeard && ! atBeatsLastTick
        && quarterNotes < *counted - *exactCountOpen - 0.5 * tick - aSample && ! onAnyCoarserGrid())
        cutsDownHeard = true;

    const auto spanBelow = roundsToNearestTick ? 0.5 * spanTick : 0.0;
    const auto spanAbove = roundsToNearestTick && ! atBeatsLastTick ? 0.5 * spanTick : spanTick;
    auto openBelow = spanBelow;
    auto openAbove = spanAbove;

    const auto given = quarterNotes;

    // Whether the position after one off the count on a coarser grid lay where the
    // count, kept, would have played on to: a host cutting some of its positions
    // to that grid; or elsewhere: the count itself was off, and nothing is heard.
    if (const auto candidate = std::exchange (coarserCandidate, std::nullopt); candidate.has_value() && counted.has_value())
    {
        const auto keptTo = candidate->first + *counted - lastGiven->quarterNotes;
        const auto fits = keptTo >= quarterNotes - spanBelow - aSample && keptTo <= quarterNotes + spanAbove + aSample;
        coarserGridHeard = fits && candidate->second == coarserTicks ? std::min (coarserGridHeard + 1, coarserGridEvidence) : fits ? 1 : 0;
        coarserTicks = candidate->second;
    }

    if (playedTo.has_value())
    {
        const auto [least, most] = *playedTo;

        if (least < quarterNotes + spanAbove && most >= quarterNotes - spanBelow)
        {
            const auto low = std::max (quarterNotes - spanBelow, least);
            const auto high = std::min (quarterNotes + spanAbove, most);
            const auto at = juce::jlimit (low, high, counted.value_or (quarterNotes));
            openBelow = at - low;
            openAbove = high - at;
            quarterNotes = at;
        }
        else if (counted.has_value() && least <= *counted && *counted <= most)
        {
            // Off the count by more than a tick, having played on: it may lie on a
            // coarser grid the host cuts some of its positions to, within that
            // grid's tick of the count.
            const auto off = *counted - given;

            for (const auto coarser : commonTicksPerBeat)
            {
                const auto coarserTick = tick * ticksInBeat / coarser;

                if (coarser < ticksInBeat && liesOnGrid (position, (int) coarser)
                    && off >= (roundsToNearestTick ? -0.5 * coarserTick : -aSample) && off <= (roundsToNearestTick ? 0.5 : 1.0) * coarserTick)
                {
                    coarserCandidate = std::pair (*counted, (int) coarser);
                    break;
                }
            }
        }
    }
    else
    {
        const auto finer = fromFrame.has_value() && frames.holdsOneTempo()
                               ? std::optional (*fromFrame - quarterNotes - std::round ((*fromFrame - quarterNotes) / beatLength) * beatLength)
                               : std::nullopt;

        // (A position ahead of where its frame puts it, by less than half a tick,
        // comes from a host rounding, not yet heard so, unless it lies on a coarser
        // grid the host was heard cutting some positions to.)
        if (finer.has_value() && *finer >= (onCoarserGrid ? -spanBelow : -0.5 * tick) && *finer < spanAbove)
        {
            quarterNotes += *finer;
            openBelow = openAbove = aSample;
        }
        // A host standing on a whole beat, or starting from one (a host whose
        // transport runs ahead by its output latency stands that far on, and starts
        // back there), is there, where the user put it, also where its frame cannot
        // tell (tempos it never played across lie before it): rounding or cutting
        // down, its first positions played on from there show which. (One stopped by
        // chance within its tick past a beat lies that little further on; its
        // positions raise the count to it.)
        else if ((position.speed.value_or (0.0) == 0.0 || (lastGiven.has_value() && lastGiven->position.speed.value_or (0.0) == 0.0))
                 && position.barBeat == std::floor (position.barBeat))
        {
            openBelow = openAbove = aSample;
        }
        // A loop's wrap is counted through from the last count.
        else if (const auto wrapped = countedThroughWrap (position, given, runSample, aSample, spanBelow, spanAbove))
        {
            quarterNotes = *wrapped;
            openBelow = openAbove = lastGiven->openBelow + lastGiven->openAbove + aSample;
        }
    }

    // A host whose transport runs ahead by its output latency stands that far past
    // the whole beat the user put it on and, started, plays from as far back of it:
    // where it reaches that beat, its frame as far back of the one it stood at as
    // its position was past the beat, it is there, to the sample.
    auto reachesBeatStoodPast = false;

    if (position.speed.value_or (0.0) == 0.0)
    {
        stoodAt.reset();

        if (position.frame.has_value())
            stoodAt = std::pair (given, *position.frame);
    }
    else if (stoodAt.has_value() && position.frame.has_value() && *position.frame < stoodAt->second)
    {
        const auto back = stoodAt->second - *position.frame;
        reachesBeatStoodPast = position.barBeat == std::floor (position.barBeat) && back <= sampleRate && ! roundsToNearestTick
                               && std::abs (stoodAt->first - given - back * aSample) <= tick;
    }
    else
    {
        stoodAt.reset();
    }

    // A host cutting its position down never lies past where it played to: a count
    // taken to the sample from the host's frame, played on since at one tempo or
    // along a ramp, that the host's positions keep raising past where it played to
    // by more than it was open then was raised by a host rounding to the nearest
    // tick (a little at a time, each within what the count was open to, or just
    // past it). The count goes back to where it played to, within half a tick of
    // the position.
    if (counted.has_value() && exactCountOpen.has_value())
    {
        raisedSinceExact += std::max (0.0, quarterNotes - *counted);

        if (raisedSinceExact > *exactCountOpen + aSample && raisedSinceExact <= 0.5 * tick + *exactCountOpen)
        {
            roundsToNearestTick = true;
            quarterNotes = juce::jlimit (given - 0.5 * tick, given + 0.5 * tick, quarterNotes - raisedSinceExact);
            openBelow = openAbove = *exactCountOpen;
            exactCountOpen.reset();
        }
    }
    else if (! playedTo.has_value() && ! roundsToNearestTick && openAbove <= aSample)
    {
        exactCountOpen = openAbove;
        raisedSinceExact = 0.0;
    }
    else if (reachesBeatStoodPast)
    {
        quarterNotes = given;
        openBelow = openAbove = aSample;
        exactCountOpen = aSample;
        raisedSinceExact = 0.0;
    }
    else
    {
        exactCountOpen.reset();
    }

    if (position.frame.has_value())
        lastGiven = Given { runSample, position, quarterNotes, openBelow, openAbove, fractionUnitShown || ! readsTwoWays (position) };
    else
        lastGiven.reset();

    lastGivenIsLatest = true;

    return { quarterNotes, position.bpm };
}

std::optional<double> Lv2PositionCompletion::countedThroughWrap (const BarPosition& position, double given, int64_t runSample, double aSample,
                                                                 double spanBelow, double spanAbove) const
{
    // A host tells of a loop's wrap only by the position after it, which alone
    // lies up to half a tick off where it plays (a tick, cut down). A wrap within
    // the samples since the last position, from the whole quarter note the count
    // played on to back to a whole quarter note, where the count lay within half a
    // tick: the count played on to the loop's end at the last tempo, and from its
    // start at this one, where that lies within the tick the position allows.
    if (! lastGiven.has_value() || lastGiven->position.speed.value_or (0.0) <= 0.0 || position.speed.value_or (0.0) <= 0.0
        || lastGiven->openBelow + lastGiven->openAbove > 0.5 * tickLength (position) || aSample <= 0.0)
        return std::nullopt;

    const auto lastPerSample = lastGiven->position.bpm.value_or (0.0) / (60.0 * sampleRate);
    const auto samples = (double) (runSample - lastGiven->runSample);

    if (lastPerSample <= 0.0 || samples <= 0.0)
        return std::nullopt;

    const auto end = std::ceil (lastGiven->quarterNotes - 1.0e-9);
    const auto beforeWrap = (end - lastGiven->quarterNotes) / lastPerSample;

    if (beforeWrap > samples)
        return std::nullopt;

    const auto sinceWrap = (samples - beforeWrap) * aSample;
    const auto start = std::round (given - sinceWrap);
    const auto counted = start + sinceWrap;

    if (start >= end || counted < given - spanBelow - aSample || counted > given + spanAbove + aSample)
        return std::nullopt;

    return counted;
}

bool Lv2PositionCompletion::liesOnCoarserGrid (const BarPosition& position) const
{
    return coarserGridHeard >= coarserGridEvidence && liesOnGrid (position, coarserTicks);
}

double Lv2PositionCompletion::ticksOff (const BarPosition& position) const
{
    return 1.0 / (liesOnCoarserGrid (position) ? coarserTicks : ticksPerBeat());
}

bool Lv2PositionCompletion::liesOnGrid (const BarPosition& position, int ticks)
{
    // Within what a float holds of a beat in a long bar.
    const auto onGrid = (position.barBeat - std::floor (position.barBeat)) * ticks;
    return ticks > 0 && std::abs (onGrid - std::round (onGrid)) <= 0.01;
}

double Lv2PositionCompletion::tickLength (const BarPosition& position) const
{
    // A tick of the beat's fraction: of a quarter note or of the beat, as the host
    // counts it; the longer of the two until it has shown which.
    const auto beatLength = 4.0 / position.beatUnit;
    const auto fractionLength = ! fractionUnitShown ? std::max (1.0, beatLength) : fractionInQuarters && beatLength < 1.0 ? 1.0 : beatLength;
    return fractionLength / ticksPerBeat();
}

void Lv2PositionCompletion::hearTicks (const BarPosition& position)
{
    for (size_t i = 0; i < std::size (commonTicksPerBeat); ++i)
        if (! liesOnGrid (position, (int) commonTicksPerBeat[i]))
            ticksRuledOut |= 1u << i;
}

double Lv2PositionCompletion::ticksPerBeat() const
{
    for (size_t i = 0; i < std::size (commonTicksPerBeat); ++i)
        if ((ticksRuledOut & (1u << i)) == 0)
            return commonTicksPerBeat[i];

    return commonTicksPerBeat[std::size (commonTicksPerBeat) - 1];
}

void Lv2PositionCompletion::learnFractionUnitFromFrame (const BarPosition& position, double downbeat, double fromFrame)
{
    const auto beatLength = 4.0 / position.beatUnit;
    const auto beats = std::floor (position.barBeat);
    const auto fraction = position.barBeat - beats;

    // Only a fraction shorter than the beat reads two ways, and only a host whose
    // tempo never changed in what it played since it stood or moved tells by its
    // frame where it is. That is a guess (the tempos before may have differed,
    // unheard): it never overrides a unit the host has shown.
    if (! (beatLength < 1.0 && fraction > 1.0e-6 && fraction < beatLength && frames.holdsOneTempo() && ! fractionUnitShown))
        return;

    // The downbeat may be whole beats off where the bars before were never heard:
    // the place within the beat is what the frame tells.
    const auto offGrid = [&] (double quarterNotes)
    {
        const auto beatsOff = (fromFrame - quarterNotes) / beatLength;
        return std::abs (beatsOff - std::round (beatsOff)) * beatLength;
    };

    const auto inQuarters = offGrid (downbeat + beats * beatLength + fraction);
    const auto inBeats = offGrid (downbeat + position.barBeat * beatLength);
    const auto within = 2.0 * ticksOff (position);

    if (inQuarters <= within && inBeats > 2.0 * within)
        fractionInQuarters = true;
    else if (inBeats <= within && inQuarters > 2.0 * within)
        fractionInQuarters = false;
    else
        return;

    fractionUnitShown = true;
}

void Lv2PositionCompletion::hearMeterChangePlayedAcross (const BarPosition& position)
{
    const auto& last = *lastGiven;
    const auto bar = (int64_t) std::floor (position.bar);
    const auto barsSince = bar - (int64_t) std::floor (last.position.bar);
    const HostMeterTrail::Meter meter { position.beatsPerBar, position.beatUnit };
    const auto [countedDownbeat, countedMeter] = meters.countedDownbeatOf (bar);
    const auto perBarGained = meter.quartersPerBar() - countedMeter.quartersPerBar();
    const auto playedTo = playedToSinceLast();

    if (meter == countedMeter || barsSince < 1 || ! playedTo.has_value() || perBarGained == 0.0)
        return;

    // Counted in the meter the trail holds, the bars since the change gained or
    // lost the same quarters each: the host's own count says how many bars that
    // was, when it is a whole number of them within the bars played.
    const auto barsInNewMeter = (*playedTo - quartersIntoBar (position) - countedDownbeat) / perBarGained;
    const auto whole = std::round (barsInNewMeter);

    if (whole >= 1.0 && whole < (double) barsSince + 0.5 && std::abs (barsInNewMeter - whole) * std::abs (perBarGained) <= playedToTolerance)
        meters.downbeatOf (bar - (int64_t) whole, meter, true);
}

void Lv2PositionCompletion::forgetChangesNotPlayedAcross (const BarPosition& position)
{
    const auto& last = *lastGiven;
    const auto lastBar = (int64_t) std::floor (last.position.bar);
    const auto bar = (int64_t) std::floor (position.bar);
    const auto playedTo = playedToSinceLast();

    if (bar <= lastBar || ! playedTo.has_value() || ! meters.holdsChangeBetween (lastBar, bar))
        return;

    // A change kept from an earlier pass lies between the last position and this
    // one, yet the host gave none there, as it does where its meter changes: when
    // counting past it misses where the host played to and the last position's
    // meter throughout meets it, the user has moved or removed the change since.
    const auto intoBar = quartersIntoBar (position);
    const auto counted = meters.countedDownbeatOf (bar).first;
    const HostMeterTrail::Meter lastMeter { last.position.beatsPerBar, last.position.beatUnit };
    const auto inLastMeter = meters.countedDownbeatOf (lastBar).first + (double) (bar - lastBar) * lastMeter.quartersPerBar();

    if (std::abs (counted + intoBar - *playedTo) > playedToTolerance && std::abs (inLastMeter + intoBar - *playedTo) <= playedToTolerance)
        meters.forgetChangesBetween (lastBar, bar, inLastMeter - counted);
}

std::optional<double> Lv2PositionCompletion::playedToSinceLast() const
{
    const auto& last = *lastGiven;
    const auto bpm = last.position.bpm.value_or (0.0);

    if (! (bpm > 0.0 && sampleRate > 0.0))
        return {};

    return last.quarterNotes + hostSamplesSinceLast * bpm / (60.0 * sampleRate);
}

std::optional<std::pair<double, double>> Lv2PositionCompletion::playedToSinceLast (const BarPosition& position, bool givenInsideBlock) const
{
    const auto atLastTempo = playedToSinceLast();

    if (! atLastTempo.has_value())
        return {};

    const auto& last = *lastGiven;
    const auto lastBpm = last.position.bpm.value_or (0.0);
    const auto bpm = position.bpm.value_or (lastBpm);

    // A host gives a position where its tempo changes: inside a block, at the
    // change, which it played up to at the last tempo; else in the block after the
    // change at the latest, having played at the last tempo up to some point
    // since the previous block's start, at the new one after.
    auto atNewTempo = *atLastTempo;

    if (bpm > 0.0 && bpm != lastBpm && ! givenInsideBlock)
    {
        const auto speed = last.position.speed.value_or (0.0);
        const auto framesBefore = speed * (double) std::max<int64_t> (0, previousBlockStart - last.runSample);
        const auto changeSpan = juce::jlimit (0.0, std::max (0.0, hostSamplesSinceLast), hostSamplesSinceLast - framesBefore);
        atNewTempo += changeSpan * (bpm - lastBpm) / (60.0 * sampleRate);
    }

    return std::pair { std::min (*atLastTempo, atNewTempo) - last.openBelow, std::max (*atLastTempo, atNewTempo) + last.openAbove };
}

void Lv2PositionCompletion::learnFractionUnit (const BarPosition& position)
{
    const auto sameBeat = [&position] (const BarPosition& other)
    {
        return other.beatUnit == position.beatUnit && other.bar == position.bar && other.bpm == position.bpm && other.frame.has_value()
               && std::floor (other.barBeat) == std::floor (position.barBeat);
    };

    // Measured from the first position the host gave in this beat, played on into
    // since: the longer the stretch, the further apart its two readings lie.
    if (! (beatPlayedFrom.has_value() && sameBeat (*beatPlayedFrom)))
        beatPlayedFrom = lastGiven->position;

    const auto& from = *beatPlayedFrom;
    const auto beatsPerQuarter = position.beatUnit / 4.0;

    if (! (beatsPerQuarter > 1.0 && sameBeat (from) && position.bpm.value_or (0.0) > 0.0 && sampleRate > 0.0))
        return;

    // The quarter notes played since, at the tempo in effect (the same at both
    // positions), against how far the beat's fraction grew.
    // Only where the two readings lie further apart than twice what the fraction
    // and the frames may be off by: a tick the host cut its position to, and a
    // sample its frame was rounded to (at a speed other than 1 the frame is whole
    // samples of a count that is not).
    const auto perSample = *position.bpm / (60.0 * sampleRate);
    const auto quarters = (*position.frame - *from.frame) * perSample;
    const auto grown = position.barBeat - from.barBeat;
    const auto offBy = std::max (ticksOff (position), ticksOff (from)) + beatsPerQuarter * perSample;

    if (quarters > 1.0e-3 && quarters * (beatsPerQuarter - 1.0) > 2.0 * offBy)
    {
        fractionInQuarters = std::abs (grown - quarters) <= std::abs (grown - quarters * beatsPerQuarter);
        fractionUnitShown = true;
    }
}

void Lv2PositionCompletion::learnFractionUnitAcrossChange (const BarPosition& position, double downbeat)
{
    const auto& last = *lastGiven;
    const auto beatLength = 4.0 / position.beatUnit;
    const auto beats = std::floor (position.barBeat);
    const auto fraction = position.barBeat - beats;
    const auto bpm = position.bpm.value_or (0.0);
    const auto lastBpm = last.position.bpm.value_or (0.0);
    const auto sameBeat = last.position.bar == position.bar && std::floor (last.position.barBeat) == beats && last.position.bpm == position.bpm;

    // Counted on from a position read in a unit not yet shown, both may be off.
    if (sameBeat || ! last.readAsGiven || ! (readsTwoWays (position) && bpm > 0.0 && lastBpm > 0.0 && sampleRate > 0.0))
        return;

    // A host that gives a position where its tempo changes gives it in the block
    // after the change at the latest: the tempo was the last one's up to some point
    // since the previous block's start, the new one after. Where the host played
    // to lies between the two counts; a reading of the fraction, which the host cut
    // down to a tick, that lies past them (by more than a rounded frame), or more
    // than a tick and a rounded frame before them, is not the host's; nor, where
    // the host rounds to the nearest tick, one further than half a tick and a
    // rounded frame from them.
    const auto speed = last.position.speed.value_or (0.0);
    const auto framesBefore = speed * (double) std::max<int64_t> (0, previousBlockStart - last.runSample);
    const auto changeSpan = juce::jlimit (0.0, std::max (0.0, hostSamplesSinceLast), hostSamplesSinceLast - framesBefore);
    const auto atLastTempo = last.quarterNotes + hostSamplesSinceLast * lastBpm / (60.0 * sampleRate);
    const auto atNewTempo = atLastTempo + changeSpan * (bpm - lastBpm) / (60.0 * sampleRate);
    const auto aSample = std::max (bpm, lastBpm) / (60.0 * sampleRate);
    const auto tick = ticksOff (position);
    const auto backBy = (roundsToNearestTick ? 0.5 * tick : tick) + aSample;
    const auto pastBy = (roundsToNearestTick ? 0.5 * tick : 0.0) + aSample;
    const auto playedTo = [&] (double quarterNotes)
    { return quarterNotes >= std::min (atLastTempo, atNewTempo) - backBy && quarterNotes <= std::max (atLastTempo, atNewTempo) + pastBy; };

    const auto inQuarters = playedTo (downbeat + beats * beatLength + fraction);
    const auto inBeats = playedTo (downbeat + position.barBeat * beatLength);

    if (inQuarters != inBeats)
    {
        fractionInQuarters = inQuarters;
        fractionUnitShown = true;
    }
}

bool Lv2PositionCompletion::readsTwoWays (const BarPosition& position)
{
    const auto beatLength = 4.0 / position.beatUnit;
    const auto fraction = position.barBeat - std::floor (position.barBeat);
    return beatLength < 1.0 && fraction > 1.0e-6 && fraction < beatLength;
}

double Lv2PositionCompletion::quartersIntoBar (const BarPosition& position) const
{
    const auto beatLength = 4.0 / position.beatUnit;

    // A fraction of a beat shorter than a quarter note, counted in quarter notes,
    // stays below the beat's length; a host that showed it counts so and rounds
    // its fraction to a tick may round it up to the beat's length, the next
    // beat's start.
    if (beatLength < 1.0 && fractionInQuarters)
    {
        const auto beats = std::floor (position.barBeat);
        const auto fraction = position.barBeat - beats;

        if (fraction < beatLength || (fractionUnitShown && fraction <= beatLength + 1.0e-9))
            return beats * beatLength + fraction;
    }

    return position.barBeat * beatLength;
}

double Lv2PositionCompletion::samplesBack (const BarPosition& position, int64_t offset) const
{
    // Without a frame to move with it, or a tempo to count back at, it stays as given.
    if (! (position.frame.has_value() && position.bpm.value_or (0.0) > 0.0 && sampleRate > 0.0))
        return 0.0;

    return (double) offset * position.speed.value_or (0.0);
}

LV2_Atom* Lv2PositionCompletion::propertyOf (LV2_Atom& body, LV2_URID key) const
{
    auto* at = atomBodyOf (body) + sizeof (LV2_Atom_Object_Body);
    const auto* end = atomBodyOf (body) + body.size;

    while (at + sizeof (LV2_Atom_Property_Body) <= end)
    {
        auto& property = *reinterpret_cast<LV2_Atom_Property_Body*> (at);

        if (property.value.size > (size_t) (end - at) - sizeof (LV2_Atom_Property_Body))
            break;

        if (property.key == key)
            return &property.value;

        at += paddedAtomSize ((uint32_t) sizeof (LV2_Atom_Property_Body) + property.value.size);
    }

    return nullptr;
}

void Lv2PositionCompletion::setNumber (LV2_Atom* atom, double value) const
{
    if (atom == nullptr)
        return;

    const auto write = [atom] (auto number)
    {
        if (atom->size >= sizeof (number))
            std::memcpy (atomBodyOf (*atom), &number, sizeof (number));
    };

    if (atom->type == urids.atomDouble)
        write (value);
    else if (atom->type == urids.atomFloat)
        write ((float) value);
    else if (atom->type == urids.atomLong)
        write ((int64_t) std::llround (value));
    else if (atom->type == urids.atomInt)
        write ((int32_t) std::lround (value));
}

std::optional<double> Lv2PositionCompletion::numberOf (const LV2_Atom* atom) const
{
    if (atom == nullptr)
        return {};

    const auto read = [atom] (auto value) -> std::optional<double>
    {
        if (atom->size < sizeof (value))
            return {};

        std::memcpy (&value, atomBodyOf (*atom), sizeof (value));
        return (double) value;
    };

    if (atom->type == urids.atomDouble)
        return read (double {});

    if (atom->type == urids.atomFloat)
        return read (float {});

    if (atom->type == urids.atomLong)
        return read (int64_t {});

    if (atom->type == urids.atomInt)
        return read (int32_t {});

    return {};
}
