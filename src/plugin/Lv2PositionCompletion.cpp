/*
 * Adds time:beat to LV2 position objects that lack it, worked out from their bar, beat in the bar
 * and meter. complete() walks the host's sequence twice: the first pass stops at the first
 * position it can complete, the second copies the events into a buffer sized at construction. If
 * there is nothing to complete, or the result does not fit, the caller gets the host's own
 * sequence back. The completed sequence lives in the object's buffer, so the next complete() may
 * overwrite it.
 */
#include "plugin/Lv2PositionCompletion.h"

#include <lv2/time/time.h>

#include <cmath>
#include <cstring>

namespace
{
// Rounds up to the next multiple of 8, the step between events and between properties: 20 becomes
// 24, and 24 stays 24.
constexpr uint32_t paddedAtomSize (uint32_t size) noexcept { return (size + 7u) & ~7u; }

const char* atomBodyOf (const LV2_Atom& atom) noexcept { return reinterpret_cast<const char*> (&atom) + sizeof (LV2_Atom); }

// time:beat as one more property of an object: its key, context and atom header,
// then the value.
struct Lv2BeatProperty
{
    LV2_Atom_Property_Body property;
    double quarterNotes;
};

// The writer counts on both sizes being multiples of 8: whatever follows a header or an added
// property is then still aligned.
static_assert (sizeof (Lv2BeatProperty) == 24 && sizeof (LV2_Atom_Event) == 16);
} // namespace

// The capacity counts the bytes of events, with the sequence header added on top: 100 gives 104 +
// 16 = 120 bytes, or 15 words. Whole 64-bit words keep the copy aligned for atoms.
Lv2PositionCompletion::Lv2PositionCompletion (const LV2_URID_Map& map, uint32_t capacity)
    : copy ((paddedAtomSize (capacity) + sizeof (LV2_Atom_Sequence)) / sizeof (uint64_t))
{
    const auto id = [&map] (const char* uri) { return map.map (map.handle, uri); };
    urids = { id (LV2_ATOM__Sequence), id (LV2_ATOM__Object), id (LV2_ATOM__Blank), id (LV2_TIME__Position),
              id (LV2_TIME__bar), id (LV2_TIME__barBeat), id (LV2_TIME__beat), id (LV2_TIME__beatsPerBar),
              id (LV2_TIME__beatUnit), id (LV2_ATOM__Double), id (LV2_ATOM__Float), id (LV2_ATOM__Long), id (LV2_ATOM__Int) };
}

const LV2_Atom_Sequence* Lv2PositionCompletion::complete (const LV2_Atom_Sequence& hostSequence)
{
    if (hostSequence.atom.type != urids.sequence || hostSequence.atom.size < sizeof (LV2_Atom_Sequence_Body))
        return &hostSequence;

    const auto* events = reinterpret_cast<const char*> (&hostSequence) + sizeof (LV2_Atom_Sequence);
    const auto* end = reinterpret_cast<const char*> (&hostSequence.body) + hostSequence.atom.size;

    // Visits each event that lies whole within the sequence, with the position in
    // quarter notes it lacks, if it is such a position; stops where visit says so.
    const auto forEachEvent = [&] (auto&& visit)
    {
        for (auto* at = events; at + sizeof (LV2_Atom_Event) <= end;)
        {
            const auto& event = *reinterpret_cast<const LV2_Atom_Event*> (at);

            // The size is compared with the bytes left, which the loop condition keeps from going
            // below zero. An event that overruns the sequence ends the walk, so neither it nor
            // anything after it is copied.
            if (event.body.size > (size_t) (end - at) - sizeof (LV2_Atom_Event) || ! visit (event, missingQuarterNotes (event.body)))
                return;

            at += sizeof (LV2_Atom_Event) + paddedAtomSize (event.body.size);
        }
    };

    auto incomplete = false;
    // The assignment is meant: the walk goes on while nothing is missing and stops at the first
    // position found.
    forEachEvent ([&] (const LV2_Atom_Event&, std::optional<double> quarterNotes) { return ! (incomplete = quarterNotes.has_value()); });

    if (! incomplete)
        return &hostSequence;

    auto* out = reinterpret_cast<char*> (copy.data());
    const auto* outEnd = out + copy.size() * sizeof (uint64_t);
    auto* written = out + sizeof (LV2_Atom_Sequence);
    auto fits = true;

    forEachEvent ([&] (const LV2_Atom_Event& event, std::optional<double> quarterNotes)
    {
        // The old body is padded before the property is added, since a reader steps from property
        // to property in multiples of 8: a body of 44 bytes becomes 48 + 24 = 72.
        const auto bodySize = quarterNotes.has_value() ? paddedAtomSize (event.body.size) + (uint32_t) sizeof (Lv2BeatProperty) : event.body.size;

        if ((size_t) (outEnd - written) < sizeof (LV2_Atom_Event) + (size_t) paddedAtomSize (bodySize))
            return fits = false;

        // The event as it came, its body padded; a completed position gets its
        // time:beat after its last property.
        std::memset (written, 0, sizeof (LV2_Atom_Event) + paddedAtomSize (bodySize));
        std::memcpy (written, &event, sizeof (LV2_Atom_Event) + event.body.size);
        // Overwrites the size just copied from the host, so that the body takes in the added
        // property.
        reinterpret_cast<LV2_Atom_Event*> (written)->body.size = bodySize;

        if (quarterNotes.has_value())
        {
            const Lv2BeatProperty beat { { urids.beat, 0, { (uint32_t) sizeof (double), urids.atomDouble } }, *quarterNotes };
            std::memcpy (written + sizeof (LV2_Atom_Event) + paddedAtomSize (event.body.size), &beat, sizeof (beat));
        }

        written += sizeof (LV2_Atom_Event) + paddedAtomSize (bodySize);
        return true;
    });

    if (! fits)
        return &hostSequence;

    auto& sequence = *reinterpret_cast<LV2_Atom_Sequence*> (out);
    // An atom's size leaves out its own 8-byte header: with one event of a 72-byte body, 16 + 16 +
    // 72 = 104 bytes are written and the size is 96.
    sequence.atom = { (uint32_t) ((size_t) (written - out) - sizeof (LV2_Atom)), hostSequence.atom.type };
    sequence.body = hostSequence.body;
    return &sequence;
}

