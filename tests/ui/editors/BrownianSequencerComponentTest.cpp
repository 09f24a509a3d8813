/*
 * Checks that the Brownian editor and its module agree in both directions. A test writes the
 * module's data and refreshes, then reads the widgets' texts, values and enabled ends; or it
 * clicks on the desktop and reads the data back through record, with the undo step's name from
 * lastStep. The undo history is cleared before a test looks at it, so that steps from building the
 * chain do not count. With a linked sibling, the instruction lines it receives are counted as
 * well.
 */
#include "link/VireonMessage.h"
#include "support/HomeFixture.h"
#include "support/OnDesktop.h"
#include "support/PlayingAudioThread.h"
#include "ui/editors/BrownianSequencerComponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace
{
using Brownian = BrownianSequencerComponent;

struct BrownianEditorTest : HomeFixture
{
    Brownian& brownianEditor (HomePage& home)
    {
        // Another kind of sequencer makes the cast give null. Throwing then fails the test with a
        // message; gtest's ASSERT macros cannot be used in a function that returns a reference.
        auto* editor = dynamic_cast<Brownian*> (sequencerAt (home, home.currentSequencerIndex));

        if (editor == nullptr)
            throw std::runtime_error ("no Brownian editor shown");

        return *editor;
    }

    // The first module in the chain has to be a Brownian one before this is called.
    BrownianMidiModule& walkModule() { return *dynamic_cast<BrownianMidiModule*> (&moduleAt (0)); }

    ModuleData::Brownian record()
    {
        // The copy is taken under the module's lock, since a playing audio thread changes the data
        // meanwhile.
        return walkModule().copyUnderLock ([] (MidiModule& m) { return static_cast<BrownianMidiModule&> (m).data; });
    }

    juce::String lastStep() { return processor.undoManager.getUndoDescription(); }

    static juce::Point<int> centreOf (juce::Component& shell, juce::Component& child)
    {
        return shell.getLocalPoint (&child, child.getLocalBounds().getCentre());
    }

    static juce::String instructionPrefix()
    {
        return "message " + juce::String (VireonMessage::kindModuleInstruction) + " address=0 type=7";
    }

    // The row's values from left to right.
    static std::vector<double> rowValues (Brownian& editor)
    {
        std::vector<juce::Slider*> sliders;

        for (auto& slider : editor.recentNoteSliders)
            sliders.push_back (&slider);

        // Sorted by position, because the order of the sliders in the array need not be their
        // order on the screen.
        std::sort (sliders.begin(), sliders.end(), [] (auto* a, auto* b) { return a->getX() < b->getX(); });
        std::vector<double> values;

        for (auto* slider : sliders)
            values.push_back (slider->getValue());

        return values;
    }

    static std::vector<juce::String> texts (Brownian& editor)
    {
        return { editor.rangeBottomRocker.getValueLabel().getText(), editor.rangeTopRocker.getValueLabel().getText(),
                 editor.downStepRocker.getValueLabel().getText(), editor.upStepRocker.getValueLabel().getText() };
    }
};
} // namespace

