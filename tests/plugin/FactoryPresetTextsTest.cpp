#include "chain/PitchSequencerManager.h"
#include "common/ThreadRandom.h"
#include "engine/ChordMidiModule.h"
#include "engine/PitchShifterMidiModule.h"
#include "engine/ProbabilityMidiModule.h"
#include "engine/StepSequencerMidiModule.h"
#include "plugin/FactoryPresetTexts.h"
#include "plugin/Presets.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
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

enum : int
{
    generate = 1,
    modify = 2,
    add = 3
};

struct ExpectedModule
{
    int type;
    int role;
    int style;
    int noteValue;
    int keep;
    int reset;
    int gate;
};

struct ExpectedPreset
{
    std::vector<ExpectedModule> modules;
    int assignments = 0;
};

// Note values: 32nd 1, 16th 3, 8th 6, quarter 9, half 12, whole 14; 9 where none applies.
const std::vector<ExpectedPreset> expectedPresets {
    { { { weight, generate, 1, 9, 1, 1, 1 } } },
    { { { step, generate, 2, 12, 1, 1, 1 } } },
    { { { weight, generate, 1, 9, 0, 1, 1 } } },
    { { { shift, generate, 0, 9, 0, 1, 1 } } },
    { { { shift, generate, 0, 9, 1, 1, 1 } } },
    { { { step, generate, 2, 12, 1, 1, 1 } } },
    { { { step, generate, 2, 6, 1, 1, 1 } } },
    { { { step, generate, 2, 9, 1, 0, 1 } } },
    { { { morph, generate, 2, 9, 1, 0, 1 } } },
    { { { sum, generate, 2, 3, 0, 1, 1 }, { step, modify, 2, 14, 1, 0, 1 } } },
    { { { weight, modify, 3, 9, 0, 0, 4 } } },
    { { { step, generate, 2, 6, 0, 1, 1 }, { step, generate, 2, 6, 1, 0, 1 }, { step, generate, 2, 6, 1, 0, 1 } } },
    { { { step, generate, 3, 9, 1, 0, 4 } } },
    { { { sum, modify, 2, 3, 1, 0, 1 } } },
    { { { beat, generate, 2, 3, 0, 1, 1 }, { morph, generate, 3, 9, 0, 0, 4 } } },
    { { { beat, generate, 2, 6, 0, 1, 1 }, { step, generate, 2, 3, 1, 1, 1 } } },
    { { { beat, modify, 2, 3, 1, 0, 1 } } },
    { { { brownian, modify, 2, 1, 0, 1, 1 } } },
    { { { brownian, generate, 2, 12, 0, 1, 1 }, { chord, modify, 0, 9, 0, 1, 1 } } },
    { { { beat, generate, 2, 6, 0, 1, 1 }, { probability, modify, 0, 9, 0, 1, 1 }, { brownian, generate, 3, 9, 0, 0, 4 } } },
    { { { chord, generate, 0, 9, 0, 1, 1 }, { probability, modify, 0, 9, 0, 1, 1 } } },
    { { { brownian, generate, 2, 3, 1, 0, 1 }, { beat, modify, 2, 6, 1, 0, 1 } } },
    { { { morph, generate, 2, 6, 0, 1, 1 }, { step, add, 2, 3, 1, 0, 1 } } },
    { { { beat, modify, 3, 9, 0, 1, 4 } } },
    { { { beat, generate, 2, 9, 0, 1, 1 }, { chord, generate, 0, 9, 0, 1, 1 }, { weight, modify, 3, 9, 0, 0, 4 } } },
    { { { step, generate, 2, 9, 0, 1, 1 } }, 16 },
    { { { morph, generate, 2, 9, 0, 1, 1 } }, 16 },
    { { { weight, generate, 2, 9, 0, 1, 1 } }, 8 },
    { { { sum, generate, 2, 9, 0, 1, 1 } }, 8 },
};

using Entry = std::tuple<juce::String, juce::String, juce::String>; // id, index, value

