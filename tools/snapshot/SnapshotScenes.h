#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class LumivaneAudioProcessor;
class ResizableComponent;

// What the views' scenes share: a link folder for the run, the home page shown for a
// sibling, a seeded scenery ticked to rest, and a render once a paint's deferred work
// has run.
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

// Seeds the scenery's randomness and runs the shell's tick that many times.
void tickSeeded (ResizableComponent& shell, int ticks);

// Runs the messages posted so far: a message of its own, posted behind them, says
// when they have run, however long the machine takes to get to them.
void dispatchPending();

// Paints once so that what a paint asks for runs one message later, then renders.
void renderSettled (juce::Component& shell, const juce::String& name, const Render& render);
} // namespace SnapshotScenes
