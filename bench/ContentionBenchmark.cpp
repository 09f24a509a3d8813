// The audio block under contention: the sixteen-module chain with 8 incoming
// events per 128-sample block runs on its own thread, paced at the block period
// of 48 kHz and at real-time priority where the system allows it, while the main
// thread (the message thread) does what a host and a user do: saves every 20 ms,
// automation of bound parameters every millisecond, the parameter tree's timer,
// chain edits, module edits, undo and redo, and preset loads. The same run first
// measures the chain with an idle message thread.
//
// For the audio thread it reports the block time's median, 99th and 99.9th
// percentile and maximum, the longest wait on each lock, and how long after its
// due time each block started, with the machine's load averages: a loaded machine
// keeps a real-time thread from its processor for as long as it keeps a lock's
// holder from its own, and so shows in the waits. The waits are timed
// by this program's own pthread_mutex_lock, which takes a free lock at once and
// times only a lock it found taken: the plug-in itself is built as always.
//
//   lumivane_contention_bench [seconds per run, default 10]
#include "common/ThreadRandom.h"
#include "plugin/PluginIds.h"
#include "plugin/PluginProcessor.h"
#include "support/FakePlayHead.h"
#include "support/UserChain.h"

#include <execinfo.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

//==============================================================================
// Lock waits of the audio thread.
namespace
{
using Clock = std::chrono::steady_clock;

struct LockWait
{
    const void* lock = nullptr;
    juce::int64 longestNs = 0;
    juce::int64 totalNs = 0;
    juce::int64 waits = 0;
};

constexpr size_t maxLocks = 1024;

// Written by the audio thread only, read once it has stopped.
std::array<LockWait, maxLocks> lockWaits {};
juce::int64 blockWaitNs = 0;

// What the message thread is doing, so that a wait can be put down to it.
enum Activity
{
    timersAndMessages,
    saving,
    automating,
    editing,
    undoingOrRedoing,
    loadingPreset,
    numActivities
};

constexpr std::array<const char*, numActivities> activityNames { "timers and messages", "save", "automation", "edit",
                                                                 "undo or redo", "preset load" };
std::atomic<int> messageActivity { timersAndMessages };
std::array<juce::int64, numActivities> longestWaitDuring {};

thread_local bool timingWaits = false; // the audio thread
thread_local const void* firstLockTaken = nullptr;
thread_local bool notingFirstLock = false; // naming the locks at set-up

void recordWait (const void* lock, juce::int64 ns)
{
    blockWaitNs += ns;
    auto slot = (reinterpret_cast<std::uintptr_t> (lock) >> 4) % maxLocks;

    for (size_t probes = 0; probes < maxLocks; ++probes, slot = (slot + 1) % maxLocks)
    {
        auto& entry = lockWaits[slot];

        if (entry.lock != nullptr && entry.lock != lock)
            continue;

        entry.lock = lock;
        entry.longestNs = std::max (entry.longestNs, ns);
        entry.totalNs += ns;
        ++entry.waits;
        return;
    }
}
} // namespace

// How long the other threads hold the chain's main lock: the longest hold, what
// the message thread was doing, and the calls that held it (the frames are turned
// into names once the run is over).
namespace
{
std::atomic<const void*> heldLock { nullptr }; // the lock whose holds are timed
thread_local int holdDepth = 0;
thread_local Clock::time_point holdStart;
std::atomic<juce::int64> longestHoldNs { 0 };
std::atomic_flag holdFramesBusy = ATOMIC_FLAG_INIT;
std::array<void*, 24> longestHoldFrames {};
int longestHoldDepth = 0;
int longestHoldActivity = 0;

// With LUMIVANE_BENCH_HOLD_FRAMES set, the calls that took the lock are kept (at
// some cost to the holder) for the longest hold during each activity.
bool framesAtTake = false;
thread_local std::array<void*, 24> takeFrames {};
thread_local int takeDepth = 0;
std::array<juce::int64, numActivities> longestHoldDuring {};
std::array<std::array<void*, 24>, numActivities> longestHoldFramesDuring {};
std::array<int, numActivities> longestHoldDepthDuring {};

void noteTaken (const void* mutex)
{
    if (timingWaits || mutex != heldLock.load (std::memory_order_relaxed))
        return;

    if (holdDepth++ == 0)
    {
        if (framesAtTake)
            takeDepth = backtrace (takeFrames.data(), (int) takeFrames.size());

        holdStart = Clock::now();
    }
}

void noteReleased (const void* mutex)
{
    if (timingWaits || mutex != heldLock.load (std::memory_order_relaxed) || holdDepth == 0 || --holdDepth > 0)
        return;

    const auto ns = (juce::int64) std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now() - holdStart).count();
    const auto activity = (size_t) messageActivity.load();

