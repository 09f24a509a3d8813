/*
 * Checks that a processor's playback syncing settings can be saved as defaults, loaded by a
 * processor built later, and cleared. The fixture points the static application data folder at a
 * temporary one, so the processors and the fixture's own FileManager meet in the same config file.
 * Each test saves through a processor and then parses that file from disk. A processor must be
 * built after the file holds what it is to load.
 */
#include "plugin/FileManager.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// A settings folder of the test's own.
struct SyncingDefaultsTest : ::testing::Test
{
    // Members are built before this body runs, so files already exists when the folder is
    // switched; the tests need getProductDir() to follow the switch.
    SyncingDefaultsTest()
    {
        folder.getFile().createDirectory();
        previous = FileManager::getApplicationDataFolder();
        FileManager::setApplicationDataFolder (folder.getFile());
    }

    ~SyncingDefaultsTest() override
    {
        // The setting is static and outlasts the fixture, so it is put back before the folder it
        // points to is deleted.
        FileManager::setApplicationDataFolder (previous);
        folder.getFile().deleteRecursively();
    }

    juce::File configFile() const { return files.getProductDir().getChildFile (FileManager::configFileName); }

    // Null when the file is missing or is not well-formed XML, so callers check before using it.
    std::unique_ptr<juce::XmlElement> readConfig() const { return juce::parseXML (configFile()); }

    // Keeps document order, duplicates and spelling, so comparing two lists also checks where a
    // key stands.
    static juce::StringArray tagsOf (const juce::XmlElement& config)
    {
        juce::StringArray tags;

        for (const auto* child : config.getChildIterator())
            tags.add (child->getTagName());

        return tags;
    }

    juce::TemporaryFile folder;
    juce::File previous;
    FileManager files;
};
} // namespace

TEST_F (SyncingDefaultsTest, SavedDefaultsReachAProcessorBuiltAfterwards)
{
    ASSERT_FALSE (configFile().exists());

    {
        // The block destroys this processor before the next one is built, so the values have to
        // travel through the file.
        LumivaneAudioProcessor processor;
        auto& chain = processor.sequencerManager;
        chain.updatePlaybackSyncing (PitchSequencerManager::stopAndReset, false);
        PitchSequencerManager::PlaybackNoteControl control;
        control.active = true;
        control.startNote = 36;
        control.stopNote = std::nullopt;
        control.latching = false;
        control.controlCc = 64;
        control.pauseOnStop = true;
        chain.updatePlaybackNoteControl (control, false);

        ASSERT_TRUE (processor.saveSyncingDefaults());
    }

    const auto config = readConfig();
    ASSERT_NE (config, nullptr);
    EXPECT_EQ (tagsOf (*config), FileManager::syncingKeys());

    // Flags are stored as 1 or 0, stopAndReset as 2 and an absent stop note as -1. The comparison
    // is on text, so a flag written as "true" would fail.
    const std::pair<const char*, int> written[] { { "transportSyncing", 2 }, { "midiControlActive", 1 }, { "midiControlStart", 36 },
                                                  { "midiControlStop", -1 },  { "midiControlLatching", 0 }, { "midiControlCC", 64 },
                                                  { "midiControlPauseOnStop", 1 } };

    for (const auto& [key, value] : written)
    {
        const auto* element = config->getChildByName (key);
        ASSERT_NE (element, nullptr) << key;
        EXPECT_EQ (element->getStringAttribute ("attr"), juce::String (value)) << key;
    }

    LumivaneAudioProcessor next;
    const auto control = next.sequencerManager.getPlaybackNoteControl();
    EXPECT_EQ (next.sequencerManager.getPlaybackSyncing(), PitchSequencerManager::stopAndReset);
    EXPECT_TRUE (control.active);
    EXPECT_EQ (control.startNote, 36);
    EXPECT_FALSE (control.stopNote.has_value());
    EXPECT_FALSE (control.latching);
    EXPECT_EQ (control.controlCc, 64);
    EXPECT_TRUE (control.pauseOnStop);
    // Loading defaults must not leave a step to undo.
    EXPECT_FALSE (next.undoManager.canUndo());
}

TEST_F (SyncingDefaultsTest, SavingRewritesTheKeysInPlaceAndClearingRemovesOnlyThem)
{
    // Keys in another case, a duplicate, and settings of other kinds.
    ASSERT_TRUE (files.getUserDataConfigFile().replaceWithText (R"(<config Version="1.0">
        <windowSize attr="1.5"/>
        <TRANSPORTSYNCING attr="0"/>
        <midiControlCC attr="-1"/>
        <midiControlCC attr="4"/>
        <note attr="x"/>
      </config>)"));

    LumivaneAudioProcessor processor;
    processor.sequencerManager.updatePlaybackSyncing (PitchSequencerManager::pause, true);
    ASSERT_TRUE (processor.saveSyncingDefaults());

    auto config = readConfig();
    ASSERT_NE (config, nullptr);
    // Existing entries keep their place and spelling, since keys match whatever their case. The
    // five keys the file lacked are appended in the order of syncingKeys().
    EXPECT_EQ (tagsOf (*config), juce::StringArray ({ "windowSize", "TRANSPORTSYNCING", "midiControlCC", "midiControlCC", "note",
                                                      "midiControlActive", "midiControlStart", "midiControlStop",
                                                      "midiControlLatching", "midiControlPauseOnStop" }));
    EXPECT_EQ (config->getChildElement (1)->getIntAttribute ("attr"), 1);
    // Had the chain loaded the duplicate's 4, saving would have put 4 here.
    EXPECT_EQ (config->getChildElement (2)->getIntAttribute ("attr"), -1);
    EXPECT_EQ (config->getChildElement (3)->getIntAttribute ("attr"), 4); // only the first of a key is rewritten

    // Clearing leaves the chain's settings and every other setting alone.
    ASSERT_TRUE (processor.clearSyncingDefaults());
    config = readConfig();
    ASSERT_NE (config, nullptr);
    // Clearing drops both midiControlCC entries and the upper-case key, where saving touched only
    // the first match.
    EXPECT_EQ (tagsOf (*config), juce::StringArray ({ "windowSize", "note" }));
    EXPECT_EQ (config->getStringAttribute ("Version"), "1.0");
    EXPECT_EQ (processor.sequencerManager.getPlaybackSyncing(), PitchSequencerManager::pause);

    // With the syncing keys gone this processor starts from its built-in values, while windowSize
    // still arrives as windowScale.
    LumivaneAudioProcessor next;
    EXPECT_EQ (next.windowScale, 1.5);
    EXPECT_EQ (next.sequencerManager.getPlaybackSyncing(), PitchSequencerManager::pause);
    EXPECT_FALSE (next.sequencerManager.getPlaybackNoteControl().active);
}

TEST_F (SyncingDefaultsTest, AnUnreadableSettingsFileIsReplacedByTheSavedDefaults)
{
    // The unclosed tag makes the file unparsable. Building a processor must survive that, and
    // saving then starts a new config root.
    ASSERT_TRUE (files.getUserDataConfigFile().replaceWithText ("<config><unclosed"));
    LumivaneAudioProcessor processor;
    ASSERT_TRUE (processor.saveSyncingDefaults());

    const auto config = readConfig();
    ASSERT_NE (config, nullptr);
    EXPECT_EQ (config->getTagName(), "config");
    EXPECT_EQ (tagsOf (*config), FileManager::syncingKeys());
}
