/*
 * Checks the built-in preset texts against a table written out by hand. The fixture builds all the
 * texts, and the tests parse them as XML, compare the elements by position with the expected chain
 * values, modules and assignments, and load the module records into real modules to see that they
 * survive the trip. The same index selects a catalogue row, a stock preset and its chain text, so
 * the table must keep the order of the texts. The sibling blocks sit in the same array under
 * indices of their own.
 */
#include "chain/PitchSequencerManager.h"
#include "common/ThreadRandom.h"
#include "engine/ChordMidiModule.h"
#include "engine/PitchShifterMidiModule.h"
#include "engine/ProbabilityMidiModule.h"
#include "engine/StepSequencerMidiModule.h"
#include "plugin/FactoryPresetTexts.h"
#include "plugin/FileManager.h"
#include "plugin/Presets.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// These numbers are compared with the value attribute of a MODULE element and cast to
// PitchSequencerManager::SequencerType, so they have to agree with that enum and with the stored
// presets.
enum : int
{
    shift = 1,
    step = 3,
    morph = 4,
    weight = 5,
    sum = 6,
    brownian = 7,
    probability = 8,
    chord = 9,
    beat = 11
};

// A module's role, stored apart from its type. It is compared with the saveStateModuleType
// parameter inside the MODULE element and, after loading, with the module's moduleType field.
enum : int
{
    generate = 1,
    modify = 2,
    add = 3
};

// The catalogue fills this by position, so reordering the fields would silently change the meaning
// of its rows. Trailing fields may be left out: a row ending in 1, 1, "0.9" sets relativeLength to
// "0.9" and keeps velocity "0.8" and branchingProbability "1". The last three are strings because
// they are compared as stored text, where "1" and "1.0" differ.
struct ExpectedModule
{
    int type;
    int role;
    int style;
    int noteValue;
    int keep;
    int reset;
    int gate;
    const char* relativeLength = "1";
    const char* velocity = "0.8";
    const char* branchingProbability = "1";
};

// Assignment number a is expected to point at firstDestination + a * destinationStep. So { 16, 4,
// 1 } means destinations 4 to 19, and { 8, 3, 2 } means 3, 5, 7 and so on up to 17. The default
// count of 0 means that the preset has no ASSIGNMENT elements.
struct ExpectedAssignments
{
    int count = 0;
    int firstDestination = 0;
    int destinationStep = 1;
};

// Not an index: test for it before using siblingBlock to index the texts, as -1 cast to size_t
// would be far out of range.
constexpr int noSibling = -1;
constexpr int kelpfold = FactoryPresetTexts::kelpfoldBlock;
constexpr int saltmere = FactoryPresetTexts::saltmereBlock;
using Reverse = std::array<int, 7>;

// One preset of the catalogue, every field of it.
struct ExpectedPreset
{
    const char* name;
    // Null means that the preset must have no description at all, which is checked separately from
    // an empty one.
    const char* description;
    std::vector<int> destinations;
    // An index into the built texts, or noSibling.
    int siblingBlock;
    int syncing;
    int octave;
    int outputs;
    bool scale; // scale option 3 with the pitch classes 0 and 7
    const char* slide;
    // One entry per looper; an empty brace list in the catalogue gives seven zeros.
    Reverse reverse;
    std::vector<ExpectedModule> modules;
    ExpectedAssignments assignments = {};
};