    if (holdFramesBusy.test_and_set())
        return;

    if (ns > longestHoldDuring[activity])
    {
        longestHoldDuring[activity] = ns;
        longestHoldFramesDuring[activity] = takeFrames;
        longestHoldDepthDuring[activity] = framesAtTake ? takeDepth : 0;
    }

    if (ns > longestHoldNs.load())
    {
        longestHoldNs = ns;
        longestHoldDepth = backtrace (longestHoldFrames.data(), (int) longestHoldFrames.size());
        longestHoldActivity = (int) activity;
    }

    holdFramesBusy.clear();
}
} // namespace

// glibc's own lock, under the name it keeps for callers of its older version.
__asm__(".symver lumivaneGlibcMutexLock,__pthread_mutex_lock@GLIBC_2.2.5");
extern "C" int lumivaneGlibcMutexLock (pthread_mutex_t*);
__asm__(".symver lumivaneGlibcMutexUnlock,__pthread_mutex_unlock@GLIBC_2.2.5");
extern "C" int lumivaneGlibcMutexUnlock (pthread_mutex_t*);

extern "C" int pthread_mutex_unlock (pthread_mutex_t* mutex) noexcept
{
    noteReleased (mutex);
    return lumivaneGlibcMutexUnlock (mutex);
}

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
{
    if (notingFirstLock && firstLockTaken == nullptr)
        firstLockTaken = mutex;

    noteTaken (mutex);

    if (! timingWaits || pthread_mutex_trylock (mutex) == 0)
        return timingWaits ? 0 : lumivaneGlibcMutexLock (mutex);

    const auto activity = messageActivity.load (std::memory_order_relaxed);
    const auto start = Clock::now();
    const auto result = lumivaneGlibcMutexLock (mutex);
    const auto ns = (juce::int64) std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now() - start).count();
    recordWait (mutex, ns);
    longestWaitDuring[(size_t) activity] = std::max (longestWaitDuring[(size_t) activity], ns);
    return result;
}

namespace
{
// The lock fn takes first, for naming the locks.
template <typename Fn>
const void* firstLockOf (Fn&& fn)
{
    firstLockTaken = nullptr;
    notingFirstLock = true;
    fn();
    notingFirstLock = false;
    return firstLockTaken;
}

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 128;
constexpr double slowShare = 0.02; // of the block's budget
constexpr int eventsPerBlock = 8;
const std::vector<int> sixteenModules { 3, 11, 4, 5, 6, 7, 8, 9, 10, 12, 13, 3, 4, 5, 8, 13 };

// The machine's load averages over 1, 5 and 15 minutes, as the kernel gives them.
juce::String loadAverages()
{
    const auto text = juce::File ("/proc/loadavg").loadFileAsString();
    return juce::StringArray::fromTokens (text, " ", "").joinIntoString (" ", 0, 3);
}

struct Counts
{
    int saves = 0, automation = 0, chainEdits = 0, moduleEdits = 0, undos = 0, redos = 0, presetLoads = 0;

    // The longest call of each kind on the message thread, in microseconds.
    double longestSave = 0.0, longestEdit = 0.0, longestUndo = 0.0, longestPresetLoad = 0.0;
};

// Runs fn as the message thread's activity and keeps the longest time it took.
template <typename Fn>
auto timed (Activity activity, double& longestUs, Fn&& fn)
{
    messageActivity = activity;
    const auto start = Clock::now();
    auto result = fn();
    longestUs = std::max (longestUs, std::chrono::duration<double, std::micro> (Clock::now() - start).count());
    messageActivity = timersAndMessages;
    return result;
}

// The processor time the calling thread has used: a block's wall time less its
// processor time and its lock waits is time the system gave its processor to
// another thread.
juce::int64 threadCpuNs()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (juce::int64) now.tv_sec * 1000000000 + now.tv_nsec;
}

