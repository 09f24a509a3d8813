#include "plugin/FileManager.h"

#include "common/PrivateFiles.h"
#include "common/SystemPaths.h"
#include "common/VireonCommon.h"
#include "plugin/FileChooserService.h"
#include "plugin/Presets.h"

#include <cstring>
#include <strings.h>

namespace
{
juce::File& applicationDataOverride()
{
    static juce::File folder;
    return folder;
}

// A file read as text: UTF-8 (or UTF-16 with its byte-order mark) when it is that,
// otherwise Windows-1252. Nothing for what is not a regular file of at most
// maxBytes (a FIFO is never waited on); whyNot, when given, gets why.
std::optional<juce::String> readText (const juce::File& file, juce::int64 maxBytes, juce::String* whyNot = nullptr)
{
    const auto bytes = PrivateFiles::readRegularFile (file, (size_t) maxBytes, PrivateFiles::Links::follow, whyNot);

    if (! bytes.has_value())
        return std::nullopt;

    return VireonCommon::textFromFileBytes (*bytes);
}

juce::MemoryBlock textOf (const juce::XmlElement& element)
{
    juce::MemoryOutputStream text;
    element.writeTo (text);
    return text.getMemoryBlock();
}

// The user's own files are on the disk before they replace the ones they update,
// and a store that returned is kept through a power cut. A file the user keeps
// elsewhere through a link is written there; a pipe or a device is never written,
// since the plug-in's threads must not wait for a reader.
juce::Result writeText (const juce::File& file, const juce::MemoryBlock& text)
{
    PrivateFiles::WriteOptions options;
    options.sync = PrivateFiles::Sync::durable;
    return PrivateFiles::replaceWithData (file, text.getData(), text.getSize(), options);
}
} // namespace

FileManager::FileManager() = default;

juce::File FileManager::getApplicationDataFolder()
{
    const auto& folder = applicationDataOverride();
    return folder != juce::File() ? folder : SystemPaths::applicationData();
}

void FileManager::setApplicationDataFolder (const juce::File& folder)
{
    applicationDataOverride() = folder;
}

juce::File FileManager::getProductDir() const
{
    // Owner-only, as everything in it: the levels made here, and the product folder
    // even when an earlier version left it open to others.
    auto folder = getApplicationDataFolder();

    // No home folder known: nothing is read or written.
    if (folder == juce::File())
        return {};

    for (const auto& name : { applicationSupportFolderName, makerFolderName, productFolderName })
    {
        folder = folder.getChildFile (name);
        PrivateFiles::makeFolder (folder, name == productFolderName);
    }

    return folder;
}

juce::File FileManager::getUserDataConfigFile() const
{
    const auto folder = getProductDir();

    if (folder == juce::File())
        return {};

    auto file = folder.getChildFile (configFileName);

    if (! file.existsAsFile())
        PrivateFiles::makeFile (file);

    return file;
}

std::unique_ptr<juce::XmlElement> FileManager::getUserDataConfig() const
{
    // Read as text first: the framework's parser of a file walks bytes that are not
    // UTF-8 past the end of its buffer, while text from a file is always valid.
    if (const auto text = readText (getUserDataConfigFile(), maxSettingsFileBytes))
        if (auto config = VireonCommon::parseXml (*text))
            return config;

    auto config = std::make_unique<juce::XmlElement> (configRootName);
    config->setAttribute ("Version", "1.0");
    writeUserDataConfig (config.get());
    return config;
}

juce::Result FileManager::writeUserDataConfig (juce::XmlElement* config) const
{
    if (config == nullptr)
        return juce::Result::fail ("there are no settings to write");

    // Written beside the file and moved over it, so a failed write leaves the
    // settings the user had.
    return writeText (getUserDataConfigFile(), textOf (*config));
}

const juce::XmlElement* FileManager::findSetting (const juce::XmlElement& config, const juce::String& key)
{
    for (const auto* child : config.getChildIterator())
        if (child->getTagName().equalsIgnoreCase (key))
            return child;

    return nullptr;
}

