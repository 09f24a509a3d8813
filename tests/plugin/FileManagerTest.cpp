#include "plugin/FileManager.h"
#include "support/ProcessorFixture.h"

namespace
{
// Each test gets its own application data folder.
struct FileManagerTest : ::testing::Test
{
    FileManagerTest()
    {
        folder.getFile().createDirectory();
        previous = FileManager::getApplicationDataFolder();
        FileManager::setApplicationDataFolder (folder.getFile());
    }

    ~FileManagerTest() override
    {
        FileManager::setApplicationDataFolder (previous);
        folder.getFile().deleteRecursively();
    }

    void writeConfig (const juce::String& text)
    {
        files.getUserDataConfigFile().replaceWithText (text);
    }

    juce::TemporaryFile folder;
    juce::File previous;
    FileManager files;
};
} // namespace

TEST_F (FileManagerTest, FirstRunCreatesTheFolderChainAndAnEmptyConfig)
{
    const auto config = files.getUserDataConfig();
    const auto product = folder.getFile().getChildFile ("Application Support/Marrowvale/Lumivane");
    EXPECT_TRUE (product.isDirectory());
    EXPECT_EQ (files.getProductDir(), product);
    ASSERT_NE (config, nullptr);
    EXPECT_EQ (config->getTagName(), "config");
    EXPECT_EQ (config->getStringAttribute ("Version"), "1.0");
    EXPECT_EQ (config->getNumChildElements(), 0);
    EXPECT_TRUE (product.getChildFile (".config.user").loadFileAsString().contains ("\r\n"));

    LumivaneAudioProcessor processor;
    EXPECT_EQ (processor.windowScale, 1.0);
    EXPECT_EQ (processor.sequencerManager.getPlaybackSyncing(), 1);
    EXPECT_FALSE (processor.sequencerManager.getPlaybackNoteControl().active);
    EXPECT_TRUE (processor.sequencerManager.getPlaybackNoteControl().latching);
}

TEST_F (FileManagerTest, SavedDefaultsAreAppliedAtStartUp)
{
    writeConfig (R"(<other>
        <windowSize attr="1.5"/>
        <TRANSPORTSYNCING attr="2"/>
        <midiControlActive attr="1"/>
        <midiControlStart attr="36"/>
        <midiControlStop attr="-1"/>
        <midiControlCC/>
        <midiControlLatching attr="0"/>
      </other>)");

    LumivaneAudioProcessor processor;
    const auto control = processor.sequencerManager.getPlaybackNoteControl();
    EXPECT_EQ (processor.windowScale, 1.5);
    EXPECT_EQ (processor.sequencerManager.getPlaybackSyncing(), 2);
    EXPECT_TRUE (control.active);
    EXPECT_EQ (control.startNote, 36);
    EXPECT_FALSE (control.stopNote.has_value());
    EXPECT_EQ (control.controlCc, 0); // present without a value: controller 0, switched on
    EXPECT_FALSE (control.latching);
    EXPECT_FALSE (processor.undoManager.canUndo());
}

TEST_F (FileManagerTest, OutOfRangeOrEmptyValues)
{
    writeConfig (R"(<config><transportSyncing attr="5"/><windowSize attr="big"/></config>)");
    LumivaneAudioProcessor processor;
    EXPECT_EQ (processor.sequencerManager.getPlaybackSyncing(), 1);
    EXPECT_EQ (processor.windowScale, 0.0);

    writeConfig (R"(<config><transportSyncing/></config>)");
    LumivaneAudioProcessor second;
    EXPECT_EQ (second.sequencerManager.getPlaybackSyncing(), 0);

    writeConfig ("not xml at all");
    EXPECT_EQ (files.getUserDataConfig()->getTagName(), "config");
}

TEST_F (FileManagerTest, ASettingsFileWithBytesThatAreNotUtf8IsReadAsWindows1252)
{
    const char text[] = "<config><windowSize attr=\"1.5\"/><note attr=\"caf\xe9\xff\"/></config>";
    files.getUserDataConfigFile().replaceWithData (text, sizeof (text) - 1);

    const auto config = files.getUserDataConfig();
    ASSERT_NE (config, nullptr);
    EXPECT_EQ (FileManager::findSetting (*config, "windowSize")->getDoubleAttribute ("attr"), 1.5);
    EXPECT_EQ (FileManager::findSetting (*config, "note")->getStringAttribute ("attr"), juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9\xc3\xbf")));
}

TEST_F (FileManagerTest, PresetNamesStayInsideTheProductFolder)
{
    juce::XmlElement preset ("Lumivane");
    preset.createNewChildElement ("Data");

    ASSERT_TRUE (files.storePreset ("My Preset", preset));
    EXPECT_TRUE (files.getProductDir().getChildFile ("My_Preset.lumivane").existsAsFile());

    for (const auto* name : { "", "   ", "..", "/", "../../escape", "a/../../b" })
    {
        const auto file = files.getPresetFileFor (name);
        EXPECT_TRUE (file == juce::File() || file.getParentDirectory() == files.getProductDir()) << name;
    }

    EXPECT_FALSE (files.storePreset ("  ", preset));
    EXPECT_FALSE (folder.getFile().getChildFile ("escape.lumivane").exists());

    // Two names that reduce to one file name both survive.
    ASSERT_TRUE (files.storePreset ("a:b", preset));
    ASSERT_TRUE (files.storePreset ("a|b", preset));
    EXPECT_EQ (files.findPresetFiles().size(), 3);

    // The same name again replaces its own file.
    ASSERT_TRUE (files.storePreset ("My Preset", preset));
    EXPECT_EQ (files.findPresetFiles().size(), 3);

    const auto listed = files.getUserPresets();
    EXPECT_TRUE (std::any_of (listed.begin(), listed.end(), [] (const auto& p) { return p.first == "My Preset"; }));
}

TEST_F (FileManagerTest, OnlyPresetFilesDirectlyInTheFolderAreListed)
{
    const auto product = files.getProductDir();
    product.getChildFile ("sub").createDirectory();
    product.getChildFile ("sub/Nested.lumivane").replaceWithText ("<Lumivane/>");
    product.getChildFile ("Other.txt").replaceWithText ("<Lumivane/>");
    product.getChildFile ("Kept.lumivane").replaceWithText ("<Lumivane/>");

    const auto presets = files.findPresetFiles();
    ASSERT_EQ (presets.size(), 1);
    EXPECT_EQ (presets[0].getFileName(), "Kept.lumivane");
}
