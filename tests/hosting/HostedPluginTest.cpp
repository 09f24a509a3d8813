#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "support/RollingPlayHead.h"

namespace
{
struct ExpectedParameter
{
    juce::String id, name;
    bool automatable;
};

std::vector<ExpectedParameter> expectedParameters()
{
    std::vector<ExpectedParameter> expected { { "externalPlay", "PLAY", true } };

    for (int i = 1; i <= 32; ++i)
        expected.push_back ({ "assignableParameterId" + juce::String (i), "Assignable (" + juce::String (i) + ")", true });

    for (int i = 1; i <= 4; ++i)
        expected.push_back ({ "midiOutputChannel" + juce::String (i), "MIDI Channel - Output " + juce::String (i), false });

    expected.push_back ({ "max4LiveToggleTransport", "M4L TOGGLE TRANSPORT", false });
    return expected;
}

std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormat& format, const juce::String& location)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, location);

    if (found.size() != 1)
        return nullptr;

    EXPECT_EQ (found[0]->name, "Lumivane");
    EXPECT_FALSE (found[0]->isInstrument);

    // The VST3 description carries the product's version; the LV2 one carries none.
    if (found[0]->pluginFormatName == "VST3")
    {
        EXPECT_EQ (found[0]->version, LUMIVANE_VERSION_STRING);
    }

    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

void checkInterface (juce::AudioPluginInstance& plugin)
{
    EXPECT_EQ (plugin.getName(), "Lumivane");
    EXPECT_TRUE (plugin.acceptsMidi());
    EXPECT_TRUE (plugin.producesMidi());

    const auto expected = expectedParameters();
    const auto& parameters = plugin.getParameters();

    // Hosts may add parameters of their own (a VST3 bypass, an LV2 program): ours
    // come first, in order.
    ASSERT_GE (parameters.size(), (int) expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        auto* parameter = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[(int) i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getName (100), expected[i].name) << i;
        EXPECT_EQ (parameter->isAutomatable(), expected[i].automatable) << expected[i].name;
    }
}

struct HostedPluginTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceInit;
};
} // namespace

TEST_F (HostedPluginTest, Vst3LoadsShowsItsInterfaceAndPlaysARestoredChain)
{
    juce::VST3PluginFormat format;
    const auto bundle = juce::File (LUMIVANE_VST3_MODULE).getParentDirectory().getParentDirectory().getParentDirectory();
    auto plugin = load (format, bundle.getFullPathName());
    ASSERT_NE (plugin, nullptr);
    checkInterface (*plugin);

    // A state saved with MIDI output and no chain: restoring it builds the default
    // chain. A VST3 host hands the plug-in its state as the component's data.
    juce::MemoryBlock pluginState;
    juce::AudioProcessor::copyXmlToBinary (
        *juce::parseXML (R"(<QZVOstrelle><GLOBAL id="saveStateCurrentDestination" value="1"/></QZVOstrelle>)"), pluginState);
    juce::XmlElement hostState ("VST3PluginState");
    hostState.createNewChildElement ("IComponent")->addTextElement (pluginState.toBase64Encoding());
    juce::MemoryBlock hostBlock;
    juce::AudioProcessor::copyXmlToBinary (hostState, hostBlock);
    plugin->setStateInformation (hostBlock.getData(), (int) hostBlock.getSize());

    RollingPlayHead playHead;
    plugin->setPlayHead (&playHead);
    plugin->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;
    std::vector<std::pair<juce::int64, int>> noteOns;

    for (int block = 0; block < 200; ++block)
    {
        audio.clear();
        midi.clear();
        plugin->processBlock (audio, midi);

        for (const auto metadata : midi)
            if (metadata.getMessage().isNoteOn())
                noteOns.emplace_back (playHead.samples + metadata.samplePosition, metadata.getMessage().getNoteNumber());

        playHead.samples += 512;
        playHead.ppq += 512.0 / 48000.0 * 2.0;
    }

    plugin->releaseResources();

    // The default chain: one Step module, a quarter note C4 on every beat.
    ASSERT_GE (noteOns.size(), 4u);
    for (size_t i = 0; i < noteOns.size(); ++i)
    {
        EXPECT_EQ (noteOns[i].second, 72);
        EXPECT_EQ (noteOns[i].first - noteOns[0].first, (juce::int64) i * 24000);
    }
}

// LV2 orders a plug-in's controls by symbol and has no automation flag: there the
// names are compared as a set.
void checkNamesAsASet (juce::AudioPluginInstance& plugin)
{
    EXPECT_EQ (plugin.getName(), "Lumivane");
    EXPECT_TRUE (plugin.acceptsMidi());
    EXPECT_TRUE (plugin.producesMidi());

    juce::StringArray expected, shown;

    for (const auto& parameter : expectedParameters())
        expected.add (parameter.name);

    for (auto* parameter : plugin.getParameters())
        if (expected.contains (parameter->getName (100)))
            shown.add (parameter->getName (100));

    expected.sort (false);
    shown.sort (false);
    EXPECT_EQ (shown, expected);
}

TEST_F (HostedPluginTest, Lv2LoadsAndShowsItsInterface)
{
    juce::LV2PluginFormat format;
    const juce::File bundle (LUMIVANE_LV2_PATH);

    // LV2 hosts find plug-ins through the bundle folders on their search path.
    juce::OwnedArray<juce::PluginDescription> found;
    const auto identifiers = format.searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, false);
    ASSERT_TRUE (identifiers.contains (LUMIVANE_LV2_URI)) << identifiers.joinIntoString (", ");

    auto plugin = load (format, LUMIVANE_LV2_URI);
    ASSERT_NE (plugin, nullptr);
    checkNamesAsASet (*plugin);
}
