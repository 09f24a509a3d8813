#pragma once

#include "support/FakePlayHead.h"
#include "support/Lv2UridMap.h"

#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>
#include <lv2/time/time.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

// What LV2 hosts put in a plug-in's event input: sequences of time:Position
// objects and MIDI messages, as a host lays them out, and read back.
namespace lv2positions
{
// A property of a position as a host writes it: its key and its value in one of
// the atom types hosts use.
struct Value
{
    const char* key;
    const char* type;
    double number;
};

inline Value longValue (const char* key, double n) { return { key, LV2_ATOM__Long, n }; }
inline Value intValue (const char* key, double n) { return { key, LV2_ATOM__Int, n }; }
inline Value floatValue (const char* key, double n) { return { key, LV2_ATOM__Float, n }; }
inline Value doubleValue (const char* key, double n) { return { key, LV2_ATOM__Double, n }; }

// An event of a host's sequence: a time:Position object (as atom:Object, or as
// atom:Blank) or a MIDI message.
struct Event
{
    int64_t frames;
    std::vector<Value> position;
    std::vector<uint8_t> midi {};
    bool blank = false;
};

// The types a host's position sequences use, mapped once.
struct AtomTypes
{
    explicit AtomTypes (UridMap& uris)
        : longType (uris.toUrid (LV2_ATOM__Long)),
          intType (uris.toUrid (LV2_ATOM__Int)),
          floatType (uris.toUrid (LV2_ATOM__Float)),
          doubleType (uris.toUrid (LV2_ATOM__Double)),
          position (uris.toUrid (LV2_TIME__Position)),
          object (uris.toUrid (LV2_ATOM__Object)),
          blank (uris.toUrid (LV2_ATOM__Blank)),
          midi (uris.toUrid (LV2_MIDI__MidiEvent))
    {
    }

    // A property's number, whichever of the four types it has.
    double number (LV2_URID type, const void* value) const
    {
        if (type == longType)
            return (double) *static_cast<const int64_t*> (value);

        if (type == intType)
            return *static_cast<const int32_t*> (value);

        if (type == floatType)
            return *static_cast<const float*> (value);

        return *static_cast<const double*> (value);
    }

    LV2_URID longType, intType, floatType, doubleType, position, object, blank, midi;
};

// A host's URIDs of the keys and types its positions use: the strings a Value
// names are the LV2 headers' literals, whose text never changes, each mapped once.
class MappedUris
{
public:
    explicit MappedUris (UridMap& map) : uris (map), types (map), sequence (map.toUrid (LV2_ATOM__Sequence)) {}

    LV2_URID operator() (const char* uri)
    {
        for (const auto& [known, id] : mapped)
            if (known == uri)
                return id;

        return mapped.emplace_back (uri, uris.toUrid (uri)).second;
    }

    UridMap& uris;
    const AtomTypes types;
    const LV2_URID sequence;

private:
    std::vector<std::pair<const char*, LV2_URID>> mapped;
};

// An atom sequence as a host lays it out, each atom padded to 8 bytes.
class Sequence
{
public:
    Sequence (UridMap& uris, const std::vector<Event>& events) : Sequence (MappedUris (uris), events) {}

    Sequence (MappedUris&& urid, const std::vector<Event>& events) : Sequence (urid, events) {}

    Sequence (MappedUris& urid, const std::vector<Event>& events)
    {
        const auto& types = urid.types;
        bytes.reserve (1024);
        append (LV2_Atom_Sequence { { 0, urid.sequence }, { 0, 0 } });

        for (const auto& event : events)
        {
            const auto eventStart = bytes.size();
            append (LV2_Atom_Event { event.frames, { 0, 0 } });

            if (event.midi.empty())
            {
                append (LV2_Atom_Object_Body { 0, types.position });

                for (const auto& value : event.position)
                {
                    const auto type = urid (value.type);
                    const auto size = type == types.longType || type == types.doubleType ? 8u : 4u;
                    append (LV2_Atom_Property_Body { urid (value.key), 0, { size, type } });

                    if (type == types.longType)
                        append ((int64_t) value.number);
                    else if (type == types.intType)
                        append ((int32_t) value.number);
                    else if (type == types.floatType)
                        append ((float) value.number);
                    else
                        append (value.number);

                    pad();
                }

                eventBody (eventStart).type = event.blank ? types.blank : types.object;
            }
            else
            {
                bytes.insert (bytes.end(), event.midi.begin(), event.midi.end());
                eventBody (eventStart).type = types.midi;
            }

            eventBody (eventStart).size = (uint32_t) (bytes.size() - eventStart - sizeof (LV2_Atom_Event));
            pad();
        }

        reinterpret_cast<LV2_Atom*> (bytes.data())->size = (uint32_t) (bytes.size() - sizeof (LV2_Atom));
        words.resize ((bytes.size() + 7) / 8);
        std::memcpy (words.data(), bytes.data(), bytes.size());
    }