std::optional<double> Lv2PositionCompletion::missingQuarterNotes (const LV2_Atom& body) const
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
    const auto* end = atomBodyOf (body) + body.size;

    for (auto* at = atomBodyOf (body) + sizeof (LV2_Atom_Object_Body); at + sizeof (LV2_Atom_Property_Body) <= end;)
    {
        const auto& property = *reinterpret_cast<const LV2_Atom_Property_Body*> (at);

        if (property.value.size > (size_t) (end - at) - sizeof (LV2_Atom_Property_Body))
            break;

        // A position that already has its beat is left as the host gave it, whatever the value's
        // type.
        if (property.key == urids.beat)
            return {};

        if (property.key == urids.bar)
            bar = &property.value;
        else if (property.key == urids.barBeat)
            barBeat = &property.value;
        else if (property.key == urids.beatsPerBar)
            beatsPerBar = &property.value;
        else if (property.key == urids.beatUnit)
            beatUnit = &property.value;

        at += paddedAtomSize ((uint32_t) sizeof (LV2_Atom_Property_Body) + property.value.size);
    }

    const auto bars = numberOf (bar);
    const auto beats = numberOf (barBeat);
    const auto perBar = numberOf (beatsPerBar);
    const auto unit = numberOf (beatUnit);

    if (! (bars && beats && perBar && unit))
        return {};

    // A beat outside its bar, or a bar beyond any song, is no position (a JACK
    // timebase master that has not yet found the bar of a new position gives
    // such): the wrapper then has the host's samples alone, as before.
    constexpr double maxBars = 1.0e6;

    // Written so that a NaN fails its comparison and is refused. A beat equal to the bar's length
    // passes, as the next downbeat, and so do negative bars.
    if (! (*perBar > 0.0 && *unit > 0.0 && *beats >= 0.0 && *beats <= *perBar && std::abs (*bars) <= maxBars))
        return {};

    // Counts every bar before this one in the current meter: bar 2, beat 1.5 in 6/8 gives (2 * 6 +
    // 1.5) * 4 / 8 = 6.75 quarter notes.
    return (*bars * *perBar + *beats) * 4.0 / *unit;
}

std::optional<double> Lv2PositionCompletion::numberOf (const LV2_Atom* atom) const
{
    if (atom == nullptr)
        return {};

    // The argument only picks the type to read; its value is overwritten. An atom too small for
    // that type gives no number.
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

    // A value of another type counts as missing, which leaves the whole position uncompleted.
    return {};
}