TEST_F (BrownianEditorTest, TextsFollowRoleDestinationAndChainPitch)
{
    const auto shell = makeMidiHome ({ ModuleTypes::brownianType });
    auto& home = shell->homePage;
    home.refreshFromModel(); // the notices of building the chain
    auto& chain = processor.sequencerManager;
    chain.setRootNote (0);
    chain.setOctave (1);
    home.openSequencerPage (0);
    auto& editor = brownianEditor (home);

    // Generating with MIDI output: the notes an octave either side of C1.
    ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return editor.rangeBottomRocker.getValueLabel().getText() == "C0"; }, 2000));
    // Seven degrees down and up make the two octaves around C1. A step is named one higher than
    // its count of degrees, so 1 reads 2nd and 4 reads 5th.
    EXPECT_EQ (texts (editor), (std::vector<juce::String> { "C0", "C2", "2nd", "5th" }));
    EXPECT_EQ (editor.probabilityKnob.getValue(), 65.0);
    EXPECT_EQ (Brownian::BrownianPercentDialKnobLookAndFeel::valueText (editor.probabilityKnob.getValue()) + "%", "65%");
    EXPECT_EQ (editor.boundaryModeButton.getButtonText(), "Wrap");
    EXPECT_EQ (editor.rangeBottomLabel.getText(), "Minimum");
    EXPECT_EQ (editor.upStepLabel.getText(), "Up step");
    EXPECT_EQ (editor.recentNoteSliders[0].getTextFromValue (0.0), "C1");

    // Transposing.
    walkModule().setModuleType (MidiModule::modify, false, true);
    walkModule().refreshRequested = true;
    home.refreshFromModel();
    EXPECT_EQ (editor.rangeBottomRocker.getValueLabel().getText(), "-Oct");
    EXPECT_EQ (editor.rangeTopRocker.getValueLabel().getText(), "+Oct");

    // Each step's text and the rockers' ends; the range's end is the destination's.
    struct Case
    {
        int steps;
        const char* text;
        bool minus, plus;
    };

    // Steps run from 1 to 7: at 1 the minus button has nowhere to go, at 7 the plus button, and at
    // 4 both work.
    for (const auto& c : { Case { 1, "2nd", false, true }, Case { 4, "5th", true, true }, Case { 7, "8va", true, false } })
    {
        walkModule().data.stepDown = c.steps;
        editor.refreshState();
        EXPECT_EQ (editor.downStepRocker.getValueLabel().getText(), c.text);
        EXPECT_EQ (editor.downStepRocker.getMinusButton().isEnabled(), c.minus) << c.steps;
        EXPECT_EQ (editor.downStepRocker.getPlusButton().isEnabled(), c.plus) << c.steps;
    }

    EXPECT_EQ (Brownian::getIntervalName (0), "Root");
    EXPECT_EQ (Brownian::getIntervalName (9), "9");
    EXPECT_EQ (Brownian::rangeLimit (UiCommon::midiOutput), 15);
    EXPECT_EQ (Brownian::rangeLimit (UiCommon::kelpfold), 7);

    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    processor.undoManager.clearUndoHistory();
    // The top starts one below its limit of 15, so a single click reaches the end and disables the
    // button. The bottom is at 0, the highest it goes, so its plus button is disabled already.
    walkModule().data.rangeHigh = 14;
    walkModule().data.rangeLow = 0;
    editor.refreshState();
    EXPECT_FALSE (editor.rangeBottomRocker.getPlusButton().isEnabled());
    desktop.click (centreOf (*shell, editor.rangeTopRocker.getPlusButton()));
    EXPECT_EQ (record().rangeHigh, 15);
    EXPECT_EQ (lastStep(), "Brownian range");
    EXPECT_FALSE (editor.rangeTopRocker.getPlusButton().isEnabled());
    EXPECT_EQ (editor.rangeTopRocker.getValueLabel().getText(), "+2 Oct");

    desktop.click (centreOf (*shell, editor.upStepRocker.getMinusButton()));
    EXPECT_EQ (record().stepUp, 3);
    EXPECT_EQ (lastStep(), "Brownian up step");
    EXPECT_EQ (editor.upStepRocker.getValueLabel().getText(), "4th");
}

TEST_F (BrownianEditorTest, ASiblingsRangeStopsAtSevenAndReadsInSemitones)
{
    const auto shell = makeSiblingHome (ModuleTypes::brownianType);
    auto& home = shell->homePage;
    home.openSequencerPage (0);
    auto& editor = brownianEditor (home);
    editor.refreshState();

    // The range of seven degrees is also the sibling's limit, so both outer buttons are disabled;
    // the octave reads as 12 semitones.
    EXPECT_EQ (editor.rangeBottomRocker.getValueLabel().getText(), "-12");
    EXPECT_EQ (editor.rangeTopRocker.getValueLabel().getText(), "12");
    EXPECT_FALSE (editor.rangeTopRocker.getPlusButton().isEnabled());
    EXPECT_FALSE (editor.rangeBottomRocker.getMinusButton().isEnabled());
    EXPECT_EQ (editor.recentNoteSliders[0].getTextFromValue (3.5), "+4");
}