// The page faults the calling thread has taken: a block that touches memory for
// the first time (a module just built, a list never filled) waits for the system
// to map it.
long threadPageFaults()
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// Bumped by the message thread after each call that changes the chain (an edit, an
// undo or redo, a preset load), so that the block after one can be told apart.
std::atomic<int> chainChanges { 0 };

// The kind of the last change, for the blocks after one.
enum ChangeKind
{
    typeChange,
    moduleAdded,
    moduleDeleted,
    moduleMoved,
    moduleEdit,
    undoOrRedo,
    presetLoad,
    numChangeKinds
};

constexpr std::array<const char*, numChangeKinds> changeKindNames { "type change", "module added", "module deleted",
                                                                    "module moved", "module edit", "undo or redo",
                                                                    "preset load" };
std::atomic<int> lastChange { typeChange };

bool changesChain (int activity)
{
    return activity == editing || activity == undoingOrRedoing || activity == loadingPreset;
}

// Why a block took longer than the target share of its budget: by the largest of
// its lock waits, the time its thread was kept from its processor, and the work
// it did, the last told apart by whether the chain changed since the block before.
enum SlowCause
{
    slowWaiting,
    slowDescheduled,
    slowWorkAfterChange,
    slowWork,
    numSlowCauses
};

constexpr std::array<const char*, numSlowCauses> slowCauseNames { "waiting on a lock", "kept from its processor",
                                                                  "working, first block after a chain change",
                                                                  "working" };

struct RunResult
{
    std::vector<double> blockNs;
    std::vector<double> cpuNs; // the processor time each block used
    std::array<int, numSlowCauses> slowBlocks {};
    long pageFaults = 0, blocksWithPageFaults = 0, slowBlocksWithPageFaults = 0;
    size_t playingBlocks = 0; // blocks after which the chain was playing
    std::array<int, numChangeKinds> slowAfter {}; // slow working blocks after each kind of change
    std::array<double, numChangeKinds> longestAfter {}; // and the longest of them
    std::vector<double> lateNs; // how long after its due time each block started
    juce::String loadBefore, loadAfter; // the machine's load averages
    std::array<LockWait, maxLocks> waits {};
    std::array<juce::int64, numActivities> longestWaitDuring {};
    juce::int64 longestBlockWaitNs = 0;
    bool realTime = false;
    Counts counts;
    juce::int64 longestHoldNs = 0; // of the main lock, by the other threads
    int holdActivity = 0;
    std::vector<void*> holdFrames;
    std::array<juce::int64, numActivities> longestHoldDuring {};
    std::array<std::vector<void*>, numActivities> holdFramesDuring;
};

