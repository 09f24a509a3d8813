#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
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
    bool writeUserDataConfig (juce::XmlElement* config) const;

    // Writes one preset file; false when the name gives no usable file name or the
    // file could not be written.
    bool storePreset (const juce::String& name, const juce::XmlElement& preset) const;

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

    // The preset file a name is stored in, or an invalid file when the name gives
    // no usable file name. A name that file systems take as it is owns its file
    // name; one that had to be shortened shares the shortened form with other names,
    // and owns the first file of that form (numbered from 2 on) that records it or
    // is free.
    juce::File getPresetFileFor (const juce::String& name) const;

    // The folder that stands for the user's application data: the framework's
    // unless one was set (tests keep their files in a temporary folder).
    static juce::File getApplicationDataFolder();
    static void setApplicationDataFolder (const juce::File& folder);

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
};
