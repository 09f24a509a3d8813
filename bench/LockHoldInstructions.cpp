// Instructions run under the chain's main lock and module-list lock by the
// message thread, for each thing a host or a user does, counted by callgrind:
//
//   valgrind --tool=callgrind --collect-atstart=no build/bench/lumivane_lock_instructions
//
// Collection is switched on while this thread holds either lock and off when it
// lets go of both; the audio blocks in between, run on the same thread, are left
// out. Each repetition of an activity ends with a dump named after the activity,
// whose total is what that repetition ran under the locks. The undo and redo of a
// module edit are counted a second time with the edited module's own lock among
// the counted ones (dumps named "... with its module's lock"): the audio block
// takes that lock for the module every block.
// Run without valgrind it only checks that every activity runs.
#include "plugin/PluginProcessor.h"
#include "support/FakePlayHead.h"
#include "support/UserChain.h"

#include <valgrind/callgrind.h>

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

__asm__(".symver lumivaneHoldGlibcLock,__pthread_mutex_lock@GLIBC_2.2.5");
extern "C" int lumivaneHoldGlibcLock (pthread_mutex_t*);
__asm__(".symver lumivaneHoldGlibcUnlock,__pthread_mutex_unlock@GLIBC_2.2.5");
extern "C" int lumivaneHoldGlibcUnlock (pthread_mutex_t*);

namespace
{
// The chain's main and module-list locks, and a module's lock where one is counted.
const void* countedLocks[3] {};

// Only the thread that measures counts: the framework's timer and link threads take
// the same locks, and their holds are not the ones measured.
thread_local bool measuringThread = false;
thread_local bool inAudioBlock = false;
thread_local int heldDepth = 0;
thread_local const void* firstLockSeen = nullptr;
thread_local bool notingFirstLock = false;

bool isCounted (const void* mutex) noexcept
{
    return measuringThread && ! inAudioBlock && mutex != nullptr
           && (mutex == countedLocks[0] || mutex == countedLocks[1] || mutex == countedLocks[2]);
}
} // namespace

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
{
    if (notingFirstLock && firstLockSeen == nullptr)
        firstLockSeen = mutex;

    const auto result = lumivaneHoldGlibcLock (mutex);

    if (isCounted (mutex) && heldDepth++ == 0)
        CALLGRIND_TOGGLE_COLLECT;

    return result;
}

extern "C" int pthread_mutex_unlock (pthread_mutex_t* mutex) noexcept
{
    if (isCounted (mutex) && heldDepth > 0 && --heldDepth == 0)
        CALLGRIND_TOGGLE_COLLECT;

    return lumivaneHoldGlibcUnlock (mutex);
}

namespace
{
template <typename Fn>
const void* firstLockOf (Fn&& fn)
{
    firstLockSeen = nullptr;
    notingFirstLock = true;
    fn();
    notingFirstLock = false;
    return firstLockSeen;
}

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 128;
const std::vector<int> sixteenModules { 3, 11, 4, 5, 6, 7, 8, 9, 10, 12, 13, 3, 4, 5, 8, 13 };

class Rig
{
public:
    Rig()
    {
        processor.setPlayHead (&host);
        processor.prepareToPlay (sampleRate, blockSize);
        UserChain::build (processor, sixteenModules, [this] { runBlock(); });

        if (UserChain::typesOf (processor.sequencerManager) != sixteenModules)
        {
            std::fprintf (stderr, "lumivane_lock_instructions: the sixteen-module chain was not built\n");
            std::exit (1);
        }

        input.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), 0);
        input.addEvent (juce::MidiMessage::noteOff (1, 48), 64);
        auto& chain = processor.sequencerManager;

        for (int slot = 0; slot < 4; ++slot)
        {
            const auto destinations = chain.withModule (slot, [] (MidiModule& module) { return module.getParameterDestinations (true); });

            if (destinations.has_value() && ! destinations->isEmpty())
                processor.setNewParameterOption (slot, slot, destinations->getFirst().id, destinations->getFirst().name);
        }

        juce::XmlElement presetRoot ("LUMIVANE");
        chain.writeToXml (&presetRoot);
        processor.storeParameterAssignments (&presetRoot);
        presetText = presetRoot.toString();

        // The same preset with its bindings on other slots: a load of one after the
        // other writes every binding it changes.
        for (auto* assignment : presetRoot.getChildWithTagNameIterator ("ASSIGNMENT"))
            assignment->setAttribute ("id", assignment->getIntAttribute ("id") + 8);

        movedBindingsText = presetRoot.toString();

        juce::MemoryBlock state;
        processor.getStateInformation (state);
        savedState = state;

        for (int i = 0; i < 50; ++i)
            runBlock();

        countedLocks[0] = firstLockOf ([&chain] { chain.getTempo(); });
        countedLocks[1] = firstLockOf ([&chain] { chain.getNumModules(); });

