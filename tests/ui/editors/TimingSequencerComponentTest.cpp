#include "support/Backdrop.h"
#include "support/ComboBoxLabel.h"
#include "support/DrawnText.h"
#include "support/FakeEditorClock.h"
#include "support/HomeFixture.h"
#include "support/OnDesktop.h"
#include "support/Pixels.h"
#include "support/PlayingAudioThread.h"
#include "ui/editors/TimingSequencerComponent.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using Timing = TimingSequencerComponent;

// A Timing module's page, with MIDI output. With the parameter set, the chain
// plays on an audio thread of its own all through the test.
struct TimingEditorTest : HomeFixture, ::testing::WithParamInterface<bool>
{
    void openPage()
    {
        shell = makeMidiHome ({ ModuleTypes::stepType, ModuleTypes::timingType });
        home().refreshFromModel(); // the notices of building the chain
        home().navigateToSequencer (1);
        home().openSequencerPage (1);
        desktop = std::make_unique<OnDesktop> (*shell, juce::Rectangle<int> (100, 100, 784, 580));

        // The edits then meet a playing chain from the first one on.
        if (GetParam())
        {
            audio = std::make_unique<PlayingAudioThread> (processor);
            ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([this] { return audio->blocksPlayed() >= 4; }, 2000));
        }

        processor.undoManager.clearUndoHistory();
    }

    HomePage& home() { return shell->homePage; }
    Timing& editor() { return editorOfClass<Timing> (home(), 1); }
    TimingMidiModule& timing() { return *dynamic_cast<TimingMidiModule*> (&moduleAt (1)); }

    template <typename Read>
    auto read (Read&& reader)
    {
        return timing().copyUnderLock ([&] (MidiModule& m) { return reader (static_cast<TimingMidiModule&> (m)); });
    }

    int style() { return read ([] (TimingMidiModule& m) { return (int) m.progression.style; }); }

    // The undo steps so far, oldest first.
    std::vector<juce::String> steps()
    {
        auto names = processor.undoManager.getUndoDescriptions();
        std::vector<juce::String> result (names.begin(), names.end());
        std::reverse (result.begin(), result.end());
        return result;
    }

    bool awaitSteps (size_t count) { return OnDesktop::runDispatchLoopUntil ([&] { return steps().size() >= count; }, 2000); }

    juce::Point<int> centreOf (juce::Component& c) { return shell->getLocalPoint (&c, c.getLocalBounds().getCentre()); }

    // Drags the knob up or down a pixel at a time until it reads the value.
    void dragTo (juce::Slider& knob, double value)
    {
        auto point = centreOf (knob);
        desktop->press (point);

        for (int i = 0; i < 800 && ! juce::approximatelyEqual (knob.getValue(), value); ++i)
        {
            point.y += knob.getValue() < value ? -1 : 1;
            desktop->drag (point);
        }

        desktop->release (point);
    }

    void choose (int id) { editor().modeComboBox.setSelectedId (id, juce::sendNotificationSync); }

    std::unique_ptr<ResizableComponent> shell;
    std::unique_ptr<OnDesktop> desktop;
    std::unique_ptr<PlayingAudioThread> audio; // stops first
};

struct TimingViewTest : HomeFixture
{
};
} // namespace

TEST_P (TimingEditorTest, TheSwingKnobStoresItsShareOfTheLargestSwing)
{
    openPage();
    auto& knob = editor().swingKnob;
    ASSERT_TRUE (knob.isVisible());
    ASSERT_TRUE (editor().divisionComboBox.isVisible());

    for (const auto& [value, amount] : { std::pair (90.0, 0.8), std::pair (50.0, 0.0), std::pair (70.0, 0.4) })
    {
        dragTo (knob, value);
        ASSERT_EQ (knob.getValue(), value);
        EXPECT_NEAR (read ([] (TimingMidiModule& m) { return m.swingAmount; }), amount, 1.0e-12) << value;
    }

    // The drags make one debounced step each.
    ASSERT_TRUE (awaitSteps (1));
    EXPECT_EQ (steps().back(), "Timing swing amount");

    // A stored amount shows on the knob and as the second disc.
    for (const auto& [amount, value, disc] : { std::tuple (0.4, 70.0, 0.732f), std::tuple (0.8, 90.0, 1.0f), std::tuple (0.95, 90.0, 1.0f),
                                             std::tuple (0.0, 50.0, 0.0f) })
    {
        timing().copyUnderLock ([amount = amount] (MidiModule& m) { return static_cast<TimingMidiModule&> (m).swingAmount = amount; });
        editor().refreshState();
        editor().updateUiState();
        EXPECT_EQ (knob.getValue(), value) << amount;
        EXPECT_NEAR (editor().circleValues[1], disc, 0.0005f) << amount;
        EXPECT_EQ (Timing::VennDiagramKnob::valueText (knob.getValue(), "%"), juce::String (juce::roundToInt (value)) + "%");
    }

    // The division declares at once and names the caption of the mini view.
    editor().divisionComboBox.setSelectedId (TimingMidiModule::eighth, juce::sendNotificationSync);
    EXPECT_EQ (read ([] (TimingMidiModule& m) { return m.swingDivision; }), (int) TimingMidiModule::eighth);
    EXPECT_EQ (steps().back(), "Timing swing duration");
    EXPECT_EQ (editor().captionLabel.getText(), "8th note Swing");
}

