// The editor's refresh tick as the message thread runs it: the shell's timer
// callback, then the message loop until the next tick is due, in which the
// window's peer draws the repaint the tick asked for into the X server (as a
// host's event loop does) and async updates run. The editor is a real window on
// the display in $DISPLAY: run it under Xvfb,
//
//   tests/ui/run_with_xvfb.sh build/bench/lumivane_editor_tick_bench [ticks per scene, default 480] [scene]
//
// A scene named as the table names it ("home 2 playing") runs that scene alone,
// for a profile.
//
// For the home page and the Step module's page, at window scales 1 and 2, with the
// transport stopped (idle) and playing (audio blocks of a playing transport run
// between the ticks, untimed), it reports the message thread's processor time per
// tick (median, mean, 99th percentile) and the mean as a share of one core at 24
// ticks a second. The X server's own work is not counted.
//
// Then, for chains of 100, 300, 1000 and 2000 modules (every MIDI output type in
// turn, loaded as a preset holding them), the message thread's processor time to
// load the preset and build the editor, to load it again and serve the half
// second of ticks that follows (every module editor rebuilt), and per tick of the
// editor on the home page afterwards. "chains" as the scene runs this part alone,
// "chain 2000" one length.
#include "common/VireonCommon.h"
#include "plugin/PluginProcessor.h"
#include "support/FakePlayHead.h"
#include "support/UserChain.h"
#include "ui/toolkit/PluginEditor.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double threadCpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

struct Scene
{
    const char* page;
    double scale;
    bool playing;
};

struct Result
{
    double medianMs, meanMs, p99Ms;
};

constexpr double sampleRate = 48000.0;
constexpr int blockSamples = 256;
constexpr int blocksPerTick = 8; // 2048 samples, about a 24th of a second

Result run (const Scene& scene, int ticks)
{
    LumivaneAudioProcessor processor;
    FakePlayHead playHead;
    playHead.playing = scene.playing;
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (sampleRate, blockSamples);
    processor.activateMidiOutput (false);
    processor.windowScale = scene.scale;

    juce::AudioBuffer<float> buffer (2, blockSamples);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    const auto playBlocks = [&] (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            buffer.clear();
            midi.clear();
            processor.processBlock (buffer, midi);

            if (playHead.playing)
                playHead.advance (blockSamples, sampleRate);
        }
    };

    playBlocks (2);

    auto editor = std::make_unique<LumivaneAudioProcessorEditor> (processor);
    auto& shell = editor->content;
    shell.stopTimer();

    editor->setTopLeftPosition (20, 20);
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    auto* peer = editor->getPeer();

    if (peer == nullptr)
    {
        std::fprintf (stderr, "No window: run under an X server (tests/ui/run_with_xvfb.sh)\n");
        std::exit (1);
    }

    if (juce::String (scene.page) == "module")
        shell.homePage.openSequencerPage (0);

    // The window maps, and the scenery fills with clouds and blots.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

    // One tick: the timer callback, then the message loop until the next tick is
    // due, as the host's event loop runs it (the peer paints what the tick asked for
    // there, and async updates run). The audio blocks between ticks are not counted.
    const auto tick = [&]
    {
        const auto due = Clock::now() + std::chrono::microseconds (1000000 / 24);
        const auto cpuBefore = threadCpuMs();
        shell.timerCallback();
        peer->performAnyPendingRepaintsNow();

        while (Clock::now() < due)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (
                juce::jmax (1, (int) std::chrono::duration_cast<std::chrono::milliseconds> (due - Clock::now()).count()));

        return threadCpuMs() - cpuBefore;
    };

    for (int i = 0; i < 48; ++i)
    {
        playBlocks (blocksPerTick);
        tick();
    }

    std::vector<double> cpu;
    cpu.reserve ((size_t) ticks);

    for (int i = 0; i < ticks; ++i)
    {
        playBlocks (blocksPerTick);
        cpu.push_back (tick());
    }

    editor.reset();
    processor.setPlayHead (nullptr);

    std::sort (cpu.begin(), cpu.end());
    double sum = 0.0;

    for (auto c : cpu)
        sum += c;

    const auto at = [&] (double q) { return cpu[std::min (cpu.size() - 1, (size_t) (q * (double) cpu.size()))]; };
    return { at (0.5), sum / (double) cpu.size(), at (0.99) };
}
// The chain as a loaded preset holds it: the state of a chain of every MIDI output
// type, its modules repeated in turn up to the count.
std::unique_ptr<juce::XmlElement> chainState (int modules)
{
    LumivaneAudioProcessor processor;
    processor.prepareToPlay (sampleRate, blockSamples);
    juce::AudioBuffer<float> buffer (2, blockSamples);
    juce::MidiBuffer midi;
    UserChain::build (processor, { 3, 4, 5, 6, 7, 11, 8, 9, 10, 12, 13 }, [&] { processor.processBlock (buffer, midi); });

    juce::XmlElement built ("STATE");
    processor.sequencerManager.writeToXml (&built);
    auto state = std::make_unique<juce::XmlElement> ("STATE");
    std::vector<const juce::XmlElement*> kinds;

    for (const auto* child : built.getChildIterator())
    {
        if (child->hasTagName (VireonCommon::moduleChildElementName))
            kinds.push_back (child);
        else
            state->addChildElement (new juce::XmlElement (*child));
    }

    for (int i = 0; i < modules; ++i)
        state->addChildElement (new juce::XmlElement (*kinds[(size_t) i % kinds.size()]));

    return state;
}