TEST_F (BrownianEditorTest, ALinkedEditorNarrowsTheRangeOnceAndSendsOnlyItsOwnUpdates)
{
    TestSiblingProcess sibling (pipeFolder, appData, 8);
    const auto shell = makeLinkedStillShell (sibling, 8);
    ASSERT_NE (shell, nullptr);
    auto& home = shell->homePage;
    setFirstModuleType (home, ModuleTypes::brownianType);
    processor.undoManager.clearUndoHistory();

    // A range made for MIDI output comes in to the sibling's, as one step.
    walkModule().edit ("test range", MidiModule::StateChange::atOnce, [] (MidiModule& m)
    {
        auto& d = static_cast<BrownianMidiModule&> (m).data;
        d.rangeLow = -15;
        d.rangeHigh = 15;
    });
    processor.undoManager.clearUndoHistory();
    // Rebuilding narrows -15 to 15 down to the sibling's -7 to 7. The data has changed by the time
    // the page is open, while the undo step may come later and must be a single one.
    home.rebuildSequencer (0, true);
    home.openSequencerPage (0);
    auto& editor = brownianEditor (home);
    EXPECT_EQ (std::pair (record().rangeLow, record().rangeHigh), std::pair (-7, 7));
    ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return lastStep() == "Brownian range"; }, 2000));
    EXPECT_EQ (processor.undoManager.getUndoDescriptions().size(), 1);

    // The boundary switch sends nothing; a rocker step sends at once.
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    // Counted from here, so that lines sent while the page was set up stay out of it.
    const auto sentBefore = sibling.countLines (instructionPrefix());
    // The flags are set beforehand to show what the switch does with them: turning cascade on
    // keeps the first one, and going back to wrap clears all seven.
    walkModule().data.cascading = { true, true, false, false, false, false, true };
    desktop.click (centreOf (*shell, editor.boundaryModeButton));
    EXPECT_EQ (lastStep(), "Brownian cascade");
    EXPECT_EQ (editor.boundaryModeButton.getButtonText(), "Cascade");
    EXPECT_TRUE (record().cascading[0]);
    desktop.click (centreOf (*shell, editor.boundaryModeButton));
    EXPECT_EQ (lastStep(), "Brownian wrap");
    EXPECT_EQ (editor.boundaryModeButton.getButtonText(), "Wrap");
    EXPECT_EQ (record().cascading, (std::array<bool, 7> {}));

    desktop.click (centreOf (*shell, editor.downStepRocker.getPlusButton()));
    EXPECT_EQ (lastStep(), "Brownian down step");
    EXPECT_TRUE (sibling.waitForLines (instructionPrefix(), sentBefore + 1));
    // Exactly one line since the count was taken, so the two clicks on the boundary button sent
    // none.
    EXPECT_EQ (sibling.countLines (instructionPrefix()), sentBefore + 1);

    // A double-click on the dial: 65 at once, the step after the debounce.
    walkModule().edit ("test probability", MidiModule::StateChange::atOnce,
                       [] (MidiModule& m) { static_cast<BrownianMidiModule&> (m).data.fallProbability = 0.3; });
    editor.refreshState();
    // The probability starts at 30 percent to give the double-click something to change. The data
    // holds 0.65 right away, but the newest undo step is still the test's own until the debounce
    // ends.
    desktop.doubleClick (centreOf (*shell, editor.probabilityKnob));
    EXPECT_EQ (editor.probabilityKnob.getValue(), 65.0);
    EXPECT_EQ (record().fallProbability, 0.65);
    EXPECT_EQ (lastStep(), "test probability");
    EXPECT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return lastStep() == "Brownian probability"; }, 2000));
}

TEST_F (BrownianEditorTest, RebuildingOverAPlayingWalkInsideTheLimitRecordsNothing)
{
    const auto shell = makeMidiPage (ModuleTypes::brownianType);
    auto& home = shell->homePage;
    PlayingAudioThread audio (processor);
    // Waits for more than two notes that no refresh has taken up yet, so that the rebuild meets a
    // walk in motion.
    ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return record().newNoteCount > 2; }, 5000));
    processor.undoManager.clearUndoHistory();

    home.rebuildSequencer (0, true);
    home.refreshFromModel();
    OnDesktop::runDispatchLoop (400); // past the debounce
    // The range already lies within the limit, so there is nothing to narrow and no step to
    // record.
    EXPECT_FALSE (processor.undoManager.canUndo()) << lastStep();
    EXPECT_EQ (std::pair (record().rangeLow, record().rangeHigh), std::pair (-7, 7));
}

TEST_F (BrownianEditorTest, TheRowShowsTheLatestNotesOldestFirst)
{
    const auto shell = makeMidiPage (ModuleTypes::brownianType);
    auto& home = shell->homePage;
    auto& editor = brownianEditor (home);
    EXPECT_EQ (editor.getTalusSliderCount(), 10);
    EXPECT_EQ (editor.talusRenderings.size(), 10);

    // Three new degrees, as the walk writes them: the three rightmost sliders.
    walkModule().data.recentNotes = { 0, 0, 0, 0, 0, 0, 0, 0, 2, -1 };
    walkModule().data.newNoteCount = 3;
    home.refreshFromModel();
    // Degrees are drawn in semitones, midway where an interval has two sizes: a third is 3 or 4,
    // so degree 2 sits at 3.5, and a second is 1 or 2, so -1 sits at -1.5.
    EXPECT_EQ (rowValues (editor), (std::vector<double> { 0, 0, 0, 0, 0, 0, 0, 0, 3.5, -1.5 }));
    // The refresh sets the count back, so that the same notes are not added to the row twice.
    EXPECT_EQ (record().newNoteCount, 0);

    // Two more move them left by two.
    walkModule().data.recentNotes = { 0, 0, 0, 0, 0, 0, 2, -1, 1, 3 };
    walkModule().data.newNoteCount = 2;
    home.refreshFromModel();
    EXPECT_EQ (rowValues (editor), (std::vector<double> { 0, 0, 0, 0, 0, 0, 3.5, -1.5, 1.5, 5.5 }));

    // Fifteen between two ticks: the ten the module keeps.
    walkModule().data.recentNotes = { 1, 2, 3, 4, 5, 6, 7, -1, -2, -3 };
    walkModule().data.newNoteCount = 15;
    home.refreshFromModel();
    // The count of 15 exceeds the ten notes kept, so the whole row is replaced and the five oldest
    // are not shown.
    EXPECT_EQ (rowValues (editor), (std::vector<double> { 1.5, 3.5, 5.5, 7, 8.5, 10.5, 12, -1.5, -3.5, -5 }));

    // A narrower range rescales the row; notes outside it sit at the ends.
    walkModule().data.rangeLow = -2;
    walkModule().data.rangeHigh = 2;
    walkModule().refreshRequested = true;
    home.refreshFromModel();

    for (auto& slider : editor.recentNoteSliders)
        EXPECT_EQ (slider.getRange(), juce::Range<double> (-3.5, 3.5));

    // Two degrees make 3.5 semitones, the new end: degree 3, at 5.5 before, and degree 7, at 12,
    // both move to 3.5, and -3 goes from -5 to -3.5.
    EXPECT_EQ (rowValues (editor), (std::vector<double> { 1.5, 3.5, 3.5, 3.5, 3.5, 3.5, 3.5, -1.5, -3.5, -3.5 }));

    // A range on the root alone still draws.
    EXPECT_EQ (Brownian::noteRowRange (0, 0), juce::Range<double> (-1.0, 1.0));
    // Fifteen degrees are two octaves and a second: 24 + 1.5 = 25.5.
    EXPECT_EQ (Brownian::noteRowRange (-15, 15), juce::Range<double> (-25.5, 25.5));
}

