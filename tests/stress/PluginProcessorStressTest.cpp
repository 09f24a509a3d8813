#include "common/ThreadRandom.h"
#include "engine/BrownianMidiModule.h"
#include "engine/ChannelsMidiModule.h"
#include "engine/ChordMidiModule.h"
#include "engine/LimiterMidiModule.h"
#include "engine/MidiControllerMidiModule.h"
#include "engine/ProbabilityMidiModule.h"
#include "engine/RandomizerMidiModule.h"
#include "engine/RhythmMidiModule.h"
#include "engine/StepSequencerMidiModule.h"
#include "engine/TimingMidiModule.h"
#include "engine/TuringMachineMidiModule.h"
#include "plugin/PluginIds.h"
#include "plugin/PluginProcessor.h"
#include "support/FakePlayHead.h"
#include "support/LinkFixture.h"
#include "support/TestSiblingProcess.h"
#include "ui/editors/PitchMidiSequencerComponent.h"
#include "ui/shell/ResizableComponent.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The whole plug-in model under load, built with ThreadSanitizer: audio blocks run
// without pause while the editor, the host and the link work on the same objects,
// each on the thread it has in a real host. An editor shell off screen for each
// processor refreshes at its own rate from the message thread, and now and then
// paints; the user presses the home page's buttons and edits the chain there.
// LUMIVANE_STRESS_SECONDS sets the length of the run, LUMIVANE_STRESS_SEED its
// random draws.
namespace
{
using Chain = PitchSequencerManager;

int environmentInt (const char* name, int fallback)
{
    const auto text = juce::SystemStats::getEnvironmentVariable (name, {});
    return text.isNotEmpty() ? text.getIntValue() : fallback;
}

juce::uint32 nowMs() { return juce::Time::getMillisecondCounter(); }

// Ends the process when a thread makes no progress for too long: a deadlock, or a
// wait without end. Each thread beats its own heart once per round of work.
class Watchdog
{
public:
    static constexpr int maxHearts = 8;

    explicit Watchdog (juce::uint32 stallLimitMs) : limit (stallLimitMs)
    {
        thread = std::thread ([this]
        {
            while (! finished.load())
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (250));

                for (int i = 0; i < numHearts.load(); ++i)
                {
                    auto& heart = hearts[(size_t) i];

                    // The beat is read before the clock: a beat between the two
                    // readings would otherwise lie ahead of the clock, and the
                    // difference wrap round to a stall of days.
                    const auto lastBeat = heart.lastBeat.load();

                    if (heart.resting.load() || nowMs() - lastBeat < limit)
                        continue;

                    std::fprintf (stderr, "Watchdog: the %s thread made no progress for %u ms: deadlock\n",
                                  heart.name, (unsigned) limit);
                    std::fflush (stderr);
                    std::_Exit (3);
                }
            }
        });
    }

    ~Watchdog()
    {
        finished = true;
        thread.join();
    }

    struct Heart
    {
        const char* name = "";
        std::atomic<juce::uint32> lastBeat { 0 };
        std::atomic<bool> resting { true };

        void beat() { lastBeat = nowMs(); }
        void rest() { resting = true; }
    };

    // A heart for one thread, beating from now on.
    Heart& add (const char* name)
    {
        auto& heart = hearts[(size_t) numHearts.load()];
        heart.name = name;
        heart.beat();
        heart.resting = false;
        ++numHearts;
        return heart;
    }

private:
    const juce::uint32 limit;
    std::array<Heart, maxHearts> hearts;
    std::atomic<int> numHearts { 0 };
    std::atomic<bool> finished { false };
    std::thread thread;
};

// The chain blocks of the factory presets for MIDI output, each given a binding
// of the glide time, so that loading one also rewrites the assignment table.
std::vector<juce::String> midiOutputPresetChains (const Presets& catalogue)
{
    std::vector<juce::String> chains;

    for (const auto& preset : catalogue.getStockPresets())
    {
        auto chain = juce::parseXML (preset.chainXml);

        if (chain == nullptr || ! preset.destinations.contains (destinationMidiOutput))
            continue;

        auto* assignment = chain->createNewChildElement ("ASSIGNMENT");
        assignment->setAttribute ("id", (int) chains.size() % numAssignableParameters);
        assignment->setAttribute ("destination", 1);
        assignment->setAttribute ("name", "Glide time");
        chains.push_back (chain->toString());
    }

    return chains;
}