class Rig
{
public:
    Rig()
    {
        processor.setPlayHead (&host);
        processor.prepareToPlay (sampleRate, blockSize);
        UserChain::build (processor, sixteenModules, [this]
                          { runBlock(); });

        if (UserChain::typesOf (processor.sequencerManager) != sixteenModules)
        {
            std::fprintf (stderr, "lumivane_contention_bench: the sixteen-module chain was not built\n");
            std::exit (1);
        }

        for (int i = 0; i < eventsPerBlock / 2; ++i)
        {
            const auto position = i * 2 * blockSize / eventsPerBlock;
            input.addEvent (juce::MidiMessage::noteOn (1, 48 + i * 3, (juce::uint8) 100), position);
            input.addEvent (juce::MidiMessage::noteOff (1, 48 + i * 3), position + 8);
        }

        midi.ensureSize (65536);

        // Bound parameters for the automation: one destination on each of the
        // first modules, as the user binds them.
        auto& chain = processor.sequencerManager;

        for (int slot = 0; slot < numBound; ++slot)
        {
            const auto destinations = chain.withModule (slot, [] (MidiModule& module)
                                                        { return module.getParameterDestinations (true); });

            if (destinations.has_value() && ! destinations->isEmpty())
                processor.setNewParameterOption (slot, slot, destinations->getFirst().id, destinations->getFirst().name);
        }

        // The preset loaded is the chain itself, so the chain measured stays the one named.
        juce::XmlElement presetRoot ("LUMIVANE");
        chain.writeToXml (&presetRoot);
        processor.storeParameterAssignments (&presetRoot);
        presetText = presetRoot.toString();

        for (int i = 0; i < 400; ++i)
            runBlock();

        lockNames = {
            { firstLockOf ([this]
                           { runBlock(); }),
              "block lock" },
            { firstLockOf ([&chain]
                           { chain.getTempo(); }),
              "chain main lock" },
            { firstLockOf ([this]
                           { processor.parameterBindings.getAssignment (0); }),
              "bindings table lock" },
            { firstLockOf ([&chain]
                           { chain.getNumModules(); }),
              "module-list lock" },
            { firstLockOf ([this]
                           { const juce::ScopedLock tree (processor.parameters.getTreeLock()); }),
              "parameter tree lock" },
        };

        heldLock = lockNames[1].first;

        // A lock named twice, or a call that took none, would put waits down to the
        // wrong lock.
        for (size_t i = 0; i < lockNames.size(); ++i)
            for (size_t j = 0; j < lockNames.size(); ++j)
                if (lockNames[i].first == nullptr || (i != j && lockNames[i].first == lockNames[j].first))
                    std::fprintf (stderr, "lumivane_contention_bench: the %s was not told apart\n", lockNames[i].second);
    }

    void runBlock()
    {
        // A host fills its own buffer in place; a copy assignment would allocate.
        midi.data.clearQuick();
        midi.data.addArray (input.data);
        processor.processBlock (audio, midi);
        host.ppq += blockSize / sampleRate * 2.0;
    }

