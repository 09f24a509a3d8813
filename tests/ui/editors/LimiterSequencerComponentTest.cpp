#include "common/VireonCommon.h"
#include "engine/LimiterMidiModule.h"
#include "support/Dial.h"
#include "support/DrawnText.h"
#include "support/HomeFixture.h"
#include "support/OnDesktop.h"
#include "support/Pixels.h"
#include "ui/editors/LimiterSequencerComponent.h"

#include <gtest/gtest.h>

namespace
{
struct LimiterEditorTest : HomeFixture
{
    LimiterSequencerComponent& limiterEditor (HomePage& home) { return editorOfClass<LimiterSequencerComponent> (home, 0); }

    LimiterMidiModule& limiter() { return *dynamic_cast<LimiterMidiModule*> (&moduleAt (0)); }

    // A chain of one Limiter module on its page, in place of the first module as a type
    // change writes it (undo then finds its state); the first tick serves the change,
    // so that the editor a test takes stays in its slot.
    std::unique_ptr<ResizableComponent> makeLimiterPage()
    {
        auto shell = makeMidiHome ({ ModuleTypes::stepType });
        processor.sequencerManager.setSequencerTypeImpl ({ ModuleTypes::limiterType, 0, false, {} });
        shell->homePage.refreshFromModel();
        processor.undoManager.clearUndoHistory();
        shell->homePage.openSequencerPage (0);
        return shell;
    }

    // Drags a knob a pixel at a time, up to raise it, until it reads the value;
    // every value it passes on the way.
    static std::vector<double> dragKnobTo (OnDesktop& desktop, juce::Component& shell, juce::Slider& knob, double value)
    {
        std::vector<double> passed;
        const auto start = knob.getValue();
        auto point = shell.getLocalPoint (&knob, knob.getLocalBounds().getCentre());
        const auto step = value > knob.getValue() ? -1 : 1;
        desktop.press (point);

        for (int i = 0; i < 600 && knob.getValue() != value; ++i)
        {
            point.y += step;
            desktop.drag (point);

            if (knob.getValue() != (passed.empty() ? start : passed.back()))
                passed.push_back (knob.getValue());
        }

        desktop.release (point);
        return passed;
    }

    static juce::Range<double> rangeOf (const juce::Slider& knob) { return { knob.getMinimum(), knob.getMaximum() }; }
};
} // namespace

TEST_F (LimiterEditorTest, KnobRangesFollowEachOtherAndACollapsedRangeKeepsOneNote)
{
    struct Case
    {
        int bottom, top;
        juce::Range<int> bottomKnob, topKnob;
    };

    const Case cases[] {
        { 24, 60, { 12, 60 }, { 24, 96 } }, { 60, 60, { 12, 60 }, { 60, 96 } }, { 12, 12, { 12, 13 }, { 12, 96 } },
        { 96, 96, { 12, 96 }, { 95, 96 } }, { 0, 127, { 12, 96 }, { 12, 96 } }, { 3, 5, { 12, 13 }, { 12, 96 } },
    };

    for (const auto& c : cases)
    {
        const auto ranges = LimiterSequencerComponent::knobRangesFor (c.bottom, c.top);
        EXPECT_EQ (ranges.bottom, c.bottomKnob) << c.bottom << ".." << c.top;
        EXPECT_EQ (ranges.top, c.topKnob) << c.bottom << ".." << c.top;
    }

    const auto shell = makeLimiterPage();
    auto& editor = limiterEditor (shell->homePage);
    EXPECT_TRUE (editor.isSimpleSequencer());
    EXPECT_EQ (rangeOf (editor.bottomKnob), juce::Range<double> (12.0, 60.0));
    EXPECT_EQ (rangeOf (editor.topKnob), juce::Range<double> (24.0, 96.0));
    EXPECT_EQ (editor.pitchDialLookAndFeel.getText (editor.bottomKnob.getValue(), editor.pitchDialLookAndFeel.displayMode, {}), "C0");

    // Both at 12, then both at 96: each knob still has a note to move to.
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    limiter().setRangeTop (12);
    editor.refreshState();
    ASSERT_EQ (rangeOf (editor.bottomKnob), juce::Range<double> (12.0, 13.0));
    dragKnobTo (desktop, *shell, editor.bottomKnob, 13.0);
    EXPECT_EQ (std::make_pair (limiter().rangeBottom, limiter().rangeTop), std::make_pair (13, 13));

    limiter().setRangeBottom (96);
    editor.refreshState();
    ASSERT_EQ (rangeOf (editor.topKnob), juce::Range<double> (95.0, 96.0));
    dragKnobTo (desktop, *shell, editor.topKnob, 95.0);
    EXPECT_EQ (std::make_pair (limiter().rangeBottom, limiter().rangeTop), std::make_pair (95, 95));
}

