/*
 * Checks the Morph editor, whose stages store a place between 0 and 1 in a pitch range and show it
 * as a whole pitch. Tests change the record under the module's lock, or act on the editor with the
 * mouse, and then compare widgets, record, undo steps and the instructions received by a sibling
 * process. Direct writes need refreshState() or a tick to show. The central rule is the direction
 * of flow: user edits are recorded and sent, while values that arrive through ticks are shown
 * without either.
 */
#include "link/VireonMessage.h"
#include "support/DrawnText.h"
#include "support/HomeFixture.h"
#include "support/OnDesktop.h"
#include "support/PlayingAudioThread.h"
#include "ui/editors/PitchTuringMachineComponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
using Morph = PitchTuringMachineComponent;

struct MorphEditorTest : HomeFixture
{
    // Takes the editor at the page's current index, so a test with two modules navigates first.
    Morph& morphEditor (HomePage& home) { return editorOfClass<Morph> (home, home.currentSequencerIndex); }

    TuringMachineMidiModule& morph (int index = 0) { return *dynamic_cast<TuringMachineMidiModule*> (&moduleAt (index)); }

    // Applies a change to the record while the module's lock is held. It does not touch the
    // editor, so a test has to refresh before it reads the widgets.
    template <typename Write>
    void write (Write&& change, int index = 0)
    {
        morph (index).copyUnderLock ([&] (MidiModule& m)
        {
            // copyUnderLock() passes on what its callback returns; a write has no result, so it
            // returns a 0 that is ignored.
            change (static_cast<TuringMachineMidiModule&> (m).data);
            return 0;
        });
    }

    // Returns a copy taken under the lock. It does not follow later edits, so tests call this
    // again after each action.
    Morph::Record record (int index = 0)
    {
        return morph (index).copyUnderLock ([] (MidiModule& m) { return static_cast<TuringMachineMidiModule&> (m).data; });
    }

    juce::String lastStep() { return processor.undoManager.getUndoDescription(); }

    // The undo steps so far, oldest first.
    std::vector<juce::String> steps()
    {
        // JUCE lists the newest step first, so the list is turned round to read in the order of
        // the actions.
        auto names = processor.undoManager.getUndoDescriptions();
        std::vector<juce::String> result (names.begin(), names.end());
        std::reverse (result.begin(), result.end());
        return result;
    }

    static juce::Point<int> at (juce::Component& shell, juce::Component& child, juce::Point<int> local)
    {
        return shell.getLocalPoint (&child, local);
    }

    static juce::Point<int> centreOf (juce::Component& shell, juce::Component& child)
    {
        return at (shell, child, child.getLocalBounds().getCentre());
    }

    // Where a vertical slider's thumb is, in the shell's coordinates.
    static juce::Point<int> thumbOf (juce::Component& shell, juce::Slider& slider)
    {
        // Pressing exactly on the thumb keeps the press from moving the value, so that a test can
        // tell the effect of the press from that of the drag.
        return at (shell, slider, { slider.getWidth() / 2, juce::roundToInt (slider.getPositionOfValue (slider.getValue())) });
    }

    // Drags a dial a pixel at a time until it reads the value; whether it got there.
    static bool dragDialTo (OnDesktop& desktop, juce::Component& shell, juce::Slider& dial, int value)
    {
        auto point = centreOf (shell, dial);
        desktop.press (point);

        // The direction is chosen anew for each pixel, so a dial that overshoots is brought back.
        // Values are compared as whole numbers because some dials have a maximum slightly above
        // one, such as 24.000001.
        for (int i = 0; i < 600 && (int) dial.getValue() != value; ++i)
        {
            point.y += (int) dial.getValue() < value ? -1 : 1;
            desktop.drag (point);
        }

        desktop.release (point);
        return (int) dial.getValue() == value;
    }

    static juce::String instructionPrefix()
    {
        // The start of the log line for an instruction to the first module when it is a Morph
        // module; the Step module's lines have another type number.
        return "message " + juce::String (VireonMessage::kindModuleInstruction) + " address=0 type=4";
    }
};
} // namespace