    RunResult run (double seconds, bool busy)
    {
        RunResult result;
        lockWaits = {};
        longestWaitDuring = {};
        longestHoldNs = 0;
        longestHoldDuring = {};
        longestHoldDepthDuring = {};
        std::atomic<bool> running { true };
        const auto blocks = (size_t) (seconds * sampleRate / blockSize);
        // Filled, not reserved: the audio thread writing a page of them for the first
        // time would take a page fault in its block.
        result.blockNs.assign (blocks, 0.0);
        result.cpuNs.assign (blocks, 0.0);
        result.lateNs.assign (blocks, 0.0);
        result.loadBefore = loadAverages();

        std::thread audioThread ([&]
                                 {
            sched_param param {};
            param.sched_priority = 70;
            result.realTime = pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;

            const auto period = std::chrono::nanoseconds ((juce::int64) (1.0e9 * blockSize / sampleRate));
            const auto slowNs = slowShare * 1.0e9 * blockSize / sampleRate;
            auto next = Clock::now();
            auto changesSeen = chainChanges.load();
            timingWaits = true;

            for (size_t i = 0; i < blocks; ++i)
            {
                blockWaitNs = 0;
                const auto changes = chainChanges.load();
                const auto activityAtStart = messageActivity.load();
                const auto start = Clock::now();
                const auto faultsStart = threadPageFaults();
                const auto cpuStart = threadCpuNs();
                result.lateNs[i] = (double) std::chrono::duration_cast<std::chrono::nanoseconds> (start - next).count();
                runBlock();
                const auto cpu = (double) (threadCpuNs() - cpuStart);
                const auto faults = threadPageFaults() - faultsStart;
                result.pageFaults += faults;
                result.blocksWithPageFaults += faults > 0 ? 1 : 0;
                const auto end = Clock::now();
                const auto wall = (double) std::chrono::duration_cast<std::chrono::nanoseconds> (end - start).count();
                result.blockNs[i] = wall;
                result.cpuNs[i] = cpu;
                result.playingBlocks += processor.sequencerManager.isPlaying() ? 1u : 0u;
                result.longestBlockWaitNs = std::max (result.longestBlockWaitNs, blockWaitNs);

                if (wall > slowNs)
                {
                    result.slowBlocksWithPageFaults += faults > 0 ? 1 : 0;
                    const auto waited = (double) blockWaitNs;
                    const auto descheduled = wall - cpu - waited;

                    if (waited >= descheduled && waited >= cpu)
                        ++result.slowBlocks[slowWaiting];
                    else if (descheduled >= cpu)
                        ++result.slowBlocks[slowDescheduled];
                    else if (changes != changesSeen || changesChain (activityAtStart) || changesChain (messageActivity.load()))
                    {
                        ++result.slowBlocks[slowWorkAfterChange];
                        const auto kind = (size_t) lastChange.load();
                        ++result.slowAfter[kind];
                        result.longestAfter[kind] = std::max (result.longestAfter[kind], wall);
                    }
                    else
                    {
                        ++result.slowBlocks[slowWork];
                    }
                }

                changesSeen = changes;

                // Paced as a host's audio callback: a late block does not make the
                // next ones come early.
                next = std::max (next + period, end);
                std::this_thread::sleep_until (next);
            }

            timingWaits = false;
            running = false; });

        auto& random = ThreadRandom::get();
        auto* messages = juce::MessageManager::getInstance();
        const auto startMs = juce::Time::getMillisecondCounterHiRes();
        double nextSave = 0.0, nextEdit = 0.0, nextUndo = 150.0, nextPreset = 500.0;
        auto step = 0;

        while (running)
        {
            // Timers and async updates: the parameter tree's 10 Hz write among them.
            messages->runDispatchLoopUntil (1);

            if (! busy)
                continue;

            const auto elapsed = juce::Time::getMillisecondCounterHiRes() - startMs;

            double longestAutomation = 0.0;
            timed (automating, longestAutomation, [&]
                   {
                for (int slot = 0; slot < numBound; ++slot)
                    if (auto* parameter = processor.getAssignableParameter (slot))
                        parameter->setValueNotifyingHost (random.nextFloat());

                return true; });

            result.counts.automation += numBound;

            if (elapsed >= nextSave)
            {
                timed (saving, result.counts.longestSave, [this]
                       {
                    juce::MemoryBlock state;
                    processor.getStateInformation (state);
                    return true; });
                ++result.counts.saves;
                nextSave += 20.0;
            }

            if (elapsed >= nextEdit)
            {
                timed (editing, result.counts.longestEdit, [&]
                       { edit (step++, random, result.counts); return true; });
                ++chainChanges;
                nextEdit += 100.0;
            }

            if (elapsed >= nextUndo)
            {
                lastChange = undoOrRedo;
                if (timed (undoingOrRedoing, result.counts.longestUndo, [this]
                           { return processor.undo(); }))
                    ++result.counts.undos;

                if (random.nextBool() && timed (undoingOrRedoing, result.counts.longestUndo, [this]
                                                { return processor.redo(); }))
                    ++result.counts.redos;

                ++chainChanges;

                nextUndo += 300.0;
            }

            if (elapsed >= nextPreset)
            {
                lastChange = presetLoad;
                timed (loadingPreset, result.counts.longestPresetLoad, [this]
                       {
                    // A preset's chain starts stopped: the user starts it again,
                    // as the play button does.
                    processor.loadPreset ("contention", presetText, std::nullopt);
                    processor.playSequence();
                    return true; });
                ++chainChanges;
                ++result.counts.presetLoads;
                nextPreset += 2000.0;
            }
        }

        audioThread.join();
        result.loadAfter = loadAverages();
        result.longestHoldNs = longestHoldNs.load();
        result.holdActivity = longestHoldActivity;
        result.holdFrames = std::vector<void*> (longestHoldFrames.begin(), longestHoldFrames.begin() + longestHoldDepth);
        result.longestHoldDuring = longestHoldDuring;

        for (size_t i = 0; i < numActivities; ++i)
            result.holdFramesDuring[i] = std::vector<void*> (longestHoldFramesDuring[i].begin(),
                                                             longestHoldFramesDuring[i].begin() + longestHoldDepthDuring[i]);
        result.waits = lockWaits;
        result.longestWaitDuring = longestWaitDuring;

        // Back to the sixteen-module chain for the next run, playing.
        processor.loadPreset ("contention", presetText, std::nullopt);
        processor.playSequence();
        runBlock();
        messages->runDispatchLoopUntil (50);
        return result;
    }