    const LV2_Atom_Sequence& atom() const { return *reinterpret_cast<const LV2_Atom_Sequence*> (words.data()); }

private:
    template <typename T>
    void append (const T& value)
    {
        const auto* raw = reinterpret_cast<const uint8_t*> (&value);
        bytes.insert (bytes.end(), raw, raw + sizeof (T));
    }

    void pad() { bytes.resize ((bytes.size() + 7) & ~size_t { 7 }); }

    LV2_Atom& eventBody (size_t eventStart) { return reinterpret_cast<LV2_Atom_Event*> (bytes.data() + eventStart)->body; }

    std::vector<uint8_t> bytes;
    std::vector<uint64_t> words;
};

// What a sequence holds, read back: each event's time, and the numbers of a
// position's properties by key, or a MIDI message's bytes.
struct ReadEvent
{
    int64_t frames;
    std::map<std::string, double> position;
    std::vector<uint8_t> midi;

    bool operator== (const ReadEvent& other) const { return frames == other.frames && position == other.position && midi == other.midi; }
};

inline std::vector<ReadEvent> readBack (UridMap& uris, const LV2_Atom_Sequence& sequence)
{
    const AtomTypes types (uris);
    std::vector<ReadEvent> events;
    const auto* at = reinterpret_cast<const char*> (&sequence) + sizeof (LV2_Atom_Sequence);
    const auto* end = reinterpret_cast<const char*> (&sequence.body) + sequence.atom.size;

    while (at < end)
    {
        const auto& event = *reinterpret_cast<const LV2_Atom_Event*> (at);
        const auto* body = at + sizeof (LV2_Atom_Event);
        ReadEvent read { event.time.frames, {}, {} };

        if (event.body.type == types.midi)
        {
            read.midi.assign (body, body + event.body.size);
        }
        else
        {
            for (auto* p = body + sizeof (LV2_Atom_Object_Body); p < body + event.body.size;)
            {
                const auto& property = *reinterpret_cast<const LV2_Atom_Property_Body*> (p);
                read.position[uris.toUri (property.key)] = types.number (property.value.type, p + sizeof (LV2_Atom_Property_Body));
                p += (sizeof (LV2_Atom_Property_Body) + property.value.size + 7) & ~size_t { 7 };
            }
        }

        events.push_back (read);
        at += sizeof (LV2_Atom_Event) + ((event.body.size + 7) & ~uint32_t { 7 });
    }

    return events;
}

// A host's tempo and meter map, and where its transport stands in it as an LV2
// host tells a plug-in: the bar, the beat in the bar and the meter there, but not
// the quarter notes before. Tempo changes lie at quarter notes, meter changes at
// bars; the first of each holds from the start.
struct HostMap
{
    struct Meter
    {
        int64_t bar;
        int beatsPerBar;
        int beatUnit;

        double quartersPerBar() const { return beatsPerBar * 4.0 / beatUnit; }
    };

    std::vector<TempoMapTimes::Change> tempos { { 0.0, 120.0 } };
    std::vector<Meter> meters { { 0, 4, 4 } };

    // Ardour 7 counts the fraction of a beat in quarter-note ticks (1920 a
    // quarter), whatever the beat unit, and cuts the position to a whole tick; LV2's
    // time:barBeat, read literally, counts it in the beat's own unit.
    bool fractionInQuarters = true;
    int ticksPerQuarter = 1920;

    // A JACK timebase master counts its ticks in the beat (JACK's ticks_per_beat),
    // which jalv gives as the fraction of time:barBeat; 0 leaves it exact.
    int ticksPerBeat = 0;