// The chain block of a processor's chain.
std::unique_ptr<juce::XmlElement> chainBlockOf (LumivaneAudioProcessor& processor)
{
    auto root = std::make_unique<juce::XmlElement> ("CHAIN");
    processor.sequencerManager.writeToXml (root.get());
    return root;
}

struct PluginProcessorStressTest : LinkFixture
{
    static constexpr double rate = 48000.0;
    static constexpr int blockSamples = 256;
    static constexpr int maxChainLength = 8;

    PluginProcessorStressTest()
    {
        seed = environmentInt ("LUMIVANE_STRESS_SEED", (int) (juce::Time::currentTimeMillis() & 0x7fffffff));
        seconds = juce::jlimit (1, 24 * 3600, environmentInt ("LUMIVANE_STRESS_SECONDS", 20));
        std::printf ("Stress run: %d s, seed %d\n", seconds, seed);
        ThreadRandom::get().setSeed (seed);

        playHead.playing = true;
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (rate, blockSamples);
        processor.activateMidiOutput (false);

        linkedPlayHead.playing = true;
        linked.setPlayHead (&linkedPlayHead);
        linked.prepareToPlay (rate, blockSamples);
        configure (linked.communicationManager.ipcManager);

        presetChains = midiOutputPresetChains (processor.presets);
    }

    //==============================================================================
    // The sibling is linked to a second processor, whose destination it is.
    bool linkSibling (TestSiblingProcess& sibling, int id)
    {
        if (! linkToSibling (linked.communicationManager, sibling, id))
            return false;

        linked.connectedToClient (destinationSaltmere);

        // A bound parameter on module 0 and the glide time: host changes of them
        // send to the sibling from the host's thread and the throttle timer.
        linked.setNewParameterOption (0, 0, 0, "Pitch");
        linked.setNewParameterOption (1, std::nullopt, 1, "Glide time");
        return true;
    }

