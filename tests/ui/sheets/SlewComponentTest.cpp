/*
 * Follows the glide time between the popover's knob, the chain, the undo history and a connected
 * sibling process. A change of the knob is stored in the chain at once and sent to a sibling if
 * there is one, while the undo step comes only after a pause. In the other direction, an undo
 * changes the chain and the shell's timer brings the knob up to date. Popover and undo steps
 * arrive through the message loop, so the tests run it until a condition holds or a second has
 * passed.
 */
#include "support/HomeFixture.h"
#include "support/OnDesktop.h"
#include "ui/sheets/SlewComponent.h"

#include <gtest/gtest.h>

namespace
{
struct GlidePopoverTest : HomeFixture
{
    PitchSequencerManager& chain() { return processor.sequencerManager; }
    juce::UndoManager& undo() { return processor.undoManager; }

    int slideSteps()
    {
        auto steps = 0;

        // Counts by description, so other edits do not matter. Setting up a test may add steps
        // too, so tests compare with a count taken beforehand.
        for (const auto& name : undo().getUndoDescriptions())
            steps += name == "slide change" ? 1 : 0;

        return steps;
    }

    // Counts the knob's changes of value, as its owner hears them.
    struct Changes : juce::Slider::Listener
    {
        // The knob outlives this listener and keeps only a pointer to it, so a test must remove it
        // before it ends.
        void sliderValueChanged (juce::Slider*) override { ++count; }
        int count = 0;
    };

    // The popover opened through the home page's button, on the desktop.
    SlewComponent& openPopover (ResizableComponent& shell)
    {
        auto& home = shell.homePage;
        home.glideButton.triggerClick();
        // The click is posted, hence the wait. The popover is returned even if the wait runs out,
        // so a caller that depends on it should check its visibility.
        OnDesktop::runDispatchLoopUntil ([&] { return home.slewComponent.isVisible(); }, 1000);
        return home.slewComponent;
    }

    static juce::Point<int> knobCentre (ResizableComponent& shell, SlewComponent& popover, int dy = 0)
    {
        return shell.getLocalPoint (&popover, popover.glideKnob.getBounds().getCentre().translated (0, dy));
    }

    // Drags the knob up by steps of 10 pixels from where it was pressed.
    static void dragUp (OnDesktop& desktop, ResizableComponent& shell, SlewComponent& popover, int steps, int from = 0)
    {
        // The offset counts from the press, so a drag can be continued: 3 steps from 4 go to 50,
        // 60 and 70 pixels above the centre.
        for (int i = 1; i <= steps; ++i)
            desktop.drag (knobCentre (shell, popover, -10 * (from + i)));
    }
};
} // namespace

TEST_F (GlidePopoverTest, ThePanelSitsAboveTheCaptionWithTheKnobAndItsCaption)
{
    // The panel is centred over the caption, whose middle is 522 + 114.5 = 636.5 against the
    // panel's 564 + 72 = 636. Its bottom at 170 + 172 = 342 is 16 pixels above the caption.
    EXPECT_EQ (SlewComponent::panelFor ({ 522, 358, 229, 20 }, 784), juce::Rectangle<float> (564.0f, 170.0f, 144.0f, 172.0f));

    const auto shell = makeSiblingHome (ModuleTypes::shiftType);
    ASSERT_EQ (shell->homePage.looperSettingsLabel.getBounds(), juce::Rectangle<int> (522, 358, 229, 20));
    chain().setSlideTimeFromEditor (0.99);
    auto& popover = openPopover (*shell);
    ASSERT_TRUE (popover.isVisible());
    EXPECT_EQ (popover.panelBounds, juce::Rectangle<float> (564.0f, 170.0f, 144.0f, 172.0f));
    // Everything is inset by 16 pixels: 564 + 16 = 580 and 144 - 32 = 112. The caption follows 8
    // pixels below the knob, which ends at 298.
    EXPECT_EQ (popover.glideKnob.getBounds(), juce::Rectangle<int> (580, 186, 112, 112));
    EXPECT_EQ (popover.glideLabel.getBounds(), juce::Rectangle<int> (580, 306, 112, 20));
    EXPECT_EQ (popover.glideLabel.getText(), "Glide");

    // The dial's text, for values the knob holds.
    struct Case
    {
        double seconds;
        const char* text;
    };

    for (const auto& c : { Case { 0.99, "990ms" }, Case { 5.0, "5.0s" }, Case { 0.07, "70ms" }, Case { 0.0, "0ms" }, Case { 1.0, "1.0s" } })
    {
        // Set without notification, so only the text is tested and the chain keeps its value.
        // Milliseconds are used below one second, and seconds with one decimal from there on.
        popover.glideKnob.setValue (c.seconds, juce::dontSendNotification);
        EXPECT_EQ (popover.knobLookAndFeel.getText (popover.glideKnob.getValue()), c.text) << c.seconds;
    }

    // The range: 0 to 5 s in hundredths.
    popover.glideKnob.setValue (7.0, juce::sendNotificationSync);
    EXPECT_EQ (popover.glideKnob.getValue(), 5.0);
    EXPECT_EQ (chain().getSlideTime(), 5.0);
    // Snaps to the nearest hundredth, 1.23, before the chain gets it; the synchronous notification
    // lets the chain be read straight away.
    popover.glideKnob.setValue (1.234, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (chain().getSlideTime(), 1.23);
}

TEST_F (GlidePopoverTest, ADragIsOneStepAQuarterSecondAfterItsLastChangeUnlessItPauses)
{
    const auto shell = makeSiblingHome (ModuleTypes::shiftType);
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    chain().setSlideTimeFromParameter (1.0);
    auto& popover = openPopover (*shell);
    ASSERT_FALSE (processor.communicationManager.isConnected());
    Changes changes;
    popover.glideKnob.addListener (&changes);
    const auto before = slideSteps();

    // Without a sibling the value is stored all the same.
    desktop.press (knobCentre (*shell, popover));
    dragUp (desktop, *shell, popover, 4);
    EXPECT_EQ (changes.count, 4);
    EXPECT_GT (popover.glideKnob.getValue(), 1.0);
    EXPECT_EQ (chain().getSlideTime(), popover.glideKnob.getValue());
    // All four changes are stored by now, but the undo step still waits for the pause.
    EXPECT_EQ (slideSteps(), before);

    // The button is still held here, so it is the pause that ends the step and not the release.
    ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return slideSteps() == before + 1; }, 1000));
    EXPECT_EQ (undo().getUndoDescription(), "slide change");

    // The same drag again after the pause: a second step.
    dragUp (desktop, *shell, popover, 3, 4);
    // Releases where the last drag ended, 70 pixels up, so the release itself moves nothing.
    desktop.release (knobCentre (*shell, popover, -70));
    ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return slideSteps() == before + 2; }, 1000));
    EXPECT_EQ (chain().getSlideTime(), popover.glideKnob.getValue());

    // A steady drag is one step.
    const auto value = popover.glideKnob.getValue();
    desktop.press (knobCentre (*shell, popover));
    dragUp (desktop, *shell, popover, 5);
    desktop.release (knobCentre (*shell, popover, -50));
    EXPECT_GT (popover.glideKnob.getValue(), value);
    ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return slideSteps() == before + 3; }, 1000));
    // 300 ms is longer than the quarter-second wait, so a surplus step would have shown up by now.
    OnDesktop::runDispatchLoop (300);
    EXPECT_EQ (slideSteps(), before + 3);
    popover.glideKnob.removeListener (&changes);
}

