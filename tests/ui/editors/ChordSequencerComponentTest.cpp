/*
 * Checks the Chord editor's five harmony dials against their module: the texts they show, the undo
 * steps that drags leave, and the dots that light under them when a note is harmonised. The
 * fixture puts a Chord module into slot 0, and the tests reach it through the dials, through
 * simulated mouse drags or through an audio block. Dial changes reach the module at once and the
 * undo history a little later, so the tests run the message loop before they rely on a step. The
 * other way, changes show in the editor after refreshFromModel().
 */
#include "engine/ChordMidiModule.h"
#include "support/Dial.h"
#include "support/FakeEditorClock.h"
#include "support/HomeFixture.h"
#include "support/Pixels.h"
#include "support/OnDesktop.h"
#include "ui/editors/ChordSequencerComponent.h"

#include <gtest/gtest.h>

namespace
{
struct ChordEditorTest : HomeFixture
{
    ChordSequencerComponent& chordEditor (HomePage& home) { return editorOfClass<ChordSequencerComponent> (home, 0); }

    // Dereferences the cast unchecked, so it is valid only once makeChordHome() has put a Chord
    // module into slot 0.
    ChordMidiModule& chord() { return *dynamic_cast<ChordMidiModule*> (&moduleAt (0)); }

    juce::String lastStep() { return processor.undoManager.getUndoDescription(); }

    // A chain of one Chord module, in place of the first module as a type
    // change writes it (undo then finds its state); the first tick serves the change,
    // so that the editor a test takes stays in its slot.
    std::unique_ptr<ResizableComponent> makeChordHome()
    {
        auto shell = makeMidiHome ({ ModuleTypes::stepType });
        processor.sequencerManager.setSequencerTypeImpl ({ ModuleTypes::chordType, 0, false, {} });
        shell->homePage.refreshFromModel();
        processor.undoManager.clearUndoHistory();
        return shell;
    }

    // Drags a dial a pixel at a time, up to raise it, until it reads the value.
    static void dragDialTo (OnDesktop& desktop, juce::Component& shell, juce::Slider& dial, double value)
    {
        // The mouse is driven in the shell's coordinates, so the dial's centre is converted before
        // the press.
        auto point = shell.getLocalPoint (&dial, dial.getLocalBounds().getCentre());
        // The direction is chosen once, from the starting value; y grows downwards, so raising the
        // value takes a step of -1.
        const auto step = value > dial.getValue() ? -1 : 1;
        desktop.press (point);

        // The limit of 600 px ends the drag even if the dial never reads the value exactly;
        // callers therefore check the value or the module afterwards.
        for (int i = 0; i < 600 && dial.getValue() != value; ++i)
        {
            point.y += step;
            desktop.drag (point);
        }

        desktop.release (point);
    }

    // The pixel 24 px below a dial's centre, on the dial's disc.
    static juce::Colour belowCentreOf (const juce::Image& image, const juce::Component& dial)
    {
        const auto centre = dial.getBounds().getCentre();
        return image.getPixelAt (centre.x, centre.y + 24);
    }

    static bool showsDotUnder (const juce::Image& image, const juce::Component& dial) { return Dial::lit (belowCentreOf (image, dial)); }
};
} // namespace

TEST_F (ChordEditorTest, DefaultsAndIntervalTextsOnTheHomeView)
{
    const auto shell = makeChordHome();
    auto& home = shell->homePage;
    auto& editor = chordEditor (home);
    EXPECT_TRUE (editor.isSimpleSequencer());
    EXPECT_FALSE (home.scrim.isVisible());

    const char* texts[] { "+3rd", "+5th", "Off", "Off", "Off" };
    for (size_t h = 0; h < 5; ++h)
    {
        EXPECT_EQ (editor.harmonyKnobLookAndFeel.getText (editor.harmonyKnobs[h].getValue()), texts[h]) << h;
        EXPECT_TRUE (editor.harmonyKnobs[h].isVisible());
        EXPECT_EQ (editor.harmonyKnobs[h].getBounds(), juce::Rectangle<int> (48 + 128 * (int) h, (314 - 112) / 2, 112, 112));
    }

    // The text counts the starting note as 1, so it is one above the stored interval: 4 reads as
    // +5th and 14 as +15th, while 7 either way reads as an octave.
    EXPECT_EQ (editor.harmonyKnobLookAndFeel.getText (-7.0), "-Octave");
    EXPECT_EQ (editor.harmonyKnobLookAndFeel.getText (14.0), "+15th");
    EXPECT_EQ (editor.harmonyKnobs[0].getMinimum(), -14.0);
    EXPECT_EQ (editor.harmonyKnobs[0].getMaximum(), 14.0);
}

