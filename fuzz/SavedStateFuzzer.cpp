// The host's saved-state blob, as setStateInformation receives it.
//
// Building a processor costs far more than restoring a state, so two processors
// live for the whole run: before every restore each is put back to one known
// state (a new processor's, prepared for MIDI output), so that an input meets the
// same processor whatever ran before it.

#include "support/FuzzSupport.h"

#include "common/VireonCommon.h"
#include "plugin/PluginProcessor.h"
#include "support/FakePlayHead.h"

#include <cstring>
#include <unordered_map>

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

// The passes that follow a load run on the message thread at times of their own:
// they are ended for good with the bindings' other message-thread callbacks, and
// what their first pass does (the bound parameters take their settings' values) is
// done once here, so that a run repeats exactly.
void settleAfterRestore (LumivaneAudioProcessor& processor)
{
    processor.parameterBindings.endMessageThreadCallbacks();
    processor.parameterBindings.followSettings();
}

// Restores a state, telling whether the blob held one: one that did not left the
// processor as it was.
bool restore (LumivaneAudioProcessor& processor, const void* data, size_t size)
{
    if (! processor.restoreState (data, (int) size))
        return false;

    settleAfterRestore (processor);
    return true;
}

// Restores a state read already, as from its blob.
void restore (LumivaneAudioProcessor& processor, const juce::XmlElement& state)
{
    processor.restoreState (state);
    settleAfterRestore (processor);
}

// The XML text of a saved state, to compare, as a restore leaves it: with its
// scale marked as set, and each parameter entry holding the value the parameter
// takes from it (a value out of range is saved as read until the parameter
// changes), or none for the default (restoring a state that lacks the play switch
// saves its id alone, and restoring that saves its value).
std::unique_ptr<juce::XmlElement> comparable (const juce::MemoryBlock& state)
{
    // A new processor's parameters, by id.
    static const auto* const parametersById = []
    {
        auto* const defaults = new LumivaneAudioProcessor(); // lives for the whole run
        auto* const table = new std::unordered_map<juce::String, const juce::RangedAudioParameter*>();

        for (auto* parameter : defaults->getParameters())
            if (const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter))
                table->emplace (ranged->paramID, ranged);

        return table;
    }();

    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    FUZZ_CHECK (xml != nullptr);
    FuzzSupport::markScaleAsSet (*xml);

    for (auto* entry : xml->getChildWithTagNameIterator ("PARAM"))
    {
        const auto found = parametersById->find (entry->getStringAttribute ("id"));

        if (found == parametersById->end() || ! entry->hasAttribute ("value"))
            continue;

        const auto* parameter = found->second;

        const auto taken = parameter->convertFrom0to1 (parameter->convertTo0to1 ((float) entry->getDoubleAttribute ("value")));

        if (taken == parameter->convertFrom0to1 (parameter->getDefaultValue()))
            entry->removeAttribute ("value");
        else
            entry->setAttribute ("value", taken);
    }

    return xml;
}

// Two saved states that must be the same, compared as above; their texts are only
// written out when they differ.
void checkSameState (const juce::MemoryBlock& first, const juce::MemoryBlock& second)
{
    // The same bytes compare the same: only states that differ are read.
    if (first == second)
        return;

    const auto a = comparable (first);
    const auto b = comparable (second);

    if (! a->isEquivalentTo (b.get(), false))
        FUZZ_CHECK_SAME (a->toString(), b->toString());
}

struct HostedProcessor
{
    HostedProcessor()
    {
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (sampleRate, blockSamples);
    }

    // Back to the known state: its saved state restored, the host stopped at the
    // start, and a block played so that the processor follows the host there.
    void reset (const juce::XmlElement& known)
    {
        restore (processor, known);
        playHead.ppq = 0.0;
        playHead.playing = false;
        play (1);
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

// The known state every restore starts from, read from its blob once: putting a
// processor back to it reads no XML.
const juce::XmlElement& knownState()
{
    static const auto* const state = []
    {
        HostedProcessor fresh;
        fresh.processor.activateMidiOutput (false);
        const auto saved = saveState (fresh.processor);
        auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        FUZZ_CHECK (xml != nullptr);
        return xml.release(); // lives for the whole run
    }();

    return *state;
}

// The processor that restores the inputs, at the known state whenever an input
// begins: an input that leaves it saving just what it saved there changed
// nothing, and needs neither the checks nor a reset.
struct Host
{
    Host()
    {
        hosted.reset (knownState());
        savedAtKnownState = saveState (hosted.processor);
    }

    bool isAtKnownState (const juce::MemoryBlock& saved) const
    {
        return saved.getSize() == savedAtKnownState.getSize()
               && std::memcmp (saved.getData(), savedAtKnownState.getData(), saved.getSize()) == 0;
    }

    HostedProcessor hosted;
    juce::MemoryBlock savedAtKnownState;
};

Host& host()
{
    static auto* const instance = new Host(); // lives for the whole run
    return *instance;
}

// A second processor, to restore saved states in. A state the processor saved
// defines everything it saves, but for a state saved without a destination,
// which leaves the destination as it was: that is taken away first, and then
// whatever this processor held before makes no difference.
HostedProcessor& scratch()
{
    static auto* const instance = new HostedProcessor(); // lives for the whole run
    return *instance;
}

// Restores a saved state into the second processor and saves it again.
juce::MemoryBlock resave (const juce::MemoryBlock& state)
{
    scratch().processor.currentDestination = destinationNone;
    FUZZ_CHECK (restore (scratch().processor, state.getData(), state.getSize()));
    return saveState (scratch().processor);
}

void runInput (const std::uint8_t* data, size_t size)
{
    auto& state = ::host();
    auto& host = state.hosted;

    // A blob that holds no state changes nothing, and needs no more checks.
    if (! restore (host.processor, data, size))
        return;

    // What was restored is saved so that it restores the same.
    const auto restored = saveState (host.processor);

    if (state.isAtKnownState (restored))
        return;

    checkSameState (resave (restored), restored);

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

    // A state saved after playing restores, and saves the same after that. Most
    // often playing leaves the state as restored, whose bytes were read back above
    // already: a second processor gives what it gave then.
    const auto played = saveState (host.processor);

    if (played != restored)
        checkSameState (resave (played), played);

    // Both are put back for the next input here rather than there: what the input
    // made is freed within it (the messages it posted are delivered as it ends), as
    // the leak check expects (an input that seems to leak is run again).
    host.reset (knownState());
    scratch().reset (knownState());
}
} // namespace

LUMIVANE_FUZZER (writeSeeds, runInput)