// Note values: 32nd 1, 16th 3, 8th 6, quarter 9, half 12, whole 14; 9 where none applies.
// Styles: 0 none, 1 when a loop finishes, 2 every note value, 3 every incoming note.
const std::vector<ExpectedPreset> catalogue {
    { "(KF) Dense Pseudo-verb", nullptr, { 3 }, kelpfold, 2, -1, 3, true, "0.1", { 0, 2, 0, 0, 0, 0, 0 },
      { { weight, generate, 1, 9, 1, 1, 1 } } },
    { "(SM) Sliding Loops", nullptr, { 2 }, saltmere, 2, -1, 3, true, "0.1", {}, { { step, generate, 2, 12, 1, 1, 1 } } },
    { "Random Octave per Loop", nullptr, { 2, 3 }, noSibling, 2, -1, 3, true, "0", {}, { { weight, generate, 1, 9, 0, 1, 1 } } },
    { "Pseudo-shimmer", nullptr, { 2, 3 }, noSibling, 2, -1, 3, true, "0", {}, { { shift, generate, 0, 9, 0, 1, 1 } } },
    { "Octaves are Reversed", nullptr, { 2, 3 }, noSibling, 2, -1, 5, true, "0", { 2, 1, 2, 1, 2, 0, 0 },
      { { shift, generate, 0, 9, 1, 1, 1 } } },
    { "Offset Looper Positions", nullptr, { 2, 3 }, noSibling, 2, -1, 3, true, "0", {}, { { step, generate, 2, 12, 1, 1, 1 } } },
    { "Hemiolic Sequence", nullptr, { 2, 3 }, noSibling, 2, -1, 5, true, "0", {}, { { step, generate, 2, 6, 1, 1, 1 } } },
    { "Init", nullptr, { 1 }, noSibling, 2, 4, 1, false, "0", {}, { { step, generate, 2, 9, 1, 0, 1 } } },
    { "Basic Morph", "Generative Morph sequencer initialized to root notes", { 1 }, noSibling, 1, 4, 1, false, "0", {},
      { { morph, generate, 2, 9, 1, 0, 1 } } },
    { "Implied Chord Progression", "Transposing generative sequencer", { 1 }, noSibling, 2, 4, 1, false, "0", {},
      { { sum, generate, 2, 3, 0, 1, 1 }, { step, modify, 2, 14, 1, 0, 1 } } },
    { "Random Octave Jumps", "Transposes incoming MIDI", { 1 }, noSibling, 2, 4, 1, false, "0", {},
      { { weight, modify, 3, 9, 0, 0, 4 } } },
    { "Phasing Loops", "Complex generative sequencer", { 1 }, noSibling, 2, 4, 1, false, "0", {},
      { { step, generate, 2, 6, 0, 1, 1 }, { step, generate, 2, 6, 1, 0, 1 }, { step, generate, 2, 6, 1, 0, 1 } } },
    { "Play Along With Me", "Generative sequencer following incoming MIDI", { 1 }, noSibling, 2, 4, 1, false, "0", {},
      { { step, generate, 3, 9, 1, 0, 4 } } },
    { "Pseudo-Arpeggiator", "Transposes incoming MIDI", { 1 }, noSibling, 2, 4, 1, false, "0", {}, { { sum, modify, 2, 3, 1, 0, 1 } } },
    { "Rhythmic Melodic Sequence", "Beat clocking another sequencer", { 1 }, noSibling, 2, 4, 1, false, "0", {},
      { { beat, generate, 2, 3, 0, 1, 1 }, { morph, generate, 3, 9, 0, 0, 4 } } },
    { "Irregular Resets", "Beat resetting another sequencer", { 1 }, noSibling, 2, 4, 1, false, "0", {},
      { { beat, generate, 2, 6, 0, 1, 1 }, { step, generate, 2, 3, 1, 1, 1 } } },
    { "Rhythmic Quantizer", "Conforms incoming MIDI to a rhythm", { 1 }, noSibling, 2, 4, 1, false, "0", {},
      { { beat, modify, 2, 3, 1, 0, 1 } } },
    { "Add Trills", "Transposing incoming MIDI", { 1 }, noSibling, 2, 4, 1, false, "0", {}, { { brownian, modify, 2, 1, 0, 1, 1 } } },
    { "Brownian Chords", "Generates random chords", { 1 }, noSibling, 2, 4, 1, false, "0", {},
      { { brownian, generate, 2, 12, 0, 1, 1, "0.9" }, { chord, modify, 0, 9, 0, 1, 1 } } },
    { "Randomly Advancing Sequence", "Generative sequencer progressing randomly", { 1 }, noSibling, 2, 4, 1, false, "0", {},
      { { beat, generate, 2, 6, 0, 1, 1 }, { probability, modify, 0, 9, 0, 1, 1 }, { brownian, generate, 3, 9, 0, 0, 4 } } },
    { "Random Chord Extensions", "Adds random chords to incoming MIDI", { 1 }, noSibling, 2, 4, 1, false, "0", {},
      { { chord, generate, 0, 9, 0, 1, 1 }, { probability, modify, 0, 9, 0, 1, 1 } } },
    { "Random Rhythmic Chords", "Turns random sequence into chords", { 1 }, noSibling, 2, 4, 1, false, "0", {},
      { { brownian, generate, 2, 3, 1, 0, 1, "1", "0.5" }, { beat, modify, 2, 6, 1, 0, 1 } } },
    { "Added Glitter", "Adds branching octaves to generative sequence", { 1 }, noSibling, 2, 4, 1, false, "0", {},
      { { morph, generate, 2, 6, 0, 1, 1 }, { step, add, 2, 3, 1, 0, 1, "1", "0.8", "0.4" } } },
    { "Remove Every Third Note", "Affects incoming MIDI", { 1 }, noSibling, 2, 4, 1, false, "0", {}, { { beat, modify, 3, 9, 0, 1, 4 } } },
    { "Rearrange Chord Voicing", "Transposes chord voicing randomly", { 1 }, noSibling, 2, 4, 1, false, "0", {},
      { { beat, generate, 2, 9, 0, 1, 1 }, { chord, generate, 0, 9, 0, 1, 1 }, { weight, modify, 3, 9, 0, 0, 4 } } },
    { "Step (Pre-assigned Params)", nullptr, { 1 }, noSibling, 2, 4, 1, false, "0", {}, { { step, generate, 2, 9, 0, 1, 1 } },
      { 16, 4, 1 } },
    { "Morph (Pre-assigned Params)", nullptr, { 1 }, noSibling, 2, 4, 1, false, "0", {}, { { morph, generate, 2, 9, 0, 1, 1 } },
      { 16, 8, 1 } },
    { "Weight (Pre-assigned Params)", nullptr, { 1 }, noSibling, 2, 4, 1, false, "0", {}, { { weight, generate, 2, 9, 0, 1, 1 } },
      { 8, 3, 2 } },
    { "Sum (Pre-assigned Params)", nullptr, { 1 }, noSibling, 2, 4, 1, false, "0", {}, { { sum, generate, 2, 9, 0, 1, 1 } },
      { 8, 3, 2 } },
};

