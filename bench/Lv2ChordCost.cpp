// Lumivane's Chord beside x42's MIDI Chord, each run through lilv as an LV2 host
// runs a plug-in: 128-sample blocks at 48 kHz, MIDI in and out through the atom
// ports, silent audio on any audio ports, control ports at their defaults, the
// transport started at 120 BPM in the first block. Each chord plug-in is measured
// above its own MIDI-through floor (x42's MIDI Thru; Lumivane restored to a state
// without a destination, which passes the host's MIDI on) with 8 and 64 events a
// block on channel 1, random (keys struck and released at random, fixed seed) and
// in note pairs (a note-on, then its note-off). Lumivane's states are restored
// through lilv's state interface as a host restores a session. The rounds
// alternate the plug-ins; each figure is the median over the rounds of each
// round's median or mean time of run() per block.
//
//     lumivane_lv2_chord_cost --floor-state THRU.state --chord-state CHORD.state
//                             [--rounds N] [--blocks N] [--warmup N] [--seed N]
//
// The states are saved-state files as the processor writes them
// (scripts/chord_cost.sh makes both). LV2_PATH must lead to the Lumivane bundle to
// be measured and to x42's midifilter bundle; the bundle lilv found for each is
// printed. The run fails if a floor does not pass every note on or Lumivane's
// Chord does not write three notes for each note of a pair.
#include "support/Lv2UridMap.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr uint32_t blockSize = 128;
constexpr size_t atomCapacity = 65536;
constexpr const char* x42ChordUri = "http://gareus.org/oss/lv2/midifilter#midichord";
constexpr const char* x42ThruUri = "http://gareus.org/oss/lv2/midifilter#passthru";
constexpr const char* lumivaneUri = LUMIVANE_LV2_URI;
// The default Chord module builds a triad on every note it receives.
constexpr int lumivaneChordNotesPerNote = 3;

[[noreturn]] void fail (const std::string& message)
{
    std::cerr << "lumivane_lv2_chord_cost: " << message << std::endl;
    std::exit (1);
}

//==============================================================================
// What a JUCE-built plug-in saves: the processor's state in the framework's own
// base-64 form ("<size>." then six bits a character, lowest bits first).
std::string frameworkBase64 (const std::vector<uint8_t>& data)
{
    static constexpr char table[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const auto bitRange = [&data] (size_t start)
    {
        auto byte = start >> 3;
        auto offset = start & 7;
        size_t bits = 6, done = 0;
        unsigned result = 0;

        while (bits > 0 && byte < data.size())
        {
            const auto now = std::min (bits, 8 - offset);
            const auto mask = (0xffu >> (8 - now)) << offset;
            result |= ((data[byte] & mask) >> offset) << done;
            done += now;
            bits -= now;
            ++byte;
            offset = 0;
        }

        return result;
    };

    auto text = std::to_string (data.size()) + ".";

    for (size_t i = 0, chars = (data.size() * 8 + 5) / 6; i < chars; ++i)
        text += table[bitRange (i * 6)];

    return text;
}

std::vector<uint8_t> readFile (const std::string& path)
{
    std::ifstream file (path, std::ios::binary);

    if (! file)
        fail ("cannot read " + path);

    return { std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>() };
}

// A preset as lilv writes one, holding the saved state under the key JUCE 7's
// LV2 wrapper stores it with (the plug-in's URI and ":StateString", an atom:String).
std::string stateTurtle (const std::vector<uint8_t>& saved)
{
    return std::string ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                        "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                        "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                        "<urn:lumivane:chord-cost> a pset:Preset ;\n"
                        "    lv2:appliesTo <")
           + lumivaneUri + "> ;\n    state:state [ <" + lumivaneUri + ":StateString> \"" + frameworkBase64 (saved)
           + "\" ] .\n";
}

//==============================================================================
// An atom port's buffer, aligned for the atoms in it.
struct AtomBuffer
{
    std::vector<uint64_t> storage = std::vector<uint64_t> (atomCapacity / sizeof (uint64_t));

    LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*> (storage.data()); }
    void* data() { return storage.data(); }
};