TEST_P (TimingEditorTest, ModesParkTheCustomProgressionAndReselectingDeclaresNothing)
{
    openPage();
    ASSERT_EQ (style(), 0);

    choose (TimingMidiModule::custom);
    EXPECT_EQ (style(), 3);
    EXPECT_TRUE (editor().lengthRocker.isVisible());
    EXPECT_FALSE (editor().swingKnob.isVisible());

    // The style chosen while custom comes back after a visit to swing.
    timing().setProgression ([&] { auto p = timing().progression; p.style = ModulatorProgressionStyle::regular; return p; }(), false);
    ASSERT_EQ (style(), 2);
    choose (TimingMidiModule::swing);
    EXPECT_EQ (style(), 0);

    // Swing and humanize leave it parked.
    choose (TimingMidiModule::humanize);
    EXPECT_EQ (style(), 0);
    EXPECT_EQ (read ([] (TimingMidiModule& m) { return m.savedProgressionStyle; }), 2);
    EXPECT_TRUE (editor().maxDelayKnob.isVisible());
    EXPECT_TRUE (editor().maxDelayLabel.isVisible());
    choose (TimingMidiModule::swing);
    choose (TimingMidiModule::custom);
    EXPECT_EQ (style(), 2);

    // Each choice is one step at once; the stored mode again makes none.
    const auto names = steps();
    EXPECT_EQ (std::count (names.begin(), names.end(), juce::String ("Timing mode")), 5);
    choose (TimingMidiModule::custom);
    EXPECT_EQ (steps().size(), names.size());

    // The poll tells the shell the progression changed, once.
    processor.sequencerManager.progressionTextNotice = false;
    editor().updateUiState();
    editor().updateUiState();
    EXPECT_TRUE (processor.sequencerManager.progressionTextNotice.exchange (false));
    editor().updateUiState();
    EXPECT_FALSE (processor.sequencerManager.progressionTextNotice.load());
}

TEST_P (TimingEditorTest, CustomStepsFillOneRowThenASecondAndEditTheirDelays)
{
    openPage();
    choose (TimingMidiModule::custom);
    processor.undoManager.clearUndoHistory();
    auto& e = editor();
    auto& rocker = e.lengthRocker;
    ASSERT_EQ (rocker.getValueLabel().getText(), "8 Steps");
    EXPECT_EQ (e.stepKnobs[0].getY(), 117);
    EXPECT_TRUE (e.stepKnobs[7].isVisible());
    EXPECT_FALSE (e.stepKnobs[8].isVisible());

    desktop->click (centreOf (rocker.getPlusButton()));
    EXPECT_EQ (rocker.getValueLabel().getText(), "9 Steps");
    EXPECT_EQ (e.stepKnobs[0].getY(), 77);
    EXPECT_EQ (e.stepKnobs[8].getY(), 165);
    EXPECT_EQ (e.stepKnobs[8].getX(), e.stepKnobs[0].getX());
    EXPECT_TRUE (e.stepKnobs[8].isVisible());
    ASSERT_TRUE (awaitSteps (1));
    EXPECT_EQ (steps(), std::vector<juce::String> { "Timing sequence length" });

    dragTo (e.stepKnobs[8], 50.0);
    EXPECT_EQ (read ([] (TimingMidiModule& m) { return m.stepDelaysMs[8]; }), 50);
    ASSERT_TRUE (awaitSteps (2));
    EXPECT_EQ (steps().back(), "Timing delay amount");

    // The figure follows at the poll: 50 ms sits at the middle of the skewed range.
    e.updateUiState();
    EXPECT_NEAR (e.circleValues[8], 0.5f, 0.001f);
    EXPECT_EQ (e.highlightedStep, read ([] (TimingMidiModule& m) { return m.sequencePosition; }));

    // The ends of the rocker.
    struct End
    {
        int length;
        const char* text;
        bool minus, plus;
    };

    for (const auto& end : { End { 1, "1 Steps", false, true }, End { 2, "2 Steps", true, true }, End { 16, "16 Steps", true, false } })
    {
        timing().copyUnderLock ([&] (MidiModule& m) { return static_cast<TimingMidiModule&> (m).sequenceLength = end.length; });
        e.refreshState();
        EXPECT_EQ (rocker.getValueLabel().getText(), end.text);
        EXPECT_EQ (rocker.getMinusButton().isEnabled(), end.minus) << end.length;
        EXPECT_EQ (rocker.getPlusButton().isEnabled(), end.plus) << end.length;
    }
}

