/*
 * Builds atom sequences in memory as a host would, passes them through the completion and reads
 * the result back into plain values to compare. Sequence writes the bytes and readBack() takes
 * them apart again; both need the same UridMap, since the ids in the bytes mean something only
 * with the map that gave them. The test expects the host's own contents plus time:beat where a
 * case asks for it, and the very same sequence object where nothing is added.
 */
#include "plugin/Lv2PositionCompletion.h"
#include "support/AllocationCounter.h"

#include <lv2/midi/midi.h>
#include <lv2/time/time.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace
{
// A host's URID map.
struct UridMap
{
    // The feature carries this object's address as its handle, so a copied map would still call
    // back into the one it was copied from. The lambda captures nothing, as it must to become a C
    // function pointer.
    LV2_URID_Map feature { this, [] (LV2_URID_Map_Handle handle, const char* uri) { return static_cast<UridMap*> (handle)->map (uri); } };
    std::vector<std::string> uris;

    LV2_URID map (const char* uri)
    {
        // The same text must give the same id each time. Ids are the index plus one, because LV2
        // keeps 0 for no id; readBack() takes the one off again to find the text.
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return (LV2_URID) i + 1;

        uris.emplace_back (uri);
        return (LV2_URID) uris.size();
    }
};

// A property of a position as a host writes it: its key and its value in one of
// the atom types hosts use.
struct Value
{
    const char* key;
    const char* type;
    double number;
};

Value longValue (const char* key, double n) { return { key, LV2_ATOM__Long, n }; }
Value intValue (const char* key, double n) { return { key, LV2_ATOM__Int, n }; }
Value floatValue (const char* key, double n) { return { key, LV2_ATOM__Float, n }; }
Value doubleValue (const char* key, double n) { return { key, LV2_ATOM__Double, n }; }

// An event of a host's sequence: a time:Position object (as atom:Object, or as
// atom:Blank) or a MIDI message.
struct Event
{
    int64_t frames;
    std::vector<Value> position;
    // Any bytes here make the event a MIDI message, and position is then ignored; an empty vector
    // makes it a position.
    std::vector<uint8_t> midi {};
    bool blank = false;
};

// An atom sequence as a host lays it out, each atom padded to 8 bytes.
struct Sequence
{
    // Sizes are known only once the contents are written, so each header goes in with size 0 and
    // is filled in afterwards.
    Sequence (UridMap& uris, const std::vector<Event>& events)
    {
        append (LV2_Atom_Sequence { { 0, uris.map (LV2_ATOM__Sequence) }, { 0, 0 } });

        for (const auto& event : events)
        {
            // An offset and not a pointer, since appending may move the bytes.
            const auto eventStart = bytes.size();
            append (LV2_Atom_Event { event.frames, { 0, 0 } });

            if (event.midi.empty())
            {
                append (LV2_Atom_Object_Body { 0, uris.map (LV2_TIME__Position) });

                for (const auto& value : event.position)
                {
                    const auto type = uris.map (value.type);
                    const auto is = [&] (const char* name) { return type == uris.map (name); };
                    // The size tells the value's own bytes without the padding: a 4-byte float
                    // after its 16-byte property header takes 20 bytes, padded to 24.
                    const auto size = is (LV2_ATOM__Long) || is (LV2_ATOM__Double) ? 8u : 4u;
                    append (LV2_Atom_Property_Body { uris.map (value.key), 0, { size, type } });

                    if (is (LV2_ATOM__Long))
                        append ((int64_t) value.number);
                    else if (is (LV2_ATOM__Int))
                        append ((int32_t) value.number);
                    else if (is (LV2_ATOM__Float))
                        append ((float) value.number);
                    else
                        append (value.number);

                    pad();
                }

                eventBody (eventStart).type = uris.map (event.blank ? LV2_ATOM__Blank : LV2_ATOM__Object);
            }
            else
            {
                bytes.insert (bytes.end(), event.midi.begin(), event.midi.end());
                eventBody (eventStart).type = uris.map (LV2_MIDI__MidiEvent);
            }

            // Taken before the padding, so a three-byte note has size 3 although it fills 8 bytes.
            // An object's size does include the padding after its last property, added in the loop
            // above.
            eventBody (eventStart).size = (uint32_t) (bytes.size() - eventStart - sizeof (LV2_Atom_Event));
            pad();
        }

        // An atom's size leaves out its own header but counts the 8 bytes of the sequence body
        // before the first event.
        reinterpret_cast<LV2_Atom*> (bytes.data())->size = (uint32_t) (bytes.size() - sizeof (LV2_Atom));
        // The copy into 64-bit words gives the atoms the 8-byte alignment they need, which a
        // vector of bytes does not promise by its type.
        words.resize ((bytes.size() + 7) / 8);
        std::memcpy (words.data(), bytes.data(), bytes.size());
    }

    // Points into this object's words, so the Sequence must outlive the reference.
    const LV2_Atom_Sequence& atom() const { return *reinterpret_cast<const LV2_Atom_Sequence*> (words.data()); }

private:
    template <typename T>
    void append (const T& value)
    {
        const auto* raw = reinterpret_cast<const uint8_t*> (&value);
        bytes.insert (bytes.end(), raw, raw + sizeof (T));
    }

    // Rounds up to the next multiple of 8: 19 becomes 24, and 24 stays. The added bytes are zero.
    void pad() { bytes.resize ((bytes.size() + 7) & ~size_t { 7 }); }

    // Valid only until the next append or pad, which may move the bytes; callers ask for it anew
    // each time.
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

// Whatever is not a MIDI message is read as an object with properties, so this suits only the
// kinds of events Sequence writes. The object's own type, blank or not, is not kept.
std::vector<ReadEvent> readBack (UridMap& uris, const LV2_Atom_Sequence& sequence)
{
    std::vector<ReadEvent> events;
    const auto* at = reinterpret_cast<const char*> (&sequence) + sizeof (LV2_Atom_Sequence);
    // The size counts from the body, not from the start of the atom.
    const auto* end = reinterpret_cast<const char*> (&sequence.body) + sequence.atom.size;

    while (at < end)
    {
        const auto& event = *reinterpret_cast<const LV2_Atom_Event*> (at);
        const auto* body = at + sizeof (LV2_Atom_Event);
        ReadEvent read { event.time.frames, {}, {} };

        if (event.body.type == uris.map (LV2_MIDI__MidiEvent))
        {
            read.midi.assign (body, body + event.body.size);
        }
        else
        {
            for (auto* p = body + sizeof (LV2_Atom_Object_Body); p < body + event.body.size;)
            {
                const auto& property = *reinterpret_cast<const LV2_Atom_Property_Body*> (p);
                const auto* value = p + sizeof (LV2_Atom_Property_Body);
                const auto type = property.value.type;
                double number = 0.0;

                if (type == uris.map (LV2_ATOM__Long))
                    number = (double) *reinterpret_cast<const int64_t*> (value);
                else if (type == uris.map (LV2_ATOM__Int))
                    number = *reinterpret_cast<const int32_t*> (value);
                else if (type == uris.map (LV2_ATOM__Float))
                    number = *reinterpret_cast<const float*> (value);
                else
                    number = *reinterpret_cast<const double*> (value);

                // By key, so the order of the properties does not matter when two events are
                // compared, and a repeated key keeps its last value.
                read.position[uris.uris[property.key - 1]] = number;
                p += (sizeof (LV2_Atom_Property_Body) + property.value.size + 7) & ~size_t { 7 };
            }
        }

        events.push_back (read);
        // The size leaves out the padding, so it is rounded up here to land on the next event.
        at += sizeof (LV2_Atom_Event) + ((event.body.size + 7) & ~uint32_t { 7 });
    }

    return events;
}

const std::vector<uint8_t> noteOn { 0x90, 60, 100 };
const std::vector<uint8_t> noteOff { 0x80, 60, 0 };

// Ardour 7's position at the downbeat of bar 21 while it plays at 120 quarter
// notes a minute in 4/4, after a stretch at 100: frame, speed, beat in the bar,
// bar (counted from 0), beat unit, beats per bar and tempo, no time:beat.
const std::vector<Value> ardourAtBar21 { longValue (LV2_TIME__frame, 2073600), floatValue (LV2_TIME__speed, 1.0),
                                         floatValue (LV2_TIME__barBeat, 0.0), longValue (LV2_TIME__bar, 20),
                                         intValue (LV2_TIME__beatUnit, 4), floatValue (LV2_TIME__beatsPerBar, 4.0),
                                         floatValue (LV2_TIME__beatsPerMinute, 120.0) };
} // namespace

// The wrapper reads the position in quarter notes from time:beat: each position
// that has the bar, the beat in the bar and the time signature but no time:beat
// gets one, every other event and property as the host sent it; any other
// sequence is the host's own.
TEST (Lv2PositionCompletionTest, PositionsWithTheBarAndBeatButNoBeatGetTheQuarterNotes)
{
    // The quarters are (bar * beats per bar + beat in the bar) * 4 / beat unit. Bar 20 in 4/4
    // gives 80, bar 3 in 6/8 at beat 2.5 gives (18 + 2.5) / 2 = 10.25, and bar 2 in 3/4 at beat
    // 1.5 gives 7.5.
    const struct
    {
        const char* name;
        std::vector<Event> events;
        // Needs one entry for each event, as the test reads it by the event's index.
        std::vector<std::optional<double>> added; // time:beat added to each event, if any
        // The last case sets 64, while the host's sequence there already takes 232 bytes before
        // anything is added.
        uint32_t capacity = 4096;
    } cases[] = {
        { "Ardour at bar 21, between two notes", { { 0, {}, noteOn }, { 0, ardourAtBar21 }, { 100, {}, noteOff } }, { {}, 80.0, {} } },
        { "in 6/8, past the middle of bar 4, with the numbers as doubles and the object as a blank",
          { { 0, { doubleValue (LV2_TIME__bar, 3), doubleValue (LV2_TIME__barBeat, 2.5), doubleValue (LV2_TIME__beatsPerBar, 6), doubleValue (LV2_TIME__beatUnit, 8) }, {}, true } },
          { 10.25 } },
        { "two positions in one block", { { 0, ardourAtBar21 }, { 256, { longValue (LV2_TIME__bar, 2), floatValue (LV2_TIME__barBeat, 1.5), floatValue (LV2_TIME__beatsPerBar, 3), intValue (LV2_TIME__beatUnit, 4) } } }, { 80.0, 7.5 } },
        { "a host that gives time:beat", { { 0, { longValue (LV2_TIME__bar, 20), floatValue (LV2_TIME__barBeat, 0), floatValue (LV2_TIME__beatsPerBar, 4), intValue (LV2_TIME__beatUnit, 4), doubleValue (LV2_TIME__beat, 80) } } }, { {} } },
        { "samples only (jalv without a JACK timebase)", { { 0, { longValue (LV2_TIME__frame, 48000), floatValue (LV2_TIME__speed, 1) } } }, { {} } },
        { "bar and beat without a time signature", { { 0, { longValue (LV2_TIME__bar, 20), floatValue (LV2_TIME__barBeat, 0) } } }, { {} } },
        { "a beat outside its bar (a JACK timebase master mid-locate)", { { 0, { longValue (LV2_TIME__bar, 0), floatValue (LV2_TIME__barBeat, -2148602112.0), floatValue (LV2_TIME__beatsPerBar, 4), intValue (LV2_TIME__beatUnit, 4) } } }, { {} } },
        { "a bar beyond any song", { { 0, { longValue (LV2_TIME__bar, 242531608), floatValue (LV2_TIME__barBeat, 1), floatValue (LV2_TIME__beatsPerBar, 4), intValue (LV2_TIME__beatUnit, 4) } } }, { {} } },
        { "notes only", { { 0, {}, noteOn }, { 10, {}, noteOff } }, { {}, {} } },
        { "a completed copy that would not fit", { { 0, {}, noteOn }, { 0, ardourAtBar21 } }, { {}, {} }, 64 },
    };

    for (const auto& c : cases)
    {
        UridMap uris;
        const Sequence host (uris, c.events);
        Lv2PositionCompletion completion (uris.feature, c.capacity);

        // Counting starts after the setup and is read before readBack(), which allocates itself,
        // so it covers complete() alone.
        AllocationCounter counter;
        const auto* given = completion.complete (host.atom());
        EXPECT_EQ (counter.count(), 0u) << c.name;
        auto expected = readBack (uris, host.atom());

        for (size_t i = 0; i < expected.size(); ++i)
            if (c.added[i].has_value())
                expected[i].position[LV2_TIME__beat] = *c.added[i];

        // One completed position is enough to call for another sequence than the host's; with
        // none, the address itself must be the same, not just the contents.
        const auto completed = std::any_of (c.added.begin(), c.added.end(), [] (auto& added) { return added.has_value(); });
        EXPECT_EQ (given == &host.atom(), ! completed) << c.name;
        EXPECT_TRUE (readBack (uris, *given) == expected) << c.name;
        // Checked apart, since readBack() does not look at the sequence's own type.
        EXPECT_EQ (given->atom.type, host.atom().atom.type) << c.name;
    }
}