using Entry = std::tuple<juce::String, juce::String, juce::String>; // id, index, value

// The chain-level values the preset's block must hold, in order.
std::vector<Entry> expectedChainValues (const ExpectedPreset& preset)
{
    // Order matters, as the caller compares entry i with child element i. There are 13 entries
    // without a scale (five here, the slide time and seven reverse values) and 17 with one, and
    // the modules are looked for directly after them.
    std::vector<Entry> entries;
    entries.push_back ({ "saveStatePlaybackSyncing", {}, juce::String (preset.syncing) });
    entries.push_back ({ "saveStateOctave", {}, juce::String (preset.octave) });
    entries.push_back ({ "saveStateActiveLooperOrOutputCount", {}, juce::String (preset.outputs) });
    entries.push_back ({ "saveStateSequenceLengthBars", {}, "4" });
    entries.push_back ({ "saveStateSequencerLengthType", {}, "1" });

    // A preset without a scale must leave these four elements out entirely, not store them as
    // zeros. The two pitch entries share an id and are told apart by their index.
    if (preset.scale)
    {
        entries.push_back ({ "saveStateScaleOption", {}, "3" });
        entries.push_back ({ "saveStateScaleHasBeenSet", {}, "1" });
        entries.push_back ({ "saveStateQuantizedPitch", "0", "0" });
        entries.push_back ({ "saveStateQuantizedPitch", "1", "7" });
    }

    entries.push_back ({ "saveStateSlideTimeSeconds", {}, preset.slide });

    for (int i = 0; i < 7; ++i)
        entries.push_back ({ "saveStateLooperReverse", juce::String (i), juce::String (preset.reverse[(size_t) i]) });

    return entries;
}

// Reads JUCE's own text form of a MemoryBlock, which starts with the byte count and a dot and does
// not use the standard Base64 alphabet, so an ordinary decoder cannot replace it. Bad text records
// a failure but still returns the block, leaving the callers to check its size or content.
juce::MemoryBlock decoded (const juce::String& text)
{
    juce::MemoryBlock block;
    EXPECT_TRUE (block.fromBase64Encoding (text)) << text;
    return block;
}

// Returns the first match. A missing key records a failure and yields an empty string, so the test
// goes on to its other checks; a fatal ASSERT cannot be used here, because googletest allows it
// only in functions returning void.
juce::String paramValue (const juce::XmlElement& module, const juce::String& key)
{
    for (const auto* param : module.getChildWithTagNameIterator ("MODULE_PARAM"))
        if (param->getStringAttribute ("id") == key)
            return param->getStringAttribute ("value");

    ADD_FAILURE() << "no " << key;
    return {};
}