// The chain-level values a preset's block must hold, in order.
std::vector<Entry> expectedChainValues (int preset)
{
    const auto number = preset + 1;
    const auto forSibling = number <= 7;
    std::vector<Entry> entries;
    entries.push_back ({ "saveStatePlaybackSyncing", {}, number == 9 ? "1" : "2" });
    entries.push_back ({ "saveStateOctave", {}, forSibling ? "-1" : "4" });
    entries.push_back ({ "saveStateActiveLooperOrOutputCount", {}, ! forSibling ? "1" : (number == 5 || number == 7 ? "5" : "3") });
    entries.push_back ({ "saveStateSequenceLengthBars", {}, "4" });
    entries.push_back ({ "saveStateSequencerLengthType", {}, "1" });

    if (forSibling)
    {
        entries.push_back ({ "saveStateScaleOption", {}, "3" });
        entries.push_back ({ "saveStateScaleHasBeenSet", {}, "1" });
        entries.push_back ({ "saveStateQuantizedPitch", "0", "0" });
        entries.push_back ({ "saveStateQuantizedPitch", "1", "7" });
    }

    entries.push_back ({ "saveStateSlideTimeSeconds", {}, number <= 2 ? "0.1" : "0" });

    std::array<int, 7> reverse {};

    if (number == 2)
        reverse = { 0, 2, 0, 0, 0, 0, 0 };
    else if (number == 5)
        reverse = { 2, 1, 2, 1, 2, 0, 0 };

    for (int i = 0; i < 7; ++i)
        entries.push_back ({ "saveStateLooperReverse", juce::String (i), juce::String (reverse[(size_t) i]) });

    return entries;
}

juce::MemoryBlock decoded (const juce::String& text)
{
    juce::MemoryBlock block;
    EXPECT_TRUE (block.fromBase64Encoding (text)) << text;
    return block;
}

juce::String paramValue (const juce::XmlElement& module, const juce::String& key)
{
    for (const auto* param : module.getChildWithTagNameIterator ("MODULE_PARAM"))
        if (param->getStringAttribute ("id") == key)
            return param->getStringAttribute ("value");

    ADD_FAILURE() << "no " << key;
    return {};
}

const juce::StringArray moduleKeys { "saveStateModuleType", "saveStateGenerateModeKeepOriginalNotes", "saveStateGenerateModeResetOnMidi",
                                     "saveStateGenerateModeGateLengthType", "saveStateGenerateModeGateLengthRelativeLength",
                                     "saveStateGenerateModeGateLengthSecondsLength", "saveStateGenerateModeGateLengthSyncedLength",
                                     "saveStateGenerateModeVelocity", "saveStateModifyModeTransposeType", "saveStateAddingModeKeepOriginalNote",
                                     "saveStateAddingModeTranposed", "saveStateAddingModePolyphonic", "saveStateAddingModeGated",
                                     "saveStateAddingModeProbability", "saveStateProgression", "saveStateSerializedModuleData" };

struct FactoryPresetTextsTest : ::testing::Test
{
    const std::array<juce::String, FactoryPresetTexts::numTexts> texts = FactoryPresetTexts::build();
};
} // namespace

