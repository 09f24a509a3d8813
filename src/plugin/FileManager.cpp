#include "plugin/FileManager.h"

#include "common/VireonCommon.h"
#include "plugin/FileChooserService.h"
#include "plugin/Presets.h"

namespace
{
juce::File& applicationDataOverride()
{
    static juce::File folder;
    return folder;
}
} // namespace

FileManager::FileManager() = default;

juce::File FileManager::getApplicationDataFolder()
{
    const auto& folder = applicationDataOverride();
    return folder != juce::File() ? folder : juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}

void FileManager::setApplicationDataFolder (const juce::File& folder)
{
    applicationDataOverride() = folder;
}

juce::File FileManager::getProductDir() const
{
    auto folder = getApplicationDataFolder();

    for (const auto& name : { applicationSupportFolderName, makerFolderName, productFolderName })
    {
        folder = folder.getChildFile (name);

        if (! folder.isDirectory())
            folder.createDirectory();
    }

    return folder;
}

juce::File FileManager::getUserDataConfigFile() const
{
    auto file = getProductDir().getChildFile (configFileName);

    if (! file.existsAsFile())
        file.create();

    return file;
}

std::unique_ptr<juce::XmlElement> FileManager::getUserDataConfig() const
{
    // Read as text first: the framework's parser of a file walks bytes that are not
    // UTF-8 past the end of its buffer, while text from a file is always valid.
    if (auto config = VireonCommon::parseXml (getUserDataConfigFile().loadFileAsString()))
        return config;

    auto config = std::make_unique<juce::XmlElement> (configRootName);
    config->setAttribute ("Version", "1.0");
    writeUserDataConfig (config.get());
    return config;
}

bool FileManager::writeUserDataConfig (juce::XmlElement* config) const
{
    if (config == nullptr)
        return false;

    // Written beside the file and moved over it, so a failed write leaves the
    // settings the user had.
    const juce::TemporaryFile temporary (getUserDataConfigFile());
    {
        juce::FileOutputStream stream (temporary.getFile(), 16384);

        if (! stream.openedOk())
            return false;

        config->writeTo (stream);
        stream.flush();

        if (stream.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}

const juce::XmlElement* FileManager::findSetting (const juce::XmlElement& config, const juce::String& key)
{
    for (const auto* child : config.getChildIterator())
        if (child->getTagName().equalsIgnoreCase (key))
            return child;

    return nullptr;
}

//==============================================================================
namespace
{
// The name a preset file was stored under, when its name had to be shortened.
juce::String storedNameOf (const juce::File& file)
{
    if (file.getSize() > Presets::maxPresetFileBytes)
        return {};

    if (const auto root = VireonCommon::parseXml (file.loadFileAsString()))
        return root->getStringAttribute (FileManager::presetNameAttribute);

    return {};
}

// The file name of a name that file systems take as it is: spaces made underscores.
juce::String spacedFileNameFor (const juce::String& name)
{
    return name.trim().replaceCharacter (' ', '_');
}

// Characters that file systems refuse dropped, and nothing that leads out of the
// folder.
juce::String legalFileNameFor (const juce::String& name)
{
    return juce::File::createLegalFileName (spacedFileNameFor (name)).trimCharactersAtStart (".");
}
} // namespace

juce::File FileManager::getPresetFileFor (const juce::String& name) const
{
    const auto legal = legalFileNameFor (name);

    if (legal.isEmpty())
        return {};

    const auto folder = getProductDir();
    const auto file = folder.getChildFile (legal + presetFileExtension);

    if (file.getParentDirectory() != folder)
        return {};

    if (legal == spacedFileNameFor (name))
        return file;

    // Other names shorten to the same file name: each keeps the file that records
    // it, and a name stored for the first time takes the first free one.
    const auto numberSeparator = juce::CharacterFunctions::isDigit (legal.getLastCharacter()) ? "_" : "";

    for (int number = 1;; ++number)
    {
        const auto candidate = number == 1 ? file : folder.getChildFile (legal + numberSeparator + juce::String (number) + presetFileExtension);

        if (candidate.getParentDirectory() != folder)
            return {};

        if (! candidate.exists() || storedNameOf (candidate) == name.trim())
            return candidate;
    }
}

bool FileManager::storePreset (const juce::String& name, const juce::XmlElement& preset) const
{
    const auto file = getPresetFileFor (name);

    if (file == juce::File())
        return false;

    // A shortened name is recorded in its file, so that storing it again finds it;
    // a name stored as typed is its file name.
    juce::XmlElement written (preset);

    if (legalFileNameFor (name) == spacedFileNameFor (name))
        written.removeAttribute (presetNameAttribute);
    else
        written.setAttribute (presetNameAttribute, name.trim());

    const juce::TemporaryFile temporary (file);
    {
        juce::FileOutputStream stream (temporary.getFile(), 16384);

        if (! stream.openedOk())
            return false;

        written.writeTo (stream);
        stream.flush();

        if (stream.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}

juce::Array<juce::File> FileManager::findPresetFiles() const
{
    return getProductDir().findChildFiles (juce::File::findFiles, false, "*" + presetFileExtension);
}

juce::Array<std::pair<juce::String, juce::String>> FileManager::getUserPresets() const
{
    juce::Array<std::pair<juce::String, juce::String>> presets;

    for (const auto& file : findPresetFiles())
        if (file.getSize() <= Presets::maxPresetFileBytes)
            presets.add ({ file.getFileNameWithoutExtension().replaceCharacter ('_', ' '), file.loadFileAsString() });

    return presets;
}

FileManager::ImportResult FileManager::importPresetFiles (const juce::Array<juce::File>& files) const
{
    ImportResult result;

    for (const auto& file : files)
    {
        const auto name = file.getFileNameWithoutExtension();
        const auto refuse = [&result, &file] (const juce::String& reason)
        { result.refused.add ("\"" + file.getFileName() + "\" was not imported: " + reason); };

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

        const auto element = VireonCommon::parseXml (file.loadFileAsString());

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

        if (getPresetFileFor (name) == juce::File())
        {
            refuse ("its name cannot be used as a preset name.");
            continue;
        }

        if (! storePreset (name, *element))
        {
            refuse ("the preset file could not be written.");
            continue;
        }

        result.imported.add (name);
    }

    return result;
}

void FileManager::importPresets (std::function<void()> onDone, juce::Component*, std::function<void (const ImportResult&)> onResult)
{
    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                       | juce::FileBrowserComponent::canSelectMultipleItems;

    FileChooserService::get().choose ("Supported filetypes: .lumivane", {}, "*" + presetFileExtension, flags,
                                      [this, done = std::move (onDone), report = std::move (onResult)] (juce::Array<juce::File> files)
                                      {
                                          const auto result = importPresetFiles (files);

                                          if (report)
                                              report (result);

                                          if (done)
                                              done();
                                      });
}
