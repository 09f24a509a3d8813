#include "engine/RandomizerMidiModule.h"
#include "engine/SquaresMidiModule.h"
#include "support/ChainFixture.h"

namespace
{
struct StagePitchUnitTest : ChainFixture
{
    StagePitchUnitTest()
    {
        // Module 1 transposes by semitones, with a pitch on every stage, the last
        // eight beyond its length.
        manager.addSequencer (PitchSequencerManager::stepType, true);
        auto& step = stepAt (1);
        step.setModifyMode (MidiModule::semitones, false, true);

        for (size_t s = 0; s < 16; ++s)
            step.data.stages[s].pitch = semitones[s];

        step.declareStateChanged ("set up");
        undoManager.clearUndoHistory();
    }

    std::vector<int> stagePitches (StepSequencerMidiModule& step)
    {
        std::vector<int> pitches;
        for (const auto& stage : step.data.stages)
            pitches.push_back (stage.pitch);
        return pitches;
    }

    void undo()
    {
        manager.withUndoHistory ([this] { undoManager.undo(); });
    }

    static constexpr int semitones[16] { -1, 0, 1, 11, 12, 13, -12, 7, 2, 4, 5, 24, -13, -24, 3, 9 };
    const std::vector<int> degrees { -1, 0, 1, 6, 7, 8, -7, 4, 1, 2, 3, 14, -8, -14, 2, 5 };
};
} // namespace

TEST_F (StagePitchUnitTest, SwitchingAStepTransposerToScaleTonesConvertsEveryStageInOneStep)
{
    auto& step = stepAt (1);
    const auto before = stagePitches (step);
    step.setModifyMode (MidiModule::scalar, false, false);

    EXPECT_EQ (stagePitches (step), degrees);
    EXPECT_EQ (undoManager.getUndoDescription(), "transpose settings");


    // The stored state holds unit and pitches together: a restore keeps both.
    StepSequencerMidiModule restored (step.playbackInfo, {});
    restored.loadState (step.getState());
    EXPECT_EQ (restored.modifyMode, MidiModule::scalar);
    EXPECT_EQ (stagePitches (restored), degrees);

    // One undo brings back both.
    undo();
    auto& undone = stepAt (1);
    EXPECT_EQ (undone.modifyMode, MidiModule::semitones);
    EXPECT_EQ (stagePitches (undone), before);
    EXPECT_FALSE (undoManager.canUndo());

    // Back to semitones converts with the major scale's intervals.
    undone.setModifyMode (MidiModule::scalar, false, true);
    undone.setModifyMode (MidiModule::semitones, false, true);
    EXPECT_EQ (undone.data.stages[2].pitch, 2); // 1 semitone came back as 2
    EXPECT_EQ (undone.data.stages[3].pitch, 11);
    EXPECT_EQ (undone.data.stages[6].pitch, -12);
}

TEST_F (StagePitchUnitTest, OutsideTheTransposeRoleTheUnitChangesAlone)
{
    auto& step = stepAt (1);
    step.setModuleType (MidiModule::generate, false, true);
    const auto before = stagePitches (step);
    step.setModifyMode (MidiModule::scalar, false, true);
    EXPECT_EQ (stagePitches (step), before);

    // The same unit again converts nothing either.
    step.setModuleType (MidiModule::modify, false, true);
    step.setModifyMode (MidiModule::scalar, false, true);
    EXPECT_EQ (stagePitches (step), before);
}

TEST_F (StagePitchUnitTest, SumAndWeightTransposersStartInScaleDegrees)
{
    // Appended behind the Step module, both take the transpose role in scale tones.
    manager.addSequencer (PitchSequencerManager::weightType, true);
    manager.addSequencer (PitchSequencerManager::sumType, true);
    auto& weight = *dynamic_cast<RandomizerMidiModule*> (manager.getModule (2));
    auto& sum = *dynamic_cast<SquaresMidiModule*> (manager.getModule (3));
    ASSERT_EQ (weight.moduleType, MidiModule::modify);
    ASSERT_EQ (weight.modifyMode, MidiModule::scalar);

    EXPECT_EQ (weight.data.stages[1].pitch, 7); // 12 semitones, an octave
    const int sumDegrees[8] { 1, 2, 4, 5, 7, -2, -3, -4 };

    for (size_t s = 0; s < 8; ++s)
        EXPECT_EQ (sum.data.stages[s].pitch, sumDegrees[s]) << "stage " << s;

    // Their units convert as the Step module's; leaving the role in scale tones
    // goes back to semitones.
    weight.setModifyMode (MidiModule::semitones, false, true);
    EXPECT_EQ (weight.data.stages[1].pitch, 12);
    sum.setModuleType (MidiModule::generate, false, true);
    EXPECT_EQ (sum.data.stages[4].pitch, 12);
    EXPECT_EQ (sum.data.stages[7].pitch, -7);

    // The stored state holds the converted pitches.
    SquaresMidiModule restored (sum.playbackInfo, {});
    sum.updateXmlState();
    restored.loadState (sum.getState());
    EXPECT_EQ (restored.data.stages[4].pitch, 12);
}

TEST_F (StagePitchUnitTest, ALooperMovesOntoTheClickedStageWithItsStart)
{
    struct Case
    {
        int length, start, position, clicked, expectedStart, expectedPosition;
    };

    const Case cases[] {
        { 8, 2, 5, 6, 3, 6 },
        { 8, 2, 5, 1, 6, 1 },
        { 8, 2, 7, 1, 4, 1 },
        { 8, 0, 0, 7, 7, 7 },
        { 4, 3, 3, 0, 0, 0 },
        { 1, 0, 0, 0, 0, 0 },
        { 8, 2, 5, 8, 2, 5 },  // beyond the length: nothing moves
        { 8, 2, 5, -1, 2, 5 },
    };

    auto& step = stepAt (0);

    for (const auto& c : cases)
    {
        step.data.setLength (c.length);
        step.data.startPosition[4] = c.start;
        step.data.position[4] = c.position;
        undoManager.clearUndoHistory();
        step.setLooperPosition (4, c.clicked);

        EXPECT_EQ (std::pair (step.data.startPosition[4], step.data.position[4]), std::pair (c.expectedStart, c.expectedPosition))
            << "length " << c.length << ", start " << c.start << ", position " << c.position << ", click " << c.clicked;

        if (std::pair (c.start, c.position) != std::pair (c.expectedStart, c.expectedPosition))
        {
            EXPECT_EQ (undoManager.getUndoDescription(), "Step looper position");
        }
    }

    // A looper outside the seven moves nothing.
    step.setLooperPosition (7, 0);
    step.setLooperPosition (-1, 0);
    EXPECT_EQ (step.data.position[4], 5);
}
