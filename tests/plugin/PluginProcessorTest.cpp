#include "plugin/PluginProcessor.h"

#include "support/EngineFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

namespace
{
using Set = juce::AudioChannelSet;
using Layout = juce::AudioProcessor::BusesLayout;

Layout layout (Set input, Set output)
{
    Layout l;
    l.inputBuses.add (input);
    l.outputBuses.add (output);
    return l;
}
} // namespace

TEST (LumivaneAudioProcessor, IdentityFacts)
{
    LumivaneAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "Lumivane");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_TRUE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor.hasEditor());

    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getDefaultLayout(), Set::stereo());
}

TEST (LumivaneAudioProcessor, EditorComesFromTheInstalledFactoryOrIsTheGenericOne)
{
    LumivaneAudioProcessor processor;
    const auto isGeneric = [] (juce::AudioProcessorEditor* editor)
    { return dynamic_cast<juce::GenericAudioProcessorEditor*> (editor) != nullptr; };

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    EXPECT_TRUE (isGeneric (editor.get()));
    editor.reset();

    struct OwnEditor : juce::AudioProcessorEditor
    {
        explicit OwnEditor (juce::AudioProcessor& owner) : juce::AudioProcessorEditor (owner) {}
    };

    LumivaneAudioProcessor::setEditorFactory ([] (LumivaneAudioProcessor& owner) -> juce::AudioProcessorEditor*
                                              { return new OwnEditor (owner); });
    editor.reset (processor.createEditor());
    EXPECT_NE (dynamic_cast<OwnEditor*> (editor.get()), nullptr);
    editor.reset();

    // A factory that builds nothing leaves the generic editor.
    LumivaneAudioProcessor::setEditorFactory ([] (LumivaneAudioProcessor&) -> juce::AudioProcessorEditor* { return nullptr; });
    editor.reset (processor.createEditor());
    EXPECT_TRUE (isGeneric (editor.get()));
    editor.reset();

    LumivaneAudioProcessor::setEditorFactory (nullptr);
}

// Some hosts build and destroy the processor on a thread of their own while the
// message thread runs. The undo history still tells the host of edits, and its
// listener list is touched on the message thread only (in a Debug build the
// framework's assertions fail this test otherwise).
TEST (LumivaneAudioProcessor, BuiltAndDestroyedOnAHostThreadItStillTellsTheHostOfEdits)
{
    struct HostSide : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.nonParameterStateChanged)
                ++stateNotices;
        }

        std::atomic<int> stateNotices { 0 };
    };

    const auto onHostThread = [] (const std::function<void()>& work)
    {
        std::atomic<bool> done { false };
        std::thread host ([&] { work(); done = true; });
        EXPECT_TRUE (pumpMessagesUntil ([&] { return done.load(); }, 30000));
        host.join();
    };

    std::unique_ptr<LumivaneAudioProcessor> processor;
    onHostThread ([&] { processor = std::make_unique<LumivaneAudioProcessor>(); });

    // What the processor posted to the message thread while it was built runs
    // before a message posted now.
    const auto reached = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([reached] { *reached = true; });
    ASSERT_TRUE (pumpMessagesUntil ([reached] { return reached->load(); }));

    HostSide host;
    processor->addListener (&host);
    processor->sequencerManager.updatePlaybackSyncing (PitchSequencerManager::none, false);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return host.stateNotices > 0; }));
    processor->removeListener (&host);

    onHostThread ([&] { processor.reset(); });
}