FileManager::SavedDefaults FileManager::readSavedDefaults (const juce::XmlElement& config)
{
    // An element without a value reads as 0, or off.
    const auto readInt = [&config] (const juce::String& key, std::optional<int>& target)
    {
        if (const auto* element = findSetting (config, key))
            target = element->getStringAttribute (valueAttribute).getIntValue();
    };

    const auto readBool = [&config] (const juce::String& key, bool& target)
    {
        if (const auto* element = findSetting (config, key))
            target = element->getBoolAttribute (valueAttribute);
    };

    // A negative note or controller switches it off.
    const auto readNote = [&readInt] (const juce::String& key, std::optional<int>& target)
    {
        std::optional<int> stored;
        readInt (key, stored);

        if (stored.has_value())
            target = *stored >= 0 ? stored : std::nullopt;
    };

    SavedDefaults defaults;
    auto& control = defaults.noteControl;
    readBool (midiControlActiveKey, control.active);
    readNote (midiControlStartKey, control.startNote);
    readNote (midiControlStopKey, control.stopNote);
    readBool (midiControlLatchingKey, control.latching);
    readNote (midiControlCcKey, control.controlCc);
    readBool (midiControlPauseOnStopKey, control.pauseOnStop);

    std::optional<int> syncing;
    readInt (transportSyncingKey, syncing);

    if (syncing.has_value() && *syncing >= 0 && *syncing <= 2)
        defaults.transportSyncing = syncing;

    if (const auto* element = findSetting (config, windowSizeKey))
        defaults.windowScale = element->getDoubleAttribute (valueAttribute);

    return defaults;
}

juce::StringArray FileManager::syncingKeys()
{
    return { transportSyncingKey, midiControlActiveKey, midiControlStartKey, midiControlStopKey,
             midiControlLatchingKey, midiControlCcKey, midiControlPauseOnStopKey };
}

void FileManager::writeSyncingDefaults (juce::XmlElement& config, int transportSyncing,
                                        const PitchSequencerManager::PlaybackNoteControl& control)
{
    const auto noteOrOff = [] (const std::optional<int>& note) { return note.value_or (-1); };
    const int values[] { transportSyncing,        control.active ? 1 : 0,     noteOrOff (control.startNote),
                         noteOrOff (control.stopNote), control.latching ? 1 : 0, noteOrOff (control.controlCc),
                         control.pauseOnStop ? 1 : 0 };
    const auto keys = syncingKeys();

    for (int i = 0; i < keys.size(); ++i)
    {
        juce::XmlElement* element = nullptr;

        for (auto* child : config.getChildIterator())
            if (element == nullptr && child->getTagName().equalsIgnoreCase (keys[i]))
                element = child;

        if (element == nullptr)
            element = config.createNewChildElement (keys[i]);

        element->setAttribute (valueAttribute, values[i]);
    }
}

void FileManager::removeSyncingDefaults (juce::XmlElement& config)
{
    for (const auto& key : syncingKeys())
    {
        for (auto* child = config.getFirstChildElement(); child != nullptr;)
        {
            auto* next = child->getNextElement();

            if (child->getTagName().equalsIgnoreCase (key))
                config.removeChildElement (child, true);

            child = next;
        }
    }
}

