#pragma once

#include "chain/PitchSequencerManager.h"
#include "engine/StepSequencerMidiModule.h"
#include "support/EngineFixture.h"

#include <gtest/gtest.h>

// A chain manager with the processor's undo manager and output channel
// parameters, activated for MIDI output with one Step module, as the processor
// does when the user chooses MIDI output.
struct ChainFixture : ::testing::Test
{
    ChainFixture()
    {
        manager.setUndoManager (&undoManager);
        manager.prepare (48000.0, 512);
        manager.followHostTiming (120.0, std::nullopt);
        manager.resetForDestination (true);
        undoManager.clearUndoHistory();
        manager.startMidiOutput ({ &output1, &output2, &output3, &output4 });
    }

    // Runs the chain over total samples in host blocks of blockSize, feeding input
    // (positions on the whole run); returns the output with positions on the run.
    std::vector<TimedEvent> run (int total, int blockSize, const std::vector<TimedEvent>& input = {})
    {
        std::vector<TimedEvent> output;
        juce::MidiBuffer block;

        for (int start = 0; start < total; start += blockSize)
        {
            const auto length = juce::jmin (blockSize, total - start);
            block.clear();

            for (const auto& event : input)
                if (event.time >= start && event.time < start + length)
                    block.addEvent (event.message, (int) (event.time - start));

            manager.processBlock (block, length, true);

            for (const auto metadata : block)
                output.push_back ({ start + metadata.samplePosition, metadata.getMessage() });
        }

        return output;
    }

    juce::String chainXml()
    {
        juce::XmlElement root ("STATE");
        manager.writeToXml (&root);
        return root.toString();
    }

    StepSequencerMidiModule& stepAt (int index)
    {
        return *dynamic_cast<StepSequencerMidiModule*> (manager.getModule (index));
    }

    static std::vector<int> noteOns (const std::vector<TimedEvent>& events)
    {
        std::vector<int> notes;
        for (const auto& e : events)
            if (e.isNoteOn())
                notes.push_back (e.message.getNoteNumber());
        return notes;
    }

    juce::UndoManager undoManager;
    juce::AudioParameterInt output1 { "midiOutputChannel1", "Output 1", 1, 16, 1 };
    juce::AudioParameterInt output2 { "midiOutputChannel2", "Output 2", 0, 16, 0 };
    juce::AudioParameterInt output3 { "midiOutputChannel3", "Output 3", 0, 16, 0 };
    juce::AudioParameterInt output4 { "midiOutputChannel4", "Output 4", 0, 16, 0 };
    PitchSequencerManager manager;
};
