/*
 * Checks the Probability module's editor against the module it edits, from the layout arithmetic
 * up to painted pixels, clicks, drags and undo. A fixture puts one Probability module at index 0
 * of the chain, and its helpers reach the module, its editor and the last undo step from there.
 * Changes travel both ways: a click or a drag on the editor lands in the module, while an edit, a
 * played note or an undo made behind the editor is seen after home.refreshFromModel(), which
 * stands for a tick. Clicks and debounced undo steps arrive later, so tests run the dispatch loop
 * until the result shows before they assert.
 */
#include "engine/ProbabilityMidiModule.h"
#include "support/Dial.h"
#include "support/HomeFixture.h"
#include "support/OnDesktop.h"
#include "ui/editors/ProbabilitySequencerComponent.h"

#include <gtest/gtest.h>

namespace
{
struct ProbabilityEditorTest : HomeFixture
{
    ProbabilitySequencerComponent& probabilityEditor (HomePage& home) { return editorOfClass<ProbabilitySequencerComponent> (home, 0); }

    // The cast is dereferenced unchecked, so this is valid once makeProbabilityHome() has put a
    // Probability module at index 0. Looking it up on each call keeps tests from holding a
    // reference across an undo or a restored state.
    ProbabilityMidiModule& probability() { return *dynamic_cast<ProbabilityMidiModule*> (&moduleAt (0)); }

    juce::String lastStep() { return processor.undoManager.getUndoDescription(); }

    // A chain of one Probability module, in place of the first module as a type
    // change writes it (undo then finds its state); the first tick serves the change,
    // so that the editor a test takes stays in its slot.
    std::unique_ptr<ResizableComponent> makeProbabilityHome()
    {
        auto shell = makeMidiHome ({ ModuleTypes::stepType });
        processor.sequencerManager.setSequencerTypeImpl ({ ModuleTypes::probabilityType, 0, false, {} });
        shell->homePage.refreshFromModel();
        // The setup must leave no undo step behind, or lastStep() and canUndo() would report it as
        // the test's own.
        processor.undoManager.clearUndoHistory();
        return shell;
    }

    // One audio block with these note-ons, as the host sends them.
    void playNotes (std::initializer_list<int> notes)
    {
        juce::MidiBuffer buffer;
        int position = 0;
        // Each note gets its own sample position, so their order is plain: twelve notes take
        // samples 0 to 11 of the 64 in the block.
        for (const auto note : notes)
            buffer.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), position++);
        juce::AudioBuffer<float> audio (2, 64);
        processor.processBlock (audio, buffer);
    }

    // Where the current-step dot of a knob sits: a quarter of the knob below its centre.
    static juce::Point<int> stageDotOf (const juce::Component& knob)
    {
        const auto b = knob.getBounds();
        // A 112 px knob with its top at 100 has its centre at 156 and its dot at 156 + 28 = 184.
        return { b.getX() + b.getWidth() / 2, b.getY() + b.getHeight() / 2 + b.getHeight() / 4 };
    }

    static bool showsStageDot (ProbabilitySequencerComponent& editor, int stage)
    {
        // At scale 1 a pixel of the snapshot is a point of the editor, so the knob's bounds index
        // the image directly.
        const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        const auto p = stageDotOf (editor.probabilityKnobs[(size_t) stage]);
        return Dial::lit (image.getPixelAt (p.x, p.y));
    }
};
} // namespace

TEST_F (ProbabilityEditorTest, ANewModuleShowsOneFullKnobNoStageDotAndOneStepOnTheRocker)
{
    const auto shell = makeProbabilityHome();
    auto& home = shell->homePage;
    auto& editor = probabilityEditor (home);

    EXPECT_FALSE (editor.isSimpleSequencer());
    EXPECT_TRUE (editor.hasTalus);
    EXPECT_EQ (editor.getTalusSliderCount(), 10);
    EXPECT_TRUE (editor.probabilityKnobs[0].isVisible());
    EXPECT_FALSE (editor.probabilityKnobs[1].isVisible());
    EXPECT_EQ (editor.percentDialLookAndFeel.getText (editor.probabilityKnobs[0].getValue()), "100%");
    EXPECT_FALSE (editor.stageRocker.isVisible());
    // With a single step there is nothing to tell apart, so no dot is lit, here or on the page
    // below.
    EXPECT_FALSE (showsStageDot (editor, 0));

    home.openSequencerPage (0);
    ASSERT_TRUE (editor.stageRocker.isVisible());
    EXPECT_EQ (editor.stageRocker.getValueLabel().getText(), "1 Step");
    EXPECT_FALSE (editor.stageRocker.getMinusButton().isEnabled());
    EXPECT_TRUE (editor.stageRocker.getPlusButton().isEnabled());
    // Centred, with its top 60 px above the bottom edge; at 44 px high that leaves a 16 px margin
    // beneath it.
    EXPECT_EQ (editor.stageRocker.getBounds(), juce::Rectangle<int> ((editor.getWidth() - 192) / 2, editor.getHeight() - 60, 192, 44));
    EXPECT_FALSE (showsStageDot (editor, 0));
}