//==============================================================================
namespace
{
// The name a preset file was stored under, when its name had to be shortened.
juce::String storedNameOf (const juce::File& file)
{
    if (const auto text = readText (file, Presets::maxPresetFileBytes))
        if (const auto root = VireonCommon::parseXml (*text))
            return root->getStringAttribute (FileManager::presetNameAttribute);

    return {};
}

// The file name of a name that file systems take as it is: spaces made underscores.
juce::String spacedFileNameFor (const juce::String& name)
{
    return name.trim().replaceCharacter (' ', '_');
}

// Characters that file systems refuse dropped (those the framework's legal file
// names drop), no control characters, and nothing that leads out of the folder.
juce::String legalFileNameFor (const juce::String& name)
{
    return VireonCommon::withoutControlCharacters (spacedFileNameFor (name).removeCharacters ("\"#@,;:<>*^|?\\/"))
        .trimCharactersAtStart (".");
}

// The file name of a base and a suffix, the base cut between characters where the
// whole would be longer than file systems take.
juce::String presetFileNameFor (juce::String base, const juce::String& suffix)
{
    const auto room = PrivateFiles::maxFileNameBytes - (suffix + FileManager::presetFileExtension).getNumBytesAsUTF8();

    while (base.isNotEmpty() && base.getNumBytesAsUTF8() > room)
        base = base.dropLastCharacters (1);

    return base + suffix + FileManager::presetFileExtension;
}

// A chosen file's name as the file system gives it: its bytes read as UTF-8 when
// they are that, otherwise byte by byte as Windows-1252, without its control
// characters. (The framework's own reading of a name that is not UTF-8 runs
// characters together, and its reading of bytes guesses UTF-16 from the first two.)
juce::String fileNameOf (const juce::File& file, bool withExtension)
{
    const std::string path (file.getFullPathName().toRawUTF8());
    auto name = path.substr (path.find_last_of ('/') + 1);
    const auto dot = name.find_last_of ('.');

    if (! withExtension && dot != std::string::npos && dot > 0)
        name.resize (dot);

    return VireonCommon::withoutControlCharacters (VireonCommon::textFromBytes (name.data(), name.size()));
}
} // namespace

bool FileManager::isPresetNameTooLong (const juce::String& name)
{
    return name.trim().getNumBytesAsUTF8() > (size_t) maxPresetNameBytes;
}

juce::File FileManager::getPresetFileFor (const juce::String& name) const
{
    // A name of bytes that are not UTF-8 would give a file that is never listed.
    if (isPresetNameTooLong (name) || ! VireonCommon::isWellFormedUtf8 (name.toRawUTF8(), std::strlen (name.toRawUTF8())))
        return {};

    const auto legal = legalFileNameFor (name);

    if (legal.isEmpty())
        return {};

    const auto folder = getProductDir();
    const auto file = folder.getChildFile (presetFileNameFor (legal, {}));

    if (folder == juce::File() || file.getParentDirectory() != folder)
        return {};

    if (legal == spacedFileNameFor (name))
        return file;

    // Other names shorten to the same file name: each keeps the file that records
    // it, and a name stored for the first time takes the first free one.
    const auto numberSeparator = juce::CharacterFunctions::isDigit (legal.getLastCharacter()) ? "_" : "";

    for (int number = 1;; ++number)
    {
        const auto candidate = number == 1 ? file : folder.getChildFile (presetFileNameFor (legal, numberSeparator + juce::String (number)));

        if (candidate.getParentDirectory() != folder)
            return {};

        if (! candidate.exists() || storedNameOf (candidate) == name.trim())
            return candidate;
    }
}

FileManager::PresetWrite FileManager::storePreset (const juce::String& name, const juce::XmlElement& preset, juce::String* whyNot) const
{
    if (isPresetNameTooLong (name))
        return PresetWrite::nameTooLong;

    const auto file = getPresetFileFor (name);

    if (file == juce::File())
        return PresetWrite::unusableName;

    // A shortened name is recorded in its file, so that storing it again finds it;
    // a name stored as typed is its file name.
    juce::XmlElement written (preset);

    if (legalFileNameFor (name) == spacedFileNameFor (name))
        written.removeAttribute (presetNameAttribute);
    else
        written.setAttribute (presetNameAttribute, name.trim());

    const auto text = textOf (written);

    if ((juce::int64) text.getSize() > Presets::maxPresetFileBytes)
        return PresetWrite::tooLarge;

    const auto stored = writeText (file, text);

    if (whyNot != nullptr)
        *whyNot = stored.getErrorMessage();

    return stored ? PresetWrite::written : PresetWrite::failed;
}