    //==============================================================================
    // The host's audio thread: a playing transport that now and then stops, starts,
    // jumps or changes tempo, and incoming notes.
    static void playAudio (LumivaneAudioProcessor& target, FakePlayHead& head, Watchdog::Heart& heart,
                           const std::atomic<bool>& running, int threadSeed, bool moveTransport)
    {
        auto& random = ThreadRandom::get();
        random.setSeed (threadSeed);
        juce::AudioBuffer<float> audio (2, blockSamples);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        std::array<bool, 128> held {};

        while (running)
        {
            midi.clear();

            if (random.nextInt (3) == 0)
            {
                const auto note = 36 + random.nextInt (48);
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) (1 + random.nextInt (127))), random.nextInt (blockSamples));
                held[(size_t) note] = true;
            }

            if (random.nextInt (3) == 0)
            {
                const auto note = 36 + random.nextInt (48);

                if (held[(size_t) note])
                {
                    midi.addEvent (juce::MidiMessage::noteOff (1, note), random.nextInt (blockSamples));
                    held[(size_t) note] = false;
                }
            }

            audio.clear();
            target.processBlock (audio, midi);

            if (head.playing)
                head.advance (blockSamples, rate);

            if (moveTransport)
            {
                switch (random.nextInt (400))
                {
                    case 0: head.playing = ! head.playing; break;
                    case 1: head.ppq = juce::jmax (0.0, head.ppq - 3.0); break;
                    case 2: head.ppq += 9.5; break;
                    case 3: head.bpm = 60.0 + random.nextInt (120); break;
                    default: break;
                }
            }

            heart.beat();
            std::this_thread::sleep_for (std::chrono::microseconds (300));

            // Now and then the host stops calling for a while, as one whose device
            // went away does: the message thread makes the chain's edits meanwhile,
            // and the blocks come back while it may be making them.
            if (random.nextInt (1500) == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (120 + random.nextInt (250)));
        }

        heart.rest();
    }

    //==============================================================================
    // The host's other thread: saves the state and moves the assignable parameters
    // and the play switch, as automation does.
    void runHost (Watchdog::Heart& heart, int threadSeed)
    {
        auto& random = ThreadRandom::get();
        random.setSeed (threadSeed);

        while (running)
        {
            const auto roll = random.nextInt (20);

            if (roll < 3)
            {
                juce::MemoryBlock state;
                processor.getStateInformation (state);
                const std::lock_guard<std::mutex> lock (savedStateMutex);
                savedState = std::move (state);
            }
            else if (roll < 17)
            {
                const auto slot = random.nextInt (numAssignableParameters);
                processor.getAssignableParameter (slot)->setValueNotifyingHost (random.nextFloat());
            }
            else if (roll < 18)
            {
                processor.parameters.getParameter (externalPlayParameterId)->setValueNotifyingHost (random.nextBool() ? 1.0f : 0.0f);
            }
            else
            {
                linked.getAssignableParameter (random.nextInt (2))->setValueNotifyingHost (random.nextFloat());
            }

            heart.beat();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        heart.rest();
    }

    //==============================================================================
    // The editor, on the message thread.
    void editChain (juce::Random& random)
    {
        auto& chain = processor.sequencerManager;
        const auto size = chain.getNumModules();

        const auto type = (Chain::SequencerType) (Chain::stepType + random.nextInt (11));
        const auto index = random.nextInt (juce::jmax (1, size));

        switch (random.nextInt (6))
        {
            case 0:
                if (size < maxChainLength)
                    chain.addSequencer (type, false);
                break;
            case 1:
                if (size < maxChainLength)
                    chain.insertSequencer (index, type, std::nullopt, std::nullopt, false);
                break;
            case 2:
            case 3:
                chain.setSequencerType (index, type, false, true);
                break;
            case 4:
                chain.rearrangeSequencers (index, random.nextInt (juce::jmax (1, size)), false);
                break;
            default:
                chain.deleteSequencer (index);
                break;
        }
    }

    // Edits a module as its page does: through the model's edit entry, which writes
    // under the module's lock and declares with it released, or through the
    // module's own setters on the module at hand, with no lock of the chain held.
    void editModule (juce::Random& random)
    {
        auto& chain = processor.sequencerManager;
        const auto size = chain.getNumModules();

        if (size == 0)
            return;

        const auto index = random.nextInt (size);

        switch (random.nextInt (4))
        {
            case 0:
            {
                const auto velocity = random.nextDouble();
                const auto when = random.nextBool() ? MidiModule::StateChange::atOnce : MidiModule::StateChange::debounced;
                chain.editModule (index, "generate settings", when, [velocity] (MidiModule& module)
                                  { module.generateMode.velocity = velocity; });
                return;
            }
            case 1:
                if (auto* module = chain.getModule (index))
                    editModuleAtOnce (*module, random);
                return;
            default:
                if (auto* module = chain.getModule (index))
                    editModuleDebounced (*module, random);
                return;
        }
    }

    // The user on the home page of the MIDI output editor: its transport and record
    // buttons, its navigation, and the chain edits it makes through the picker.
    void useHomePage (juce::Random& random)
    {
        if (editor == nullptr || ! editor->homePage.isVisible())
            return;

        auto& home = editor->homePage;
        auto& picker = home.sequencerSelectComponent;
        const auto size = processor.sequencerManager.getNumModules();
        const auto type = (Chain::SequencerType) (Chain::stepType + random.nextInt (11));

        switch (random.nextInt (11))
        {
            case 9:
            case 10: useBrownianEditor (home, random); break;
            case 0: home.playClicked(); break;
            case 1: home.pauseClicked(); break;
            case 2: home.stopClicked(); break;
            case 3: home.recordClicked(); break;
            case 4: home.navigateToSequencer (random.nextInt (juce::jmax (1, size))); break;
            case 5:
                if (size < maxChainLength)
                {
                    home.addNewSequencer();
                    picker.select (type);
                }
                break;
            case 6:
                if (size < maxChainLength)
                {
                    home.insertNewSequencer (home.currentSequencerIndex);
                    picker.select (type);
                }
                break;
            case 7:
                home.changeSequencer();

                if (random.nextBool())
                    picker.select (type);
                else if (picker.onSecondary)
                    picker.onSecondary();

                picker.setVisible (false);
                break;
            default: home.toggleSequenceReset(); break;
        }
    }

    // A Brownian module inserted or put in place of the shown one while the chain
    // plays, and shown, so that the refresh tick polls its editor's walk.
    void useBrownianEditor (HomePage& home, juce::Random& random)
    {
        auto& picker = home.sequencerSelectComponent;

        if (random.nextBool())
        {
            if (processor.sequencerManager.getNumModules() >= maxChainLength)
                return;

            home.insertNewSequencer (home.currentSequencerIndex);
            picker.select (Chain::brownianType);
        }
        else
        {
            home.changeSequencer();
            picker.select (Chain::brownianType);
            picker.setVisible (false);
        }

        home.navigateToSequencer (home.currentSequencerIndex);
    }

    // The refresh tick of the views: a copy of the chain and of one module's record.
    void refreshViews (juce::Random& random)
    {
        auto& chain = processor.sequencerManager;
        const auto view = chain.getChainView();

        if (view.modules.empty())
            return;

        const auto index = random.nextInt ((int) view.modules.size());
        const auto progression = chain.withModule (index, [] (MidiModule& module) { return module.progression; });
        viewsRefreshed += progression.has_value() ? 1 : 0;
    }

    static void editModuleDebounced (MidiModule& module, juce::Random& random)
    {
        const auto stage = random.nextInt (16);

        switch (random.nextInt (6))
        {
            case 0:
            {
                auto mode = module.copyUnderLock ([] (MidiModule& m) { return m.generateMode; });
                mode.velocity = random.nextDouble();
                mode.gateLengthType = 1 + random.nextInt (5);
                mode.keepOriginalNotes = random.nextBool();
                module.setGenerateMode (mode, false);
                return;
            }
            case 1:
            {
                auto mode = module.copyUnderLock ([] (MidiModule& m) { return m.addingMode; });
                mode.probability = random.nextDouble();
                mode.keepOriginalNote = random.nextBool();
                module.setAddingMode (mode, false);
                return;
            }
            case 2:
            {
                auto progression = module.copyUnderLock ([] (MidiModule& m) { return m.progression; });
                progression.style = (ModulatorProgressionStyle) random.nextInt (4);
                progression.noteValue = random.nextInt (23);
                module.setProgression (progression, false);
                return;
            }
            default:
                break;
        }

        if (auto* step = dynamic_cast<StepSequencerMidiModule*> (&module))
            step->setSequenceValue (stage, random.nextInt (25) - 12, false);
        else if (auto* morph = dynamic_cast<TuringMachineMidiModule*> (&module))
            morph->setRange (-random.nextInt (24), random.nextInt (24), false);
        else if (auto* weight = dynamic_cast<RandomizerMidiModule*> (&module))
            weight->setPitchProbability (stage % 12, random.nextDouble(), false);
        else if (auto* probability = dynamic_cast<ProbabilityMidiModule*> (&module); probability != nullptr && stage < 8)
            probability->setProbability (stage, random.nextDouble(), false);
        else if (probability != nullptr)
            probability->setStepCount (stage - 7);
        else if (auto* chord = dynamic_cast<ChordMidiModule*> (&module))
            chord->setHarmony (random.nextInt (4), random.nextInt (25) - 12);
        else if (auto* channels = dynamic_cast<ChannelsMidiModule*> (&module))
            channels->setOutputChannel (random.nextInt (5), 1 + random.nextInt (16));
        else if (auto* timing = dynamic_cast<TimingMidiModule*> (&module))
            timing->setStepDelay (stage, random.nextInt (200));
        else
            module.setStageEnabled (stage, random.nextBool());
    }

    static void editModuleAtOnce (MidiModule& module, juce::Random& random)
    {
        const auto stage = random.nextInt (16);

        switch (random.nextInt (3))
        {
            case 0:
            {
                const auto accepted = module.getAcceptedModuleTypes();

                if (! accepted.isEmpty())
                    module.setModuleType (accepted[random.nextInt (accepted.size())], false, false);

                return;
            }
            case 1:
                module.setModifyMode ((MidiModule::ModifyMode) random.nextInt (2), true, false);
                return;
            default:
                break;
        }

        if (auto* morph = dynamic_cast<TuringMachineMidiModule*> (&module))
            morph->setStageLocked (stage, random.nextBool());
        else if (auto* beat = dynamic_cast<RhythmMidiModule*> (&module))
            beat->setRhythmMode ((RhythmMidiModule::RhythmType) (1 + random.nextInt (3)));
        else if (auto* limiter = dynamic_cast<LimiterMidiModule*> (&module); limiter != nullptr && random.nextBool())
            limiter->setRangeTop (random.nextInt (128));
        else if (limiter != nullptr)
            limiter->setLimitMode (1 + random.nextInt (4));
        else if (auto* timing = dynamic_cast<TimingMidiModule*> (&module))
            timing->setTimingMode (random.nextInt (3));
        else if (auto* channels = dynamic_cast<ChannelsMidiModule*> (&module))
            channels->setDistributionMode (random.nextInt (3));
        else if (auto* midi = dynamic_cast<MidiControllerMidiModule*> (&module))
            midi->setRootNote (random.nextInt (128));
        else
            module.setStageEnabled (stage, random.nextBool());
    }

    void assignParameter (juce::Random& random)
    {
        auto& chain = processor.sequencerManager;
        const auto slot = random.nextInt (numAssignableParameters);

        if (random.nextInt (3) == 0)
        {
            processor.disableParameterOption (slot);
            return;
        }

        if (random.nextInt (4) == 0)
        {
            processor.setNewParameterOption (slot, std::nullopt, random.nextInt (9), "Global");
            return;
        }

        const auto size = chain.getNumModules();

        if (size == 0)
            return;

        const auto index = random.nextInt (size);
        const auto destinations = chain.withModule (index, [] (MidiModule& module) { return module.getParameterDestinations (true); });

        if (destinations.has_value() && ! destinations->isEmpty())
        {
            const auto& destination = destinations->getReference (random.nextInt (destinations->size()));
            processor.setNewParameterOption (slot, index, destination.id, destination.name);
        }
    }

    // The settings menu's undo and redo.
    static void undoOrRedo (LumivaneAudioProcessor& target, juce::Random& random)
    {
        if (random.nextBool())
            target.undo();
        else
            target.redo();
    }

    void editChainSettings (juce::Random& random)
    {
        auto& chain = processor.sequencerManager;

        switch (random.nextInt (11))
        {
            case 8:
            {
                // Note control mostly off, so that the host's transport keeps the chain going.
                Chain::PlaybackNoteControl control;
                control.active = random.nextInt (4) == 0;
                control.startNote = 36 + random.nextInt (48);
                control.stopNote = 36 + random.nextInt (48);
                control.latching = random.nextBool();
                chain.updatePlaybackNoteControl (control, false);
                break;
            }
            case 9:
                chain.armRecording (random.nextInt (maxChainLength));
                break;
            case 10:
                // The MIDI file export renders only while the chain is stopped.
                chain.renderOffline (1);
                break;
            case 0: chain.setRootNote (random.nextInt (12)); break;
            case 1: chain.setQuantizerPitches ({ 0, 3, 5, 7, 10 }, ScaleOption::scaleMinorPentatonic); break;
            case 2: chain.setOctaveFromEditor (random.nextInt (9)); break;
            case 3: chain.setSlideTimeFromEditor (random.nextDouble() * 5.0); break;
            case 4: chain.updatePlaybackSyncing ((Chain::PlaybackSyncing) (1 + random.nextInt (2)), false); break;
            case 5: chain.setLooperReverse (random.nextInt (Chain::numLoopers), (VireonReverseSetting) random.nextInt (3), false); break;
            case 6: chain.setSequenceLengthBars (1 + random.nextInt (8)); break;
            default: chain.setSequenceLengthFree(); break;
        }
    }

    void restoreSavedState()
    {
        juce::MemoryBlock state;

        {
            const std::lock_guard<std::mutex> lock (savedStateMutex);
            state = savedState;
        }

        if (! state.isEmpty())
            processor.setStateInformation (state.getData(), (int) state.getSize());
    }

    // The linked processor's editor: asks for the sibling's state, reads the last
    // reply as the start page's timer does, and edits what travels over the link.
    void editLinked (juce::Random& random)
    {
        // The linked module's type changes only once its MIDI editor has shown a
        // played note: a change replaces that editor, and on a loaded machine the
        // first change could otherwise come before any note reached it.
        const auto typeChanges = midiNoteShownChecks > 0;

        switch (random.nextInt (typeChanges ? 7 : 4))
        {
            case 0:
                linked.communicationManager.getCurrentState();
                break;
            case 1:
                if (linked.getLastStateResponse().has_value())
                    ++stateRepliesSeen;

                break;
            case 2:
                linked.sequencerManager.setLooperReverse (random.nextInt (Chain::numLoopers), (VireonReverseSetting) random.nextInt (3), false);
                break;
            case 3:
                linked.sequencerManager.setRootNote (random.nextInt (12));
                break;
            case 4:
            {
                // With a sibling the single module's type changes at once.
                auto& chain = linked.sequencerManager;

                if (const auto type = chain.getModuleType (0); type != Chain::noModule)
                    chain.setSequencerTypeImpl ({ type == Chain::shiftType ? Chain::midiType : Chain::shiftType, 0, false, {} });

                break;
            }
            case 5:
            {
                // A Brownian module with a range made for MIDI output: its editor,
                // rebuilt under the chain's list lock while the sibling's chain
                // plays, narrows the range to the sibling's.
                if (linkedEditor == nullptr)
                    break;

                auto& chain = linked.sequencerManager;
                chain.setSequencerTypeImpl ({ Chain::brownianType, 0, false, {} });
                chain.editModule (0, "Brownian range", MidiModule::StateChange::atOnce, [] (MidiModule& module)
                {
                    if (auto* brownian = dynamic_cast<BrownianMidiModule*> (&module))
                    {
                        brownian->data.rangeLow = -15;
                        brownian->data.rangeHigh = 15;
                    }
                });
                linkedEditor->homePage.rebuildSequencer (0, true);
                break;
            }
            default:
                undoOrRedo (linked, random);
                break;
        }
    }

    // Counts the checks at which the linked shell's MIDI editor shows a note the audio
    // thread played.
    void countMidiEditorNotes()
    {
        if (linkedEditor == nullptr)
            return;

        auto& home = linkedEditor->homePage;
        const juce::ScopedLock lock (home.sequencersLock);

        if (auto* midiEditor = dynamic_cast<PitchMidiSequencerComponent*> (home.sequencers[0]))
            if (midiEditor->setAsLastNoteButton.isVisible())
                ++midiNoteShownChecks;
    }

    void runEditor (Watchdog::Heart& heart)
    {
        auto& random = ThreadRandom::get();
        const auto end = nowMs() + (juce::uint32) seconds * 1000;

        while (nowMs() < end)
        {
            const auto roll = random.nextInt (100);

            if (roll < 22)
                editChain (random);
            else if (roll < 52)
                editModule (random);
            else if (roll < 62)
                assignParameter (random);
            else if (roll < 74)
                undoOrRedo (processor, random);
            else if (roll < 82)
                editChainSettings (random);
            else if (roll < 84)
                processor.loadPreset ("Stress", presetChains[(size_t) random.nextInt ((int) presetChains.size())], std::nullopt);
            else if (roll < 85)
                processor.presets.storeUserPreset ("Stress", { destinationMidiOutput }, false);
            else if (roll < 87)
                restoreSavedState();
            else if (roll < 93)
                useHomePage (random);
            else
                editLinked (random);

            refreshViews (random);

            if (random.nextInt (100) == 0)
                for (auto* shell : { editor.get(), linkedEditor.get() })
                    if (shell != nullptr)
                        shell->createComponentSnapshot (shell->getLocalBounds(), true, 0.25f);

            countMidiEditorNotes();
            heart.beat();

            // Timers fire here: module declarations, the chain's and the processor's.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1 + random.nextInt (4));
        }

        heart.rest();
    }

    //==============================================================================
    int seed = 0;
    int seconds = 20;
    std::atomic<bool> running { true };
    int stateRepliesSeen = 0;
    int viewsRefreshed = 0;
    int midiNoteShownChecks = 0;

    std::mutex savedStateMutex;
    juce::MemoryBlock savedState;
    std::vector<juce::String> presetChains;

    FakePlayHead playHead, linkedPlayHead;
    LumivaneAudioProcessor processor;
    LumivaneAudioProcessor linked;

    // The editors' shells, whose refresh ticks run from the message loop.
    std::unique_ptr<ResizableComponent> editor, linkedEditor;

    static std::unique_ptr<ResizableComponent> makeEditor (LumivaneAudioProcessor& target)
    {
        return std::make_unique<ResizableComponent> (target, target.parameters, target.undoManager, target.communicationManager,
                                                     target.sequencerManager);
    }
};
} // namespace

