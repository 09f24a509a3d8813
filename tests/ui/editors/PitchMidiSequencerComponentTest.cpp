/*
 * Drives the MIDI module's editor through a real home page and checks what it shows, how it fades
 * and what it writes back. Notes go in through the processor's audio block and reach the editor on
 * the next page refresh, so each check of shown state follows playBlock, then refreshFromModel.
 * The first three tests use a fixed editor size and read bounds, alpha and snapshot pixels. The
 * last one clicks and drags with a simulated mouse against a linked sibling process, and follows
 * an edit into the module, the undo history and the instructions sent.
 */
#include "common/VireonCommon.h"
#include "engine/MidiControllerMidiModule.h"
#include "link/VireonMessage.h"
#include "support/FakeEditorClock.h"
#include "support/HomeFixture.h"
#include "support/OnDesktop.h"
#include "ui/editors/PitchMidiSequencerComponent.h"

#include <gtest/gtest.h>

namespace
{
struct MidiEditorTest : HomeFixture
{
    PitchMidiSequencerComponent& midiEditor (HomePage& home) { return editorOfClass<PitchMidiSequencerComponent> (home, 0); }

    // The editor on the shell's home page, for the given number of loopers, at its size
    // on the home view.
    PitchMidiSequencerComponent& shownEditor (ResizableComponent& shell, int loopers)
    {
        // The looper count is set before the refresh, which lays the dials out for it. The editor
        // is looked up only afterwards, because a refresh can replace the editor in a slot.
        processor.sequencerManager.setActiveLooperCount (loopers);
        shell.homePage.refreshFromModel();
        auto& editor = midiEditor (shell.homePage);
        editor.setBounds (0, 0, 720, 436);
        return editor;
    }

    // Valid only while slot 0 holds a MIDI module, since the cast result is dereferenced at once.
    // The module is looked up on each call, so a change of type in the slot is followed.
    MidiControllerMidiModule& midi() { return *dynamic_cast<MidiControllerMidiModule*> (&moduleAt (0)); }

    // An audio block carrying the messages, as the host sends them.
    void playBlock (std::initializer_list<juce::MidiMessage> messages)
    {
        // The messages share sample position 0, and the block is processed before this returns, so
        // a following refresh can already show the note.
        juce::MidiBuffer buffer;
        for (const auto& m : messages)
            buffer.addEvent (m, 0);
        juce::AudioBuffer<float> audio (2, 64);
        processor.processBlock (audio, buffer);
    }

    static juce::String instructionPrefix()
    {
        return "message " + juce::String (VireonMessage::kindModuleInstruction) + " address=0 type=2";
    }
};
} // namespace

TEST_F (MidiEditorTest, TextsAndLayoutOnTheHomeView)
{
    const auto shell = makeSiblingHome (ModuleTypes::midiType);
    auto& home = shell->homePage;
    auto& chain = processor.sequencerManager;
    auto& editor = shownEditor (*shell, 5);

    EXPECT_EQ (editor.rootNoteRocker.getValueLabel().getText(), "Root note: C1");
    EXPECT_FALSE (editor.setAsLastNoteButton.isVisible());
    // Before a note has arrived the button is hidden, but its text already names note 36.
    EXPECT_TRUE (editor.setAsLastNoteButton.getButtonText().endsWith ("(" + VireonCommon::midiNoteToName (36) + ")"));
    EXPECT_EQ (editor.channelDialLook.getText (editor.channelDials[0].getValue()), "All");
    EXPECT_FALSE (editor.showsProgressionButton);

    // Centred in the width of 720: (720 - 208) / 2 = 256. The button starts at the rocker's right
    // edge, 256 + 208 = 464, and its 32 pixels are centred on the rocker's 44, so y is 8 + 6 = 14.
    EXPECT_EQ (editor.rootNoteRocker.getBounds(), juce::Rectangle<int> (256, 8, 208, 44));
    EXPECT_EQ (editor.setAsLastNoteButton.getBounds(), juce::Rectangle<int> (464, 14, 176, 32));

    // Five dials of 112 with gaps of 16 take 624, which leaves (720 - 624) / 2 = 48 on the left
    // and a step of 128. A channel dial of 64 sits centred under its pitch dial, hence the offset
    // of 24.
    const int fiveX[] { 48, 176, 304, 432, 560 };
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ (editor.pitchDials[i].getBounds(), juce::Rectangle<int> (fiveX[i], 60, 112, 112)) << i;
        EXPECT_EQ (editor.channelDials[i].getBounds(), juce::Rectangle<int> (fiveX[i] + 24, 208, 64, 64)) << i;
    }

    EXPECT_EQ (editor.pitchDialsLabel.getY(), 172);
    EXPECT_EQ (editor.channelDialsLabel.getY(), 276);
    EXPECT_FALSE (editor.pitchDials[5].isVisible());

    // Six loopers re-lay out on the next tick; seven dials of 80 from x 32.
    chain.setActiveLooperCount (7);
    home.refreshFromModel();
    EXPECT_TRUE (editor.pitchDials[6].isVisible());

    // Seven dials of 80 with gaps of 16 take 656, so the row starts at (720 - 656) / 2 = 32 and
    // steps by 96.
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ (editor.pitchDials[i].getBounds(), juce::Rectangle<int> (32 + 96 * (int) i, 60, 80, 80)) << i;
}