        if (countedLocks[0] == nullptr || countedLocks[1] == nullptr || countedLocks[0] == countedLocks[1])
        {
            std::fprintf (stderr, "lumivane_lock_instructions: the chain's locks were not told apart\n");
            std::exit (1);
        }
    }

    void runBlock()
    {
        inAudioBlock = true;
        midi.data.clearQuick();
        midi.data.addArray (input.data);
        processor.processBlock (audio, midi);
        host.ppq += blockSize / sampleRate * 2.0;
        inAudioBlock = false;
    }

    void settle()
    {
        for (int i = 0; i < 3; ++i)
            runBlock();

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    // fn, repeated, with blocks after each and a dump named name.
    template <typename Fn>
    void activity (const char* name, int repetitions, Fn&& fn)
    {
        for (int i = 0; i < repetitions; ++i)
        {
            fn (i);
            settle();
            CALLGRIND_DUMP_STATS_AT (name);
        }
    }

    void runAll()
    {
        auto& chain = processor.sequencerManager;
        settle();
        CALLGRIND_DUMP_STATS_AT ("set-up");

        activity ("save", 10, [this] (int)
        {
            juce::MemoryBlock state;
            processor.getStateInformation (state);
        });

        activity ("automation and flush", 10, [this] (int i)
        {
            for (int slot = 0; slot < 4; ++slot)
                if (auto* parameter = processor.getAssignableParameter (slot))
                    parameter->setValueNotifyingHost ((float) ((i * 7 + slot * 3) % 10) / 10.0f);

            // The tree's flush runs on its 10 Hz timer.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (120);
        });

        activity ("module edit", 10, [&chain] (int i)
        {
            chain.editModule (i % 16, "generate settings", MidiModule::StateChange::atOnce,
                              [i] (MidiModule& module) { module.generateMode.velocity = 0.1 * (i % 10); });
        });

        activity ("type change", 10, [&chain] (int i)
        {
            chain.setSequencerType (6, i % 2 == 0 ? PitchSequencerManager::stepType
                                                  : (PitchSequencerManager::SequencerType) sixteenModules[6],
                                    false, true);
        });

        activity ("add and delete", 10, [&chain] (int i)
        {
            if (i % 2 == 0)
                chain.addSequencer (PitchSequencerManager::stepType, false);
            else
                chain.deleteSequencer (chain.getNumModules() - 1);
        });

        activity ("move", 10, [&chain] (int i) { chain.rearrangeSequencers (i % 2 == 0 ? 2 : 9, i % 2 == 0 ? 9 : 2, false); });

        activity ("undo of edits", 10, [this] (int) { processor.undo(); });
        activity ("redo of edits", 10, [this] (int) { processor.redo(); });
        activity ("undo state", 10, [this] (int) { processor.getUndoState(); });

        // The edit itself is left out of the count.
        for (int i = 0; i < 5; ++i)
        {
            chain.editModule (i, "generate settings", MidiModule::StateChange::atOnce,
                              [i] (MidiModule& module) { module.generateMode.velocity = 0.3 + 0.1 * i; });
            settle();
            CALLGRIND_ZERO_STATS;
            activity ("undo of a module edit", 1, [this] (int) { processor.undo(); });
            activity ("redo of a module edit", 1, [this] (int) { processor.redo(); });
        }

        for (int i = 0; i < 5; ++i)
        {
            chain.editModule (i, "generate settings", MidiModule::StateChange::atOnce,
                              [i] (MidiModule& module) { module.generateMode.velocity = 0.35 + 0.1 * i; });
            settle();
            auto* module = chain.getModule (i);
            countedLocks[2] = firstLockOf ([module] { const juce::ScopedLock sl (module->getLock()); });
            CALLGRIND_ZERO_STATS;
            activity ("undo of a module edit with its module's lock", 1, [this] (int) { processor.undo(); });
            activity ("redo of a module edit with its module's lock", 1, [this] (int) { processor.redo(); });
            countedLocks[2] = nullptr;
        }

        activity ("preset load", 4, [this] (int) { processor.loadPreset ("holds", presetText, std::nullopt); });
        for (int i = 0; i < 3; ++i)
        {
            activity ("undo of a preset load", 1, [this] (int) { processor.undo(); });
            activity ("redo of a preset load", 1, [this] (int) { processor.redo(); });
        }

        activity ("preset load changing its bindings", 4, [this] (int i)
        {
            processor.loadPreset ("holds", i % 2 == 0 ? movedBindingsText : presetText, std::nullopt);
        });
        for (int i = 0; i < 3; ++i)
        {
            activity ("undo of a preset load changing its bindings", 1, [this] (int) { processor.undo(); });
            activity ("redo of a preset load changing its bindings", 1, [this] (int) { processor.redo(); });
        }

        // A history kept short, so that every step drops its oldest ones, preset
        // loads among them.
        processor.undoManager.setMaxNumberOfStoredUnits (3000, 4);

        activity ("steps dropping old ones", 40, [&chain, this] (int i)
        {
            if (i % 4 == 0)
                processor.loadPreset ("holds", presetText, std::nullopt);
            else
                chain.editModule (i % 16, "generate settings", MidiModule::StateChange::atOnce,
                                  [i] (MidiModule& module) { module.generateMode.velocity = 0.01 * (i % 100); });
        });

        activity ("restore", 4, [this] (int) { processor.setStateInformation (savedState.getData(), (int) savedState.getSize()); });
    }

private:
    FakePlayHead host = []
    {
        FakePlayHead playing;
        playing.playing = true;
        return playing;
    }();
    LumivaneAudioProcessor processor;
    juce::AudioBuffer<float> audio { 2, blockSize };
    juce::MidiBuffer input, midi;
    juce::String presetText, movedBindingsText;
    juce::MemoryBlock savedState;
};
} // namespace

int main()
{
    measuringThread = true;
    const juce::ScopedJuceInitialiser_GUI juce;
    setenv ("LUMIVANE_UPDATE_HOST", "none", 0);
    Rig rig;
    rig.runAll();
    return 0;
}