TEST_F (MorphEditorTest, LockTabTextsFollowTheStageCountAndTheRockerStepsDeclareAtOnce)
{
    struct Case
    {
        int count;
        const char* locked;
        const char* random;
    };

    // The cases sit on both sides of each change of wording: full words up to 11 stages, short
    // ones from 12 to 14, single letters from 15, as the columns get narrower.
    for (const auto& c : { Case { 16, "L", "R" }, Case { 15, "L", "R" }, Case { 14, "Lock", "Rand" }, Case { 12, "Lock", "Rand" },
                           Case { 11, "Locked", "Random" }, Case { 1, "Locked", "Random" } })
    {
        EXPECT_EQ (Morph::lockText (true, c.count), c.locked) << c.count;
        EXPECT_EQ (Morph::lockText (false, c.count), c.random) << c.count;
    }

    const auto shell = makeMidiPage (ModuleTypes::morphType);
    auto& home = shell->homePage;
    auto& editor = morphEditor (home);
    auto& rocker = editor.lengthRocker;
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });

    struct Ends
    {
        int count;
        const char* text;
        bool minus, plus;
        const char* lockTab;
    };

    // The first stage is locked so that its tab shows the locked wording at each of the lengths
    // below.
    write ([] (Morph::Record& r) { r.stages[0].locked = true; });

    for (const auto& c : { Ends { 1, "1 Steps", false, true, "Locked" }, Ends { 13, "13 Steps", true, true, "Lock" },
                           Ends { 16, "16 Steps", true, false, "L" } })
    {
        write ([&] (Morph::Record& r) { r.setLength (c.count); });
        editor.refreshState();
        EXPECT_EQ (rocker.getValueLabel().getText(), c.text);
        EXPECT_EQ (rocker.getMinusButton().isEnabled(), c.minus) << c.count;
        EXPECT_EQ (rocker.getPlusButton().isEnabled(), c.plus) << c.count;
        EXPECT_EQ (editor.lockButtons[0].getButtonText(), c.lockTab);
        EXPECT_TRUE (editor.lockButtons[(size_t) c.count - 1].isVisible());
        EXPECT_EQ (editor.pitchSliders[15].isVisible(), c.count == 16);
    }

    // Two steps down: two steps, each at once.
    processor.undoManager.clearUndoHistory();
    // The loop above ended at 16 stages, so two clicks lead to 14. Both steps carry the same name
    // and still must not be merged into one.
    desktop.click (centreOf (*shell, rocker.getMinusButton()));
    desktop.click (centreOf (*shell, rocker.getMinusButton()));
    EXPECT_EQ (record().length, 14);
    EXPECT_EQ (steps(), (std::vector<juce::String> { "Morph sequence length", "Morph sequence length" }));
    EXPECT_EQ (rocker.getValueLabel().getText(), "14 Steps");
    EXPECT_EQ (editor.lockButtons[0].getButtonText(), "Lock");
    // Whole pixels: 720 / 14 gives 51, with a few left over at the right.
    EXPECT_EQ (editor.pitchSliders[0].getWidth(), 720 / 14);

    // The lock tab turns a stage random again, and back.
    desktop.click (centreOf (*shell, editor.lockButtons[0]));
    EXPECT_FALSE (record().stages[0].locked);
    EXPECT_EQ (lastStep(), "Morph stage #1 unlocked");
    EXPECT_EQ (editor.lockButtons[0].getButtonText(), "Rand");
}