TEST_F (ProbabilityEditorTest, KnobSizesAndRowsFollowTheStepCount)
{
    const Dimensions d;
    struct Case
    {
        int count, size;
    };

    // The counts sit on both sides of each change of size: up to four steps 112 px, five and six
    // 80 px, seven and eight 64 px.
    for (const auto& c : { Case { 1, 112 }, Case { 4, 112 }, Case { 5, 80 }, Case { 6, 80 }, Case { 7, 64 }, Case { 8, 64 } })
    {
        for (const auto page : { false, true })
        {
            const auto height = page ? 436 : 314;
            const auto layout = ProbabilitySequencerComponent::layoutFor (720, height, c.count, page, d);
            // The row is centred with 16 px gaps: five 80 px knobs and four gaps take 464 of 720,
            // so x is 128.
            const auto x = (720 - c.count * c.size - 16 * (c.count - 1)) / 2;
            // Knobs are centred in the bottom half, and lifted 32 px on the page, where the rocker
            // sits below them. Five steps on the page give 218 + 69 - 32 = 255.
            const auto y = height / 2 + (height / 2 - c.size) / 2 - (page ? 32 : 0);
            EXPECT_EQ (layout.knobs[0], juce::Rectangle<int> (x, y, c.size, c.size)) << c.count << " " << page;
            // Also holds for a count of 1: the layout places the second knob even though the
            // editor hides it.
            EXPECT_EQ (layout.knobs[1].getX(), x + c.size + 16) << c.count;
        }
    }

    // The strip: ten columns across the top half.
    const auto layout = ProbabilitySequencerComponent::layoutFor (720, 436, 1, true, d);
    EXPECT_EQ (layout.columns[0], juce::Rectangle<int> (16, 16, 68, 202));
    // The width inside the margins, 688, divides into ten columns of 68; the 8 px left over stay
    // at the right.
    EXPECT_EQ (layout.columns[9], juce::Rectangle<int> (16 + 9 * 68, 16, 68, 202));

    // Through the rocker on the page: five steps give 80 px knobs, seven 64 px.
    const auto shell = makeProbabilityHome();
    auto& home = shell->homePage;
    home.openSequencerPage (0);
    auto& editor = probabilityEditor (home);

    // triggerClick() is asynchronous, so the count moves only once the dispatch loop below runs.
    for (int i = 0; i < 4; ++i)
        editor.stageRocker.getPlusButton().triggerClick();

    ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return editor.shownStageCount == 5; }, 2000));
    EXPECT_EQ (editor.stageRocker.getValueLabel().getText(), "5 Steps");
    EXPECT_EQ (editor.probabilityKnobs[4].getWidth(), 80);
    EXPECT_TRUE (editor.probabilityKnobs[4].isVisible());
    EXPECT_FALSE (editor.probabilityKnobs[5].isVisible());

    editor.stageRocker.getPlusButton().triggerClick();
    editor.stageRocker.getPlusButton().triggerClick();
    ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return editor.shownStageCount == 7; }, 2000));
    EXPECT_EQ (editor.probabilityKnobs[6].getWidth(), 64);
    EXPECT_EQ (editor.probabilityKnobs[0].getY(), 218 + (218 - 64) / 2 - 32);
}