TEST_F (MidiEditorTest, ANoteFlashesTheLanesThatHearItsChannel)
{
    prepare();
    const auto shell = makeSiblingHome (ModuleTypes::midiType);
    auto& home = shell->homePage;
    auto& editor = shownEditor (*shell, 3);
    auto progression = midi().progression;
    // Channel 0 hears every channel. A note on channel 5 must therefore light lanes 0 and 1 and
    // leave lane 2, which listens to channel 3, dark.
    progression.laneChannels = { 0, 5, 3, 0, 0, 0, 0 };
    midi().setProgression (progression, false);

    // Velocity 0 is no note.
    playBlock ({ juce::MidiMessage::noteOn (5, 60, (juce::uint8) 0) });
    home.refreshFromModel();
    EXPECT_FALSE (editor.setAsLastNoteButton.isVisible());

    playBlock ({ juce::MidiMessage::noteOn (5, 62, (juce::uint8) 90) });
    home.refreshFromModel();
    EXPECT_TRUE (editor.setAsLastNoteButton.isVisible());
    EXPECT_TRUE (editor.setAsLastNoteButton.getButtonText().contains (VireonCommon::midiNoteToName (62)));

    // At scale 1 the image's pixels match the editor's own coordinates, so a dial's bounds can be
    // used to find its dot.
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    const auto dotAt = [&] (int lane)
    {
        const auto centre = editor.pitchDials[(size_t) lane].getBounds().getCentre();
        // The dot is sampled 24 pixels below the dial's centre, and counts as lit when red and
        // green are both bright.
        const auto pixel = image.getPixelAt (centre.x, centre.y + 24);
        return pixel.getRed() > 150 && pixel.getGreen() > 150;
    };

    EXPECT_TRUE (dotAt (0));  // any channel
    EXPECT_TRUE (dotAt (1));  // channel 5
    EXPECT_FALSE (dotAt (2)); // channel 3

    // The dots fade as time passes; painting fades nothing.
    const auto level = editor.noteFlashLevel;

    for (int i = 0; i < 5; ++i)
        (void) editor.createComponentSnapshot (editor.getLocalBounds());

    EXPECT_EQ (editor.noteFlashLevel, level);
    // Half of 255 is 127.5, so 128 shows that the alpha is rounded and not cut off.
    EXPECT_EQ (PitchMidiSequencerComponent::flashAlpha (0.5f), 128);
    EXPECT_EQ (PitchMidiSequencerComponent::flashAlpha (1.0f), 255);
    EXPECT_EQ (PitchMidiSequencerComponent::flashAlpha (0.0f), 0);
}

TEST_F (MidiEditorTest, TheLastNoteShowsFourSecondsAndFadesOverTheFifthAtAnyTickRate)
{
    prepare();
    const auto shell = makeSiblingHome (ModuleTypes::midiType);
    auto& home = shell->homePage;
    auto& editor = shownEditor (*shell, 1);

    const auto centre = editor.pitchDials[0].getBounds().getCentre();
    const auto dotPixel = [&]
    { return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f).getPixelAt (centre.x, centre.y + 24); };
    // Taken before the first note, as the dark reference that lit() compares later snapshots with.
    // The summed colour difference must exceed 30, which leaves room for small rendering
    // differences.
    const auto unlit = dotPixel();
    const auto lit = [&]
    {
        const auto pixel = dotPixel();
        return std::abs (pixel.getRed() - unlit.getRed()) + std::abs (pixel.getGreen() - unlit.getGreen())
                   + std::abs (pixel.getBlue() - unlit.getBlue())
               > 30;
    };

    // The host gives the editor's timer the rate it likes.
    for (const auto rate : { 24.0, 16.0, 60.0 })
    {
        SCOPED_TRACE (rate);
        // A fresh clock for each rate, in place before the note is played. Time then moves only by
        // the advance calls below, so the result does not depend on how fast the test runs.
        FakeEditorClock clock;
        playBlock ({ juce::MidiMessage::noteOn (1, 62, (juce::uint8) 90) });
        home.refreshFromModel();
        ASSERT_TRUE (editor.setAsLastNoteButton.isVisible());
        EXPECT_TRUE (lit());

        auto checkedDots = 0;

        // Six seconds of ticks, 144 at a rate of 24, run past the end of both fades, so the next
        // rate starts with the button hidden and the dots out.
        for (int tick = 1; tick <= (int) (6.0 * rate); ++tick)
        {
            clock.advance (1.0 / rate);
            home.refreshFromModel();
            const auto seconds = tick / rate;
            const auto& button = editor.setAsLastNoteButton;

            // Opaque for four seconds, fading out during the fifth.
            if (seconds < 4.0 - 1.0e-9)
            {
                EXPECT_TRUE (button.isVisible() && button.getAlpha() == 1.0f) << seconds;
            }
            else if (seconds < 5.0 - 1.0e-9)
            {
                EXPECT_TRUE (button.isVisible()) << seconds;
                // A component keeps its alpha in 255 steps.
                EXPECT_NEAR (button.getAlpha(), 5.0 - seconds, 0.5 / 255.0 + 1.0e-6) << seconds;
            }
            else
            {
                EXPECT_FALSE (button.isVisible()) << seconds;
            }

            // The dots fade out over one second.
            if (checkedDots == 0 && seconds >= 0.75)
            {
                EXPECT_TRUE (lit()) << seconds;
                ++checkedDots;
            }
            else if (checkedDots == 1 && seconds >= 1.0 - 1.0e-9)
            {
                EXPECT_FALSE (lit()) << seconds;
                ++checkedDots;
            }
        }

        // Proves that both dot checks ran at this rate.
        EXPECT_EQ (checkedDots, 2);
    }
}