TEST_F (PluginProcessorStressTest, EveryThreadAtOnceLeavesAConsistentChain)
{
    TestSiblingProcess sibling (pipeFolder, appData, 7, { "--lifetime-ms", juce::String ((seconds + 120) * 1000) });
    ASSERT_TRUE (linkSibling (sibling, 7));
    ASSERT_FALSE (presetChains.empty());
    editor = makeEditor (processor);
    linkedEditor = makeEditor (linked);
    ASSERT_TRUE (linkedEditor->homePage.isVisible());

    // The linked chain starts with the MIDI module, its editor shown, so that the
    // notes its audio thread plays reach the editor while the editor refreshes
    // (until a type change replaces the module: the editor then reads nothing).
    linked.sequencerManager.setSequencerTypeImpl ({ Chain::midiType, 0, false, {} });
    linkedEditor->homePage.rebuildSequencer (0, true);

    {
        Watchdog watchdog (30000);
        auto& audioHeart = watchdog.add ("audio");
        auto& linkedAudioHeart = watchdog.add ("linked audio");
        auto& hostHeart = watchdog.add ("host");
        auto& editorHeart = watchdog.add ("message");

        std::thread audio ([&] { playAudio (processor, playHead, audioHeart, running, seed + 1, true); });
        std::thread linkedAudio ([&] { playAudio (linked, linkedPlayHead, linkedAudioHeart, running, seed + 2, false); });
        std::thread host ([&] { runHost (hostHeart, seed + 3); });

        runEditor (editorHeart);

        running = false;
        audio.join();
        linkedAudio.join();
        host.join();
    }

    // Pending declarations and throttled sends go out before the chain is read. An
    // edit the last blocks left waiting is applied by the chain's timer once the
    // blocks have stopped coming: its ticks are awaited, however slowly they come
    // (a difference that stays still fails below).
    juce::MessageManager::getInstance()->runDispatchLoopUntil (600);

    const auto chainAgreesWithTree = [&chain = processor.sequencerManager]
    {
        if (chain.getNumModules() != chain.modulesTree.getNumChildren())
            return false;

        for (int i = 0; i < chain.getNumModules(); ++i)
        {
            const auto child = chain.modulesTree.getChild (i);

            if ((int) child[Chain::moduleIdProperty] != chain.getModuleId (i)
                || (int) child[Chain::moduleDataProperty][Chain::moduleDataTypeIndex] != (int) chain.getModuleType (i))
                return false;
        }

        return true;
    };

    for (int wait = 0; wait < 400 && ! chainAgreesWithTree(); ++wait)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    // The shells ticked: their scenery moved.
    EXPECT_FALSE (editor->clouds.isEmpty());
    EXPECT_FALSE (linkedEditor->clouds.isEmpty());

    // One more tick, and the home page shows one editor per module.
    editor->homePage.refreshFromModel();
    EXPECT_EQ (editor->homePage.sequencers.size(), processor.sequencerManager.getNumModules());
    editor.reset();
    linkedEditor.reset();

    EXPECT_TRUE (linked.communicationManager.isConnected());

    // A loaded machine may bring no reply within the run: one more request, and
    // its reply awaited, however slowly it comes.
    if (stateRepliesSeen == 0)
    {
        linked.communicationManager.getCurrentState();

        for (int wait = 0; wait < 400 && ! linked.getLastStateResponse().has_value(); ++wait)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

        stateRepliesSeen += linked.getLastStateResponse().has_value() ? 1 : 0;
    }

    EXPECT_GT (stateRepliesSeen, 0);

    // The chain and its value tree agree module for module.
    auto& chain = processor.sequencerManager;
    ASSERT_EQ (chain.getNumModules(), chain.modulesTree.getNumChildren());

    for (int i = 0; i < chain.getNumModules(); ++i)
    {
        const auto child = chain.modulesTree.getChild (i);
        EXPECT_EQ ((int) child[Chain::moduleIdProperty], chain.getModuleId (i)) << "module " << i;
        EXPECT_EQ ((int) child[Chain::moduleDataProperty][Chain::moduleDataTypeIndex], (int) chain.getModuleType (i)) << "module " << i;
    }

    // Its chain block reads back into a fresh processor and writes back the same.
    const auto written = chainBlockOf (processor);
    LumivaneAudioProcessor fresh;
    fresh.activateMidiOutput (false);
    ASSERT_TRUE (fresh.sequencerManager.readFromXml (written.get(), false));
    EXPECT_EQ (chainBlockOf (fresh)->toString(), written->toString());
    EXPECT_EQ (fresh.sequencerManager.getNumModules(), chain.getNumModules());

    EXPECT_GT (viewsRefreshed, 0);
    EXPECT_GT (midiNoteShownChecks, 0);
    std::printf ("Chain of %d modules at the end; %d state replies read, %d view refreshes, a played note shown at %d checks\n",
                 chain.getNumModules(), stateRepliesSeen, viewsRefreshed, midiNoteShownChecks);
}