TEST_F (MorphEditorTest, APressLocksAtOnceAndADragIsOneDebouncedStepWithEveryValueSent)
{
    TestSiblingProcess sibling (pipeFolder, appData, 8);
    const auto shell = makeLinkedStillShell (sibling, 8);
    ASSERT_NE (shell, nullptr);
    auto& home = shell->homePage;
    setFirstModuleType (home, ModuleTypes::morphType);
    home.refreshFromModel(); // the notices of the new type
    home.openSequencerPage (0);
    auto& editor = morphEditor (home);
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });

    write ([] (Morph::Record& r)
    {
        // The middle of the range. On -12 to 12 this is -12 + 0.5 * 24 = 0, which is where the
        // drag below starts.
        for (auto& stage : r.stages)
            stage.pitch = 0.5;
    });
    home.refreshFromModel();
    processor.undoManager.clearUndoHistory();
    // Counted after the set-up, so that only instructions caused by the edits below make a
    // difference.
    auto sent = sibling.countLines (instructionPrefix());

    // The press on the thumb locks the third stage before anything moves, and sends nothing.
    auto& slider = editor.pitchSliders[2];
    ASSERT_EQ (slider.getValue(), 0.0);
    auto point = thumbOf (*shell, slider);
    desktop.press (point);
    EXPECT_TRUE (record().stages[2].locked);
    // The lock is recorded without the message loop having run, unlike the pitch, which follows
    // later as a step of its own.
    EXPECT_EQ (steps(), std::vector<juce::String> { "Morph stage #3 locked" });

    // Counts the moves that really changed the slider's value. Each of them should lead to one
    // instruction, and moves within the same value to none.
    auto notifications = 0;

    for (int i = 0; i < 200 && slider.getValue() < 5.0; ++i)
    {
        const auto before = slider.getValue();
        point.y -= 2;
        desktop.drag (point);
        notifications += slider.getValue() != before ? 1 : 0;
    }

    desktop.release (point);
    ASSERT_EQ (slider.getValue(), 5.0);
    // The stored place is the distance from the low end over the width of the range: (5 + 12) / 24
    // = 17/24.
    EXPECT_DOUBLE_EQ (record().stages[2].pitch, 17.0 / 24.0);
    EXPECT_GE (notifications, 3);

    // Right after the release there is still just the lock; the pitch step is added when the
    // debounce ends, which makes two.
    EXPECT_EQ (steps().size(), 1u);
    EXPECT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return lastStep() == "Morph pitch #3"; }, 2000));
    EXPECT_EQ (steps().size(), 2u);
    EXPECT_TRUE (sibling.waitForLines (instructionPrefix(), sent + notifications));
    // The wait above proves that enough instructions came. Running on for a while and comparing
    // exactly also proves that there were no extra ones.
    OnDesktop::runDispatchLoop (100);
    EXPECT_EQ (sibling.countLines (instructionPrefix()), sent + notifications);

    // The next tick shows the stage where it was put.
    home.refreshFromModel();
    // The pitch is stored as a fraction and converted back for display, so this also shows that
    // 17/24 returns as exactly 5.
    EXPECT_EQ (slider.getValue(), 5.0);

    // Two rocker steps: two steps at once, one instruction after each.
    sent = sibling.countLines (instructionPrefix());
    processor.undoManager.clearUndoHistory();
    desktop.click (centreOf (*shell, editor.lengthRocker.getPlusButton()));
    desktop.click (centreOf (*shell, editor.lengthRocker.getPlusButton()));
    // From eight stages to ten, with one undo step and one instruction for each click.
    EXPECT_EQ (record().length, 10);
    EXPECT_EQ (steps(), (std::vector<juce::String> { "Morph sequence length", "Morph sequence length" }));
    EXPECT_TRUE (sibling.waitForLines (instructionPrefix(), sent + 2));

    // Ticks while the sibling's replies re-randomise the stages: the sliders follow,
    // and nothing is recorded or sent.
    sent = sibling.countLines (instructionPrefix());
    processor.undoManager.clearUndoHistory();
    // A fixed seed gives the same pitches on each run.
    juce::Random random (7);
    auto followed = true;

    for (int tick = 0; tick < 48; ++tick)
    {
        // Starts from the current record, so the reply differs from it in the pitches alone.
        auto reply = record();

        for (auto& stage : reply.stages)
            stage.pitch = random.nextDouble();

        juce::MemoryBlock block (Morph::Record::recordSize, true);
        reply.writeTo (block);
        // The reply goes in as a serialized block, through the module's own deserialization, and
        // not as a direct write to the record.
        morph().deserializeAndUpdateState (block);
        home.refreshFromModel();
        // Compares with the pitch the module itself computes, and keeps a failure from any tick.
        // The sixth stage is used because the third was locked above.
        followed = followed && editor.pitchSliders[5].getValue() == record().getStagePitch (5);
    }

    EXPECT_TRUE (followed);
    // Long enough for a debounced step of 250 ms to appear, if the ticks had wrongly started one.
    OnDesktop::runDispatchLoop (300);
    EXPECT_TRUE (steps().empty());
    EXPECT_EQ (sibling.countLines (instructionPrefix()), sent);
}

TEST_F (MorphEditorTest, StagesShowTheirPlaceInTheRangeAsTheModuleRoundsIt)
{
    const auto shell = makeMidiPage (ModuleTypes::morphType);
    auto& home = shell->homePage;
    auto& editor = morphEditor (home);
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });

    struct Case
    {
        int low, high;
        double value, shown;
    };

    // Halves go to the even neighbour.
    for (const auto& c : { Case { 0, 1, 0.5, 0.0 }, Case { 0, 2, 0.75, 2.0 }, Case { -12, 12, 17.0 / 24.0, 5.0 } })
    {
        write ([&] (Morph::Record& r)
        {
            r.rangeLow = c.low;
            r.rangeHigh = c.high;
            r.stages[1].pitch = c.value;
        });
        home.refreshFromModel();
        EXPECT_EQ (editor.pitchSliders[1].getValue(), c.shown) << c.low << ".." << c.high << " at " << c.value;
    }

    // -12..12 to 0..24: the unlocked stage moves with the range, the locked one stays.
    write ([] (Morph::Record& r)
    {
        r.rangeLow = -12;
        r.rangeHigh = 12;
        r.stages[1].pitch = 0.5;
        r.stages[2].pitch = 0.5;
        r.stages[2].locked = true;
    });
    editor.refreshState();
    processor.undoManager.clearUndoHistory();
    // One end is moved at a time, so the stages pass through the range -12 to 24 on the way to 0
    // to 24.
    ASSERT_TRUE (dragDialTo (desktop, *shell, editor.highestPitchDial, 24));
    ASSERT_TRUE (dragDialTo (desktop, *shell, editor.lowestPitchDial, 0));
    EXPECT_EQ (std::pair (record().rangeLow, record().rangeHigh), std::pair (0, 24));
    // The unlocked stage keeps its place of 0.5, which is now pitch 12. The locked one keeps pitch
    // 0, so its stored place has to change, from 0.5 to 0.
    EXPECT_EQ (editor.pitchSliders[1].getValue(), 12.0);
    EXPECT_EQ (editor.pitchSliders[2].getValue(), 0.0);
    EXPECT_EQ (record().stages[2].pitch, 0.0);
    // Each dial is bounded by the other's value, so the ends cannot cross. The tiny addition keeps
    // a dial's range from being empty where both its ends are the same number.
    EXPECT_EQ (editor.lowestPitchDial.getMaximum(), 24.0 + 0.000001);
    EXPECT_EQ (editor.highestPitchDial.getMinimum(), 0.0);
    EXPECT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return lastStep() == "Morph range"; }, 2000));
    // Two dials were dragged, yet they edit one range and end up in a single undo step.
    EXPECT_EQ (steps().size(), 1u);

    // Both ends on 7: every stage plays 7, and nothing stored is not a number.
    ASSERT_TRUE (dragDialTo (desktop, *shell, editor.highestPitchDial, 7));
    // With both ends equal the range has no width, and a place in it cannot be found by dividing
    // by that width: 0 / 0 would store a value that is not a number.
    ASSERT_TRUE (dragDialTo (desktop, *shell, editor.lowestPitchDial, 7));
    EXPECT_EQ (std::pair (record().rangeLow, record().rangeHigh), std::pair (7, 7));
    home.refreshFromModel();

    for (int s = 0; s < 8; ++s)
        EXPECT_EQ (editor.pitchSliders[(size_t) s].getValue(), 7.0) << s;

    EXPECT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return steps().size() == 2; }, 2000));
    // The record is checked in both of its stored forms: the serialized block, and the Base64 text
    // inside the state's XML.
    const auto stored = Morph::Record::readFrom (morph().serializeData());
    juce::MemoryBlock block;
    ASSERT_TRUE (block.fromBase64Encoding (juce::parseXML (morph().getState())
                                               ->getChildByAttribute ("id", MidiModule::keySerializedModuleData)
                                               ->getStringAttribute ("value")));

    for (const auto& r : { stored, Morph::Record::readFrom (block) })
        for (const auto& stage : r.stages)
            EXPECT_TRUE (std::isfinite (stage.pitch));
}