    const char* nameOf (const void* lock) const
    {
        for (const auto& [address, name] : lockNames)
            if (address == lock)
                return name;

        return nullptr;
    }

private:
    // The user's chain edits, in turn: a module's type changed and changed back, a
    // module added and deleted, a module moved and moved back, and module settings
    // edited between them.
    void edit (int step, juce::Random& random, Counts& counts)
    {
        auto& chain = processor.sequencerManager;
        const auto size = chain.getNumModules();

        switch (step % 12)
        {
            case 0:
                lastChange = typeChange;
                chain.setSequencerType (6, PitchSequencerManager::stepType, false, true);
                break;
            case 2:
                lastChange = typeChange;
                chain.setSequencerType (6, (PitchSequencerManager::SequencerType) sixteenModules[6], false, true);
                break;
            case 4:
                lastChange = moduleAdded;
                chain.addSequencer (PitchSequencerManager::stepType, false);
                break;
            case 6:
                lastChange = moduleDeleted;
                if (size > (int) sixteenModules.size())
                    chain.deleteSequencer (size - 1);
                break;
            case 8:
                lastChange = moduleMoved;
                chain.rearrangeSequencers (2, 9, false);
                break;
            case 10:
                lastChange = moduleMoved;
                chain.rearrangeSequencers (9, 2, false);
                break;
            default:
            {
                lastChange = moduleEdit;
                const auto index = random.nextInt (juce::jmax (1, size));
                const auto velocity = random.nextDouble();
                chain.editModule (index, "generate settings", MidiModule::StateChange::atOnce,
                                  [velocity] (MidiModule& module)
                                  { module.generateMode.velocity = velocity; });
                ++counts.moduleEdits;
                return;
            }
        }

        ++counts.chainEdits;
    }

    static constexpr int numBound = 4;

    FakePlayHead host = []
    {
        FakePlayHead playing;
        playing.playing = true;
        return playing;
    }();
    LumivaneAudioProcessor processor;
    juce::AudioBuffer<float> audio { 2, blockSize };
    juce::MidiBuffer input, midi;
    juce::String presetText;
    std::vector<std::pair<const void*, const char*>> lockNames;
};

double percentile (const std::vector<double>& sorted, double fraction)
{
    return sorted[std::min (sorted.size() - 1, (size_t) ((double) sorted.size() * fraction))];
}