TEST_F (ProbabilityEditorTest, TheDotFollowsTheCurrentStepAndALowerCountBringsTheFirstBack)
{
    const auto shell = makeProbabilityHome();
    auto& home = shell->homePage;
    home.openSequencerPage (0);
    auto& editor = probabilityEditor (home);

    probability().edit ({}, MidiModule::StateChange::debounced, [] (MidiModule& m)
    {
        auto& p = static_cast<ProbabilityMidiModule&> (m);
        p.stepCount = 7;
        // Steps count from zero, so 5 is the sixth step, valid while the count is 7.
        p.currentStep = 5;
    });
    // The edit went straight to the module, so the editor has to be refreshed before its highlight
    // can be read.
    editor.refreshState();
    home.refreshFromModel();
    EXPECT_EQ (editor.highlightedStage, 5);
    EXPECT_TRUE (showsStageDot (editor, 5));
    EXPECT_FALSE (showsStageDot (editor, 0));

    // Five steps leave step 6 out: the first is current again.
    editor.stageRocker.getMinusButton().triggerClick();
    editor.stageRocker.getMinusButton().triggerClick();
    ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return editor.shownStageCount == 5; }, 2000));
    EXPECT_EQ (probability().currentStep, 0);
    home.refreshFromModel();
    EXPECT_EQ (editor.highlightedStage, 0);
    EXPECT_TRUE (showsStageDot (editor, 0));
}

TEST_F (ProbabilityEditorTest, AKnobDragStoresItsShareAndIsDeclaredAfterQuiet)
{
    const auto shell = makeProbabilityHome();
    auto& home = shell->homePage;
    home.openSequencerPage (0);
    auto& editor = probabilityEditor (home);
    probability().setStepCount (3);
    editor.refreshState();
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    // The count change has its own debounced undo step. It must be declared and cleared before the
    // drag, or it could turn up later among the steps checked below.
    ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return lastStep() == "Probability sequence length"; }, 2000));
    processor.undoManager.clearUndoHistory();

    // Down from 100 a pixel at a time, until the knob reads 40.
    auto& knob = editor.probabilityKnobs[2];
    ASSERT_TRUE (knob.isVisible());
    auto point = shell->getLocalPoint (&knob, knob.getLocalBounds().getCentre());
    desktop.press (point);

    // The bound of 400 moves ends the loop if the knob does not respond; the assertion after the
    // release then fails instead of the test hanging.
    for (int i = 0; i < 400 && knob.getValue() > 40.0; ++i)
    {
        point.y += 1;
        desktop.drag (point);
    }

    desktop.release (point);
    ASSERT_EQ (knob.getValue(), 40.0);
    // The knob runs in percent and the module stores a share of one, so 40 becomes 0.4.
    EXPECT_DOUBLE_EQ (probability().probabilities[2], 0.4);
    EXPECT_EQ (editor.percentDialLookAndFeel.getText (knob.getValue()), "40%");
    // Straight after the release the value is stored but no undo step is declared yet; the step
    // comes after the quiet period, named from one, so index 2 reads "Probability 3".
    EXPECT_EQ (lastStep(), "");
    EXPECT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return lastStep() == "Probability 3"; }, 2000));

    processor.undo();
    // One undo goes from 0.4 back to 1.0 and empties the history, so the whole drag made a single
    // step.
    EXPECT_DOUBLE_EQ (probability().probabilities[2], 1.0);
    EXPECT_FALSE (processor.undoManager.canUndo());
}

TEST_F (ProbabilityEditorTest, ACountChangeIsAStepOfItsOwnAndSurvivesSaveAndRestore)
{
    const auto shell = makeProbabilityHome();
    auto& home = shell->homePage;
    home.openSequencerPage (0);
    processor.undoManager.clearUndoHistory();

    probabilityEditor (home).stageRocker.getPlusButton().triggerClick();
    ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return lastStep() == "Probability sequence length"; }, 2000));
    EXPECT_EQ (probability().stepCount, 2);

    juce::MemoryBlock saved;
    // Saved while the count is 2. The undo then takes it to 1, so the 2 read at the end can only
    // come from the restored state.
    processor.getStateInformation (saved);

    // Undone, the editor follows on the next tick.
    processor.undo();
    EXPECT_EQ (probability().stepCount, 1);
    home.refreshFromModel();
    EXPECT_EQ (probabilityEditor (home).stageRocker.getValueLabel().getText(), "1 Step");
    EXPECT_FALSE (probabilityEditor (home).probabilityKnobs[1].isVisible());

    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (probability().stepCount, 2);
}