TEST_F (MorphEditorTest, RangeLimitsAndLooksFollowDestinationAndRole)
{
    using T = MidiModule;

    struct Case
    {
        UiCommon::ClientType destination;
        T::MidiModuleType role;
        T::ModifyMode unit;
        int limit;
    };

    // For the two siblings the limit depends on the destination, 12 or 24. With MIDI output it
    // depends on the role, and for a transposer also on the unit: 24 semitones or 15 scale tones.
    for (const auto& c : { Case { UiCommon::saltmere, T::generate, T::scalar, 12 }, Case { UiCommon::kelpfold, T::modify, T::scalar, 24 },
                           Case { UiCommon::midiOutput, T::generate, T::scalar, 24 }, Case { UiCommon::midiOutput, T::add, T::scalar, 12 },
                           Case { UiCommon::midiOutput, T::modify, T::semitones, 24 }, Case { UiCommon::midiOutput, T::modify, T::scalar, 15 } })
        EXPECT_EQ (Morph::outerLimit (c.destination, c.role, c.unit), c.limit) << c.destination << " " << c.role << " " << c.unit;

    // A stored end beyond the limit widens its dial instead of inverting the other's range.
    EXPECT_EQ (Morph::lowestDialRange (-20, -15, 12), juce::Range<int> (-15, -15));
    EXPECT_EQ (Morph::highestDialRange (-20, -15, 12), juce::Range<int> (-20, 12));
    // The ordinary case: from the negative limit up to the current high end.
    EXPECT_EQ (Morph::lowestDialRange (-5, 3, 12), juce::Range<int> (-12, 3));

    const auto shell = makeMidiHome ({ ModuleTypes::morphType, ModuleTypes::morphType });
    auto& home = shell->homePage;
    home.refreshFromModel();
    home.navigateToSequencer (1); // the second module transposes by scale tones
    home.openSequencerPage (1);
    auto& editor = morphEditor (home);
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    // The checks below depend on the role and unit that the second module was given by default, so
    // the test stops here if they differ.
    ASSERT_EQ (morph (1).moduleType, MidiModule::modify);
    ASSERT_EQ (morph (1).modifyMode, MidiModule::scalar);

    EXPECT_EQ (editor.lowestPitchDial.getMinimum(), -15.0);
    EXPECT_EQ (editor.highestPitchDial.getMaximum(), 15.0 + 0.000001);
    // The addresses are compared: the dial must use this editor's own look for scale tones, not
    // just one of the same class.
    EXPECT_EQ (&editor.lowestPitchDial.getLookAndFeel(), &editor.lowScalarDialLook);
    // Seven scale tones make an octave, here downwards.
    EXPECT_EQ (editor.lowScalarDialLook.getText (-7), "-Oct");
    EXPECT_TRUE (editor.changeFrequencyDial.isEnabled());
    EXPECT_FALSE (editor.stageButtons[0].isVisible()); // no on/off tabs for a transposer
    EXPECT_EQ (editor.pitchSliders[0].getTextFromValue (0.0), "Root");

    // Branching: plain numbers within ±12, and the stages change every loop.
    morph (1).setModuleType (MidiModule::add, false, true);
    editor.refreshState();
    EXPECT_EQ (editor.lowestPitchDial.getMinimum(), -12.0);
    EXPECT_EQ (&editor.highestPitchDial.getLookAndFeel(), &editor.highIntDialLook);
    EXPECT_FALSE (editor.changeFrequencyDial.isEnabled());

    // Generating: note names within ±24; double-clicks give -12 and 12.
    morph (1).setModuleType (MidiModule::generate, false, true);
    // The ends are put beyond -12 and 12 but within ±24, so both double-clicks have a visible
    // distance to cover.
    write ([] (Morph::Record& r)
    {
        r.rangeLow = -20;
        r.rangeHigh = 20;
    }, 1);
    editor.refreshState();
    EXPECT_EQ (editor.lowestPitchDial.getMinimum(), -24.0);
    EXPECT_EQ (&editor.lowestPitchDial.getLookAndFeel(), &editor.lowPitchDialLook);
    EXPECT_EQ (editor.lowPitchDialLook.displayMode, PitchDialKnobLookAndFeel::PlayedNoteName);
    desktop.doubleClick (centreOf (*shell, editor.lowestPitchDial));
    desktop.doubleClick (centreOf (*shell, editor.highestPitchDial));
    EXPECT_EQ (std::pair (record (1).rangeLow, record (1).rangeHigh), std::pair (-12, 12));
}