struct Urids
{
    explicit Urids (UridMap& ids)
        : sequence (ids.toUrid (LV2_ATOM__Sequence)),
          chunk (ids.toUrid (LV2_ATOM__Chunk)),
          midiEvent (ids.toUrid (LV2_MIDI__MidiEvent))
    {
    }

    LV2_URID sequence, chunk, midiEvent;
};

// One block's input, an atom sequence written in place before the run.
class InputBlock
{
public:
    explicit InputBlock (const Urids& known) : ids (known) { clear(); }

    void clear()
    {
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (storage.data());
        sequence->atom.type = ids.sequence;
        sequence->atom.size = sizeof (LV2_Atom_Sequence_Body);
        sequence->body.unit = 0;
        sequence->body.pad = 0;
        noteOns = 0;
    }

    void midi (int64_t frame, uint8_t status, uint8_t data1, uint8_t data2)
    {
        const uint8_t bytes[] { status, data1, data2 };
        append (frame, ids.midiEvent, bytes, sizeof (bytes));

        if ((status & 0xf0) == 0x90 && data2 > 0)
            ++noteOns;
    }

    // An atom already forged (a time:Position object), body and all.
    void atom (int64_t frame, const LV2_Atom& atom) { append (frame, atom.type, &atom + 1, atom.size); }

    const void* data() const { return storage.data(); }
    size_t size() const { return sizeof (LV2_Atom) + reinterpret_cast<const LV2_Atom*> (storage.data())->size; }

    int noteOns = 0;

private:
    void append (int64_t frame, LV2_URID type, const void* body, uint32_t bodySize)
    {
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (storage.data());
        const auto used = size();
        const auto needed = lv2_atom_pad_size ((uint32_t) sizeof (LV2_Atom_Event) + bodySize);

        if (used + needed > atomCapacity)
            fail ("an input block does not fit its buffer");

        auto* event = reinterpret_cast<LV2_Atom_Event*> (reinterpret_cast<uint8_t*> (storage.data()) + used);
        event->time.frames = frame;
        event->body.type = type;
        event->body.size = bodySize;
        std::memcpy (event + 1, body, bodySize);
        sequence->atom.size += needed;
    }

    const Urids& ids;
    std::vector<uint64_t> storage = std::vector<uint64_t> (atomCapacity / sizeof (uint64_t));
};

//==============================================================================
// One plug-in instance as a host runs it.
class Plugin
{
public:
    Plugin (LilvWorld* world, const LilvPlugins* all, UridMap& ids, const Urids& known, const char* uri, const std::string& label)
        : name (label), urids (known)
    {
        auto* uriNode = lilv_new_uri (world, uri);
        plugin = lilv_plugins_get_by_uri (all, uriNode);
        lilv_node_free (uriNode);

        if (plugin == nullptr)
            fail (std::string ("no LV2 plug-in ") + uri + " on LV2_PATH (" + (std::getenv ("LV2_PATH") ? std::getenv ("LV2_PATH") : "unset") + ")");

        bundle = lilv_node_as_uri (lilv_plugin_get_bundle_uri (plugin));

        blockLength = (int32_t) blockSize;
        rate = (float) sampleRate;
        const auto intType = ids.toUrid (LV2_ATOM__Int);
        options = {
            LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, ids.toUrid (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &blockLength },
            LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, ids.toUrid (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &blockLength },
            LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, ids.toUrid (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), intType, &blockLength },
            LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, ids.toUrid ("http://lv2plug.in/ns/ext/parameters#sampleRate"), sizeof (float),
                                 ids.toUrid (LV2_ATOM__Float), &rate },
            LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };

        mapFeature = { LV2_URID__map, &ids.map };
        unmapFeature = { LV2_URID__unmap, &ids.unmap };
        optionsFeature = { LV2_OPTIONS__options, options.data() };
        boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        features = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

        instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());

        if (instance == nullptr)
            fail ("cannot instantiate " + std::string (uri));

        connectPorts (world);
    }

    ~Plugin()
    {
        if (active)
            lilv_instance_deactivate (instance);

        lilv_instance_free (instance);
    }

    Plugin (const Plugin&) = delete;
    Plugin& operator= (const Plugin&) = delete;

    void restore (LilvWorld* world, UridMap& ids, const std::string& turtle, const std::string& what)
    {
        auto* state = lilv_state_new_from_string (world, &ids.map, turtle.c_str());

        if (state == nullptr)
            fail ("lilv reads no state from " + what);

        lilv_state_restore (state, instance, nullptr, nullptr, 0, features.data());
        lilv_state_free (state);
    }

    void activate()
    {
        lilv_instance_activate (instance);
        active = true;
    }

    // Runs one block and returns its time in nanoseconds; the notes written are
    // counted after the clock stops.
    double run (const InputBlock& input)
    {
        std::memcpy (in.data(), input.data(), input.size());
        auto* output = out.sequence();
        output->atom.type = urids.chunk;
        output->atom.size = (uint32_t) (atomCapacity - sizeof (LV2_Atom));

        const auto start = std::chrono::steady_clock::now();
        lilv_instance_run (instance, blockSize);
        const auto end = std::chrono::steady_clock::now();

        lastNoteOns = 0;

        if (output->atom.type == urids.sequence)
        {
            LV2_ATOM_SEQUENCE_FOREACH (output, event)
            {
                if (event->body.type != urids.midiEvent || event->body.size < 3)
                    continue;

                const auto* bytes = reinterpret_cast<const uint8_t*> (event + 1);

                if ((bytes[0] & 0xf0) == 0x90 && bytes[2] > 0)
                    ++lastNoteOns;
            }
        }

        return std::chrono::duration<double, std::nano> (end - start).count();
    }

    const std::string name;
    std::string bundle;
    int lastNoteOns = 0;

