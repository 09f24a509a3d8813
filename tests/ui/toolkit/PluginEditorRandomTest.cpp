#include "plugin/DocumentOpener.h"
#include "plugin/FileChooserService.h"
#include "support/OnDesktop.h"
#include "support/PlayingAudioThread.h"
#include "support/ShellFixture.h"
#include "ui/settings/ExternalFileDrag.h"
#include "ui/toolkit/PluginEditor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

// The editor window driven at random, as a user and a host drive it, while the chain
// plays on an audio thread of its own: clicks, drags, double clicks and wheel turns
// anywhere in the window and on its buttons and sliders, keys, the window's scale
// chosen between 1 and 2, undo and redo, the panels and sheets opened by the clicks
// that reach their buttons. The run passes when nothing in it (the sanitizers of the
// sanitizer build, the framework's assertions, the audio thread's watchdog) reports.
//
// By default a short seeded run. LUMIVANE_EDITOR_RANDOM_SECONDS plays for that long
// instead, LUMIVANE_EDITOR_RANDOM_SEED sets the seed; a long run prints its figures
// every minute:
//
//   LUMIVANE_EDITOR_RANDOM_SECONDS=2400 tests/ui/run_with_xvfb.sh
//       build-asan/tests/ui/lumivane_ui_tests --gtest_filter='EditorRandomTest.*'
namespace
{
int environmentInt (const char* name, int fallback)
{
    const auto* value = std::getenv (name);
    return value != nullptr ? juce::String (value).getIntValue() : fallback;
}

// Answers every chooser as cancelled, opens no document and drags no file out: the
// run stays inside the window.
struct CancellingChooser : FileChooserService
{
    std::shared_ptr<void> choose (const juce::String&, const juce::File&, const juce::String&, int, Callback onChosen) override
    {
        onChosen ({});
        return {};
    }
};

struct NoDocuments : DocumentOpener
{
    bool open (const juce::String&) override { return true; }
};

struct NoFileDrag : ExternalFileDrag
{
    bool drag (juce::Component&, const juce::String&) override { return true; }
};

class EditorRandomTest : public ShellFixture
{
protected:
    EditorRandomTest()
    {
        FileChooserService::install (std::make_shared<CancellingChooser>());
        DocumentOpener::install (std::make_shared<NoDocuments>());
        ExternalFileDrag::install (std::make_shared<NoFileDrag>());
    }

    ~EditorRandomTest() override
    {
        ExternalFileDrag::install (nullptr);
        DocumentOpener::install (nullptr);
        FileChooserService::install (nullptr);
    }

    // The components of these kinds that show in the window now.
    template <typename Kind>
    static std::vector<Kind*> showing (juce::Component& parent)
    {
        std::vector<Kind*> found;

        for (auto* child : parent.getChildren())
        {
            if (! child->isShowing())
                continue;

            if (auto* kind = dynamic_cast<Kind*> (child))
                found.push_back (kind);

            for (auto* inner : showing<Kind> (*child))
                found.push_back (inner);
        }

        return found;
    }
};
} // namespace

