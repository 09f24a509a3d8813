// A user preset file: as the preset list reads it from the product folder, and as
// an import reads a file the user chose.

#include "support/FuzzSupport.h"

#include "common/VireonCommon.h"
#include "plugin/Presets.h"

namespace
{
const juce::String listedName { "Listed" };
const juce::String importedName { "Fuzzed Preset" };

struct Catalogue
{
    Catalogue()
    {
        outside = FileManager::getApplicationDataFolder().getChildFile ("import");
        outside.createDirectory();
    }

    // Every preset file of the folder and the chosen file, so that each input
    // meets an empty catalogue.
    void clear() const
    {
        for (const auto& file : files.findPresetFiles())
            file.deleteFile();

        chosen().deleteFile();
    }

    juce::File chosen() const { return outside.getChildFile (importedName + FileManager::presetFileExtension); }

    const Presets::Preset* find (const juce::Array<Presets::Preset>& listed, const juce::String& name) const
    {
        for (const auto& preset : listed)
            if (preset.name == name)
                return &preset;

        return nullptr;
    }

    FuzzSupport::ChainContext context;
    FileManager files;
    Presets presets { files, context.manager, {} };
    juce::File outside;
};

Catalogue& catalogue()
{
    static auto* const instance = new Catalogue(); // lives for the whole run
    return *instance;
}

bool samePreset (const Presets::Preset& a, const Presets::Preset& b)
{
    return a.destinations == b.destinations && a.chainXml == b.chainXml && a.hasSiblingData == b.hasSiblingData
           && a.siblingXml == b.siblingXml;
}

void writeSeeds (FuzzSupport::SeedWriter& seeds)
{
    // Presets as the catalogue stores them, from a chain of each kind of module.
    FuzzSupport::ChainContext context;
    FileManager files;
    Presets presets (files, context.manager, {});
    auto& manager = context.manager;
    manager.addSequencer (PitchSequencerManager::stepType, true);
    manager.addSequencer (PitchSequencerManager::beatType, true);
    manager.addSequencer (PitchSequencerManager::chordType, true);

    presets.storeUserPreset ("midi", { destinationMidiOutput }, false);
    presets.storeUserPreset ("siblings", { destinationSaltmere, destinationKelpfold }, false);

    for (const auto& name : { "midi", "siblings" })
    {
        const auto file = files.getPresetFileFor (name);
        seeds.add (name, file.loadFileAsString());
        file.deleteFile();
    }

    seeds.add ("with-sibling-data", juce::String (R"(<?xml version="1.0" encoding="UTF-8"?>
<Lumivane><Data><PSM id="saveStateVersionNumber" value="1.0.6"/><MODULE id="saveStateModuleType" index="0" value="1"/></Data>
<ValidProduct value="2"/><ClientData><QZVSaltmere><PARAM id="gain" value="0.5"/></QZVSaltmere></ClientData></Lumivane>)"));
}

void runInput (const std::uint8_t* data, size_t size)
{
    auto& c = catalogue();
    c.clear();

    // A file in the product folder is listed when it is XML, whatever it holds.
    const auto listedFile = c.files.getProductDir().getChildFile (listedName + FileManager::presetFileExtension);
    FUZZ_CHECK (listedFile.replaceWithData (data, size));
    const auto text = juce::String::createStringFromData (data, (int) size);
    const auto listed = c.presets.getUserPresets();
    const auto* preset = c.find (listed, listedName);
    FUZZ_CHECK ((preset != nullptr) == (VireonCommon::parseXml (text) != nullptr));
    FUZZ_CHECK (listed.size() == (preset != nullptr ? 1 : 0));

    if (preset != nullptr)
    {
        for (const auto destination : preset->destinations)
            FUZZ_CHECK (destination >= destinationMidiOutput && destination <= destinationKelpfold);

        FUZZ_CHECK (preset->chainXml.isEmpty() || VireonCommon::parseXml (preset->chainXml) != nullptr);
        FUZZ_CHECK (preset->hasSiblingData == preset->siblingXml.has_value());
        FUZZ_CHECK (! preset->siblingXml.has_value() || VireonCommon::parseXml (*preset->siblingXml) != nullptr);
    }

    listedFile.deleteFile();

    // Chosen for import, it is stored when it is a preset and refused otherwise.
    FUZZ_CHECK (c.chosen().replaceWithData (data, size));
    const auto result = c.files.importPresetFiles ({ c.chosen() });
    FUZZ_CHECK (result.imported.size() + result.refused.size() == 1);

    if (result.imported.isEmpty())
    {
        FUZZ_CHECK (c.files.findPresetFiles().isEmpty());
        return;
    }

    // What was stored lists as a preset for at least one destination, and storing
    // it again, as an import of the stored file, changes nothing.
    const auto stored = c.files.getPresetFileFor (importedName);
    const auto first = c.presets.getUserPresets();
    const auto* imported = c.find (first, importedName);
    FUZZ_CHECK (imported != nullptr && ! imported->destinations.isEmpty());

    const auto again = c.files.importPresetFiles ({ stored });
    FUZZ_CHECK (again.imported == juce::StringArray { stored.getFileNameWithoutExtension() });
    const auto second = c.presets.getUserPresets();
    const auto* reimported = c.find (second, importedName);
    FUZZ_CHECK (reimported != nullptr && samePreset (*reimported, *imported));
}
} // namespace

LUMIVANE_FUZZER (writeSeeds, runInput)