private:
    void connectPorts (LilvWorld* world)
    {
        auto* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
        auto* controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
        auto* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
        auto* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);

        const auto ports = lilv_plugin_get_num_ports (plugin);
        controls.assign (ports, 0.0f);
        audio.assign (ports, std::vector<float> (blockSize, 0.0f));
        auto atomInputs = 0, atomOutputs = 0;

        for (uint32_t index = 0; index < ports; ++index)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, index);
            const auto isInput = lilv_port_is_a (plugin, port, inputClass);

            if (lilv_port_is_a (plugin, port, audioClass))
            {
                lilv_instance_connect_port (instance, index, audio[index].data());
            }
            else if (lilv_port_is_a (plugin, port, controlClass))
            {
                LilvNode* defaultValue = nullptr;
                lilv_port_get_range (plugin, port, &defaultValue, nullptr, nullptr);

                if (defaultValue != nullptr)
                    controls[index] = lilv_node_as_float (defaultValue);

                lilv_node_free (defaultValue);
                lilv_instance_connect_port (instance, index, &controls[index]);
            }
            else if (lilv_port_is_a (plugin, port, atomClass))
            {
                if (isInput ? atomInputs++ : atomOutputs++)
                    fail (name + " has more than one atom " + (isInput ? "input" : "output"));

                lilv_instance_connect_port (instance, index, isInput ? in.data() : out.data());
            }
            else
            {
                fail (name + ": port " + std::to_string (index) + " is of a kind this host does not connect");
            }
        }

        if (atomInputs != 1 || atomOutputs != 1)
            fail (name + " has no MIDI atom input or output");

        for (auto* node : { audioClass, controlClass, atomClass, inputClass })
            lilv_node_free (node);
    }

    const Urids& urids;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    bool active = false;
    int32_t blockLength = 0;
    float rate = 0.0f;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature {}, unmapFeature {}, optionsFeature {}, boundedFeature {};
    std::vector<const LV2_Feature*> features;
    std::vector<float> controls;
    std::vector<std::vector<float>> audio;
    AtomBuffer in, out;
};

//==============================================================================
enum class Input
{
    random,
    pairs
};

// The input of one case, block after block, from a fixed seed. Random: each event
// takes a key from 36 to 95 at a random frame and releases it if it is held,
// strikes it (velocity 1..127) if not, as a player's hands do. Pairs: a note-on
// and its note-off a frame later, spread over the block, the keys climbing from
// block to block.
class InputSource
{
public:
    InputSource (Input inputKind, int eventsPerBlock, const Urids& ids) : kind (inputKind), events (eventsPerBlock), block (ids) {}