TEST_P (TimingEditorTest, AfterAnUndoTheControlsFollowWithinOneTickWithoutTheReloadFlag)
{
    openPage();
    auto& e = editor();
    dragTo (e.swingKnob, 70.0);
    ASSERT_TRUE (awaitSteps (1));

    processor.undo();
    home().refreshFromModel();
    EXPECT_EQ (editor().swingKnob.getValue(), 50.0);

    processor.redo();
    editor().updateUiState();
    EXPECT_EQ (editor().swingKnob.getValue(), 70.0);
    EXPECT_FALSE (editor().stateReloaded);
}

INSTANTIATE_TEST_SUITE_P (Timing, TimingEditorTest, ::testing::Values (false, true),
                          [] (const auto& test) { return test.param ? std::string ("WhilePlaying") : std::string ("Stopped"); });

TEST_F (TimingViewTest, LayoutVisibilityAndCaptions)
{
    const struct
    {
        int length;
        int step;
        juce::Rectangle<int> bounds;
    } knobs[] { { 8, 0, { 48, 117, 80, 88 } }, { 8, 7, { 608, 117, 80, 88 } }, { 1, 0, { 328, 117, 80, 88 } },
                { 9, 0, { 48, 77, 80, 88 } },  { 9, 8, { 48, 165, 80, 88 } },  { 16, 15, { 608, 165, 80, 88 } } };

    for (const auto& k : knobs)
        EXPECT_EQ (Timing::layoutFor (720, 436, k.length).stepKnobs[(size_t) k.step], k.bounds) << k.length << " " << k.step;

    const auto layout = Timing::layoutFor (720, 436, 8);
    EXPECT_EQ (layout.modeLabel, juce::Rectangle<int> (148, 340, 280, 24));
    EXPECT_EQ (layout.modeCombo, juce::Rectangle<int> (428, 340, 144, 24));
    EXPECT_EQ (layout.divisionCombo, juce::Rectangle<int> (428, 284, 180, 24));
    EXPECT_EQ (layout.divisionLabel, juce::Rectangle<int> (148, 284, 280, 24));
    EXPECT_EQ (layout.swingKnob, juce::Rectangle<int> (304, 104, 112, 136));
    EXPECT_EQ (layout.maxDelayKnob, juce::Rectangle<int> (288, 104, 144, 136));
    EXPECT_EQ (layout.maxDelayLabel, juce::Rectangle<int> (64, 216, 240, 24));
    EXPECT_EQ (layout.lengthRocker, juce::Rectangle<int> (256, 280, 208, 44));
    EXPECT_EQ (layout.caption, juce::Rectangle<int> (0, 380, 720, 24));

    const struct
    {
        int mode, division;
        const char* caption;
    } captions[] { { 1, 1, "8th note Swing" }, { 1, 2, "16th note Swing" }, { 1, 3, "32nd note Swing" },
                   { 2, 9, "Humanize" },       { 3, 0, "Custom micro-timing" }, { 1, 4, nullptr }, { 0, 1, nullptr }, { 4, 1, nullptr } };

    for (const auto& c : captions)
    {
        const auto text = Timing::captionFor (c.mode, c.division);
        EXPECT_EQ (text.has_value(), c.caption != nullptr) << c.mode << " " << c.division;

        if (text.has_value() && c.caption != nullptr)
        {
            EXPECT_EQ (*text, c.caption);
        }
    }

    // The swing knob shows in the mini view too; nothing else but the caption does.
    const auto mini = Timing::visibilityFor (0, 1, 8);
    EXPECT_TRUE (mini.caption && mini.swing);
    EXPECT_FALSE (mini.mode || mini.division || mini.maxDelay || mini.lengthRocker || mini.steps > 0);
    EXPECT_EQ (Timing::visibilityFor (1, 3, 40).steps, 16);
    EXPECT_EQ (Timing::visibilityFor (0, 3, 9).steps, 0);
    EXPECT_FALSE (Timing::visibilityFor (1, 5, 8).swing);

    EXPECT_EQ (Timing::VennDiagramKnob::valueText (25.0, "ms"), "25ms");
    EXPECT_EQ (Timing::VennDiagramKnob::valueText (12.5, "ms"), "12.5ms");
    EXPECT_NEAR (Timing::delayCircleValue (50), 0.5f, 0.0001f);
    EXPECT_NEAR (Timing::delayCircleValue (500), 1.0f, 0.0001f);
    EXPECT_NEAR (Timing::stepCircleValue (400), 1.0f, 0.0001f);
    EXPECT_NEAR (Timing::stepCircleValue (-3), 0.0f, 0.0001f);
}