TEST_F (MorphEditorTest, RateDialsAndStageSwitches)
{
    const auto shell = makeMidiPage (ModuleTypes::morphType);
    auto& home = shell->homePage;
    auto& editor = morphEditor (home);
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });

    EXPECT_EQ (editor.changesPerLoopDial.getMinimum(), 0.0);
    // The maximum equals the number of stages, eight here, since no more than that can change in
    // one loop.
    EXPECT_EQ (editor.changesPerLoopDial.getMaximum(), 8.0);
    EXPECT_EQ (editor.changesDialLook.getText (0), "0\nchanges");
    // 1 takes the singular in both dials' texts, and the count stands on a line of its own.
    EXPECT_EQ (editor.changesDialLook.getText (1), "1\nchange");
    EXPECT_EQ (editor.changeFrequencyDial.getMinimum(), 1.0);
    EXPECT_EQ (editor.changeFrequencyDial.getMaximum(), 8.0);
    EXPECT_EQ (editor.frequencyDialLook.getText (1), "Every 1 loop");
    EXPECT_EQ (editor.frequencyDialLook.getText (8), "Every 8 loops");

    // No changes at all: the dial reaches 0, a named step after the debounce.
    processor.undoManager.clearUndoHistory();
    ASSERT_TRUE (dragDialTo (desktop, *shell, editor.changesPerLoopDial, 0));
    // The record has the value before the debounced undo step arrives.
    EXPECT_EQ (record().changesPerLoop, 0);
    EXPECT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return lastStep() == "Morph changes per loop"; }, 2000));
    desktop.doubleClick (centreOf (*shell, editor.changesPerLoopDial));
    EXPECT_EQ (record().changesPerLoop, 1);

    // A state loaded elsewhere reaches the dials at the next tick; a stored count
    // beyond the stages shows clamped and stays stored.
    write ([] (Morph::Record& r)
    {
        r.changesPerLoop = 12;
        r.changeFrequency = 5;
    });
    // Ordinary ticks follow the stages; this flag makes the next one read the dials as well, and
    // the tick clears it.
    morph().refreshRequested = true;
    home.refreshFromModel();
    // The dial ends at 8, so 12 shows as 8. Showing it must not write the clamped value back, or
    // the stored 12 would be lost.
    EXPECT_EQ (editor.changesPerLoopDial.getValue(), 8.0);
    EXPECT_EQ (editor.changeFrequencyDial.getValue(), 5.0);
    EXPECT_EQ (record().changesPerLoop, 12);
    EXPECT_FALSE (morph().refreshRequested.load());

    // The fourth stage switched off: at once, dimmed at the next tick.
    processor.undoManager.clearUndoHistory();
    ASSERT_TRUE (editor.stageButtons[3].isVisible());
    desktop.click (centreOf (*shell, editor.stageButtons[3]));
    EXPECT_EQ (lastStep(), "Morph stage #4 off");
    EXPECT_FALSE (record().stages[3].enabled);
    home.refreshFromModel();
    EXPECT_NEAR (editor.pitchSliders[3].getAlpha(), 0.9f, 0.005f);
    EXPECT_EQ (editor.stageButtons[3].getButtonText(), "Off");
    EXPECT_FALSE (editor.pitchSliderLooks[3].showCentreDot);
    // The neighbouring stage stays opaque, so the dimming applies to the one that was switched
    // off.
    EXPECT_FLOAT_EQ (editor.pitchSliders[2].getAlpha(), 1.0f);
}