    void restart (uint32_t seed)
    {
        random.seed (seed);
        held.fill (false);
        count = 0;
    }

    const InputBlock& next()
    {
        block.clear();

        if (kind == Input::random)
        {
            frames.resize ((size_t) events);

            for (auto& frame : frames)
                frame = draw (blockSize);

            std::sort (frames.begin(), frames.end());

            for (const auto frame : frames)
            {
                const auto key = (uint8_t) (36 + draw (60));
                block.midi (frame, held[key] ? 0x80 : 0x90, key, held[key] ? (uint8_t) 64 : (uint8_t) (1 + draw (127)));
                held[key] = ! held[key];
            }
        }
        else
        {
            for (int i = 0; i < events / 2; ++i)
            {
                const auto frame = (int64_t) i * 2 * (int64_t) blockSize / events;
                const auto key = (uint8_t) (36 + (count * events / 2 + i) % 60);
                block.midi (frame, 0x90, key, 100);
                block.midi (frame + 1, 0x80, key, 64);
            }
        }

        ++count;
        return block;
    }

    // The note-offs of the keys still held, so that the next run starts silent.
    const InputBlock& release()
    {
        block.clear();

        for (size_t key = 0; key < held.size(); ++key)
            if (held[key])
                block.midi (0, 0x80, (uint8_t) key, 64);

        held.fill (false);
        return block;
    }

    const Input kind;
    const int events;

private:
    uint32_t draw (uint32_t range) { return (uint32_t) (random() % range); }

    std::mt19937 random;
    std::array<bool, 128> held {};
    std::vector<uint32_t> frames;
    int count = 0;
    InputBlock block;
};

// The block a host sends when its transport starts: playing from the top at
// 120 BPM in 4/4. Hosts send the position again only when it jumps.
void transportStart (InputBlock& block, UridMap& ids)
{
    std::vector<uint8_t> storage (1024);
    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &ids.map);
    lv2_atom_forge_set_buffer (&forge, storage.data(), storage.size());

    const auto key = [&] (const char* uri)
    { lv2_atom_forge_key (&forge, ids.toUrid (uri)); };
    LV2_Atom_Forge_Frame frame;
    lv2_atom_forge_object (&forge, &frame, 0, ids.toUrid (LV2_TIME__Position));
    key (LV2_TIME__frame), lv2_atom_forge_long (&forge, 0);
    key (LV2_TIME__speed), lv2_atom_forge_float (&forge, 1.0f);
    key (LV2_TIME__bar), lv2_atom_forge_long (&forge, 0);
    key (LV2_TIME__barBeat), lv2_atom_forge_float (&forge, 0.0f);
    key (LV2_TIME__beat), lv2_atom_forge_double (&forge, 0.0);
    key (LV2_TIME__beatUnit), lv2_atom_forge_int (&forge, 4);
    key (LV2_TIME__beatsPerBar), lv2_atom_forge_float (&forge, 4.0f);
    key (LV2_TIME__beatsPerMinute), lv2_atom_forge_float (&forge, 120.0f);
    lv2_atom_forge_pop (&forge, &frame);

    block.clear();
    block.atom (0, *reinterpret_cast<const LV2_Atom*> (storage.data()));
}

//==============================================================================
struct Figures
{
    std::vector<double> medians, means, notesOut, notesIn;
};

double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;

    const auto middle = values.begin() + (std::ptrdiff_t) (values.size() / 2);
    std::nth_element (values.begin(), middle, values.end());
    return *middle;
}

double mean (const std::vector<double>& values)
{
    return values.empty() ? 0.0 : std::accumulate (values.begin(), values.end(), 0.0) / (double) values.size();
}

struct Options
{
    std::string floorState, chordState;
    int rounds = 9, blocks = 20000, warmup = 1000;
    uint32_t seed = 49;
};