// The value's text keeps clear of the up and down chevrons at its right, on the wide
// swing and delay knobs as on the narrow step knobs.
TEST_F (TimingViewTest, ValuesKeepClearOfTheirChevrons)
{
    const struct
    {
        int width;
        double value;
        const char* suffix;
    } cases[] { { 112, 50.0, "%" }, { 112, 70.0, "%" }, { 112, 90.0, "%" }, { 144, 500.0, "ms" }, { 144, 25.0, "ms" },
                { 80, 250.0, "ms" }, { 80, 0.0, "ms" }, { 80, 120.0, "ms" } };

    for (const auto& c : cases)
    {
        Timing::VennDiagramKnob look;
        look.suffix = c.suffix;
        juce::Slider knob;
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        knob.setRange (0.0, 500.0, 0.5);
        knob.setValue (c.value, juce::dontSendNotification);
        knob.setLookAndFeel (&look);
        knob.setSize (c.width, 136);

        // The chevrons' strokes: L 8 and 2 px thick on the wide knobs, L 4 and 1 px on
        // the narrow ones, from 2 L left of their paths' right end.
        const auto wide = c.width >= 81;
        const auto text = Timing::VennDiagramKnob::valueText (c.value, c.suffix);
        const auto layout = Timing::VennDiagramKnob::layOutValue (0, 0, c.width, 136, look.valueFont (knob, c.width).getStringWidthFloat (text));
        const auto chevronLeft = layout.chevronRight - 2.0f * layout.chevronLength - layout.chevronThickness / 2.0f;
        const auto chevronRight = layout.chevronRight + layout.chevronThickness / 2.0f;
        EXPECT_EQ (layout.chevronLength, wide ? 8.0f : 4.0f);
        const DrawnText drawn (knob);
        EXPECT_EQ (drawn.text(), text);
        EXPECT_GE (chevronLeft - drawn.ink().getRight(), 4.0f) << text << " on " << c.width;
        EXPECT_FALSE (drawn.isSqueezed()) << text;

        // The narrow step knobs stand side by side: a value and its chevrons keep
        // clearer of the knob's edges, and so of the neighbours', than the value is of
        // its chevrons, so that each value reads with its own.
        if (! wide)
        {
            const auto apart = chevronLeft - drawn.ink().getRight();
            EXPECT_LE (apart, 7.0f) << text;
            EXPECT_GE (drawn.ink().getX(), apart) << text;
            EXPECT_GE ((float) c.width - chevronRight, apart) << text;
        }

        knob.setLookAndFeel (nullptr);
    }
}