// The two rate dials stand side by side under one caption: their texts are set at
// one height, the largest at which both fit, whatever their values, and follow
// each other when one changes.
TEST_F (MorphEditorTest, TheRateDialsShareOneTextHeight)
{
    const auto shell = makeMidiPage (ModuleTypes::morphType);
    auto& editor = morphEditor (shell->homePage);
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });

    // The pairs mix short and long texts, so the dial that limits the common height is not the
    // same for each pair.
    for (const auto& [changes, frequency] : { std::pair (3.0, 2.0), std::pair (1.0, 8.0), std::pair (8.0, 1.0) })
    {
        // Set without notification: the drawn text changes, while the module and the undo history
        // are left alone.
        editor.changesPerLoopDial.setValue (changes, juce::dontSendNotification);
        editor.changeFrequencyDial.setValue (frequency, juce::dontSendNotification);
        (void) shell->createComponentSnapshot (shell->getLocalBounds());
        // The snapshot above paints the dials with their new values; the short run of the message
        // loop then handles what the painting has queued before the texts are measured.
        OnDesktop::runDispatchLoop (20);

        const DrawnText drawn (editor);
        const auto heightIn = [&] (juce::Component& dial) { return drawn.within (dial.getBounds().toFloat()).largestHeight(); };
        const auto changesHeight = heightIn (editor.changesPerLoopDial);
        // Without this check, two dials that draw no text would pass as having equal heights.
        ASSERT_GT (changesHeight, 0.0f);
        EXPECT_FLOAT_EQ (changesHeight, heightIn (editor.changeFrequencyDial)) << changes << " " << frequency;
        EXPECT_TRUE (drawn.within (editor.changesPerLoopDial.getBounds().toFloat()).isWhole());
        EXPECT_TRUE (drawn.within (editor.changeFrequencyDial.getBounds().toFloat()).isWhole());
    }
}

TEST_F (MorphEditorTest, TicksOverAPlayingChainFollowTheNewValuesAndRecordNothing)
{
    const auto shell = makeMidiPage (ModuleTypes::morphType);
    auto& home = shell->homePage;
    auto& editor = morphEditor (home);

    // A loop of eight sixty-fourths, every stage changing every loop.
    morph().copyUnderLock ([] (MidiModule& m)
    {
        auto& module = static_cast<TuringMachineMidiModule&> (m);
        module.progression.noteValue = 0;
        // With as many changes as stages, a loop leaves none out, so the first slider can be
        // expected to move within the ticks below.
        module.data.changesPerLoop = 8;
        return 0;
    });

    // From here on the chain plays while the test thread reads it. Being declared after the shell,
    // the player is also destroyed before it.
    PlayingAudioThread audio (processor);
    ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return audio.blocksPlayed() >= 4; }, 2000));
    // Cleared once blocks are being played, so that anything found later was recorded during the
    // ticks.
    processor.undoManager.clearUndoHistory();
    const auto first = editor.pitchSliders[0].getValue();
    auto changed = false;

    for (int tick = 0; tick < 48; ++tick)
    {
        OnDesktop::runDispatchLoop (20);
        home.refreshFromModel();
        // One differing tick is enough, and it is remembered, because a random pitch may come back
        // to the first value.
        changed = changed || editor.pitchSliders[0].getValue() != first;
    }

    EXPECT_TRUE (changed);
    EXPECT_TRUE (steps().empty());
}

TEST_F (MorphEditorTest, TalusCountAndEntries)
{
    Morph::ModuleView view { Morph::Record { 8 } };
    // The play positions are kept beside the record in this view, one for each looper lane.
    view.positions = { 2, 5, 5, 7, 0, 0, 0 };
    view.record.stages[2].enabled = false;

    const auto midi = Morph::talusFor (view, UiCommon::midiOutput, 1);
    // With MIDI output the first lane alone counts. Its stage is switched off, so it is drawn as
    // muted while playing; once switched on again it is drawn as playing.
    EXPECT_EQ (midi[2], UiCommon::PlayingMuted);
    EXPECT_EQ (midi[5], UiCommon::Inactive);
    view.record.stages[2].enabled = true;
    EXPECT_EQ (Morph::talusFor (view, UiCommon::midiOutput, 1)[2], UiCommon::Playing);

    // Three active lanes stand on stages 2, 5 and 5. The fourth lane's stage 7 and the remaining
    // lanes' stage 0 do not light.
    const auto sibling = Morph::talusFor (view, UiCommon::kelpfold, 3);
    EXPECT_EQ (sibling[2], UiCommon::Playing);
    EXPECT_EQ (sibling[5], UiCommon::Playing);
    EXPECT_EQ (sibling[7], UiCommon::Inactive); // lane 3 is not active
    EXPECT_EQ (sibling[0], UiCommon::Inactive);

    // Eight talus sliders until the first tick, then the stage count.
    const auto shell = makeMidiHome ({ ModuleTypes::morphType });
    auto& home = shell->homePage;
    home.refreshFromModel();
    write ([] (Morph::Record& r) { r.setLength (12); });
    // The editor is looked up after this call, so that the test holds the one in the slot now. Its
    // talus count still has the initial value until a tick.
    home.sequencerChanged (0, true);
    auto& editor = morphEditor (home);
    EXPECT_EQ (editor.getTalusSliderCount(), 8);
    home.refreshFromModel();
    EXPECT_EQ (editor.getTalusSliderCount(), 12);
    // The list keeps room for the largest number of stages, whatever the length in use.
    EXPECT_EQ (editor.talusRenderings.size(), 16);
}