    // Ardour 7 gives a ramp's first tempo while the ramp plays.
    bool rampsAtFirstTempo = false;

    double bpmAt (double quarter) const { return TempoMapTimes::bpmAt (tempos, quarter); }

    // The tempo the host gives there: the map's, or a ramp's first.
    double bpmGivenAt (double quarter) const { return rampsAtFirstTempo ? tempos[TempoMapTimes::changeAt (tempos, quarter)].bpm : bpmAt (quarter); }
    double secondsBetween (double from, double to) const { return TempoMapTimes::secondsBetween (tempos, from, to); }
    double quarterAfter (double from, double seconds) const { return TempoMapTimes::quarterAfter (tempos, from, seconds); }

    // The meter of a bar, and the quarter note its downbeat lies on.
    std::pair<Meter, double> meterOfBar (int64_t bar) const
    {
        auto meter = meters.front();
        auto downbeat = (double) bar * meter.quartersPerBar();
        auto meterStart = 0.0;

        for (size_t i = 1; i < meters.size() && meters[i].bar <= bar; ++i)
        {
            meterStart += (double) (meters[i].bar - meter.bar) * meter.quartersPerBar();
            meter = meters[i];
            downbeat = meterStart + (double) (bar - meter.bar) * meter.quartersPerBar();
        }

        return { meter, downbeat };
    }

    double downbeatOf (int64_t bar) const { return meterOfBar (bar).second; }

    // The bar a quarter note lies in.
    int64_t barAt (double quarter) const
    {
        auto bar = (int64_t) std::floor (quarter / meters.front().quartersPerBar());

        for (int i = 0; i < 2; ++i)
        {
            while (downbeatOf (bar) > quarter + tolerance)
                --bar;

            while (downbeatOf (bar + 1) <= quarter + tolerance)
                ++bar;
        }

        return bar;
    }

    // The host's beat in the bar there, as it writes time:barBeat.
    double barBeatAt (double quarter) const
    {
        const auto bar = barAt (quarter);
        const auto [meter, downbeat] = meterOfBar (bar);
        const auto beatLength = 4.0 / meter.beatUnit;
        const auto into = std::max (0.0, quarter - downbeat);

        if (! fractionInQuarters)
            return ticksPerBeat > 0 ? std::floor (into / beatLength * ticksPerBeat + 1.0e-6) / ticksPerBeat : into / beatLength;

        const auto ticks = std::llround (into * ticksPerQuarter);
        const auto quarterTicksPerBeat = std::llround (beatLength * ticksPerQuarter);
        return (double) (ticks / quarterTicksPerBeat) + (double) (ticks % quarterTicksPerBeat) / ticksPerQuarter;
    }

    // Whether a quarter note lies on a beat of its bar.
    bool onBeatOfBar (double quarter, double within) const
    {
        const auto [meter, downbeat] = meterOfBar (barAt (quarter));
        const auto beats = (quarter - downbeat) / (4.0 / meter.beatUnit);
        return std::abs (beats - std::round (beats)) * (4.0 / meter.beatUnit) <= within;
    }

    // A position at a quarter note and a frame, as Ardour 7 writes one: frame,
    // speed, the beat in the bar, the bar (from 0), the beat unit, the beats in the
    // bar and the tempo, no time:beat. A rolling host gives the speed it plays at.
    std::vector<Value> position (double quarter, int64_t frame, bool rolling, double speed = 1.0) const
    {
        const auto meter = meterOfBar (barAt (quarter)).first;
        return { longValue (LV2_TIME__frame, (double) frame), floatValue (LV2_TIME__speed, rolling ? speed : 0.0),
                 floatValue (LV2_TIME__barBeat, barBeatAt (quarter)), longValue (LV2_TIME__bar, (double) barAt (quarter)),
                 intValue (LV2_TIME__beatUnit, meter.beatUnit), floatValue (LV2_TIME__beatsPerBar, meter.beatsPerBar),
                 floatValue (LV2_TIME__beatsPerMinute, bpmGivenAt (quarter)) };
    }

private:
    static constexpr double tolerance = TempoMapTimes::quarterTolerance;
};
} // namespace lv2positions