// On the Swing page the two rows' boxes stand at one x under each other: their
// texts start at one x too, whatever their lengths, and stay clear of their chevrons.
TEST_F (TimingViewTest, TheRowsTextsStartAtOneXAndKeepClearOfTheirChevrons)
{
    const auto shell = makeMidiHome ({ ModuleTypes::timingType });
    auto& module = *dynamic_cast<TimingMidiModule*> (&moduleAt (0));
    Timing editor (processor.communicationManager, processor.sequencerManager, module);
    Backdrop backdrop (editor, { 0, 0, 720, 436 });
    editor.setFullConfiguration();

    const auto textStart = [&editor] (juce::ComboBox& box)
    {
        const auto* label = textLabelOf (box);
        return editor.getLocalPoint (label, juce::Point<int> (label->getBorderSize().getLeft(), 0)).x;
    };

    for (const auto division : { TimingMidiModule::eighth, TimingMidiModule::sixteenth, TimingMidiModule::thirtySecond })
    {
        for (const auto mode : { TimingMidiModule::swing, TimingMidiModule::humanize })
        {
            module.setTimingMode (mode);
            module.setSwingDivision (division);
            editor.refreshState();

            // Drawn, and laid out again as the drawing asks, in either order.
            backdrop.snapshot();
            OnDesktop::runDispatchLoop (20);
            backdrop.snapshot();

            for (auto* box : { &editor.modeComboBox, &editor.divisionComboBox })
            {
                const auto* label = textLabelOf (*box);
                const auto textRight = label->getX() + label->getBorderSize().getLeft()
                                     + juce::roundToInt (label->getFont().getStringWidthFloat (box->getText()));
                const auto chevronLeft = StandardComboBoxLookAndFeel::measuredTextWidth (*box) <= 109 ? box->getWidth() - 25
                                                                                                      : box->getWidth() - 17;
                EXPECT_GE (chevronLeft - textRight, 6) << box->getText();
            }

            if (mode == TimingMidiModule::swing)
            {
                EXPECT_EQ (textStart (editor.divisionComboBox), textStart (editor.modeComboBox)) << editor.divisionComboBox.getText();
            }
        }
    }
}

TEST_F (TimingViewTest, TheFiguresShowTheSwingTheFlashAndTheNextStepAndAnUnknownModeDrawsNothing)
{
    const auto shell = makeMidiHome ({ ModuleTypes::timingType });
    auto& module = *dynamic_cast<TimingMidiModule*> (&moduleAt (0));
    Timing editor (processor.communicationManager, processor.sequencerManager, module);
    Backdrop backdrop (editor, { 0, 0, 720, 436 });
    editor.setFullConfiguration();
    const Colors p;
    const auto faint = p.colour0.overlaidWith (p.colour4.withAlpha ((juce::uint8) 0x40));
    const auto solid = p.colour0.overlaidWith (p.colour4.withAlpha ((juce::uint8) 0xd9));
    const auto both = faint.overlaidWith (p.colour4.withAlpha ((juce::uint8) 0xd9));

    // Swing 0.4: the second disc has moved right by 23 px, off the probe at x 380.
    module.swingAmount = 0.4;
    editor.refreshState();
    editor.updateUiState();
    auto image = backdrop.snapshot();
    EXPECT_TRUE (Pixels::near (image.getPixelAt (323, 160), both)) << Pixels::describe (image.getPixelAt (323, 160));
    EXPECT_TRUE (Pixels::near (image.getPixelAt (380, 160), faint)) << Pixels::describe (image.getPixelAt (380, 160));
    EXPECT_TRUE (Pixels::near (image.getPixelAt (440, 160), solid)) << Pixels::describe (image.getPixelAt (440, 160));

    module.swingAmount = 0.0;
    editor.updateUiState();
    image = backdrop.snapshot();
    EXPECT_TRUE (Pixels::near (image.getPixelAt (380, 160), both)) << Pixels::describe (image.getPixelAt (380, 160));

    // Humanize: a delayed note flashes the figure, which fades over half a second,
    // here at the 16 Hz a host may tick the editor at.
    {
        FakeEditorClock clock;
        module.setTimingMode (TimingMidiModule::humanize);
        editor.refreshState();
        editor.updateUiState();
        const juce::Point<int> ringCentre (376, 160); // the solid disc moved right by a quarter of its size
        module.lastDelayMs = 50;
        module.noteFired = true;
        editor.updateUiState();
        EXPECT_FALSE (module.noteFired.load());
        EXPECT_NEAR (editor.circleValues[0], 0.5f, 0.001f);
        const auto flashed = backdrop.snapshot().getPixelAt (ringCentre.x, ringCentre.y);

        const auto ringAfter = [&] (int ticks)
        {
            for (int tick = 0; tick < ticks; ++tick)
            {
                clock.advance (1.0 / 16.0);
                editor.updateUiState();
            }

            return backdrop.snapshot().getPixelAt (ringCentre.x, ringCentre.y);
        };

        const auto halfFaded = ringAfter (4);
        const auto faded = ringAfter (4);
        EXPECT_GT (halfFaded.getBrightness(), flashed.getBrightness() + 0.05f);
        EXPECT_GT (faded.getBrightness(), halfFaded.getBrightness() + 0.05f);
        EXPECT_EQ (ringAfter (1), faded);
    }

    // Custom: the step the module uses next is ringed.
    module.setTimingMode (TimingMidiModule::custom);
    module.sequencePosition = 2;
    editor.refreshState();
    editor.updateUiState();
    image = backdrop.snapshot();
    const auto discCentre = [&] (int step) { return editor.stepKnobs[(size_t) step].getBounds().getTopLeft() + juce::Point<int> (40, 40); };
    EXPECT_LT (image.getPixelAt (discCentre (2).x, discCentre (2).y).getBrightness() + 0.1f,
               image.getPixelAt (discCentre (3).x, discCentre (3).y).getBrightness());

    // A mode outside 1..3: no figure, no mode in the box, the caption kept.
    module.timingMode = 7;
    editor.setMiniVisualizer();
    const auto caption = editor.captionLabel.getText();
    editor.refreshState();
    editor.updateUiState();
    EXPECT_EQ (editor.captionLabel.getText(), caption);
    EXPECT_EQ (editor.modeComboBox.getText(), "");
    image = backdrop.snapshot();
    EXPECT_TRUE (Pixels::near (Pixels::brightest (image, { 0, 0, 720, 300 }), p.colour0)) << Pixels::describe (Pixels::brightest (image, { 0, 0, 720, 300 }));
}