TEST_F (EditorRandomTest, RandomUseOfTheWindowLeavesNoReport)
{
    const auto seconds = juce::jlimit (1, 24 * 3600, environmentInt ("LUMIVANE_EDITOR_RANDOM_SECONDS", 3));
    const auto seed = environmentInt ("LUMIVANE_EDITOR_RANDOM_SEED", 66);
    juce::Random random (seed);

    prepare();
    processor.activateMidiOutput (false);

    for (const auto type : { ModuleTypes::beatType, ModuleTypes::morphType, ModuleTypes::timingType })
        processor.sequencerManager.addSequencer (type, true);

    const PlayingAudioThread audio (processor, 30000);
    std::unique_ptr<juce::AudioProcessorEditor> window (processor.createEditor());
    auto* editor = dynamic_cast<LumivaneAudioProcessorEditor*> (window.get());
    ASSERT_NE (editor, nullptr);
    OnDesktop desktop (*editor, editor->getBounds().withPosition (20, 20));
    OnDesktop::runDispatchLoop (200);

    const float scales[] = { 1.0f, 1.25f, 1.5f, 1.75f, 2.0f };
    const juce::KeyPress keys[] = { juce::KeyPress ('a'), juce::KeyPress ('Z'), juce::KeyPress ('7'), juce::KeyPress (' '),
                                    juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey),
                                    juce::KeyPress (juce::KeyPress::backspaceKey), juce::KeyPress (juce::KeyPress::leftKey),
                                    juce::KeyPress (juce::KeyPress::upKey), juce::KeyPress (juce::KeyPress::tabKey),
                                    juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0) };

    const auto anywhere = [&] { return juce::Point<int> (random.nextInt (editor->getWidth()), random.nextInt (editor->getHeight())); };
    const auto centreOf = [&] (juce::Component& c) { return editor->getLocalArea (&c, c.getLocalBounds()).getCentre(); };

    const auto dragFrom = [&] (juce::Point<int> start)
    {
        desktop.press (start);
        auto point = start;

        for (int step = 0, steps = 1 + random.nextInt (12); step < steps; ++step)
        {
            point += juce::Point<int> (random.nextInt ({ -24, 25 }), random.nextInt ({ -24, 25 }));
            desktop.drag (point);
        }

        desktop.release (point);
    };

    const std::vector<std::pair<int, std::function<void()>>> actions {
        { 30, [&] { desktop.click (anywhere()); } },
        { 20, [&]
          {
              if (const auto buttons = showing<juce::Button> (*editor); ! buttons.empty())
                  desktop.click (centreOf (*buttons[(size_t) random.nextInt ((int) buttons.size())]));
          } },
        { 10, [&]
          {
              if (const auto sliders = showing<juce::Slider> (*editor); ! sliders.empty())
                  dragFrom (centreOf (*sliders[(size_t) random.nextInt ((int) sliders.size())]));
          } },
        { 8, [&] { dragFrom (anywhere()); } },
        { 4, [&] { desktop.doubleClick (anywhere()); } },
        { 4, [&] { desktop.wheel (anywhere(), random.nextBool() ? 0.5f : -0.5f); } },
        { 8, [&] { desktop.getPeer().handleKeyPress (keys[random.nextInt ((int) std::size (keys))]); } },
        { 3, [&]
          {
              const auto scale = scales[random.nextInt ((int) std::size (scales))];
              editor->proposeSize (juce::roundToInt (784.0f * scale), juce::roundToInt (580.0f * scale));
          } },
        { 3, [&] { random.nextBool() ? processor.undo() : processor.redo(); } },
        { 3, [&] { editor->content.homePage.openSettings(); } },
        { 7, [&] { OnDesktop::runDispatchLoop (random.nextInt (80)); } },
    };

    auto totalWeight = 0;

    for (const auto& action : actions)
        totalWeight += action.first;

    std::vector<int> counts (actions.size());
    const auto start = juce::Time::getMillisecondCounterHiRes();
    auto lastReport = start;

    while (juce::Time::getMillisecondCounterHiRes() - start < seconds * 1000.0)
    {
        auto pick = random.nextInt (totalWeight);
        size_t chosen = 0;

        while (pick >= actions[chosen].first)
            pick -= actions[chosen++].first;

        actions[chosen].second();
        ++counts[chosen];

        // What the action asked for is drawn, as a host's event loop draws it.
        OnDesktop::runDispatchLoop (1 + random.nextInt (4));
        desktop.getPeer().performAnyPendingRepaintsNow();

        if (const auto now = juce::Time::getMillisecondCounterHiRes(); now - lastReport > 60000.0)
        {
            lastReport = now;
            std::printf ("%.0f s: %d blocks played, actions", (now - start) / 1000.0, audio.blocksPlayed());

            for (const auto count : counts)
                std::printf (" %d", count);

            std::printf (", window %d x %d\n", editor->getWidth(), editor->getHeight());
            std::fflush (stdout);
        }
    }

    desktop.leave();
    EXPECT_GT (audio.blocksPlayed(), 0);
}