// The parameters of a MODULE element in their stored order. Both the number and the position of
// the ids are checked, and they are compared letter for letter, so a change here has to match a
// change in the stored texts.
const juce::StringArray moduleKeys { "saveStateModuleType", "saveStateGenerateModeKeepOriginalNotes", "saveStateGenerateModeResetOnMidi",
                                     "saveStateGenerateModeGateLengthType", "saveStateGenerateModeGateLengthRelativeLength",
                                     "saveStateGenerateModeGateLengthSecondsLength", "saveStateGenerateModeGateLengthSyncedLength",
                                     "saveStateGenerateModeVelocity", "saveStateModifyModeTransposeType", "saveStateAddingModeKeepOriginalNote",
                                     "saveStateAddingModeTranposed", "saveStateAddingModePolyphonic", "saveStateAddingModeGated",
                                     "saveStateAddingModeProbability", "saveStateProgression", "saveStateSerializedModuleData" };

struct FactoryPresetTextsTest : ::testing::Test
{
    // googletest makes a new fixture for each test, so every test gets freshly built texts.
    const std::array<juce::String, FactoryPresetTexts::numTexts> texts = FactoryPresetTexts::build();
};
} // namespace

TEST_F (FactoryPresetTextsTest, EveryPresetOfTheCatalogueHoldsWhatTheTableSays)
{
    FileManager files;
    PitchSequencerManager chain;
    const Presets presets (files, chain, {});
    const auto stock = presets.getStockPresets();
    // These two checks are fatal because the loop below uses one index for the stock presets, the
    // catalogue and the texts.
    ASSERT_EQ ((int) catalogue.size(), FactoryPresetTexts::numChainBlocks);
    ASSERT_EQ (stock.size(), (int) catalogue.size());

    for (int p = 0; p < stock.size(); ++p)
    {
        // Failure messages count from 1, so "preset 4" is catalogue[3].
        SCOPED_TRACE ("preset " + std::to_string (p + 1));
        const auto& preset = stock[p];
        const auto& expected = catalogue[(size_t) p];

        EXPECT_EQ (preset.name, expected.name);
        // Checked on its own because value_or ("") in the next line cannot tell a missing
        // description from an empty one. The null pointer of such a row becomes an empty
        // juce::String there.
        EXPECT_EQ (preset.description.has_value(), expected.description != nullptr);
        EXPECT_EQ (preset.description.value_or (""), juce::String (expected.description));
        EXPECT_EQ (std::vector<int> (preset.destinations.begin(), preset.destinations.end()), expected.destinations);
        EXPECT_EQ (preset.hasSiblingData, expected.siblingBlock != noSibling);
        EXPECT_EQ (preset.siblingXml.has_value(), expected.siblingBlock != noSibling);

        if (expected.siblingBlock != noSibling)
        {
            EXPECT_EQ (preset.siblingXml.value_or (""), texts[(size_t) expected.siblingBlock]);
        }

        const auto& text = preset.chainXml;
        EXPECT_EQ (text, texts[(size_t) p]);
        EXPECT_TRUE (text.startsWithChar ('\n'));
        const auto data = juce::parseXML (text);
        ASSERT_NE (data, nullptr);
        EXPECT_EQ (data->getTagName(), "Data");

        const auto values = expectedChainValues (expected);
        const auto numValues = (int) values.size();
        const auto numModules = (int) expected.modules.size();
        // The children come in three runs: chain values, modules, assignments. "Init" has 13 + 1 +
        // 0 = 14, and "Step (Pre-assigned Params)" has 13 + 1 + 16 = 30. The check is fatal
        // because the loops below dereference children by position and would meet a null pointer
        // if any were missing.
        ASSERT_EQ (data->getNumChildElements(), numValues + numModules + expected.assignments.count);

        for (int i = 0; i < numValues; ++i)
        {
            const auto* element = data->getChildElement (i);
            const auto& [id, index, value] = values[(size_t) i];
            EXPECT_EQ (element->getTagName(), "PSM");
            // The attributes are id and value, plus index for the entries that have one. Counting
            // them catches any extra attribute.
            EXPECT_EQ (element->getNumAttributes(), index.isNotEmpty() ? 3 : 2) << id;
            EXPECT_EQ (element->getStringAttribute ("id"), id);
            // Needed beside the comparison below, since getStringAttribute returns an empty string
            // for a missing attribute as well as for an empty one.
            EXPECT_EQ (element->hasAttribute ("index"), index.isNotEmpty()) << id;
            EXPECT_EQ (element->getStringAttribute ("index"), index) << id;
            EXPECT_EQ (element->getStringAttribute ("value"), value) << id << " " << index;
        }

        for (int m = 0; m < numModules; ++m)
        {
            const auto* module = data->getChildElement (numValues + m);
            const auto& want = expected.modules[(size_t) m];
            EXPECT_EQ (module->getTagName(), "MODULE");
            // The id saveStateModuleType occurs twice with different meanings: here on the MODULE
            // element its value is the sequencer type, while on the MODULE_PARAM child of the same
            // id it is the role.
            EXPECT_EQ (module->getStringAttribute ("id"), "saveStateModuleType");
            EXPECT_EQ (module->getIntAttribute ("index"), m);
            EXPECT_EQ (module->getIntAttribute ("value"), want.type);
            // Fatal, since the loop below dereferences a child for every key.
            ASSERT_EQ (module->getNumChildElements(), moduleKeys.size());

            for (int k = 0; k < moduleKeys.size(); ++k)
                EXPECT_EQ (module->getChildElement (k)->getStringAttribute ("id"), moduleKeys[k]);

            EXPECT_EQ (paramValue (*module, "saveStateModuleType"), juce::String (want.role));
            EXPECT_EQ (paramValue (*module, "saveStateGenerateModeKeepOriginalNotes"), juce::String (want.keep));
            EXPECT_EQ (paramValue (*module, "saveStateGenerateModeResetOnMidi"), juce::String (want.reset));
            EXPECT_EQ (paramValue (*module, "saveStateGenerateModeGateLengthType"), juce::String (want.gate));
            EXPECT_EQ (paramValue (*module, "saveStateGenerateModeGateLengthRelativeLength"), want.relativeLength);
            // From here on, literal values are the same for every preset; those taken from want
            // vary with the table.
            EXPECT_EQ (paramValue (*module, "saveStateGenerateModeGateLengthSecondsLength"), "1");
            EXPECT_EQ (paramValue (*module, "saveStateGenerateModeGateLengthSyncedLength"), "9");
            EXPECT_EQ (paramValue (*module, "saveStateGenerateModeVelocity"), want.velocity);
            EXPECT_EQ (paramValue (*module, "saveStateModifyModeTransposeType"), "1");
            EXPECT_EQ (paramValue (*module, "saveStateAddingModeKeepOriginalNote"), "1");
            EXPECT_EQ (paramValue (*module, "saveStateAddingModeTranposed"), "1");
            EXPECT_EQ (paramValue (*module, "saveStateAddingModePolyphonic"), "1");
            EXPECT_EQ (paramValue (*module, "saveStateAddingModeGated"), "0");
            EXPECT_EQ (paramValue (*module, "saveStateAddingModeProbability"), want.branchingProbability);

            const auto progressionBlock = decoded (paramValue (*module, "saveStateProgression"));
            EXPECT_EQ (progressionBlock.getSize(), 47u);
            // The stream reads the block in place, because false tells it to keep no copy, so
            // progressionBlock has to outlive it.
            juce::MemoryInputStream stream (progressionBlock, false);
            const auto progression = ModulatorProgression::fromStream (stream);
            // Starts from the defaults and sets only the two fields the table gives, so the
            // comparison also requires everything else it covers to be at its default.
            ModulatorProgression wanted;
            wanted.style = (ModulatorProgressionStyle) want.style;
            wanted.noteValue = want.noteValue;
            EXPECT_EQ (progression, wanted);
        }

        for (int a = 0; a < expected.assignments.count; ++a)
        {
            const auto* assignment = data->getChildElement (numValues + numModules + a);
            EXPECT_EQ (assignment->getTagName(), "ASSIGNMENT");
            EXPECT_EQ (assignment->getNumAttributes(), 4);
            // The fallback of -1 keeps a missing attribute from passing as assignment 0. Ids count
            // from 0 but the names from 1, so the first assignment has id 0 and the name "1: Step
            // 1 pitch".
            EXPECT_EQ (assignment->getIntAttribute ("id", -1), a);
            EXPECT_EQ (assignment->getIntAttribute ("destination", -1),
                       expected.assignments.firstDestination + a * expected.assignments.destinationStep);
            EXPECT_EQ (assignment->getStringAttribute ("name"), "1: Step " + juce::String (a + 1) + " pitch");
            EXPECT_EQ (assignment->getIntAttribute ("sequencer", -1), 0);
        }
    }
}