// The page's texts keep one size where they stand together: the custom steps' values
// all at one height, whatever their number of digits, clear of their chevrons; the
// row labels whole at the label size, never squeezed.
TEST_F (TimingViewTest, TextsOfARowShareOneSize)
{
    const auto shell = makeMidiHome ({ ModuleTypes::timingType });
    auto& module = *dynamic_cast<TimingMidiModule*> (&moduleAt (0));
    Timing editor (processor.communicationManager, processor.sequencerManager, module);
    Backdrop backdrop (editor, { 0, 0, 720, 436 });
    editor.setFullConfiguration();

    module.setTimingMode (TimingMidiModule::custom);
    module.sequenceLength = 9;
    const int delays[] = { 0, 10, 25, 50, 80, 120, 180, 250, 40 };

    for (int i = 0; i < 9; ++i)
        module.stepDelaysMs[(size_t) i] = delays[i];

    editor.refreshState();
    const DrawnText custom (editor);
    std::vector<float> heights;

    for (int i = 0; i < 9; ++i)
    {
        const auto knob = editor.stepKnobs[(size_t) i].getBounds().toFloat();
        const auto value = custom.within (knob.withTrimmedTop (knob.getHeight() - 24.0f));
        const auto name = juce::String (delays[i]) + "ms";
        EXPECT_EQ (value.text(), name);
        EXPECT_TRUE (value.isWhole()) << name;
        EXPECT_FALSE (value.isSqueezed()) << name;
        EXPECT_LE (value.ink().getRight(), knob.getRight() - 6.0f - 8.0f - 1.0f) << name << " runs into its chevrons";
        heights.push_back (value.smallestHeight());
        EXPECT_FLOAT_EQ (value.largestHeight(), heights.front()) << name;
    }

    EXPECT_GE (heights.front(), 18.0f);

    // The labels of the swing page's two rows and of the humanize page.
    module.setTimingMode (TimingMidiModule::swing);
    editor.refreshState();
    const DrawnText swing (editor);
    module.setTimingMode (TimingMidiModule::humanize);
    editor.refreshState();
    const DrawnText humanize (editor);

    for (const auto& [drawn, label] : { std::pair (&swing, &editor.modeLabel), std::pair (&swing, &editor.divisionLabel),
                                        std::pair (&humanize, &editor.maxDelayLabel) })
    {
        const auto text = drawn->within (label->getBounds().toFloat());
        EXPECT_EQ (text.text(), DrawnText::withoutSpaces (label->getText()));
        EXPECT_FALSE (text.isSqueezed()) << label->getText();
        EXPECT_FLOAT_EQ (text.smallestHeight(), 24.0f) << label->getText();
    }
}