TEST_F (MorphEditorTest, LayoutOfStagesDialsAndRockers)
{
    const Dimensions d;
    const auto eight = Morph::layoutFor (720, 436, 8, d);
    // Each column is 720 / 8 = 90 wide, so the eighth starts at 630. The tabs stand 2 inside their
    // column on each side, which gives 92 and a width of 86.
    EXPECT_EQ (eight.sliders[7], juce::Rectangle<int> (630, 32, 90, 250));
    EXPECT_EQ (eight.lockTabs[1], juce::Rectangle<int> (92, 12, 86, 36));
    EXPECT_EQ (eight.stageTabs[1], juce::Rectangle<int> (92, 266, 86, 36));
    // The two knobs share the slider's area of 250, each taking 125.
    EXPECT_EQ (eight.noteLengthKnobs[1], juce::Rectangle<int> (90, 32, 90, 125));
    EXPECT_EQ (eight.velocityKnobs[1], juce::Rectangle<int> (90, 157, 90, 125));
    EXPECT_EQ (eight.lengthRocker, juce::Rectangle<int> (264, 347, 192, 44));
    // The dial pairs mirror each other: the left one starts at 44, and the right one ends at 596 +
    // 80 = 676, 44 before the edge. Each caption spans its pair, 176 wide.
    EXPECT_EQ (eight.lowestDial, juce::Rectangle<int> (44, 318, 80, 80));
    EXPECT_EQ (eight.highestDial, juce::Rectangle<int> (140, 318, 80, 80));
    EXPECT_EQ (eight.changesDial, juce::Rectangle<int> (500, 318, 80, 80));
    EXPECT_EQ (eight.frequencyDial, juce::Rectangle<int> (596, 318, 80, 80));
    EXPECT_EQ (eight.pitchRangeCaption, juce::Rectangle<int> (44, 402, 176, 20));
    EXPECT_EQ (eight.rateCaption, juce::Rectangle<int> (500, 402, 176, 20));
    EXPECT_EQ (eight.changeLooperPositions, juce::Rectangle<int> (264, 311, 192, 32));
    EXPECT_EQ (eight.looperRocker, juce::Rectangle<int> (240, 360, 240, 44));
    EXPECT_EQ (eight.back, juce::Rectangle<int> (312, 328, 96, 32));

    const auto sixteen = Morph::layoutFor (720, 436, 16, d);
    EXPECT_EQ (sixteen.sliders[15], juce::Rectangle<int> (675, 32, 45, 250));
    // With columns of 45 the tabs stand just 1 inside on each side, leaving a width of 43.
    EXPECT_EQ (sixteen.lockTabs[15], juce::Rectangle<int> (676, 12, 43, 36));
    // 720 does not divide by 7: columns are 102 wide, the last one ends at 714, and 6 pixels stay
    // free at the right.
    EXPECT_EQ (Morph::layoutFor (720, 436, 7, d).sliders[6], juce::Rectangle<int> (612, 32, 102, 250));

    // The page puts them there.
    const auto shell = makeMidiPage (ModuleTypes::morphType);
    auto& home = shell->homePage;
    auto& editor = morphEditor (home);
    ASSERT_EQ (editor.getLocalBounds(), juce::Rectangle<int> (0, 0, 720, 436));
    // The numbers above come from the static layout; these lines tie it to the components on the
    // real page.
    EXPECT_EQ (editor.lockButtons[1].getBounds(), eight.lockTabs[1]);
    EXPECT_EQ (editor.lengthRocker.getBounds(), eight.lengthRocker);
    EXPECT_EQ (editor.changeFrequencyDial.getBounds(), eight.frequencyDial);
    EXPECT_TRUE (editor.rateLabel.isVisible());
    EXPECT_EQ (editor.rateLabel.getFont().getHeight(), d.smallFont.getHeight());

    // Nothing of the looper mode with MIDI output.
    EXPECT_FALSE (editor.looperPositions.changeButton.isVisible());
    EXPECT_FALSE (editor.looperPositions.rocker.isVisible());
    EXPECT_FALSE (editor.looperPositions.backButton.isVisible());

    // The home view shows the stages in use only.
    home.backToHome();
    EXPECT_TRUE (editor.pitchSliders[0].isVisible());
    EXPECT_FALSE (editor.lockButtons[0].isVisible());
    EXPECT_FALSE (editor.lengthRocker.isVisible());
    EXPECT_FALSE (editor.lowestPitchDial.isVisible());
}