// Loads every stored module into a module of its type and serializes it again. What must come back
// the same depends on the type, hence the branches.
TEST_F (FactoryPresetTextsTest, ModuleRecordsAreRecordsOfTheirModuleType)
{
    PitchSequencerManager chain;

    for (int p = 0; p < FactoryPresetTexts::numChainBlocks; ++p)
    {
        const auto data = juce::parseXML (texts[(size_t) p]);
        ASSERT_NE (data, nullptr);

        for (const auto* element : data->getChildWithTagNameIterator ("MODULE"))
        {
            const auto type = element->getIntAttribute ("value");
            SCOPED_TRACE ("preset " + std::to_string (p + 1) + " module type " + std::to_string (type));
            const auto record = decoded (paramValue (*element, "saveStateSerializedModuleData"));
            auto module = chain.createModuleForType ((PitchSequencerManager::SequencerType) type, 1);

            ASSERT_NE (module, nullptr);

            ASSERT_TRUE (module->readFromXml (element));
            // Taken after loading, so it shows what the module made of the record rather than the
            // record itself.
            const auto own = module->serializeData();

            if (type == probability)
            {
                // The older one-probability form.
                const auto& loaded = dynamic_cast<ProbabilityMidiModule&> (*module);
                // Eight bytes that load as a single step. The module's own serialized data is not
                // compared with the record in this branch; the loaded fields are checked instead.
                EXPECT_EQ (record.getSize(), 8u);
                EXPECT_EQ (loaded.stepCount, 1);
                // Compared without a tolerance, so the loaded number must equal one of the two
                // literals exactly.
                EXPECT_TRUE (loaded.probabilities[0] == 0.6 || loaded.probabilities[0] == 0.7);
            }
            else if (type == beat)
            {
                // The rhythm record alone, with the rearrange mode in the modify role.
                EXPECT_EQ (record.getSize(), paramValue (*element, "saveStateModuleType") == "2" ? 796u : 792u);
                // Only the first record.getSize() bytes of the module's data are compared, so it
                // must be at least that long, and anything it writes after them is ignored.
                EXPECT_EQ (juce::MemoryBlock (own.getData(), record.getSize()), record);
            }
            else if (type == step)
            {
                // Lanes begin at their start stages.
                const auto stored = StepSequencerMidiModule::Record::readFrom (record);
                const auto& loaded = dynamic_cast<StepSequencerMidiModule&> (*module).data;
                EXPECT_EQ (own.getSize(), record.getSize());
                EXPECT_EQ (loaded.length, stored.length);
                EXPECT_EQ (loaded.startPosition, stored.startPosition);
                EXPECT_EQ (loaded.position, stored.startPosition);

                for (size_t s = 0; s < stored.stages.size(); ++s)
                    EXPECT_EQ (loaded.stages[s].pitch, stored.stages[s].pitch);
            }
            else
            {
                // For the other types, loading and serializing must give back the record byte for
                // byte.
                EXPECT_EQ (own, record);
            }

            EXPECT_EQ (module->moduleType, paramValue (*element, "saveStateModuleType").getIntValue());
        }
    }
}