TEST_F (ChordEditorTest, ADragIsOneStepAndZeroSwitchesTheHarmonyOff)
{
    const auto shell = makeChordHome();
    auto& home = shell->homePage;
    auto& editor = chordEditor (home);
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    processor.undoManager.clearUndoHistory();

    // Harmony 2 from +5th down through several values to "Off".
    dragDialTo (desktop, *shell, editor.harmonyKnobs[1], 0.0);
    ASSERT_EQ (editor.harmonyKnobs[1].getValue(), 0.0);
    EXPECT_EQ (editor.harmonyKnobLookAndFeel.getText (editor.harmonyKnobs[1].getValue()), "Off");
    EXPECT_EQ (chord().harmonies[1].interval, 0);
    EXPECT_FALSE (chord().harmonies[1].enabled);
    // Still empty right after the release, although the module has already changed: the step is
    // recorded later, which is how a drag through several values becomes one step.
    EXPECT_EQ (lastStep(), "");
    EXPECT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return lastStep() == "Chord harmony #2"; }, 2000));

    // Any other value switches it on again.
    dragDialTo (desktop, *shell, editor.harmonyKnobs[1], -3.0);
    EXPECT_EQ (chord().harmonies[1].interval, -3);
    EXPECT_TRUE (chord().harmonies[1].enabled);
    // Waits on the number of steps, because the second one has the same description as the first
    // and lastStep() could not tell them apart.
    EXPECT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return processor.undoManager.getUndoDescriptions().size() == 2; }, 2000));
    EXPECT_EQ (processor.undoManager.getUndoDescriptions(), juce::StringArray ({ "Chord harmony #2", "Chord harmony #2" }));

    // Each drag was one step.
    processor.undo();
    // The first undo returns to the end of the first drag, 0, and the second to the default of 4.
    // A step for any value in between would show up here or in canUndo().
    EXPECT_EQ (chord().harmonies[1].interval, 0);
    processor.undo();
    EXPECT_EQ (chord().harmonies[1].interval, 4);
    EXPECT_FALSE (processor.undoManager.canUndo());
}

TEST_F (ChordEditorTest, AHarmonisedNoteLightsADotUnderEveryDialInUseFadingOverASecond)
{
    prepare();
    const auto shell = makeChordHome();
    auto& home = shell->homePage;
    auto& editor = chordEditor (home);
    // Adds the fourth harmony to the two that are on by default, so dials 1, 2 and 4 are in use
    // and should light.
    editor.harmonyKnobs[3].setValue (-2.0, juce::sendNotificationSync);
    ASSERT_EQ (chord().harmonies[3].interval, -2);

    // The host runs the editor's timer at 16 Hz.
    FakeEditorClock clock;
    const auto tick = [&] (int ticks)
    {
        for (int i = 0; i < ticks; ++i)
        {
            clock.advance (1.0 / 16.0);
            home.refreshFromModel();
        }
    };

    juce::MidiBuffer buffer;
    buffer.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    juce::AudioBuffer<float> audio (2, 64);
    processor.processBlock (audio, buffer);
    // The block alone does not update the editor; this refresh picks up the note, and with the
    // clock not yet advanced the dots are at full strength.
    home.refreshFromModel();

    auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    const bool expected[] { true, true, false, true, false };
    for (size_t h = 0; h < 5; ++h)
        EXPECT_EQ (showsDotUnder (image, editor.harmonyKnobs[h]), expected[h]) << h;

    const Colors colours;
    EXPECT_TRUE (Pixels::near (belowCentreOf (image, editor.harmonyKnobs[0]), colours.colour4));

    // Painting fades nothing; time does.
    for (int i = 0; i < 5; ++i)
        (void) editor.createComponentSnapshot (editor.getLocalBounds());
    image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    EXPECT_TRUE (Pixels::near (belowCentreOf (image, editor.harmonyKnobs[0]), colours.colour4));

    // Half a second: half faded.
    tick (8);
    image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    // The expected colour is computed as the dot's colour at half opacity over the dial's disc;
    // the tolerance of 4 leaves room for rounding.
    const auto halfFaded = Pixels::over (colours.colour0, { colours.colour4.withAlpha (0.5f) });
    EXPECT_TRUE (Pixels::near (belowCentreOf (image, editor.harmonyKnobs[0]), halfFaded, 4)) << Pixels::describe (belowCentreOf (image, editor.harmonyKnobs[0]));

    // A second: gone.
    tick (8);
    image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    EXPECT_FALSE (showsDotUnder (image, editor.harmonyKnobs[0]));
}

TEST_F (ChordEditorTest, AfterAnUndoTheDialsFollowWithinOneTick)
{
    const auto shell = makeChordHome();
    auto& home = shell->homePage;
    auto& editor = chordEditor (home);
    processor.undoManager.clearUndoHistory();

    editor.harmonyKnobs[4].setValue (9.0, juce::sendNotificationSync);
    // The step must be in the history before undo() is called, or there would be nothing to take
    // back; the assertion stops the test if it never arrives.
    ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return lastStep() == "Chord harmony #5"; }, 2000));

    processor.undo();
    home.refreshFromModel();
    EXPECT_EQ (editor.harmonyKnobs[4].getValue(), 0.0);
    EXPECT_FALSE (editor.stateReloaded); // served by the same tick
}