TEST_F (MorphEditorTest, LooperPositionsMoveWithTheClickedStage)
{
    TestSiblingProcess sibling (pipeFolder, appData, 8);
    const auto shell = makeLinkedStillShell (sibling, 8);
    ASSERT_NE (shell, nullptr);
    auto& home = shell->homePage;
    setFirstModuleType (home, ModuleTypes::morphType, 4);
    home.refreshFromModel(); // the notices of the new type
    home.openSequencerPage (0);
    auto& editor = morphEditor (home);
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });

    // Marked as playing so that the stop on entering the looper mode can be seen below.
    processor.playbackStatus = LumivaneAudioProcessor::statusPlaying;
    write ([] (Morph::Record& r)
    {
        r.startPosition[0] = 0;
        r.position[0] = 2;
    });

    ASSERT_TRUE (editor.looperPositions.changeButton.isVisible());
    // With a sibling there are no on/off tabs, unlike on the page with MIDI output.
    EXPECT_FALSE (editor.stageButtons[0].isVisible());
    desktop.click (centreOf (*shell, editor.looperPositions.changeButton));
    ASSERT_TRUE (editor.looperPositions.active);
    EXPECT_EQ (processor.playbackStatus, LumivaneAudioProcessor::statusStopped);
    EXPECT_EQ (editor.looperPositions.rocker.getBounds(), juce::Rectangle<int> (240, 360, 240, 44));
    EXPECT_EQ (editor.looperPositions.backButton.getBounds(), juce::Rectangle<int> (312, 328, 96, 32));
    EXPECT_TRUE (editor.looperPositions.rocker.isVisible());
    EXPECT_FALSE (editor.lengthRocker.isVisible());
    EXPECT_EQ (editor.looperPositionButtons[2].getButtonText(), "LOOPER HERE");
    EXPECT_EQ (editor.looperPositionButtons[5].getButtonText(), "LOOPER NOT HERE");
    // There are eight stages, so the ninth button has no stage to stand for.
    EXPECT_FALSE (editor.looperPositionButtons[8].isVisible());

    processor.undoManager.clearUndoHistory();
    auto sent = sibling.countLines (instructionPrefix());
    desktop.click (centreOf (*shell, editor.looperPositionButtons[5]));
    // The looper moves from 2 to 5, three stages on, and its start moves along by three, from 0 to
    // 3.
    EXPECT_EQ (std::pair (record().startPosition[0], record().position[0]), std::pair (3, 5));
    EXPECT_EQ (steps(), std::vector<juce::String> { "Morph looper position" });
    EXPECT_TRUE (sibling.waitForLines (instructionPrefix(), sent + 1));
    home.refreshFromModel();
    EXPECT_EQ (editor.looperPositionButtons[5].getButtonText(), "LOOPER HERE");

    write ([] (Morph::Record& r)
    {
        r.startPosition[0] = 2;
        r.position[0] = 7;
    });
    desktop.click (centreOf (*shell, editor.looperPositionButtons[1]));
    // From 7 to 1 is six back. The start would be 2 - 6 = -4 and wraps around the eight stages to
    // 4.
    EXPECT_EQ (std::pair (record().startPosition[0], record().position[0]), std::pair (4, 1));

    // Choosing a looper: up to the fourth, nothing recorded or sent.
    OnDesktop::runDispatchLoop (100);
    sent = sibling.countLines (instructionPrefix());
    processor.undoManager.clearUndoHistory();
    auto& plus = editor.looperPositions.rocker.getPlusButton();

    // Stops as soon as the button is disabled: three clicks lead from the first looper to the
    // fourth, index 3, and the cap is higher so that a missing limit would show.
    for (int i = 0; i < 5 && plus.isEnabled(); ++i)
        desktop.click (centreOf (*shell, plus));

    EXPECT_EQ (editor.looperPositions.selectedLooper, 3);
    EXPECT_EQ (editor.looperPositions.rocker.getValueLabel().getText(), "Looper 4 position");
    EXPECT_FALSE (plus.isEnabled());
    // Gives an unwanted step or instruction time to turn up before both are checked.
    OnDesktop::runDispatchLoop (100);
    EXPECT_TRUE (steps().empty());
    EXPECT_EQ (sibling.countLines (instructionPrefix()), sent);

    // Fewer loopers than the chosen one: back to the first at the next refresh.
    processor.sequencerManager.setActiveLooperCount (2);
    // Index 3 is out of range with two loopers left, and an ordinary tick has to notice it without
    // a click.
    home.refreshFromModel();
    EXPECT_EQ (editor.looperPositions.selectedLooper, 0);

    // The home view ends the mode; the page opens without it.
    home.backToHome();
    EXPECT_FALSE (editor.looperPositions.active);
    home.openSequencerPage (0);
    EXPECT_TRUE (editor.looperPositions.changeButton.isVisible());
    EXPECT_FALSE (editor.looperPositions.backButton.isVisible());
}
