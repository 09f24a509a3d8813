/*
 * Tests how presets and settings reach the disk and come back: which file a preset name maps to,
 * which files are listed, how settings text is decoded, and what permissions, links and pipes do
 * to a read or write. Each test works through one FileManager whose application data folder is
 * pointed at a temporary directory, so nothing lands in the user's own. That folder setting is
 * static and shared by the whole process, so the fixture saves it first and puts it back last.
 * Tests of start-up values write a settings file first and then build a processor, which reads it
 * while being constructed.
 */
#include "common/VireonCommon.h"
#include "plugin/FileManager.h"
#include "support/DiskWrites.h"
#include "support/OtherUser.h"
#include "support/OverlongName.h"
#include "support/ProcessorFixture.h"
#include "support/SpecialFiles.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>

namespace
{
// Uses lstat, so a symbolic link reports its own mode and not its target's. The mask drops the
// file type and keeps the permission and special bits. A file that can't be examined gives 0,
// which fails any comparison with 0600 or 0700.
mode_t modeOf (const juce::File& file)
{
    struct stat status {};
    return lstat (file.getFullPathName().toRawUTF8(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

// Each test gets its own application data folder.
struct FileManagerTest : ::testing::Test
{
    FileManagerTest()
    {
        // A TemporaryFile only picks an unused name, so the directory has to be made here.
        folder.getFile().createDirectory();
        // Must be read before the next line replaces it, or the destructor would restore the
        // deleted test folder.
        previous = FileManager::getApplicationDataFolder();
        FileManager::setApplicationDataFolder (folder.getFile());
    }

    ~FileManagerTest() override
    {
        FileManager::setApplicationDataFolder (previous);
        // TemporaryFile's own clean-up doesn't delete a folder that still has content, so the tree
        // is removed here.
        folder.getFile().deleteRecursively();
    }

    // Puts the text in place without going through FileManager's own writer, so a test can store
    // settings that the writer would not produce, such as text that isn't XML.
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
    // Comes before the checks because this read is what makes the folders and the file; nothing
    // earlier in the test touches them.
    const auto config = files.getUserDataConfig();
    const auto product = folder.getFile().getChildFile ("Application Support/Marrowvale/Lumivane");
    EXPECT_TRUE (product.isDirectory());
    EXPECT_EQ (files.getProductDir(), product);
    ASSERT_NE (config, nullptr);
    EXPECT_EQ (config->getTagName(), "config");
    EXPECT_EQ (config->getStringAttribute ("Version"), "1.0");
    EXPECT_EQ (config->getNumChildElements(), 0);
    // Looks at the raw text, since parsing XML would hide which line endings were written.
    EXPECT_TRUE (product.getChildFile (".config.user").loadFileAsString().contains ("\r\n"));

    // The settings file now exists but holds no settings, so the values below are the processor's
    // defaults.
    LumivaneAudioProcessor processor;
    EXPECT_EQ (processor.windowScale, 1.0);
    EXPECT_EQ (processor.sequencerManager.getPlaybackSyncing(), 1);
    EXPECT_FALSE (processor.sequencerManager.getPlaybackNoteControl().active);
    EXPECT_TRUE (processor.sequencerManager.getPlaybackNoteControl().latching);
}

TEST_F (FileManagerTest, SavedDefaultsAreAppliedAtStartUp)
{
    // The root is not called config and one setting is in capitals: neither the root's name nor
    // the case of a setting's name matters to the lookup. A stop note of -1 means that there is
    // none.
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
    // Applying saved settings must not leave a step behind that the user could undo straight after
    // start-up.
    EXPECT_FALSE (processor.undoManager.canUndo());
}

TEST_F (FileManagerTest, OutOfRangeOrEmptyValues)
{
    // A syncing value of 5 is out of range and gives way to the default 1, while a window size
    // without digits parses as 0.0 and is kept.
    writeConfig (R"(<config><transportSyncing attr="5"/><windowSize attr="big"/></config>)");
    LumivaneAudioProcessor processor;
    EXPECT_EQ (processor.sequencerManager.getPlaybackSyncing(), 1);
    EXPECT_EQ (processor.windowScale, 0.0);

    // An element without its attribute reads as 0, which is a valid syncing value, so the result
    // is 0. Only a missing element or an out-of-range value gives the default 1.
    writeConfig (R"(<config><transportSyncing/></config>)");
    LumivaneAudioProcessor second;
    EXPECT_EQ (second.sequencerManager.getPlaybackSyncing(), 0);

    // Text that doesn't parse yields an empty config and not a null pointer, which is why the
    // result is dereferenced directly.
    writeConfig ("not xml at all");
    EXPECT_EQ (files.getUserDataConfig()->getTagName(), "config");
}

TEST_F (FileManagerTest, ASettingsFileWithBytesThatAreNotUtf8IsReadAsWindows1252)
{
    // A juce::String built from a plain char pointer expects ASCII, so the expected texts must be
    // marked as UTF-8.
    const auto utf8 = [] (const std::string& text) { return juce::String (juce::CharPointer_UTF8 (text.c_str())); };
    // Follows the bytes C0 80, an overlong form of NUL. Were they decoded as a NUL, the string
    // would end there and these 200 characters would be missing from the value.
    const std::string tail (200, 'x');

    // The bytes of a setting's value, and the text read from them: the whole file is
    // read as Windows-1252 when any of it is not well-formed UTF-8.
    const std::pair<std::string, juce::String> cases[] {
        { "caf\xe9\xff", utf8 ("caf\xc3\xa9\xc3\xbf") },
        { "nul\xc0\x80" + tail, utf8 ("nul\xc3\x80\xe2\x82\xac" + tail) },
        { "\xed\xa0\x80", utf8 ("\xc3\xad\xc2\xa0\xe2\x82\xac") },
        { "\xf4\x90\x80\x80", utf8 ("\xc3\xb4\x07\xe2\x82\xac\xe2\x82\xac") },
    };

    // The last two cases have the shape of UTF-8 but aren't valid: ED A0 80 would be the surrogate
    // D800, and F4 90 80 80 would be 110000 hex, past the last code point 10FFFF. So each byte is
    // read by itself: ED A0 80 becomes an i with acute, a no-break space and a euro sign. Byte 90
    // has no character in Windows-1252 and comes out as 07.
    for (const auto& [value, expected] : cases)
    {
        const auto text = "<config><windowSize attr=\"1.5\"/><note attr=\"" + value + "\"/></config>";
        // Written as raw bytes, because going through a juce::String would re-encode the malformed
        // ones under test.
        files.getUserDataConfigFile().replaceWithData (text.data(), text.size());

        const auto config = files.getUserDataConfig();
        ASSERT_NE (config, nullptr);
        EXPECT_EQ (FileManager::findSetting (*config, "windowSize")->getDoubleAttribute ("attr"), 1.5) << value;
        ASSERT_NE (FileManager::findSetting (*config, "note"), nullptr) << value;
        EXPECT_EQ (FileManager::findSetting (*config, "note")->getStringAttribute ("attr"), expected) << value;
    }

    // UTF-16 after its byte-order mark, a character beyond the first plane as the
    // pair of units that makes it.
    juce::MemoryOutputStream utf16;
    // writeShort stores the low byte first, so the file starts with FF FE, the little-endian mark.
    utf16.writeShort ((short) 0xfeff);

    for (const auto unit : juce::String ("<config><note attr=\"A\"/></config>"))
    {
        utf16.writeShort ((short) unit);

        // The text has a single capital A, so the pair is inserted once, right after it. D83C and
        // DFB5 combine to 10000 + (3C << 10) + 3B5 = 1F3B5 hex, which is F0 9F 8E B5 in the UTF-8
        // expected below.
        if (unit == 'A')
        {
            utf16.writeShort ((short) 0xd83c);
            utf16.writeShort ((short) 0xdfb5);
        }
    }

    files.getUserDataConfigFile().replaceWithData (utf16.getData(), utf16.getDataSize());
    const auto config = files.getUserDataConfig();
    ASSERT_NE (FileManager::findSetting (*config, "note"), nullptr);
    EXPECT_EQ (FileManager::findSetting (*config, "note")->getStringAttribute ("attr"), utf8 ("A\xf0\x9f\x8e\xb5"));
}

TEST_F (FileManagerTest, PresetNamesStayInsideTheProductFolder)
{
    juce::XmlElement preset ("Lumivane");
    preset.createNewChildElement ("Data");

    ASSERT_EQ (files.storePreset ("My Preset", preset), FileManager::PresetWrite::written);
    EXPECT_TRUE (files.getProductDir().getChildFile ("My_Preset.lumivane").existsAsFile());

    // A name may be refused with an empty File or reduced to something harmless, but a file it
    // does yield must sit directly in the product folder.
    for (const auto* name : { "", "   ", "..", "/", "../../escape", "a/../../b" })
    {
        const auto file = files.getPresetFileFor (name);
        EXPECT_TRUE (file == juce::File() || file.getParentDirectory() == files.getProductDir()) << name;
    }

    EXPECT_EQ (files.storePreset ("  ", preset), FileManager::PresetWrite::unusableName);
    EXPECT_FALSE (folder.getFile().getChildFile ("escape.lumivane").exists());

    // Two names that reduce to one file name both survive.
    ASSERT_EQ (files.storePreset ("a:b", preset), FileManager::PresetWrite::written);
    ASSERT_EQ (files.storePreset ("a|b", preset), FileManager::PresetWrite::written);
    EXPECT_EQ (files.findPresetFiles().size(), 3);

    // The same name again replaces its own file.
    ASSERT_EQ (files.storePreset ("My Preset", preset), FileManager::PresetWrite::written);
    // Still My_Preset and the two made from a:b and a|b: storing must tell a preset's own file
    // from another preset's file with the same reduced name.
    EXPECT_EQ (files.findPresetFiles().size(), 3);

    const auto listed = files.getUserPresets();
    // The listed name has its space back, so it can't have been taken from the file name,
    // My_Preset.lumivane.
    EXPECT_TRUE (std::any_of (listed.begin(), listed.end(), [] (const auto& p) { return p.first == "My Preset"; }));
}

TEST_F (FileManagerTest, AStoredPresetOrSettingsFileIsOnTheDiskWithItsFolderWhenTheCallReturns)
{
    // A power cut finds the old file or the new one whole, and once the call
    // returned, the new one: the file is synced before it is moved over the old
    // one, and the folder that holds the move after it.
    juce::XmlElement preset ("Lumivane");
    preset.createNewChildElement ("Data");
    const auto config = files.getUserDataConfig();
    // Identifies the product folder by device and inode, which is how the sync events below are
    // matched; the move is matched by path.
    struct stat folderStatus {};
    ASSERT_EQ (stat (files.getProductDir().getFullPathName().toRawUTF8(), &folderStatus), 0);

    const std::pair<const char*, std::function<std::pair<bool, juce::File>()>> cases[] {
        { "a preset", [&] { return std::pair (files.storePreset ("Kept", preset) == FileManager::PresetWrite::written, files.getPresetFileFor ("Kept")); } },
        { "the settings", [&] { return std::pair (files.writeUserDataConfig (config.get()), files.getUserDataConfigFile()); } },
    };

    for (const auto& [what, write] : cases)
    {
        SCOPED_TRACE (what);
        // Created anew for each case just before the write, so one case's events can't satisfy the
        // other's checks.
        const DiskWrites writes;
        const auto [written, file] = write();
        ASSERT_TRUE (written);

        using Kind = DiskWrites::Event::Kind;
        const auto events = writes.events();
        // The capture is spelled out as an initialiser because C++17 doesn't let a lambda capture
        // a structured binding by name.
        const auto moved = std::find_if (events.begin(), events.end(), [&file = file] (const DiskWrites::Event& e)
                                         { return e.kind == Kind::moved && e.path == file.getFullPathName().toStdString(); });
        ASSERT_NE (moved, events.end());

        // The range stops at the move, so a file synced only afterwards doesn't count. The next
        // check starts at the move, so an earlier folder sync doesn't count either.
        EXPECT_TRUE (std::any_of (events.begin(), moved, [] (const DiskWrites::Event& e) { return e.kind == Kind::synced && ! e.folder; }));
        EXPECT_TRUE (std::any_of (moved, events.end(), [&] (const DiskWrites::Event& e)
                                  { return e.kind == Kind::synced && e.folder && e.device == folderStatus.st_dev && e.inode == folderStatus.st_ino; }));
    }
}

TEST_F (FileManagerTest, OnlyPresetFilesDirectlyInTheFolderAreListed)
{
    const auto product = files.getProductDir();
    product.getChildFile ("sub").createDirectory();
    product.getChildFile ("sub/Nested.lumivane").replaceWithText ("<Lumivane/>");
    product.getChildFile ("Other.txt").replaceWithText ("<Lumivane/>");
    product.getChildFile ("Kept.lumivane").replaceWithText ("<Lumivane/>");
    // What a store of it that was killed mid-write left (nobody holds it).
    const auto leftover = product.getChildFile ("Kept.lumivane_saving_4194305_1_ff");
    leftover.replaceWithText ("<Lumivane/>");

    // Leaves out the nested file, the one with another extension, and the leftover, whose name
    // contains .lumivane but doesn't end in it.
    const auto presets = files.findPresetFiles();
    ASSERT_EQ (presets.size(), 1);
    EXPECT_EQ (presets[0].getFileName(), "Kept.lumivane");

    // Storing it again removes it.
    EXPECT_EQ (files.storePreset ("Kept", juce::XmlElement ("Lumivane")), FileManager::PresetWrite::written);
    EXPECT_FALSE (leftover.exists());
}

TEST_F (FileManagerTest, TheProductFolderAndEveryFileInItAreOwnerOnlyFromTheStart)
{
    // Whatever the test runner's own setting, files are asked for as usual.
    const auto previousMask = umask (022);

    juce::XmlElement preset ("Lumivane");
    preset.createNewChildElement ("Data");
    ASSERT_EQ (files.storePreset ("Mine", preset), FileManager::PresetWrite::written);
    const auto config = files.getUserDataConfig();
    // Taken before the rewrite, so that both the file as first created and the file as later
    // written are checked.
    const auto created = modeOf (files.getUserDataConfigFile());
    ASSERT_TRUE (files.writeUserDataConfig (config.get()));

    const auto support = folder.getFile().getChildFile ("Application Support");
    EXPECT_EQ (modeOf (support), 0700u);
    EXPECT_EQ (modeOf (support.getChildFile ("Marrowvale")), 0700u);
    EXPECT_EQ (modeOf (files.getProductDir()), 0700u);
    EXPECT_EQ (created, 0600u);
    EXPECT_EQ (modeOf (files.getUserDataConfigFile()), 0600u);
    EXPECT_EQ (modeOf (files.getPresetFileFor ("Mine")), 0600u);

    // A product folder an earlier version left open to others is closed.
    chmod (files.getProductDir().getFullPathName().toRawUTF8(), 0755);
    // The call to getProductDir is itself what closes the folder again; its mode is read after it
    // returns.
    EXPECT_EQ (modeOf (files.getProductDir()), 0700u);

    // The mask belongs to the whole process, so later tests would inherit it.
    umask (previousMask);

    if (OtherUser::isAvailable())
    {
        EXPECT_FALSE (OtherUser::canRead (files.getProductDir()));
        EXPECT_FALSE (OtherUser::canRead (files.getUserDataConfigFile()));
        EXPECT_FALSE (OtherUser::canRead (files.getPresetFileFor ("Mine")));
    }
}

TEST_F (FileManagerTest, PresetFilesThatCannotBeListedOrReadAreSkipped)
{
    juce::XmlElement preset ("Lumivane");
    preset.createNewChildElement ("Data");
    preset.createNewChildElement ("ValidProduct")->setAttribute ("value", 1);
    ASSERT_EQ (files.storePreset ("Kept", preset), FileManager::PresetWrite::written);
    const auto product = files.getProductDir().getFullPathName().toStdString();
    // The oddly named file gets the same valid content as the stored preset, so only its name can
    // be the reason for skipping it.
    const auto text = preset.toString().toStdString();

    // A name that is not UTF-8 (it overflowed the framework's listing), and a FIFO
    // and a folder where a preset file would be.
    const auto foreign = product + "/caf\xe9" + std::string (240, 'x') + ".lumivane";
    // Opened by its raw bytes, since a juce::File holds decoded text and couldn't carry this name.
    // The name takes 4 + 240 + 9 = 253 bytes, just under the usual limit of 255.
    const auto descriptor = open (foreign.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE (descriptor, 0);
    ASSERT_EQ (write (descriptor, text.data(), text.size()), (ssize_t) text.size());
    close (descriptor);
    ASSERT_EQ (mkfifo ((product + "/Pipe.lumivane").c_str(), 0600), 0);
    ASSERT_EQ (mkdir ((product + "/Folder.lumivane").c_str(), 0700), 0);

    // Opening a pipe for reading normally blocks until someone writes to it, so a listing that
    // tried would hang here.
    const auto listed = files.getUserPresets();
    ASSERT_EQ (listed.size(), 1);
    EXPECT_EQ (listed[0].first, "Kept");

    // A FIFO chosen for import is refused, not waited on.
    const auto result = files.importPresetFiles ({ juce::File (product + "/Pipe.lumivane") });
    EXPECT_TRUE (result.imported.isEmpty());
    EXPECT_EQ (result.refused, juce::StringArray ("\"Pipe.lumivane\" was not imported: it could not be read: it is a named pipe, not a plain file."));

    // Not for the framework's listing, which removes the folder afterwards.
    unlink (foreign.c_str());
}

TEST_F (FileManagerTest, AMissingApplicationDataFolderIsMadeWithTheProductFolder)
{
    // Neither home nor .config exists yet, so two more levels have to be made above the usual
    // chain.
    const auto missing = folder.getFile().getChildFile ("home").getChildFile (".config");
    FileManager::setApplicationDataFolder (missing);

    EXPECT_TRUE (files.getProductDir().isDirectory());
    EXPECT_EQ (files.getProductDir(), missing.getChildFile ("Application Support/Marrowvale/Lumivane"));
    EXPECT_NE (files.getUserDataConfig(), nullptr);
}

// The user's application data is under HOME when that is a path in UTF-8, and
// under the account's home folder otherwise: bytes that are not text never reach
// the framework, whose decoding writes past its buffer on an overlong form.
TEST_F (FileManagerTest, TheApplicationDataFolderIsUnderAHomeThatIsText)
{
    const auto* account = getpwuid (getuid());
    ASSERT_NE (account, nullptr);
    // getpwuid returns storage that a later call may overwrite, so the path is copied into a File
    // at once.
    const auto accountConfig = juce::File (juce::String::fromUTF8 (account->pw_dir)).getChildFile (".config");
    const auto home = folder.getFile().getChildFile ("home");
    ASSERT_TRUE (home.createDirectory());

    const struct
    {
        std::optional<std::string> home;
        juce::File expected;
    } cases[] = {
        { home.getFullPathName().toStdString(), home.getChildFile (".config") },
        { overlongNulBytes (home.getFullPathName().toStdString() + "/"), accountConfig },
        { std::nullopt, accountConfig },
    };

    // An empty File removes the folder set by the fixture; otherwise HOME would not be consulted
    // at all.
    FileManager::setApplicationDataFolder ({});

    for (const auto& c : cases)
    {
        const ScopedEnvironmentVariable variable ("HOME", c.home);
        // The folder is worked out again on each call, so a changed HOME takes effect without
        // building a new FileManager.
        EXPECT_EQ (FileManager::getApplicationDataFolder(), c.expected);
    }
}

TEST_F (FileManagerTest, TheSettingsFileIsWrittenThroughALinkAndNeverThroughAPipe)
{
    const juce::TemporaryFile dotfiles;
    dotfiles.getFile().createDirectory();
    const auto elsewhere = dotfiles.getFile().getChildFile ("lumivane.config");
    elsewhere.replaceWithText (R"(<config><windowSize attr="1.5"/></config>)");
    const auto settings = files.getProductDir().getChildFile (".config.user");
    // Creates the link at the settings path, pointing to the file in the other folder.
    ASSERT_TRUE (elsewhere.createSymbolicLink (settings, true));

    auto config = files.getUserDataConfig();
    ASSERT_EQ (FileManager::readSavedDefaults (*config).windowScale, 1.5);
    // Changes only the XML in memory; the file changes with the write that follows.
    FileManager::writeSyncingDefaults (*config, 2, {});
    EXPECT_TRUE (files.writeUserDataConfig (config.get()));
    // Moving a new file over the settings path itself would have left a plain file here and the
    // linked one unchanged. The next line therefore reads the target directly.
    EXPECT_EQ (SpecialFiles::typeOf (settings), 'l');
    EXPECT_EQ (FileManager::readSavedDefaults (*VireonCommon::parseXml (elsewhere.loadFileAsString())).transportSyncing, 2);

    // A pipe is neither read nor written, so neither waits for the other side.
    ASSERT_TRUE (settings.deleteFile());
    ASSERT_TRUE (SpecialFiles::makeFifo (settings));
    EXPECT_EQ (files.getUserDataConfig()->getNumChildElements(), 0);
    const auto written = files.writeUserDataConfig (config.get());
    EXPECT_EQ (written.getErrorMessage(), juce::String ("it is a named pipe, not a plain file"));
    // The refused write must also leave the pipe in place and not replace it with a file.
    EXPECT_EQ (SpecialFiles::typeOf (settings), 'p');
    dotfiles.getFile().deleteRecursively();
}