TEST_F (LimiterEditorTest, EveryValueADragPassesIsAStepOfItsOwn)
{
    const auto shell = makeLimiterPage();
    auto& editor = limiterEditor (shell->homePage);
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    processor.undoManager.clearUndoHistory();

    const auto passed = dragKnobTo (desktop, *shell, editor.topKnob, 50.0);
    EXPECT_EQ (passed, (std::vector<double> { 59, 58, 57, 56, 55, 54, 53, 52, 51, 50 }));
    EXPECT_EQ (limiter().rangeTop, 50);
    EXPECT_EQ (processor.undoManager.getUndoDescriptions(), juce::StringArray ({ "Limiter range", "Limiter range", "Limiter range",
                                                                                 "Limiter range", "Limiter range", "Limiter range",
                                                                                 "Limiter range", "Limiter range", "Limiter range",
                                                                                 "Limiter range" }));
    EXPECT_EQ (rangeOf (editor.bottomKnob), juce::Range<double> (12.0, 50.0));

    // Undone, the knobs follow within one tick.
    processor.undo();
    shell->homePage.refreshFromModel();
    EXPECT_EQ (editor.topKnob.getValue(), 51.0);
    EXPECT_EQ (rangeOf (editor.bottomKnob), juce::Range<double> (12.0, 51.0));
    EXPECT_FALSE (editor.stateReloaded);
}

TEST_F (LimiterEditorTest, MethodItemsStoreTheirIdsAndTheStoredOneAddsNoStep)
{
    const auto shell = makeLimiterPage();
    auto& home = shell->homePage;
    auto& editor = limiterEditor (home);
    auto& box = editor.methodComboBox;
    processor.undoManager.clearUndoHistory();

    ASSERT_EQ (box.getNumItems(), 3);
    EXPECT_EQ (box.getItemText (0), "Fold");
    EXPECT_EQ (box.getItemText (1), "Min-max");
    EXPECT_EQ (box.getItemText (2), "Omit");
    EXPECT_EQ (box.getText(), "Fold");

    box.setSelectedId (LimiterMidiModule::fold, juce::sendNotificationSync);
    EXPECT_FALSE (processor.undoManager.canUndo());

    box.setSelectedId (LimiterMidiModule::clamp, juce::sendNotificationSync);
    EXPECT_EQ (limiter().limitMode, 3);
    box.setSelectedId (LimiterMidiModule::omit, juce::sendNotificationSync);
    EXPECT_EQ (limiter().limitMode, 2);
    EXPECT_EQ (processor.undoManager.getUndoDescriptions(), juce::StringArray ({ "Limiter mode", "Limiter mode" }));

    // Undone, the box follows within one tick; a method without an item shows none.
    processor.undo();
    home.refreshFromModel();
    EXPECT_EQ (box.getText(), "Min-max");

    limiter().edit ({}, MidiModule::StateChange::debounced, [] (MidiModule& m) { static_cast<LimiterMidiModule&> (m).limitMode = LimiterMidiModule::pass; });
    limiter().refreshRequested = true;
    home.refreshFromModel();
    EXPECT_EQ (box.getSelectedId(), 0);
    EXPECT_EQ (limiter().limitMode, LimiterMidiModule::pass);

    // The labels have places of their own.
    EXPECT_EQ (editor.methodLabel.getText(), "Limiting method");
    EXPECT_EQ (editor.methodLabel.getBounds().getRight() <= box.getX(), true);
    EXPECT_EQ (editor.methodLabel.getY(), box.getY());
    EXPECT_EQ (editor.rangeLabel.getText(), "Permitted range");
    EXPECT_EQ (editor.rangeLabel.getY(), editor.bottomKnob.getBottom());
    EXPECT_EQ (editor.rangeLabel.getBounds().getHorizontalRange(),
               editor.bottomKnob.getBounds().getHorizontalRange().getUnionWith (editor.topKnob.getBounds().getHorizontalRange()));

    // The range dials' discs fill their bounds: they stand apart, and clear of the box.
    EXPECT_GE (editor.topKnob.getX() - editor.bottomKnob.getRight(), 8);
    EXPECT_GE (editor.bottomKnob.getX(), box.getRight());
    EXPECT_EQ (editor.bottomKnob.getY(), editor.topKnob.getY());
}