TEST_F (FactoryPresetTextsTest, ChainBlocksHoldTheDescribedChains)
{
    ASSERT_EQ ((int) expectedPresets.size(), FactoryPresetTexts::numChainBlocks);

    for (int p = 0; p < FactoryPresetTexts::numChainBlocks; ++p)
    {
        SCOPED_TRACE ("preset " + std::to_string (p + 1));
        const auto& text = texts[(size_t) p];
        EXPECT_TRUE (text.startsWithChar ('\n'));
        const auto data = juce::parseXML (text);
        ASSERT_NE (data, nullptr);
        EXPECT_EQ (data->getTagName(), "Data");

        const auto& expected = expectedPresets[(size_t) p];
        const auto values = expectedChainValues (p);
        const auto numValues = (int) values.size();
        const auto numModules = (int) expected.modules.size();
        ASSERT_EQ (data->getNumChildElements(), numValues + numModules + expected.assignments);

        for (int i = 0; i < numValues; ++i)
        {
            const auto* element = data->getChildElement (i);
            const auto& [id, index, value] = values[(size_t) i];
            EXPECT_EQ (element->getTagName(), "PSM");
            EXPECT_EQ (element->getStringAttribute ("id"), id);
            EXPECT_EQ (element->hasAttribute ("index"), index.isNotEmpty()) << id;
            EXPECT_EQ (element->getStringAttribute ("index"), index) << id;
            EXPECT_EQ (element->getStringAttribute ("value"), value) << id;
        }

        for (int m = 0; m < numModules; ++m)
        {
            const auto* module = data->getChildElement (numValues + m);
            const auto& want = expected.modules[(size_t) m];
            EXPECT_EQ (module->getTagName(), "MODULE");
            EXPECT_EQ (module->getStringAttribute ("id"), "saveStateModuleType");
            EXPECT_EQ (module->getIntAttribute ("index"), m);
            EXPECT_EQ (module->getIntAttribute ("value"), want.type);
            ASSERT_EQ (module->getNumChildElements(), moduleKeys.size());

            for (int k = 0; k < moduleKeys.size(); ++k)
                EXPECT_EQ (module->getChildElement (k)->getStringAttribute ("id"), moduleKeys[k]);

            EXPECT_EQ (paramValue (*module, "saveStateModuleType"), juce::String (want.role));
            EXPECT_EQ (paramValue (*module, "saveStateGenerateModeKeepOriginalNotes"), juce::String (want.keep));
            EXPECT_EQ (paramValue (*module, "saveStateGenerateModeResetOnMidi"), juce::String (want.reset));
            EXPECT_EQ (paramValue (*module, "saveStateGenerateModeGateLengthType"), juce::String (want.gate));
            EXPECT_EQ (paramValue (*module, "saveStateGenerateModeGateLengthSecondsLength"), "1");
            EXPECT_EQ (paramValue (*module, "saveStateGenerateModeGateLengthSyncedLength"), "9");
            EXPECT_EQ (paramValue (*module, "saveStateModifyModeTransposeType"), "1");
            EXPECT_EQ (paramValue (*module, "saveStateAddingModeKeepOriginalNote"), "1");
            EXPECT_EQ (paramValue (*module, "saveStateAddingModeTranposed"), "1");
            EXPECT_EQ (paramValue (*module, "saveStateAddingModePolyphonic"), "1");
            EXPECT_EQ (paramValue (*module, "saveStateAddingModeGated"), "0");

            const auto number = p + 1;
            EXPECT_EQ (paramValue (*module, "saveStateGenerateModeGateLengthRelativeLength"), number == 19 && m == 0 ? "0.9" : "1");
            EXPECT_EQ (paramValue (*module, "saveStateGenerateModeVelocity"), number == 22 && m == 0 ? "0.5" : "0.8");
            EXPECT_EQ (paramValue (*module, "saveStateAddingModeProbability"), number == 23 && m == 1 ? "0.4" : "1");

            const auto progressionBlock = decoded (paramValue (*module, "saveStateProgression"));
            EXPECT_EQ (progressionBlock.getSize(), 47u);
            juce::MemoryInputStream stream (progressionBlock, false);
            const auto progression = ModulatorProgression::fromStream (stream);
            ModulatorProgression wanted;
            wanted.style = (ModulatorProgressionStyle) want.style;
            wanted.noteValue = want.noteValue;
            EXPECT_EQ (progression, wanted);
        }

        for (int a = 0; a < expected.assignments; ++a)
        {
            const auto* assignment = data->getChildElement (numValues + numModules + a);
            const auto firstDestination = p == 25 ? 4 : (p == 26 ? 8 : 3);
            const auto step = p >= 27 ? 2 : 1;
            EXPECT_EQ (assignment->getTagName(), "ASSIGNMENT");
            EXPECT_EQ (assignment->getIntAttribute ("id", -1), a);
            EXPECT_EQ (assignment->getIntAttribute ("destination", -1), firstDestination + a * step);
            EXPECT_EQ (assignment->getStringAttribute ("name"), "1: Step " + juce::String (a + 1) + " pitch");
            EXPECT_EQ (assignment->getIntAttribute ("sequencer", -1), 0);
        }
    }
}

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
            const auto own = module->serializeData();

            if (type == probability)
            {
                // The older one-probability form.
                const auto& loaded = dynamic_cast<ProbabilityMidiModule&> (*module);
                EXPECT_EQ (record.getSize(), 8u);
                EXPECT_EQ (loaded.stepCount, 1);
                EXPECT_TRUE (loaded.probabilities[0] == 0.6 || loaded.probabilities[0] == 0.7);
            }
            else if (type == beat)
            {
                // The rhythm record alone, with the rearrange mode in the modify role.
                EXPECT_EQ (record.getSize(), paramValue (*element, "saveStateModuleType") == "2" ? 796u : 792u);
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
                EXPECT_EQ (own, record);
            }

            EXPECT_EQ (module->moduleType, paramValue (*element, "saveStateModuleType").getIntValue());
        }
    }
}

