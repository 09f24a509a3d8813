/*
 * Runs the processor's blocks in a loop on a second thread while the test's own thread clicks,
 * drags and keys its way through the sheets of the modules in the chain. Two atomic counters tie
 * the threads together: the audio loop raises one after a block, the interface steps raise the
 * other, and a third thread polls both. Passing is mostly a matter of reaching the end, with a few
 * expectations once the audio thread has been joined. The chain and the page are set up before the
 * other threads start.
 */
#include "support/HomeFixture.h"
#include "support/OnDesktop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

// The role and progression popovers driven as a user does while the audio thread
// plays the chain without pause: their handlers take the module-list lock and the
// modules' locks, their setters the chain's main lock, in the order the audio
// thread takes them too. A watchdog ends the run when either thread stops moving.
namespace
{
// Ends the whole process instead of failing the test, since a thread stuck on a lock can neither
// return nor be joined. It keeps references to the two counters, so they have to outlive it.
class StallWatch
{
public:
    StallWatch (std::atomic<int>& audioBeats, std::atomic<int>& messageBeats)
    {
        thread = std::thread ([this, &audioBeats, &messageBeats] {
            // No count is ever -1, so the first poll counts as progress.
            auto lastAudio = -1, lastMessage = -1;
            auto stalledFor = 0;

            while (! finished.load())
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (50));
                const auto audio = audioBeats.load(), message = messageBeats.load();
                // One counter standing still is enough to lengthen the stall; a poll that finds
                // both moved sets it back to zero. At 50 ms a poll, 400 such polls in a row reach
                // the limit of 20000.
                stalledFor = (audio == lastAudio || message == lastMessage) ? stalledFor + 50 : 0;
                lastAudio = audio;
                lastMessage = message;

                if (stalledFor >= 20000)
                {
                    std::fprintf (stderr, "A thread made no progress for 20 s: deadlock\n");
                    std::fflush (stderr);
                    // Skips destructors and exit handlers, which could wait for the stuck threads;
                    // hence the flush before it.
                    std::_Exit (3);
                }
            }
        });
    }

    ~StallWatch()
    {
        // The flag has to be set before the join, or the loop would not end. The join then waits
        // for about one sleep at most.
        finished = true;
        thread.join();
    }

private:
    std::atomic<bool> finished { false };
    std::thread thread;
};

using ModuleSheetsUnderPlaybackTest = HomeFixture;
} // namespace

TEST_F (ModuleSheetsUnderPlaybackTest, TheHandlersNeverDeadlockWithTheAudioThread)
{
    prepare();
    processor.activateMidiOutput (false);
    auto& chain = processor.sequencerManager;
    chain.addSequencer (ModuleTypes::beatType, false);
    chain.addSequencer (ModuleTypes::weightType, false);
    const auto shell = makeStillShell();
    auto& home = shell->homePage;
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    processor.playSequence();

    // Declared ahead of the watch and the audio thread, which refer to them, so they are destroyed
    // after both.
    std::atomic<int> audioBeats { 0 }, messageBeats { 0 };
    std::atomic<bool> playing { true };
    StallWatch watch (audioBeats, messageBeats);

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);

        while (playing.load())
        {
            juce::MidiBuffer midi;
            // The pitch walks through 60 to 71 with the count: at beat 14 it is 60 + 14 % 12 = 62.
            // The count rises after the block, so the note-on and note-off carry the same pitch.
            midi.addEvent (juce::MidiMessage::noteOn (1, 60 + audioBeats.load() % 12, (juce::uint8) 100), 10);
            midi.addEvent (juce::MidiMessage::noteOff (1, 60 + audioBeats.load() % 12), 200);
            processor.processBlock (buffer, midi);
            ++audioBeats;

            // A little less than a block's time apart, as a busy host would call.
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });

    const auto at = [&] (juce::Component& c) { return shell->getLocalPoint (&c, c.getLocalBounds().getCentre()); };
    const auto beat = [&] {
        ++messageBeats;
        OnDesktop::runDispatchLoop (2);
    };
    const auto dragKnob = [&] (juce::Slider& knob) {
        // A press at the place of a hidden knob would land on something else, perhaps on bare
        // panel, which closes the sheet.
        if (! knob.isShowing())
            return;

        const auto centre = at (knob);
        desktop.press (centre);
        desktop.drag (centre.translated (0, -20));
        desktop.drag (centre.translated (0, 10));
        desktop.release (centre.translated (0, 10));
        beat();
    };
    const auto nudge = [&] (juce::ComboBox& box) {
        // A hidden box gets no key, but the step still counts as progress.
        if (box.isShowing())
            box.keyPressed (juce::KeyPress (juce::KeyPress::downKey));

        beat();
    };

    auto& roles = home.moduleTypeComponent;
    auto& progression = home.progressionComponent;

    for (int index = 0; index < chain.getNumModules(); ++index)
    {
        home.navigateToSequencer (index);
        home.openSequencerPage (index);

        desktop.click (at (home.moduleTypeButton));

        for (auto* button : { &roles.branchButton, &roles.transposeButton, &roles.generateButton })
        {
            if (! roles.isVisible())
                desktop.click (at (home.moduleTypeButton));

            if (button->isShowing())
                desktop.click (at (*button));

            // Asked right before the click, because the role just picked decides which rows show.
            for (auto* toggle : { &roles.allowNotesButton, &roles.resetButton, &roles.followPitchButton, &roles.scalarTonesButton,
                                  &roles.keepNoteButton, &roles.holdButton })
                if (toggle->isShowing() && toggle->isEnabled())
                    desktop.click (at (*toggle));

            nudge (roles.gateTypeComboBox);
            nudge (roles.rearrangeComboBox);

            for (auto* knob : { &roles.octaveKnob, &roles.velocityKnob, &roles.relativeLengthKnob, &roles.probabilityKnob })
                dragKnob (*knob);

            home.refreshFromModel();
            beat();
        }

        // Closed by a press on the dimmed page.
        desktop.click (shell->getLocalPoint (&roles, juce::Point<int> (20, 480)));
        beat();

        if (home.progressionButton.isShowing())
        {
            desktop.click (at (home.progressionButton));
            nudge (progression.styleSelector);

            if (progression.freeTimingButton.isShowing())
                desktop.click (at (progression.freeTimingButton));

            for (auto* knob : { &progression.secondsKnob, &progression.noteValueKnob, &progression.channelKnobs[0] })
                dragKnob (*knob);

            desktop.click (shell->getLocalPoint (&progression, juce::Point<int> (20, 20)));
            home.refreshFromModel();
            beat();
        }

        processor.undo();
        beat();
    }

    // The debounced declarations still waiting, with the audio thread still running.
    OnDesktop::runDispatchLoop (300);
    // The flag goes down before the join, which would otherwise wait for ever. No ASSERT macro may
    // stand between the thread's start and this join: its early return would destroy a joinable
    // std::thread, which terminates the program.
    playing = false;
    audio.join();

    EXPECT_GT (audioBeats.load(), 0);
    EXPECT_FALSE (roles.isVisible());
    EXPECT_FALSE (progression.isVisible());
}