TEST_F (BrownianEditorTest, LayoutOnThePageAndInTheMiniView)
{
    const auto layout = Brownian::layoutFor (720, 436, Dimensions());

    // Ten columns share the width of 720, 72 each, and start 24 below the top.
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ (layout.columns[(size_t) k], juce::Rectangle<int> (72 * k, 24, 72, 266));

    EXPECT_EQ (layout.downStepRocker, juce::Rectangle<int> (112, 290, 176, 44));
    EXPECT_EQ (layout.downStepLabel, juce::Rectangle<int> (112, 326, 176, 20));
    EXPECT_EQ (layout.rangeBottomRocker, juce::Rectangle<int> (112, 354, 176, 44));
    EXPECT_EQ (layout.rangeBottomLabel, juce::Rectangle<int> (112, 390, 176, 20));
    // The knob is centred, 304 + 56 = 360 being half of 720, with 16 pixels to the rockers on both
    // sides: 288 to 304 and 416 to 432.
    EXPECT_EQ (layout.probabilityKnob, juce::Rectangle<int> (304, 299, 112, 112));
    EXPECT_EQ (layout.upStepRocker, juce::Rectangle<int> (432, 290, 176, 44));
    EXPECT_EQ (layout.rangeTopLabel, juce::Rectangle<int> (432, 390, 176, 20));
    EXPECT_EQ (layout.boundaryModeButton, juce::Rectangle<int> (608, 296, 96, 32));

    const auto shell = makeMidiPage (ModuleTypes::brownianType);
    auto& home = shell->homePage;
    auto& editor = brownianEditor (home);
    // The layout above was computed for 720 by 436; the bounds below can match it just when the
    // page gives the editor that size.
    ASSERT_EQ (editor.getBounds().getWidth(), 720);
    ASSERT_EQ (editor.getBounds().getHeight(), 436);
    EXPECT_EQ (editor.probabilityKnob.getBounds(), layout.probabilityKnob);
    EXPECT_EQ (editor.boundaryModeButton.getBounds(), layout.boundaryModeButton);
    EXPECT_TRUE (editor.probabilityKnob.isVisible());
    EXPECT_FALSE (editor.recentNoteSliders[0].isEnabled());

    // The mini view shows the row alone.
    editor.setMiniVisualizer();
    EXPECT_FALSE (editor.probabilityKnob.isVisible());
    EXPECT_FALSE (editor.rangeTopRocker.isVisible());
    EXPECT_FALSE (editor.upStepLabel.isVisible());
    EXPECT_FALSE (editor.boundaryModeButton.isVisible());
    EXPECT_TRUE (editor.recentNoteSliders[9].isVisible());

    struct Case
    {
        double value;
        const char* text;
    };

    // 99.9 reads 99 and not 100, so the fraction is cut off there and not rounded, while 0.5 keeps
    // its decimal instead of reading 0.
    for (const auto& c : { Case { 65.0, "65" }, Case { 0.0, "0" }, Case { 0.5, "0.5" }, Case { 100.0, "100" }, Case { 99.9, "99" } })
        EXPECT_EQ (Brownian::BrownianPercentDialKnobLookAndFeel::valueText (c.value), c.text);
}