juce::Array<juce::File> FileManager::findPresetFiles() const
{
    // The system's own listing: the framework's overflows its buffer on a name that
    // is not UTF-8, and such a name is skipped here before it becomes text.
    const auto folder = getProductDir();
    const auto extension = presetFileExtension.toRawUTF8();
    const auto extensionLength = (size_t) presetFileExtension.getNumBytesAsUTF8();
    juce::Array<juce::File> files;

    const auto isPresetName = [extension, extensionLength] (const char* name, size_t length)
    { return length >= extensionLength && strcasecmp (name + length - extensionLength, extension) == 0; };

    for (const auto& name : PrivateFiles::listNames (folder, isPresetName))
        if (const auto file = folder.getChildFile (name); file.existsAsFile())
            files.add (file);

    return files;
}

juce::Array<std::pair<juce::String, juce::String>> FileManager::getUserPresets() const
{
    juce::Array<std::pair<juce::String, juce::String>> presets;

    for (const auto& file : findPresetFiles())
        if (const auto text = readText (file, Presets::maxPresetFileBytes))
            presets.add ({ file.getFileNameWithoutExtension().replaceCharacter ('_', ' '), *text });

    return presets;
}

FileManager::ImportResult FileManager::importPresetFiles (const juce::Array<juce::File>& files) const
{
    ImportResult result;

    for (const auto& file : files)
    {
        const auto name = fileNameOf (file, false);
        const auto refuse = [&result, &file] (const juce::String& reason)
        { result.refused.add ("\"" + fileNameOf (file, true) + "\" was not imported: " + reason); };

        if (! file.existsAsFile())
        {
            refuse ("the file could not be found.");
            continue;
        }

        if (file.getSize() > Presets::maxPresetFileBytes)
        {
            refuse ("it is too large to be a preset.");
            continue;
        }

        juce::String whyNotRead;
        const auto text = readText (file, Presets::maxPresetFileBytes, &whyNotRead);

        if (! text.has_value())
        {
            refuse ("it could not be read: " + whyNotRead + ".");
            continue;
        }

        const auto element = VireonCommon::parseXml (*text);

        if (element == nullptr)
        {
            refuse ("it is not an XML document.");
            continue;
        }

        if (const auto problem = Presets::describeProblemWithPreset (*element); problem.isNotEmpty())
        {
            refuse (problem);
            continue;
        }

        if (isPresetNameTooLong (name))
        {
            refuse ("its name is too long for a preset.");
            continue;
        }

        if (getPresetFileFor (name) == juce::File())
        {
            refuse ("its name cannot be used as a preset name.");
            continue;
        }

        juce::String whyNotWritten;

        if (const auto written = storePreset (name, *element, &whyNotWritten); written != PresetWrite::written)
        {
            refuse (written == PresetWrite::tooLarge ? "stored, it would exceed the " + Presets::describePresetFileLimit() + " preset limit."
                                                     : "the preset file could not be written: " + whyNotWritten + ".");
            continue;
        }

        result.imported.add (name);
    }

    return result;
}

void FileManager::importPresets (std::function<void()> onDone, juce::Component* parent, std::function<void (const ImportResult&)> onResult)
{
    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                       | juce::FileBrowserComponent::canSelectMultipleItems;

    // The earlier chooser goes first: a fake answers before open() returns.
    presetChooser.reset();
    // Titled for what it does; the choosers name the file types beside their list.
    presetChooser = FileChooserService::open (
        "Import presets", {}, "*" + presetFileExtension, flags,
        [this, done = std::move (onDone), report = std::move (onResult)] (juce::Array<juce::File> files)
        {
            const auto result = importPresetFiles (files);

            if (report)
                report (result);

            if (done)
                done();
        },
        parent);
}