TEST_F (FactoryPresetTextsTest, ShiftOffsetsAndAssignedDestinations)
{
    PitchSequencerManager chain;
    // Builds and loads the first MODULE of a preset. That is the whole chain for the presets used
    // below, each of which has a single module.
    const auto firstModule = [this, &chain] (int preset)
    {
        const auto data = juce::parseXML (texts[(size_t) preset]);
        auto module = chain.createModuleForType ((PitchSequencerManager::SequencerType) data->getChildByName ("MODULE")->getIntAttribute ("value"), 1);
        module->readFromXml (data->getChildByName ("MODULE"));
        return module;
    };

    // Arguments are catalogue positions counted from 0: 3 is "Pseudo-shimmer" and 4 is "Octaves
    // are Reversed".
    const auto pseudoShimmer = firstModule (3);
    const auto reversed = firstModule (4);
    EXPECT_EQ (dynamic_cast<PitchShifterMidiModule&> (*pseudoShimmer).lanePitch, (std::array<int, 7> { 0, 12, -12, 0, 0, 0, 0 }));
    // The lanes raised by 12 are 0, 2 and 4, the same positions that hold a 2 in this preset's
    // reverse values { 2, 1, 2, 1, 2, 0, 0 }.
    EXPECT_EQ (dynamic_cast<PitchShifterMidiModule&> (*reversed).lanePitch, (std::array<int, 7> { 12, 0, 12, 0, 12, 0, 0 }));

    // Each pre-assigned destination is the module's own "Step n pitch".
    for (int p = 25; p < 29; ++p)
    {
        // Presets 25 to 28 are the four at the end of the catalogue that carry assignments: Step,
        // Morph, Weight and Sum.
        const auto module = firstModule (p);
        const auto destinations = module->getParameterDestinations (true);
        const auto data = juce::parseXML (texts[(size_t) p]);

        for (const auto* assignment : data->getChildWithTagNameIterator ("ASSIGNMENT"))
        {
            // The catalogue test pins the stored numbers; this one checks that the module really
            // offers a parameter under each of them. The lookup goes by id and not by position, as
            // the stored ids start at 3, 4 or 8 and may advance by 2.
            const auto id = assignment->getIntAttribute ("destination");
            const auto found = std::find_if (destinations.begin(), destinations.end(), [id] (const auto& d) { return d.id == id; });
            ASSERT_NE (found, destinations.end()) << p << " " << id;
            // The stored name is the parameter's own name behind "1: ", so renaming a parameter in
            // the module without changing the texts fails here.
            EXPECT_EQ ("1: " + found->name, assignment->getStringAttribute ("name"));
        }
    }
}