TEST_F (ProbabilityEditorTest, TwelveNotesBetweenTicksLeaveTheTenLatestOldestAtTheLeft)
{
    prepare();
    const auto shell = makeProbabilityHome();
    auto& home = shell->homePage;
    auto& editor = probabilityEditor (home);

    // Two steps stepped by every note: one lets every note through, one none.
    probability().edit ({}, MidiModule::StateChange::debounced, [] (MidiModule& m)
    {
        auto& p = static_cast<ProbabilityMidiModule&> (m);
        p.progression.style = ModulatorProgressionStyle::everyNote;
        p.stepCount = 2;
        p.probabilities[1] = 0.0;
    });

    // Ten places for twelve notes: 40 and 41 drop out, 42 to 51 stay.
    playNotes ({ 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51 });
    const auto recent = probability().getRecentNotes();
    home.refreshFromModel();

    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    auto passedCount = 0;

    for (int j = 0; j < 10; ++j)
    {
        // The sliders form a ring, and once it is full the next slot to be written holds the
        // oldest note. Walking on from there, modulo 10, goes from oldest to latest: were
        // nextNoteSlot 2, j = 9 would land on slot 1.
        const auto& slider = editor.noteSliders[(size_t) ((editor.nextNoteSlot + j) % 10)];
        const auto& look = editor.noteSliderLookAndFeels[(size_t) ((editor.nextNoteSlot + j) % 10)];
        const auto passed = recent[(size_t) j].passed;
        passedCount += passed ? 1 : 0;
        EXPECT_EQ (slider.getValue(), 42.0 + j) << j;
        EXPECT_EQ (slider.getX(), 16 + j * ((editor.getWidth() - 32) / 10)) << j;
        // An octave either side of the notes held: 42 - 12 and 51 + 12. The dropped 40 no longer
        // counts.
        EXPECT_EQ (slider.getMinimum(), 30.0);
        EXPECT_EQ (slider.getMaximum(), 63.0);
        // The tolerance is there because JUCE keeps a component's alpha in eight bits, so 0.65
        // does not come back exactly.
        EXPECT_NEAR (slider.getAlpha(), passed ? 1.0f : 0.65f, 0.005f) << j;
        EXPECT_EQ (look.showCentreDot, passed) << j;

        // The thumb's centre: the dot, or the editor's empty background.
        const auto centre = juce::Point<int> (slider.getX() + slider.getWidth() / 2,
                                              slider.getY() + juce::roundToInt (slider.getPositionOfValue (slider.getValue())));
        // The threshold of 200 also lies above a faded slider's strongest pixel, about 166 of 255
        // at 0.65.
        EXPECT_EQ (image.getPixelAt (centre.x, centre.y).getAlpha() > 200, passed) << j;
    }

    EXPECT_EQ (passedCount, 5); // the two steps take turns

    // The strip keeps its notes while none arrive, and reads nothing twice.
    home.refreshFromModel();
    EXPECT_EQ (editor.noteSliders[(size_t) ((editor.nextNoteSlot + 9) % 10)].getValue(), 51.0);
    EXPECT_EQ (editor.noteSliders[(size_t) editor.nextNoteSlot].getValue(), 42.0);
}

TEST_F (ProbabilityEditorTest, TheStripSpansAnOctaveBeyondTheNotesItHolds)
{
    struct Case
    {
        std::vector<int> notes;
        int lo, hi;
    };

    // No notes fall back to 0 to 36. Otherwise the range is the lowest note less 12 to the highest
    // plus 12, whatever their order and without clamping to MIDI's 0 to 127: 127, 3 and 64 give -9
    // to 139.
    const Case cases[] { { {}, 0, 36 }, { { 60, 67 }, 48, 79 }, { { 0 }, -12, 12 }, { { 127, 3, 64 }, -9, 139 } };

    for (const auto& c : cases)
    {
        ProbabilityMidiModule::RecentNotes taken;
        // filled is both the next free index and the count of notes held, so it has to advance
        // with each entry.
        for (const auto note : c.notes)
            taken.notes[(size_t) taken.filled++] = { note, true, 1 };
        EXPECT_EQ (ProbabilitySequencerComponent::noteRangeFor (taken), std::make_pair (c.lo, c.hi)) << c.notes.size();
    }

    prepare();
    const auto shell = makeProbabilityHome();
    auto& home = shell->homePage;
    playNotes ({ 60, 67 });
    home.refreshFromModel();

    // Two notes leave most sliders without one, yet they all take the same range, so heights
    // compare across the strip.
    for (const auto& slider : probabilityEditor (home).noteSliders)
    {
        EXPECT_EQ (slider.getMinimum(), 48.0);
        EXPECT_EQ (slider.getMaximum(), 79.0);
    }
}