TEST_F (LimiterEditorTest, TheGridShowsTheRangeAsAnArcThatTheMarkersLieOnOrOff)
{
    const auto grid = LimiterSequencerComponent::gridFor (720, 436);
    const char* names[] { "C1", "C#1", "D1", "D#1", "E1", "F1", "F#1" };
    for (int c = 0; c < 5; ++c)
        for (int r = 0; r < 3; ++r)
        {
            const auto& cell = grid[(size_t) (5 * r + c)];
            EXPECT_EQ (VireonCommon::midiNoteToName (cell.note), names[c + r]);
            EXPECT_EQ (cell.marked, r == 1);
            EXPECT_EQ (cell.bounds, juce::Rectangle<int> (128 + 96 * c, 164 + 96 * r, 80, 80));
        }

    // On the page the grid is drawn as laid out; in the chain view it shrinks about
    // the middle of its bottom edge to fit under the range's label.
    const Dimensions d;
    EXPECT_TRUE (LimiterSequencerComponent::gridTransformFor (720, 436, d).isIdentity());
    const auto shrunk = LimiterSequencerComponent::gridTransformFor (720, 314, d);
    const auto grid314 = LimiterSequencerComponent::gridFor (720, 314);
    const auto drawn = grid314[0].bounds.getUnion (grid314[14].bounds).toFloat().transformedBy (shrunk);
    EXPECT_NEAR (drawn.getY(), 124.0f, 0.01f);
    EXPECT_NEAR (drawn.getBottom(), 314.0f, 0.01f);
    EXPECT_NEAR (drawn.getCentreX(), 360.0f, 0.01f);
    EXPECT_LE (LimiterSequencerComponent::layoutFor (720, d).rangeLabel.getBottom(), 124);

    const auto shell = makeLimiterPage();
    auto& editor = limiterEditor (shell->homePage);
    ASSERT_EQ (editor.getHeight(), 436);

    // The marked row draws an X over the ring: its centre is the X over the cream arc
    // or over the disc. The first disc's dot has the arc on neither side when off it.
    const auto onArc = [&] (const juce::Image& image, int note)
    {
        const auto& cell = grid[(size_t) (note - 36 + 4)];
        return image.getPixelAt (juce::roundToInt (cell.bounds.toFloat().getCentreX() + 31.0f * std::sin (LimiterSequencerComponent::angleOf (note))),
                                 juce::roundToInt (cell.bounds.toFloat().getCentreY() - 31.0f * std::cos (LimiterSequencerComponent::angleOf (note))));
    };
    const auto aside36 = [&] (const juce::Image& image, float turn)
    {
        const auto centre = grid[0].bounds.toFloat().getCentre();
        return Dial::at (image, centre, 31.0f, LimiterSequencerComponent::angleOf (36) + turn);
    };
    const auto colour3 = Colors().colour3;
    const auto overArc = Pixels::over (Colors().colour4, { colour3, colour3 });
    const auto overDisc = Pixels::over (Colors().colour0, { colour3, colour3 });

    auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    for (const auto note : { 37, 38, 39, 40, 41 })
        EXPECT_TRUE (Pixels::near (onArc (image, note), overArc, 40)) << note << " " << Pixels::describe (onArc (image, note));
    EXPECT_TRUE (Dial::lit (aside36 (image, -0.17f)));
    EXPECT_TRUE (Dial::lit (aside36 (image, 0.17f)));

    limiter().setRangeBottom (40);
    limiter().setRangeTop (96);
    editor.refreshState();
    image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    for (const auto note : { 37, 38, 39 })
        EXPECT_TRUE (Pixels::near (onArc (image, note), overDisc, 12)) << note << " " << Pixels::describe (onArc (image, note));
    EXPECT_TRUE (Pixels::near (onArc (image, 41), overArc, 40));
    EXPECT_FALSE (Dial::lit (aside36 (image, -0.17f)));
    EXPECT_FALSE (Dial::lit (aside36 (image, 0.17f)));
}

// Every note name of the grid keeps clear of its disc's ring and of the note's
// marker (the dot, or the middle row's X), in the chain view where the grid shrinks
// as on the module page where it does not.
TEST_F (LimiterEditorTest, TheGridsNoteNamesKeepClearOfTheirRingsAndMarkers)
{
    const auto shell = makeLimiterPage();
    auto& editor = limiterEditor (shell->homePage);

    for (const auto height : { 436, 314 })
    {
        editor.setSize (720, height);
        const auto transform = LimiterSequencerComponent::gridTransformFor (720, height, editor.metrics);
        const auto scale = std::sqrt (std::abs (transform.getDeterminant()));
        const DrawnText drawn (editor);

        for (const auto& cell : LimiterSequencerComponent::gridFor (720, height))
        {
            const auto name = VireonCommon::midiNoteToName (cell.note);
            const auto bounds = cell.bounds.toFloat().transformedBy (transform);
            const auto centre = bounds.getCentre();
            const auto ring = (float) (cell.bounds.getWidth() / 2 - 10) * scale - 2.0f;
            const auto marker = LimiterSequencerComponent::markerBounds (cell.bounds, cell.note).transformedBy (transform).expanded (2.0f);
            const auto text = drawn.within (bounds);
            EXPECT_EQ (text.text(), name) << height;
            EXPECT_TRUE (text.isWhole()) << name;

            for (const auto& glyph : text.glyphs)
            {
                EXPECT_FALSE (glyph.ink.intersects (marker)) << name << (cell.marked ? " X" : " dot") << " at " << height;

                for (const auto corner : { glyph.ink.getTopLeft(), glyph.ink.getTopRight(), glyph.ink.getBottomLeft(), glyph.ink.getBottomRight() })
                    EXPECT_LE (corner.getDistanceFrom (centre), ring) << name << " at " << height;
            }
        }
    }
}
