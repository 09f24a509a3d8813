// The host's saved-state blob, as setStateInformation receives it.

#include "support/FuzzSupport.h"

#include "plugin/PluginProcessor.h"
#include "support/FakePlayHead.h"

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSamples = 512;

juce::MemoryBlock saveState (LumivaneAudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

// Restores a state. The passes that follow a load run on the message thread at
// times of their own: they are stopped, and what their first pass does to the
// chain (it applies the bound parameters again) is done once here, so that a run
// repeats exactly.
void restore (LumivaneAudioProcessor& processor, const void* data, size_t size)
{
    processor.setStateInformation (data, (int) size);
    processor.parameterBindings.stopPostLoadRefresh();
    processor.parameterBindings.applyBoundValues();
}

// Restores a state into a new processor and saves it again.
juce::MemoryBlock resave (const juce::MemoryBlock& state)
{
    LumivaneAudioProcessor processor;
    restore (processor, state.getData(), state.getSize());
    return saveState (processor);
}

// The XML text of a saved state, to compare, as a restore leaves it: with its
// scale marked as set, and each parameter entry holding the value the parameter
// takes from it (a value out of range is saved as read until the parameter
// changes), or none for the default (restoring a state that lacks the play switch
// saves its id alone, and restoring that saves its value).
juce::String textOf (const juce::MemoryBlock& state)
{
    static const auto* const defaults = new LumivaneAudioProcessor();

    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    FUZZ_CHECK (xml != nullptr);
    FuzzSupport::markScaleAsSet (*xml);

    for (auto* entry : xml->getChildWithTagNameIterator ("PARAM"))
    {
        const auto* parameter = defaults->parameters.getParameter (entry->getStringAttribute ("id"));

        if (parameter == nullptr || ! entry->hasAttribute ("value"))
            continue;

        const auto taken = parameter->convertFrom0to1 (parameter->convertTo0to1 ((float) entry->getDoubleAttribute ("value")));

        if (taken == parameter->convertFrom0to1 (parameter->getDefaultValue()))
            entry->removeAttribute ("value");
        else
            entry->setAttribute ("value", taken);
    }

    return xml->toString();
}

struct HostedProcessor
{
    HostedProcessor()
    {
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (sampleRate, blockSamples);
    }

    void play (int blocks)
    {
        for (int block = 0; block < blocks; ++block)
        {
            juce::AudioBuffer<float> audio (2, blockSamples);
            audio.clear();
            auto midi = FuzzSupport::makeIncomingMidi (block, blockSamples);
            processor.processBlock (audio, midi);

            if (playHead.playing)
                playHead.advance (blockSamples, sampleRate);
        }
    }

    FakePlayHead playHead;
    LumivaneAudioProcessor processor;
};

void writeSeeds (FuzzSupport::SeedWriter& seeds)
{
    {
        HostedProcessor host;
        seeds.add ("no-destination", saveState (host.processor));

        host.processor.activateMidiOutput (false);
        seeds.add ("midi-output", saveState (host.processor));

        auto& manager = host.processor.sequencerManager;
        manager.addSequencer (PitchSequencerManager::beatType, true);
        manager.addSequencer (PitchSequencerManager::timingType, true);
        host.processor.setNewParameterOption (0, 1, 2, "Sequence speed");
        host.processor.setNewParameterOption (3, std::nullopt, 4, "Looper 3 Reverse");
        host.processor.getAssignableParameter (0)->setValueNotifyingHost (0.2f);
        host.playHead.playing = true;
        host.play (6);
        host.playHead.playing = false;
        host.play (1);

        for (int i = 0; i < manager.getNumModules(); ++i)
            manager.getModule (i)->updateXmlState();

        seeds.add ("midi-output-played", saveState (host.processor));
    }

    HostedProcessor sibling;
    sibling.processor.connectedToClient (destinationKelpfold);
    seeds.add ("sibling", saveState (sibling.processor));
}

void runInput (const std::uint8_t* data, size_t size)
{
    HostedProcessor host;
    restore (host.processor, data, size);

    // What was restored is saved so that it restores the same.
    const auto restored = saveState (host.processor);
    FUZZ_CHECK_SAME (textOf (resave (restored)), textOf (restored));

    // The host plays, stops, moves back and plays again.
    host.playHead.playing = true;
    host.play (4);
    host.playHead.playing = false;
    host.play (1);
    host.playHead.ppq = 0.0;
    host.playHead.playing = true;
    host.play (2);
    host.playHead.playing = false;
    host.play (1);

    for (int i = 0; i < host.processor.sequencerManager.getNumModules(); ++i)
        host.processor.sequencerManager.getModule (i)->updateXmlState();

    // A state saved after playing restores, and saves the same after that.
    const auto played = resave (saveState (host.processor));
    FUZZ_CHECK_SAME (textOf (resave (played)), textOf (played));
}
} // namespace

LUMIVANE_FUZZER (writeSeeds, runInput)