TEST_F (GlidePopoverTest, WithASiblingEveryChangeIsSent)
{
    prepare();
    TestSiblingProcess sibling (pipeFolder, appData, 11);
    ASSERT_TRUE (link (sibling, 11));
    processor.connectedToClient (destinationSaltmere);
    // Connecting sends messages of its own; they must have arrived before the count below is
    // taken.
    ASSERT_TRUE (sibling.waitForLines ("message ", 6));

    const auto shell = makeStillShell();
    ASSERT_EQ (shell->homePage.clientType, UiCommon::saltmere);
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    chain().setSlideTimeFromParameter (1.0);
    auto& popover = openPopover (*shell);
    Changes changes;
    popover.glideKnob.addListener (&changes);
    const auto sent = sibling.countLines ("message 5 ");

    desktop.press (knobCentre (*shell, popover));
    dragUp (desktop, *shell, popover, 4);
    desktop.release (knobCentre (*shell, popover, -40));
    ASSERT_EQ (changes.count, 4);
    ASSERT_TRUE (sibling.waitForLines ("message 5 ", sent + changes.count));
    const auto messages = sibling.messages();
    EXPECT_TRUE (messages[messages.size() - 1].startsWith ("message 5 enabled=1 seconds=")) << messages[messages.size() - 1];
    EXPECT_NEAR (messages[messages.size() - 1].fromLastOccurrenceOf ("=", false, false).getDoubleValue(), popover.glideKnob.getValue(),
                 1.0e-9);

    // A double-click is sent, stored and shown like any other change.
    desktop.doubleClick (knobCentre (*shell, popover));
    EXPECT_EQ (popover.glideKnob.getValue(), 0.0);
    EXPECT_EQ (chain().getSlideTime(), 0.0);
    EXPECT_EQ (popover.knobLookAndFeel.getText (popover.glideKnob.getValue()), "0ms");
    // The count is read again and now includes the double-click, so this waits for its message as
    // well.
    ASSERT_TRUE (sibling.waitForLines ("message 5 ", sent + changes.count));
    EXPECT_EQ (sibling.messages()[sibling.messages().size() - 1], "message 5 enabled=1 seconds=0");
    popover.glideKnob.removeListener (&changes);
}

TEST_F (GlidePopoverTest, TheKnobFollowsAnUndoWithinATickUnlessItIsHeld)
{
    // As a connection to a sibling starts the chain.
    prepare();
    chain().resetForDestination (false);
    const auto shell = makeSiblingHome (ModuleTypes::shiftType);
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    const auto steps = slideSteps();
    chain().setSlideTimeFromEditor (1.5);
    // The step must be in the history before the undo below, which would otherwise not find it.
    ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return slideSteps() == steps + 1; }, 1000));

    auto& popover = openPopover (*shell);
    ASSERT_EQ (popover.glideKnob.getValue(), 1.5);
    ASSERT_TRUE (processor.undo());
    ASSERT_EQ (chain().getSlideTime(), 0.0);

    // Held: the knob stays the user's.
    desktop.press (knobCentre (*shell, popover));
    // One timer tick by hand, which would move the knob to the chain's 0.0 if it were not pressed.
    shell->timerCallback();
    OnDesktop::runDispatchLoop (50);
    EXPECT_EQ (popover.glideKnob.getValue(), 1.5);

    desktop.release (knobCentre (*shell, popover));
    shell->timerCallback();
    EXPECT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return popover.glideKnob.getValue() == 0.0; }, 1000));

    // Following the model is no edit.
    OnDesktop::runDispatchLoop (300);
    // The undo took back the one step added above, so the count is at its start again. The 300 ms
    // leave time for a wrongly recorded step to appear.
    EXPECT_EQ (slideSteps(), steps);
}