void report (const char* title, const RunResult& result, const Rig& rig)
{
    auto times = result.blockNs;
    std::sort (times.begin(), times.end());
    const auto budgetNs = 1.0e9 * blockSize / sampleRate;
    const auto us = [] (double ns)
    { return ns / 1000.0; };

    std::printf ("\n%s: %zu blocks, the chain playing after %zu of them%s\n", title, times.size(), result.playingBlocks,
                 result.realTime ? ", real-time priority" : ", normal priority");
    std::printf ("  block time: median %.2f us, p99 %.2f us, p99.9 %.2f us (%.2f %% of the %.0f us budget), max %.1f us\n",
                 us (percentile (times, 0.5)), us (percentile (times, 0.99)), us (percentile (times, 0.999)),
                 100.0 * percentile (times, 0.999) / budgetNs, us (budgetNs), us (times.back()));
    std::printf ("  longest lock wait in one block: %.2f us\n", us ((double) result.longestBlockWaitNs));

    auto cpu = result.cpuNs;
    std::sort (cpu.begin(), cpu.end());

    if (! cpu.empty())
        std::printf ("  processor time of a block: median %.2f us, p99 %.2f us, p99.9 %.2f us (%.2f %%), max %.1f us\n",
                     us (percentile (cpu, 0.5)), us (percentile (cpu, 0.99)), us (percentile (cpu, 0.999)),
                     100.0 * percentile (cpu, 0.999) / budgetNs, us (cpu.back()));

    std::printf ("  blocks over %.0f %% of the budget, by what took most of their time:", 100.0 * slowShare);

    for (size_t i = 0; i < slowCauseNames.size(); ++i)
        std::printf ("%s %s %d", i == 0 ? "" : ",", slowCauseNames[i], result.slowBlocks[i]);

    std::printf ("\n");

    std::printf ("  page faults in blocks: %ld, in %ld blocks, %ld of them over %.0f %% of the budget\n", result.pageFaults,
                 result.blocksWithPageFaults, result.slowBlocksWithPageFaults, 100.0 * slowShare);

    if (result.slowBlocks[slowWorkAfterChange] > 0)
    {
        std::printf ("  of those after a chain change, after each kind (the longest):");

        for (size_t i = 0; i < changeKindNames.size(); ++i)
            std::printf ("%s %s %d (%.0f us)", i == 0 ? "" : ",", changeKindNames[i], result.slowAfter[i], us (result.longestAfter[i]));

        std::printf ("\n");
    }

    // A block woken late lost that time to the system, not to the chain: a thread
    // at real-time priority waits as long for a processor as for a lock's holder.
    auto late = result.lateNs;
    std::sort (late.begin(), late.end());

    if (! late.empty())
        std::printf ("  start after its due time: median %.1f us, p99.9 %.1f us, max %.1f us; load averages %s before, %s after\n",
                     us (percentile (late, 0.5)), us (percentile (late, 0.999)), us (late.back()), result.loadBefore.toRawUTF8(),
                     result.loadAfter.toRawUTF8());

    LockWait others;

    for (const auto& entry : result.waits)
    {
        if (entry.lock == nullptr)
            continue;

        if (const auto* name = rig.nameOf (entry.lock))
        {
            std::printf ("  %-40s longest wait %8.2f us, %6lld waits, %9.1f us in all\n", name, us ((double) entry.longestNs),
                         (long long) entry.waits, us ((double) entry.totalNs));
        }
        else
        {
            others.longestNs = std::max (others.longestNs, entry.longestNs);
            others.totalNs += entry.totalNs;
            others.waits += entry.waits;
        }
    }

    std::printf ("  %-40s longest wait %8.2f us, %6lld waits, %9.1f us in all\n", "other locks (modules', framework's)",
                 us ((double) others.longestNs), (long long) others.waits, us ((double) others.totalNs));

    std::printf ("  longest wait while the message thread ran:");

    for (size_t i = 0; i < activityNames.size(); ++i)
        std::printf ("%s %s %.1f us", i == 0 ? "" : ",", activityNames[i], us ((double) result.longestWaitDuring[i]));

    std::printf ("\n");

    std::printf ("  longest hold of the chain main lock by another thread: %.1f us (during %s)\n", us ((double) result.longestHoldNs),
                 activityNames[(size_t) result.holdActivity]);

    std::printf ("  longest hold of the main lock by another thread while the message thread ran:");

    for (size_t i = 0; i < activityNames.size(); ++i)
        std::printf ("%s %s %.1f us", i == 0 ? "" : ",", activityNames[i], us ((double) result.longestHoldDuring[i]));

    std::printf ("\n");

    if (framesAtTake)
    {
        for (size_t i = 0; i < activityNames.size(); ++i)
        {
            if (result.holdFramesDuring[i].empty())
                continue;

            std::printf ("  calls that took the main lock for the longest hold during %s:\n", activityNames[i]);
            std::fflush (stdout);
            backtrace_symbols_fd (result.holdFramesDuring[i].data(), (int) result.holdFramesDuring[i].size(), 1);
        }
    }

    const auto& c = result.counts;
    std::printf ("  message thread: %d saves, %d automation changes, %d chain edits, %d module edits, %d undos, %d redos, %d preset loads\n",
                 c.saves, c.automation, c.chainEdits, c.moduleEdits, c.undos, c.redos, c.presetLoads);

    if (c.saves > 0)
        std::printf ("  longest on the message thread: save %.0f us, edit %.0f us, undo or redo %.0f us, preset load %.0f us\n",
                     c.longestSave, c.longestEdit, c.longestUndo, c.longestPresetLoad);
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    setenv ("LUMIVANE_UPDATE_HOST", "none", 0);
    framesAtTake = std::getenv ("LUMIVANE_BENCH_HOLD_FRAMES") != nullptr;
    const auto seconds = argc > 1 ? juce::jlimit (1.0, 3600.0, std::atof (argv[1])) : 10.0;

    Rig rig;
    const auto idle = rig.run (seconds, false);
    const auto busy = rig.run (seconds, true);

    report ("idle message thread", idle, rig);
    report ("busy message thread", busy, rig);
    return 0;
}