TEST_F (FactoryPresetTextsTest, ShiftOffsetsAndAssignedDestinations)
{
    PitchSequencerManager chain;
    const auto firstModule = [this, &chain] (int preset)
    {
        const auto data = juce::parseXML (texts[(size_t) preset]);
        auto module = chain.createModuleForType ((PitchSequencerManager::SequencerType) data->getChildByName ("MODULE")->getIntAttribute ("value"), 1);
        module->readFromXml (data->getChildByName ("MODULE"));
        return module;
    };

    const auto pseudoShimmer = firstModule (3);
    const auto reversed = firstModule (4);
    EXPECT_EQ (dynamic_cast<PitchShifterMidiModule&> (*pseudoShimmer).lanePitch, (std::array<int, 7> { 0, 12, -12, 0, 0, 0, 0 }));
    EXPECT_EQ (dynamic_cast<PitchShifterMidiModule&> (*reversed).lanePitch, (std::array<int, 7> { 12, 0, 12, 0, 12, 0, 0 }));

    // Each pre-assigned destination is the module's own "Step n pitch".
    for (int p = 25; p < 29; ++p)
    {
        const auto module = firstModule (p);
        const auto destinations = module->getParameterDestinations (true);
        const auto data = juce::parseXML (texts[(size_t) p]);

        for (const auto* assignment : data->getChildWithTagNameIterator ("ASSIGNMENT"))
        {
            const auto id = assignment->getIntAttribute ("destination");
            const auto found = std::find_if (destinations.begin(), destinations.end(), [id] (const auto& d) { return d.id == id; });
            ASSERT_NE (found, destinations.end()) << p << " " << id;
            EXPECT_EQ ("1: " + found->name, assignment->getStringAttribute ("name"));
        }
    }
}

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

        for (const auto& [id, value] : c.values)
            EXPECT_EQ (element->getChildByAttribute ("id", id)->getStringAttribute ("value"), value) << id;
    }

    const auto kelpfold = juce::parseXML (texts[(size_t) FactoryPresetTexts::kelpfoldBlock]);
    EXPECT_EQ (kelpfold->getNumAttributes(), 3);

    for (const auto* attribute : { "startRecordingOnTransportStart", "playPauseOnTransport", "instantPlayback" })
        EXPECT_EQ (kelpfold->getStringAttribute (attribute), "1");

    EXPECT_EQ (juce::parseXML (texts[(size_t) FactoryPresetTexts::saltmereBlock])->getNumAttributes(), 0);
}

TEST_F (FactoryPresetTextsTest, BuildingDrawsNothingFromTheRandomGenerator)
{
    auto& random = ThreadRandom::get();
    random.setSeed (1234);
    const auto again = FactoryPresetTexts::build();
    EXPECT_EQ (random.getSeed(), 1234);
    EXPECT_EQ (again, texts);
}