TEST_F (MidiEditorTest, RootNoteButtonRockerAndChannelDialsEditTheModule)
{
    TestSiblingProcess sibling (pipeFolder, appData, 8);
    const auto shell = makeLinkedStillShell (sibling, 8);
    ASSERT_NE (shell, nullptr);
    auto& home = shell->homePage;
    auto& chain = processor.sequencerManager;
    chain.setSequencerTypeImpl ({ ModuleTypes::midiType, 0, false, {} });
    home.refreshFromModel(); // serves the type change: the slot gets the MIDI editor
    auto& editor = midiEditor (home);
    // Drops what the setup recorded, so that the descriptions read below come from the edits made
    // here.
    processor.undoManager.clearUndoHistory();

    playBlock ({ juce::MidiMessage::noteOn (1, 50, (juce::uint8) 90) });
    home.refreshFromModel();
    ASSERT_TRUE (editor.setAsLastNoteButton.isVisible());
    // Counted just before the click, so that one more line can only come after it.
    const auto sentBefore = sibling.countLines (instructionPrefix());
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    // The desktop helper takes points in the shell's coordinates, so a component's centre is
    // converted from its own.
    const auto centreOf = [&] (juce::Component& c) { return shell->getLocalPoint (&c, c.getLocalBounds().getCentre()); };
    desktop.click (centreOf (editor.setAsLastNoteButton));
    // The click takes effect through the message loop, so the loop runs until the module has the
    // note or a second has passed.
    EXPECT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return midi().midiRootNote == 50; }, 1000));
    EXPECT_EQ (processor.undoManager.getUndoDescription(), "MIDI root note " + VireonCommon::midiNoteToName (50));
    EXPECT_TRUE (sibling.waitForLines (instructionPrefix(), sentBefore + 1));
    home.refreshFromModel();
    EXPECT_EQ (editor.rootNoteRocker.getValueLabel().getText(), "Root note: " + VireonCommon::midiNoteToName (50));

    // The rocker stops at the ends.
    for (const auto note : { 0, 127 })
    {
        // The ends of the MIDI note range: at 0 only plus stays enabled, at 127 only minus.
        midi().setRootNote (note);
        home.refreshFromModel();
        EXPECT_EQ (editor.rootNoteRocker.getMinusButton().isEnabled(), note > 0);
        EXPECT_EQ (editor.rootNoteRocker.getPlusButton().isEnabled(), note < 127);
    }

    // A channel dial dragged up to 5: one step 250 ms later; an alt-click returns it to "All".
    processor.undoManager.clearUndoHistory();
    auto& dial = editor.channelDials[1];
    auto point = centreOf (dial);
    desktop.press (point);

    // Moves 2 pixels at a time and stops as soon as the dial reads 5. The limit of 200 moves keeps
    // a dial that does not respond from hanging the test.
    for (int i = 0; i < 200 && dial.getValue() < 5.0; ++i)
    {
        point.y -= 2;
        desktop.drag (point);
    }

    desktop.release (point);
    ASSERT_EQ (dial.getValue(), 5.0);
    // The module follows the drag at once, while the undo step is still pending and the
    // description is empty.
    EXPECT_EQ (midi().progression.laneChannels[1], 5);
    EXPECT_EQ (processor.undoManager.getUndoDescription(), "");
    EXPECT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return processor.undoManager.getUndoDescription() == "sequencer progression"; }, 2000));

    desktop.click (centreOf (dial), juce::ModifierKeys::altModifier);
    EXPECT_EQ (dial.getValue(), 0.0);
    EXPECT_EQ (midi().progression.laneChannels[1], 0);
}
