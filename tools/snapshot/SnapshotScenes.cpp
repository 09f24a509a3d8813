/*
 * Moves the editor's clock and the shell's timer by hand, so that a scene decides how much time
 * has passed before its picture is taken. One StillClock, held in a function-local static, joins
 * the parts: SceneClock creates and installs it, advanceTick adds to it, and tick moves it before
 * calling the shell's timer callback. Without a living SceneClock the pointer is null, and tick
 * still runs the callback but no time passes.
 */
#include "SnapshotScenes.h"

#include "common/ThreadRandom.h"
#include "plugin/PluginProcessor.h"
#include "ui/shell/ResizableComponent.h"
#include "ui/toolkit/EditorClock.h"

#include <atomic>
#include <cstdlib>
#include <memory>

namespace SnapshotScenes
{
namespace
{
class StillClock : public EditorClock
{
public:
    double getMilliseconds() const override { return milliseconds; }

    double milliseconds = 0.0;
};

std::shared_ptr<StillClock>& sceneClock()
{
    static std::shared_ptr<StillClock> clock;
    return clock;
}
} // namespace

SceneClock::SceneClock()
{
    // Held here and installed as the same object, so the time advanceTick writes is the time the
    // editor reads.
    sceneClock() = std::make_shared<StillClock>();
    before = EditorClock::install (sceneClock());
}

SceneClock::~SceneClock()
{
    EditorClock::install (before);
    sceneClock().reset();
}

void advanceTick()
{
    // A tick is 1000 / 24 ms, about 41.67, so 24 ticks make one second.
    if (auto& clock = sceneClock())
        clock->milliseconds += 1000.0 / 24.0;
}

void tick (ResizableComponent& shell)
{
    advanceTick();
    shell.timerCallback();
}

LinkFolder::LinkFolder()
{
    // The 0 keeps a value the environment already has.
    setenv ("LUMIVANE_UPDATE_HOST", "none", 0);
    folder.getFile().createDirectory();
}

LinkFolder::~LinkFolder()
{
    folder.getFile().deleteRecursively();
}

void prepareProcessor (LumivaneAudioProcessor& processor, const juce::File& linkFolder)
{
    processor.communicationManager.ipcManager.setPipeFolder (linkFolder);
    processor.communicationManager.ipcManager.setApplicationDataFolder (linkFolder);
    processor.prepareToPlay (48000.0, 512);
}

void showSaltmereHome (ResizableComponent& shell)
{
    auto& home = shell.homePage;
    shell.splashPage.setVisible (false);
    home.connectedToSaltmere();
    home.initialize();
    home.setVisible (true);
}

void tickSeeded (ResizableComponent& shell, int ticks)
{
    ThreadRandom::get().setSeed (7);

    for (int i = 0; i < ticks; ++i)
        tick (shell);
}

void dispatchPending()
{
    // Messages run in the order they were posted.
    const auto done = std::make_shared<std::atomic<bool>> (false);
    // The message owns a share of the flag, so it can still write to it if it runs after the wait
    // below has given up.
    juce::MessageManager::callAsync ([done] { *done = true; });

    // The bound only keeps a lost message from hanging the tool.
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;

    while (! *done && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

    jassert (*done);
}

void renderSettled (juce::Component& shell, const juce::String& name, const Render& render)
{
    (void) shell.createComponentSnapshot (shell.getLocalBounds());
    dispatchPending();
    render (shell, name);
}
} // namespace SnapshotScenes