struct ChainResult
{
    double buildMs, reloadMs, idleTickMs;
};

ChainResult runChain (int modules, int ticks)
{
    const auto preset = chainState (modules)->toString();
    LumivaneAudioProcessor processor;
    processor.prepareToPlay (sampleRate, blockSamples);
    processor.activateMidiOutput (false);

    auto cpu = threadCpuMs();
    processor.loadPreset ("Long chain", preset, std::nullopt);

    if (processor.sequencerManager.getNumModules() != modules)
    {
        std::fprintf (stderr, "The chain holds %d modules, not %d\n", processor.sequencerManager.getNumModules(), modules);
        std::exit (1);
    }

    auto editor = std::make_unique<LumivaneAudioProcessorEditor> (processor);
    const auto buildMs = threadCpuMs() - cpu;
    auto& shell = editor->content;
    shell.stopTimer();
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

    const auto tick = [&]
    {
        const auto due = Clock::now() + std::chrono::microseconds (1000000 / 24);
        const auto before = threadCpuMs();
        shell.timerCallback();

        while (Clock::now() < due)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (
                juce::jmax (1, (int) std::chrono::duration_cast<std::chrono::milliseconds> (due - Clock::now()).count()));

        return threadCpuMs() - before;
    };

    for (int i = 0; i < 24; ++i)
        tick();

    // The same preset loaded again, and the half second of ticks that follows.
    cpu = threadCpuMs();
    processor.loadPreset ("Long chain", preset, std::nullopt);
    auto reloadMs = threadCpuMs() - cpu;

    for (int i = 0; i < 12; ++i)
        reloadMs += tick();

    double idle = 0.0;

    for (int i = 0; i < ticks; ++i)
        idle += tick();

    editor.reset();
    return { buildMs, reloadMs, idle / (double) ticks };
}
} // namespace

int main (int argc, char* argv[])
{
    const auto ticks = argc > 1 ? std::max (10, std::atoi (argv[1])) : 480;
    setenv ("LUMIVANE_UPDATE_HOST", "none", 0);
    const juce::ScopedJuceInitialiser_GUI gui;

    const Scene scenes[] = {
        { "home", 1.0, false }, { "home", 1.0, true }, { "home", 2.0, false }, { "home", 2.0, true },
        { "module", 1.0, false }, { "module", 1.0, true }, { "module", 2.0, false }, { "module", 2.0, true },
    };

    std::printf ("%d ticks per scene at 24 a second; the message thread's processor time per tick\n", ticks);
    std::printf ("%-8s %5s %-8s %10s %10s %10s %12s\n", "page", "scale", "state", "median ms", "mean ms", "p99 ms",
                 "% of a core");

    const juce::String only = argc > 2 ? argv[2] : "";

    for (const auto& scene : scenes)
    {
        const auto name = juce::String (scene.page) + " " + juce::String ((int) scene.scale) + " " + (scene.playing ? "playing" : "idle");

        if (only.isNotEmpty() && only != name)
            continue;

        const auto r = run (scene, ticks);
        std::printf ("%-8s %5.1f %-8s %10.3f %10.3f %10.3f %12.2f\n", scene.page, scene.scale,
                     scene.playing ? "playing" : "idle", r.medianMs, r.meanMs, r.p99Ms, r.meanMs * 24.0 / 10.0);
        std::fflush (stdout);
    }

    if (only.isNotEmpty() && ! only.startsWith ("chain"))
        return 0;

    std::printf ("\nA preset of N modules: the message thread's processor time to load it and build the editor, to load it\n"
                 "again and serve the 12 ticks after, and per tick on the home page afterwards (%d ticks)\n", juce::jmax (10, ticks / 4));
    std::printf ("%8s %20s %24s %10s\n", "modules", "load + build ms", "reload + 12 ticks ms", "tick ms");

    for (const auto modules : { 100, 300, 1000, 2000 })
    {
        // "chain 2000" runs one length alone.
        if (only.startsWith ("chain ") && only.fromFirstOccurrenceOf (" ", false, false).getIntValue() != modules)
            continue;

        const auto r = runChain (modules, juce::jmax (10, ticks / 4));
        std::printf ("%8d %20.1f %24.1f %10.3f\n", modules, r.buildMs, r.reloadMs, r.idleTickMs);
        std::fflush (stdout);
    }

    return 0;
}
