// The user settings file, read by every new processor.

#include "support/FuzzSupport.h"

#include "plugin/PluginProcessor.h"

#include <cmath>

namespace
{
// The settings that must survive a rewrite of the file. A key missing from this list is not
// compared, and its order sets the position of each value in the array readSettings returns.
const juce::String settingKeys[] { FileManager::windowSizeKey,         FileManager::transportSyncingKey,
                                   FileManager::midiControlActiveKey,  FileManager::midiControlStartKey,
                                   FileManager::midiControlStopKey,    FileManager::midiControlLatchingKey,
                                   FileManager::midiControlCcKey,      FileManager::midiControlPauseOnStopKey };

// The value each setting reads from, or nothing for an absent one.
juce::StringArray readSettings (const juce::XmlElement& config)
{
    juce::StringArray values;

    for (const auto& key : settingKeys)
    {
        const auto* element = FileManager::findSetting (config, key);
        // An absent element gets a marker of its own, since an element without the attribute reads
        // as an empty string and the two must not compare equal.
        values.add (element == nullptr ? "<absent>" : element->getStringAttribute (FileManager::valueAttribute));
    }

    return values;
}

// NaN is unequal to itself, so a plain == would fail when both processors hold a NaN scale.
bool sameScale (double a, double b) { return a == b || (std::isnan (a) && std::isnan (b)); }

void writeSeeds (FuzzSupport::SeedWriter& seeds)
{
    FileManager files;
    // Removed first, so that the "new" seed starts from no file at all.
    files.getUserDataConfigFile().deleteFile();
    const auto created = files.getUserDataConfig();
    seeds.add ("new", files.getUserDataConfigFile().loadFileAsString());

    // As the settings menu saves the defaults and the editor its scale.
    const std::pair<juce::String, juce::String> values[] { { FileManager::windowSizeKey, "1.25" },
                                                           { FileManager::transportSyncingKey, "2" },
                                                           { FileManager::midiControlActiveKey, "1" },
                                                           { FileManager::midiControlStartKey, "36" },
                                                           { FileManager::midiControlStopKey, "-1" },
                                                           { FileManager::midiControlLatchingKey, "0" },
                                                           { FileManager::midiControlCcKey, "64" },
                                                           { FileManager::midiControlPauseOnStopKey, "1" } };
    auto config = files.getUserDataConfig();

    for (const auto& [key, value] : values)
        config->createNewChildElement (key)->setAttribute (FileManager::valueAttribute, value);

    files.writeUserDataConfig (config.get());
    seeds.add ("saved-defaults", files.getUserDataConfigFile().loadFileAsString());
}

void runInput (const std::uint8_t* data, size_t size)
{
    FileManager files;
    // Written before the processor is built, because its construction reads the file. A failed
    // write has to end the run, or the settings of an earlier input would be tested.
    FUZZ_CHECK (files.getUserDataConfigFile().replaceWithData (data, size));

    LumivaneAudioProcessor processor;
    const auto syncing = processor.sequencerManager.getPlaybackSyncing();
    FUZZ_CHECK (syncing >= PitchSequencerManager::none && syncing <= PitchSequencerManager::stopAndReset);

    // The settings survive the file being written again, and read the same.
    const auto config = files.getUserDataConfig();
    // Required for any input, even an empty file or broken XML.
    FUZZ_CHECK (config != nullptr);
    const auto settings = readSettings (*config);
    FUZZ_CHECK (files.writeUserDataConfig (config.get()));
    const auto rewritten = files.getUserDataConfig();
    FUZZ_CHECK (rewritten != nullptr && readSettings (*rewritten) == settings);

    // Built after the rewrite, so it reads the file writeUserDataConfig wrote while the first read
    // the raw input. Both must end up with the same settings.
    LumivaneAudioProcessor second;
    FUZZ_CHECK (second.sequencerManager.getPlaybackNoteControl() == processor.sequencerManager.getPlaybackNoteControl());
    FUZZ_CHECK (second.sequencerManager.getPlaybackSyncing() == syncing);
    FUZZ_CHECK (sameScale (second.windowScale, processor.windowScale));

    // The chain plays under the defaults read, started and stopped by their notes.
    processor.prepareToPlay (48000.0, 512);
    processor.activateMidiOutput (false);
    const auto control = processor.sequencerManager.getPlaybackNoteControl();

    // The start note comes in block 1, the controller in block 2 and the stop note in block 4,
    // which leaves block 5 to run after the stop.
    for (int block = 0; block < 6; ++block)
    {
        auto midi = FuzzSupport::makeIncomingMidi (block, 512);
        const auto note = block == 1 ? control.startNote : (block == 4 ? control.stopNote : std::nullopt);

        // A note can be absent or out of MIDI range, like the -1 stored as the stop note in the
        // saved-defaults seed; no event is added then.
        if (note.has_value() && *note >= 0 && *note <= 127)
            midi.addEvent (juce::MidiMessage::noteOn (1, *note, (juce::uint8) 100), 100);

        if (block == 2 && control.controlCc.has_value() && *control.controlCc <= 127)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, *control.controlCc, 127), 200);

        juce::AudioBuffer<float> audio (2, 512);
        // A new AudioBuffer holds uninitialised samples until it is cleared.
        audio.clear();
        processor.processBlock (audio, midi);
    }
}
} // namespace

// Placed outside the unnamed namespace, as libFuzzer has to link to the functions it defines.
LUMIVANE_FUZZER (writeSeeds, runInput)
