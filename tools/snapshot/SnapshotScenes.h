#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class EditorClock;

class LumivaneAudioProcessor;
class ResizableComponent;

// What the views' scenes share: a link folder for the run, the home page shown for a
// sibling, the editor's clock moved by the scenes' ticks alone, a seeded scenery
// ticked to rest, and a render once a paint's deferred work has run.
namespace SnapshotScenes
{
using Render = std::function<void (juce::Component&, const juce::String&)>;

// A folder for the link files of one run of scenes, removed with it. Update checks
// stay off while scenes render.
class LinkFolder
{
public:
    LinkFolder();
    ~LinkFolder();

    const juce::File& get() const noexcept { return folder.getFile(); }

private:
    juce::TemporaryFile folder;
};

// The processor's link and app-data files kept in the run's folder, and the processor
// prepared as a host's first prepareToPlay does.
void prepareProcessor (LumivaneAudioProcessor&, const juce::File& linkFolder);

// The home page shown for Saltmere in place of the splash page.
void showSaltmereHome (ResizableComponent& shell);

// The editor's clock for a run of scenes, installed while this exists: it stands
// still but for the ticks the scenes run, so that what the views show for a while (a
// note's flash, the start page's dots) and the time the editor measures its own work
// by (a talus that took long to draw waits before the next) depend on the scene
// alone, never on how busy the machine is.
class SceneClock
{
public:
    SceneClock();
    ~SceneClock();

private:
    std::shared_ptr<EditorClock> before;

    JUCE_DECLARE_NON_COPYABLE (SceneClock)
};

// Moves the editor's clock on by one tick of the shell's timer.
void advanceTick();

// One tick of the shell, the clock moved on first, as a host's timer runs it.
void tick (ResizableComponent& shell);

// Seeds the scenery's randomness and runs the shell's tick that many times.
void tickSeeded (ResizableComponent& shell, int ticks);

// Runs the messages posted so far: a message of its own, posted behind them, says
// when they have run, however long the machine takes to get to them.
void dispatchPending();

// Paints once so that what a paint asks for runs one message later, then renders.
void renderSettled (juce::Component& shell, const juce::String& name, const Render& render);
} // namespace SnapshotScenes
