#pragma once

#include "chain/PitchSequencerManager.h"
#include "common/PrivateFiles.h"
#include "plugin/FileChooserService.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

// The plug-in's files in the user's application data: the product folder, the
// user settings file ".config.user" and the ".lumivane" preset files.
class FileManager
{
public:
    FileManager();

    juce::File getProductDir() const;
    juce::File getUserDataConfigFile() const;
    std::unique_ptr<juce::XmlElement> getUserDataConfig() const;
    // Why the settings could not be written, in words for the user, or ok.
    juce::Result writeUserDataConfig (juce::XmlElement* config) const;

    // What became of a preset file's write.
    enum class PresetWrite
    {
        written,
        unusableName, // the name gives no usable file name
        nameTooLong,  // the name is longer than a preset name can be
        tooLarge,     // the file would be longer than presets are read at
        failed        // the file could not be written
    };

    // Writes one preset file, replacing the file of that name as a whole: unless it
    // is written, the folder stays as it was. A file that the listing would refuse
    // to read for its size is never written. When the file could not be written,
    // whyNot (when given) gets why, in words for the user.
    PresetWrite storePreset (const juce::String& name, const juce::XmlElement& preset, juce::String* whyNot = nullptr) const;

    // (name, whole text) of every preset file small enough to be a preset.
    juce::Array<std::pair<juce::String, juce::String>> getUserPresets() const;
    juce::Array<juce::File> findPresetFiles() const;

    // What an import did: the names stored, and one message per refused file.
    struct ImportResult
    {
        juce::StringArray imported;
        juce::StringArray refused;
    };

    // Lets the user choose preset files and stores each one that is a preset;
    // files that are not are refused and leave the folder as it was. onResult,
    // then onDone, run when the chooser closes, also when nothing was chosen.
    void importPresets (std::function<void()> onDone, juce::Component* parent,
                        std::function<void (const ImportResult&)> onResult = {});

    // Imports the given files as the chooser's answer does.
    ImportResult importPresetFiles (const juce::Array<juce::File>& files) const;

    // Longest preset name, in bytes of UTF-8 once trimmed: with the extension, its
    // file name is as long as file systems take one. (The file written beside it
    // while it is stored takes a shortened name.)
    static constexpr int maxPresetNameBytes = (int) (PrivateFiles::maxFileNameBytes - std::char_traits<char>::length (".lumivane"));

    static bool isPresetNameTooLong (const juce::String& name);

    // The preset file a name is stored in, or an invalid file when the name gives
    // no usable file name (it is too long, or not text). A name that file systems take as it is owns its file
    // name; one that had to be shortened shares the shortened form with other names,
    // and owns the first file of that form (numbered from 2 on) that records it or
    // is free.
    juce::File getPresetFileFor (const juce::String& name) const;

    // The folder that stands for the user's application data: ~/.config (see
    // SystemPaths) unless one was set (tests keep their files in a temporary
    // folder); an invalid file when there is no home folder.
    static juce::File getApplicationDataFolder();
    static void setApplicationDataFolder (const juce::File& folder);

    // Longest settings file read; a longer one reads as no settings.
    static constexpr juce::int64 maxSettingsFileBytes = 4 * 1024 * 1024;

    inline static const juce::String applicationSupportFolderName { "Application Support" };
    inline static const juce::String makerFolderName { "Marrowvale" };
    inline static const juce::String productFolderName { "Lumivane" };
    inline static const juce::String configFileName { ".config.user" };
    inline static const juce::String presetFileExtension { ".lumivane" };
    // On the root of a preset file whose name had to be shortened: the name it was
    // stored under.
    inline static const juce::String presetNameAttribute { "name" };
    inline static const juce::String configRootName { "config" };
    inline static const juce::String valueAttribute { "attr" };

    inline static const juce::String windowSizeKey { "windowSize" };
    inline static const juce::String transportSyncingKey { "transportSyncing" };
    inline static const juce::String midiControlActiveKey { "midiControlActive" };
    inline static const juce::String midiControlStartKey { "midiControlStart" };
    inline static const juce::String midiControlStopKey { "midiControlStop" };
    inline static const juce::String midiControlLatchingKey { "midiControlLatching" };
    inline static const juce::String midiControlCcKey { "midiControlCC" };
    inline static const juce::String midiControlPauseOnStopKey { "midiControlPauseOnStop" };

    // The first element of a settings file with the given key, ignoring case.
    static const juce::XmlElement* findSetting (const juce::XmlElement& config, const juce::String& key);

    // What a settings file holds for a new processor: the note control (a missing
    // key keeps its default), the transport-syncing mode when a valid one is
    // stored, and the window scale (1.0 when missing).
    struct SavedDefaults
    {
        PitchSequencerManager::PlaybackNoteControl noteControl;
        std::optional<int> transportSyncing;
        double windowScale = 1.0;
    };

    static SavedDefaults readSavedDefaults (const juce::XmlElement& config);

    // The seven syncing settings, in the order they are written.
    static juce::StringArray syncingKeys();

    // Sets the seven syncing settings in a settings document (the first element of
    // each key, ignoring case, or a new one): 0 or 1 for the switches, -1 for a note
    // or controller that is off.
    static void writeSyncingDefaults (juce::XmlElement& config, int transportSyncing,
                                      const PitchSequencerManager::PlaybackNoteControl& control);

    // Removes every element of the seven syncing keys, ignoring case; the others stay.
    static void removeSyncingDefaults (juce::XmlElement& config);

private:
    // The latest import's chooser, closed when the next import opens one or when
    // this goes: its answer never reaches a file manager that is gone.
    std::unique_ptr<FileChooserService::Dialog> presetChooser;
};