// A host may free the plug-in on a worker thread while the message thread waits
// for that worker (an LV2 host's UI thread joins it, with an editor open, which
// makes the UI thread the message thread), or while the message thread runs the
// plug-in's timers. Either way the destruction returns, with the timers of the
// parameter tree, the chain, a module and the passes after a load running (in the
// second case some of them fire while the processor goes); what it left for the
// message thread runs there afterwards.
TEST (LumivaneAudioProcessor, DestroyedOnAHostThreadItReturnsWhatTheMessageThreadDoes)
{
    struct Case
    {
        bool messageThreadServes;
        int destroyAfterMs;
    };

    for (const auto c : { Case { false, 0 }, Case { true, 0 }, Case { true, 100 }, Case { true, 245 }, Case { true, 255 } })
    {
        SCOPED_TRACE (juce::String (c.messageThreadServes ? "serving" : "waiting") + " after " + juce::String (c.destroyAfterMs) + " ms");
        auto processor = std::make_unique<LumivaneAudioProcessor>();
        processor->activateMidiOutput (false);

        juce::MemoryBlock state;
        processor->getStateInformation (state);
        processor->setStateInformation (state.getData(), (int) state.getSize());
        processor->sequencerManager.setSlideTimeFromEditor (0.5);
        processor->sequencerManager.editModule (0, "generate settings", MidiModule::StateChange::debounced, [] (MidiModule&) {});
        processor->undoManager.beginNewTransaction ("edit");
        pumpMessages (c.destroyAfterMs);

        auto destroyed = std::async (std::launch::async, [&processor] { processor.reset(); });
        const auto returned = c.messageThreadServes
                                  ? pumpMessagesUntil ([&destroyed] { return destroyed.wait_for (std::chrono::seconds (0)) == std::future_status::ready; }, 30000)
                                  : destroyed.wait_for (std::chrono::seconds (30)) == std::future_status::ready;

        if (! returned)
        {
            std::fprintf (stderr, "The processor's destruction waits for the message thread\n");
            std::_Exit (1);
        }

        destroyed.get();
        const auto reached = std::make_shared<std::atomic<bool>> (false);
        juce::MessageManager::callAsync ([reached] { *reached = true; });
        EXPECT_TRUE (pumpMessagesUntil ([reached] { return reached->load(); }));
    }
}

TEST (LumivaneAudioProcessor, OneProgramThatNeverChanges)
{
    LumivaneAudioProcessor processor;

    EXPECT_EQ (processor.getNumPrograms(), 1);
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "renamed");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_TRUE (processor.getProgramName (0).isEmpty());
    EXPECT_TRUE (processor.getProgramName (3).isEmpty());
}

TEST (LumivaneAudioProcessor, BusRuleByWrapper)
{
    using P = juce::AudioProcessor;

    const struct
    {
        P::WrapperType wrapper;
        Layout proposed;
        bool accepted;
    } cases[] {
        { P::wrapperType_AudioUnit, Layout(), true },
        { P::wrapperType_AudioUnit, layout (Set::disabled(), Set::disabled()), true },
        { P::wrapperType_AudioUnit, layout (Set::stereo(), Set::stereo()), false },
        { P::wrapperType_AudioUnit, layout (Set::disabled(), Set::mono()), false },
        { P::wrapperType_Standalone, layout (Set::mono(), Set::create7point1()), true },
        { P::wrapperType_VST3, layout (Set::mono(), Set::mono()), true },
        { P::wrapperType_VST3, layout (Set::stereo(), Set::stereo()), true },
        { P::wrapperType_LV2, layout (Set::stereo(), Set::stereo()), true },
        { P::wrapperType_VST3, layout (Set::mono(), Set::stereo()), false },
        { P::wrapperType_VST3, layout (Set::create5point1(), Set::create5point1()), false },
        { P::wrapperType_VST3, layout (Set::disabled(), Set::disabled()), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (LumivaneAudioProcessor::isLayoutSupportedFor (c.wrapper, c.proposed), c.accepted)
            << "wrapper " << (int) c.wrapper << " in " << c.proposed.getMainInputChannelSet().getDescription()
            << " out " << c.proposed.getMainOutputChannelSet().getDescription();
}

TEST (LumivaneAudioProcessor, AudioAndMidiPassThrough)
{
    LumivaneAudioProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    processor.prepareToPlay (44100.0, 128);
    const auto info = processor.sequencerManager.getPlaybackInfo();
    EXPECT_EQ (info.sampleRate, 44100.0);
    EXPECT_EQ (info.blockSize, 128);

    juce::AudioBuffer<float> audio (2, 128);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 128; ++i)
            audio.setSample (ch, i, (float) (ch + 1) * 0.001f * (float) i);

    const auto before = audio;
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 5);

    processor.processBlock (audio, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ (audio.getSample (ch, i), before.getSample (ch, i));

    ASSERT_EQ (midi.getNumEvents(), 1);
    EXPECT_TRUE ((*midi.begin()).getMessage().isNoteOn());
}