Options parse (int argc, char** argv)
{
    Options options;
    const auto number = [&] (int& i) -> long
    {
        if (i + 1 >= argc)
            fail (std::string (argv[i]) + " takes a value");

        char* end = nullptr;
        const auto value = std::strtol (argv[++i], &end, 10);

        if (end == argv[i] || *end != '\0' || value < 1 || value > 100000000)
            fail (std::string (argv[i - 1]) + " takes a whole number from 1, not \"" + argv[i] + "\"");

        return value;
    };

    for (int i = 1; i < argc; ++i)
    {
        const std::string option = argv[i];

        if (option == "--floor-state" && i + 1 < argc)
            options.floorState = argv[++i];
        else if (option == "--chord-state" && i + 1 < argc)
            options.chordState = argv[++i];
        else if (option == "--rounds")
            options.rounds = (int) number (i);
        else if (option == "--blocks")
            options.blocks = (int) number (i);
        else if (option == "--warmup")
            options.warmup = (int) number (i);
        else if (option == "--seed")
            options.seed = (uint32_t) number (i);
        else
            fail ("usage: lumivane_lv2_chord_cost --floor-state THRU.state --chord-state CHORD.state "
                  "[--rounds N] [--blocks N] [--warmup N] [--seed N]");
    }

    if (options.floorState.empty() || options.chordState.empty())
        fail ("--floor-state and --chord-state are both needed");

    return options;
}

std::string format (double value, int decimals)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.*f", decimals, value);
    return text;
}
} // namespace

