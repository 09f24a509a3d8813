#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "support/RollingPlayHead.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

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

namespace
{
// LV2 hosts find plug-ins through the bundle folders on their search path.
juce::StringArray searchLv2Bundles (juce::LV2PluginFormat& format)
{
    return format.searchPathsForPlugins (juce::FileSearchPath (juce::File (LUMIVANE_LV2_PATH).getParentDirectory().getFullPathName()), false, false);
}
} // namespace

TEST_F (HostedPluginTest, Lv2LoadsAndShowsItsInterface)
{
    juce::LV2PluginFormat format;
    const auto identifiers = searchLv2Bundles (format);
    ASSERT_TRUE (identifiers.contains (LUMIVANE_LV2_URI)) << identifiers.joinIntoString (", ");

    auto plugin = load (format, LUMIVANE_LV2_URI);
    ASSERT_NE (plugin, nullptr);
    checkNamesAsASet (*plugin);
}

namespace
{
// The LV2 host's state of the plug-in holds the plug-in's own state as one string,
// in the framework's text form of a memory block.
juce::Range<int> pluginStateStringIn (const juce::String& hostState)
{
    const auto key = hostState.indexOf ("StateString>");
    const auto start = key < 0 ? -1 : hostState.indexOf (key, "\"") + 1;
    const auto end = start <= 0 ? -1 : hostState.indexOf (start, "\"");
    return end < 0 ? juce::Range<int>() : juce::Range<int> (start, end);
}

std::unique_ptr<juce::XmlElement> pluginStateOf (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState, pluginState;
    plugin.getStateInformation (hostState);
    const auto text = hostState.toString();
    pluginState.fromBase64Encoding (text.substring (pluginStateStringIn (text).getStart(), pluginStateStringIn (text).getEnd()));
    return juce::AudioProcessor::getXmlFromBinary (pluginState.getData(), (int) pluginState.getSize());
}

void restorePluginState (juce::AudioPluginInstance& plugin, const juce::XmlElement& xml)
{
    juce::MemoryBlock hostState, pluginState;
    plugin.getStateInformation (hostState);
    juce::AudioProcessor::copyXmlToBinary (xml, pluginState);
    auto text = hostState.toString();
    const auto range = pluginStateStringIn (text);
    ASSERT_FALSE (range.isEmpty()) << text;
    text = text.substring (0, range.getStart()) + pluginState.toBase64Encoding() + text.substring (range.getEnd());
    plugin.setStateInformation (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
}
} // namespace

// The host set a bound parameter, without automation, to another value than the
// setting the module stores shows. As LV2 the plug-in tells the host its values in
// its blocks: after a restore the host hears the value the state saved, and not the
// module's setting while the passes that follow the restore run, a second and a half.
TEST_F (HostedPluginTest, Lv2BoundParameterKeepsTheValueItsStateSaved)
{
    juce::LV2PluginFormat format;
    searchLv2Bundles (format);
    auto plugin = load (format, LUMIVANE_LV2_URI);
    ASSERT_NE (plugin, nullptr);

    // A MIDI-output state with the default chain, as the plug-in saves it, with the
    // glide time (0) bound to the third assignable parameter, set to 0.6.
    restorePluginState (*plugin, *juce::parseXML (R"(<QZVOstrelle><GLOBAL id="saveStateCurrentDestination" value="1"/></QZVOstrelle>)"));
    auto state = pluginStateOf (*plugin);
    ASSERT_NE (state, nullptr);
    ASSERT_NE (state->getChildByAttribute ("id", "assignableParameterId3"), nullptr);
    state->getChildByAttribute ("id", "assignableParameterId3")->setAttribute ("value", 0.6);
    auto* binding = state->createNewChildElement ("ASSIGNMENT");
    binding->setAttribute ("id", 2);
    binding->setAttribute ("destination", 1);
    binding->setAttribute ("name", "Glide time");

    auto restored = load (format, LUMIVANE_LV2_URI);
    ASSERT_NE (restored, nullptr);
    restorePluginState (*restored, *state);

    juce::AudioProcessorParameter* third = nullptr;

    for (auto* parameter : restored->getParameters())
        if (parameter->getName (100) == "Assignable (3)")
            third = parameter;

    ASSERT_NE (third, nullptr);

    // The plug-in's LV2 wrapper runs with every bus enabled: the host connects them all.
    restored->enableAllBuses();
    restored->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;
    std::vector<float> heard;
    const auto start = std::chrono::steady_clock::now();

    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds (1500))
    {
        audio.clear();
        midi.clear();
        restored->processBlock (audio, midi);

        if (heard.empty() || heard.back() != third->getValue())
            heard.push_back (third->getValue());

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    restored->releaseResources();

    // Before the plug-in's first block the host shows the parameter's default.
    const auto isRestored = [] (float value) { return std::abs (value - 0.6f) < 1.0e-6f; };
    const auto restoredFrom = std::find_if (heard.begin(), heard.end(), isRestored);
    juce::StringArray values;

    for (const auto value : heard)
        values.add (juce::String (value));

    ASSERT_NE (restoredFrom, heard.end()) << values.joinIntoString (", ");
    EXPECT_TRUE (std::all_of (restoredFrom, heard.end(), isRestored)) << values.joinIntoString (", ");
    EXPECT_NEAR (pluginStateOf (*restored)->getChildByAttribute ("id", "assignableParameterId3")->getDoubleAttribute ("value"), 0.6, 1.0e-6);
}