// Checks the two blocks that are meant for the sibling plugins: the root tag, the exact number of
// PARAM children and a few chosen values. The remaining values are not compared.
TEST_F (FactoryPresetTextsTest, SiblingBlocksAreTheSiblingsOwnSettings)
{
    const struct
    {
        int text;
        const char* root;
        int params;
        std::vector<std::pair<const char*, const char*>> values;
    } cases[] { { FactoryPresetTexts::kelpfoldBlock, "QZVKelpfold", 35,
                  { { "looperNum", "3.0" }, { "bufferLengthSynced", "3.0" }, { "semitone", "0.0" }, { "reversed", "0.0" } } },
                { FactoryPresetTexts::saltmereBlock, "QZVSaltmere", 26,
                  { { "looperBufferNumber", "3.0" }, { "tempoSynced", "1.0" }, { "recordingEnabled", "1.0" }, { "transportControl", "1.0" } } } };

    for (const auto& c : cases)
    {
        const auto element = juce::parseXML (texts[(size_t) c.text]);
        ASSERT_NE (element, nullptr);
        EXPECT_EQ (element->getTagName(), c.root);
        EXPECT_EQ (element->getNumChildElements(), c.params);

        for (const auto* param : element->getChildIterator())
            EXPECT_EQ (param->getTagName(), "PARAM");

        // Parameters are found by id, so their order in the block is free. Values are compared as
        // text, so "3.0" must not become "3".
        for (const auto& [id, value] : c.values)
            EXPECT_EQ (element->getChildByAttribute ("id", id)->getStringAttribute ("value"), value) << id;
    }

    const auto kelpfold = juce::parseXML (texts[(size_t) FactoryPresetTexts::kelpfoldBlock]);
    // Together with the loop below, this means the root holds those three attributes and no
    // others. The other sibling's root must have none.
    EXPECT_EQ (kelpfold->getNumAttributes(), 3);

    for (const auto* attribute : { "startRecordingOnTransportStart", "playPauseOnTransport", "instantPlayback" })
        EXPECT_EQ (kelpfold->getStringAttribute (attribute), "1");

    EXPECT_EQ (juce::parseXML (texts[(size_t) FactoryPresetTexts::saltmereBlock])->getNumAttributes(), 0);
}

// Building the texts must leave the thread's random generator alone, so that creating presets
// cannot change a random sequence seeded elsewhere.
TEST_F (FactoryPresetTextsTest, BuildingDrawsNothingFromTheRandomGenerator)
{
    auto& random = ThreadRandom::get();
    random.setSeed (1234);
    const auto again = FactoryPresetTexts::build();
    // The seed is the generator's running state and moves on with each draw, so finding 1234 again
    // shows that none was made.
    EXPECT_EQ (random.getSeed(), 1234);
    // The fixture built its texts before the seed was set, so equality also shows that the result
    // does not depend on the generator's state.
    EXPECT_EQ (again, texts);
}