int main (int argc, char** argv)
{
    const auto options = parse (argc, argv);

    UridMap ids;
    const Urids urids (ids);

    auto* world = lilv_world_new();
    lilv_world_load_all (world);
    const auto* all = lilv_world_get_all_plugins (world);

    // Each chord plug-in follows its own floor.
    std::vector<std::unique_ptr<Plugin>> plugins;
    plugins.push_back (std::make_unique<Plugin> (world, all, ids, urids, x42ThruUri, "x42 MIDI Thru"));
    plugins.push_back (std::make_unique<Plugin> (world, all, ids, urids, x42ChordUri, "x42 MIDI Chord"));
    plugins.push_back (std::make_unique<Plugin> (world, all, ids, urids, lumivaneUri, "Lumivane MIDI through"));
    plugins.push_back (std::make_unique<Plugin> (world, all, ids, urids, lumivaneUri, "Lumivane Chord"));
    constexpr size_t x42Floor = 0, x42Chord = 1, lumivaneFloor = 2, lumivaneChord = 3;

    plugins[lumivaneFloor]->restore (world, ids, stateTurtle (readFile (options.floorState)), options.floorState);
    plugins[lumivaneChord]->restore (world, ids, stateTurtle (readFile (options.chordState)), options.chordState);

    InputBlock start (urids);
    transportStart (start, ids);

    for (const auto& plugin : plugins)
    {
        std::cout << plugin->name << ": " << plugin->bundle << "\n";
        plugin->activate();
        plugin->run (start);
    }

    struct Case
    {
        InputSource input;
        std::string name;
        std::array<Figures, 4> figures;
    };

    std::vector<Case> cases;

    for (const auto kind : { Input::random, Input::pairs })
        for (const auto events : { 8, 64 })
            cases.push_back ({ InputSource (kind, events, urids),
                               std::string (kind == Input::random ? "random" : "pairs") + "/" + std::to_string (events),
                               {} });

    std::vector<double> times ((size_t) options.blocks);
    std::cout << options.rounds << " rounds of " << options.blocks << " timed blocks (" << blockSize << " samples at "
              << sampleRate / 1000.0 << " kHz) a case and plug-in, seed " << options.seed << "\n";

    for (int round = 0; round < options.rounds; ++round)
    {
        for (auto& c : cases)
        {
            // Each round turns the order, so that no plug-in always follows the same one.
            for (size_t turn = 0; turn < plugins.size(); ++turn)
            {
                const auto p = (turn + (size_t) round) % plugins.size();
                auto& plugin = *plugins[p];
                long notesOut = 0, notesIn = 0;

                c.input.restart (options.seed + (uint32_t) c.input.events);

                for (int i = 0; i < options.warmup; ++i)
                    plugin.run (c.input.next());

                for (int i = 0; i < options.blocks; ++i)
                {
                    const auto& block = c.input.next();
                    times[(size_t) i] = plugin.run (block);
                    notesOut += plugin.lastNoteOns;
                    notesIn += block.noteOns;
                }

                plugin.run (c.input.release());

                auto& figures = c.figures[p];
                figures.medians.push_back (median (times));
                figures.means.push_back (mean (times));
                figures.notesOut.push_back ((double) notesOut / options.blocks);
                figures.notesIn.push_back ((double) notesIn / options.blocks);
            }
        }
    }

    // A floor that does not pass every note on, or a Chord that does not write its
    // triads, means a state or a port did not take: the figures would be of
    // something else.
    for (const auto& c : cases)
    {
        const auto& in = c.figures[x42Floor].notesIn;

        for (size_t r = 0; r < in.size(); ++r)
        {
            for (const auto floor : { x42Floor, lumivaneFloor })
                if (c.figures[floor].notesOut[r] != in[r])
                    fail (plugins[floor]->name + " wrote " + format (c.figures[floor].notesOut[r], 2) + " note-ons a block for "
                          + format (in[r], 2) + " in (" + c.name + "): it is not passing MIDI through");

            if (c.input.kind == Input::pairs && c.figures[lumivaneChord].notesOut[r] != lumivaneChordNotesPerNote * in[r])
                fail ("Lumivane Chord wrote " + format (c.figures[lumivaneChord].notesOut[r], 2) + " note-ons a block for "
                      + format (in[r], 2) + " in (" + c.name + "), not " + std::to_string (lumivaneChordNotesPerNote)
                      + " a note: the Chord state did not load");

            if (c.input.kind == Input::pairs && c.figures[x42Chord].notesOut[r] <= in[r])
                fail ("x42 MIDI Chord wrote " + format (c.figures[x42Chord].notesOut[r], 2) + " note-ons a block for "
                      + format (in[r], 2) + " in (" + c.name + "): it is not building chords");
        }
    }

    std::cout << "\nrun() per block in ns: the median over the rounds of each round's median and mean;\n"
                 "cost: the chord plug-in's time above its own floor's; notes: note-ons a block\n\n"
                 "case       plug-in           floor med / mean    chord med / mean     cost med / mean   notes in / out   cost a note written med / mean\n";

    for (const auto& c : cases)
    {
        std::array<double, 2> costMedians {}, costMeans {}, perNoteMedian {}, perNoteMean {};

        for (const auto chord : { x42Chord, lumivaneChord })
        {
            const auto& floor = c.figures[chord - 1];
            const auto& figures = c.figures[chord];
            const auto floorMedian = median (floor.medians), floorMean = median (floor.means);
            const auto chordMedian = median (figures.medians), chordMean = median (figures.means);
            const auto notesIn = median (figures.notesIn), notesOut = median (figures.notesOut);
            const auto costMedian = chordMedian - floorMedian, costMean = chordMean - floorMean;
            const auto slot = chord == x42Chord ? 0u : 1u;
            costMedians[slot] = costMedian;
            costMeans[slot] = costMean;
            perNoteMedian[slot] = costMedian / notesOut;
            perNoteMean[slot] = costMean / notesOut;

            std::printf ("%-10s %-16s %8.0f / %-8.0f %8.0f / %-8.0f %8.0f / %-8.0f %6.2f / %-6.2f %8.1f / %.1f\n", c.name.c_str(),
                         plugins[chord]->name.c_str(), floorMedian, floorMean, chordMedian, chordMean, costMedian, costMean,
                         notesIn, notesOut, perNoteMedian[slot], perNoteMean[slot]);
        }

        std::printf ("%-10s Lumivane / x42: a block %.2f (median), %.2f (mean); a note written %.2f (median), %.2f (mean)\n\n",
                     c.name.c_str(), costMedians[1] / costMedians[0], costMeans[1] / costMeans[0],
                     perNoteMedian[1] / perNoteMedian[0], perNoteMean[1] / perNoteMean[0]);
    }

    plugins.clear();
    lilv_world_free (world);
    return 0;
}
