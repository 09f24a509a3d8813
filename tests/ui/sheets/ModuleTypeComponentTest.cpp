/*
 * Tests the role sheet in two settings. Built alone by sheetOn, it is checked for layout, texts
 * and enabled states; opened inside the home page by midiHomeWith and openOnHome, it is worked by
 * clicks and keys that also run the page's callbacks. Results are read from three places: the
 * sheet's controls, the module in the chain and the name of the latest undo step. Some changes
 * reach the module at once but declare their undo step later, so those tests run the dispatch loop
 * until the name appears.
 */
#include "engine/RhythmMidiModule.h"
#include "support/DrawnText.h"
#include "support/HomeFixture.h"
#include "support/OnDesktop.h"
#include "support/Pixels.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

// The role and options popover: alone on a chain, and opened from the home page's
// module-type button and driven by clicks, drags and keys.
namespace
{
// Adds helpers but no state of its own. The processor comes from the fixture, and its chain
// already has a module at index 0, which the tests turn into the type they need.
struct ModuleTypeComponentTest : HomeFixture
{
    PitchSequencerManager& chain() { return processor.sequencerManager; }
    // Description of the step the next undo would take back, by which the tests tell which change
    // was declared.
    juce::String lastStep() { return processor.undoManager.getUndoDescription(); }

    // The popover alone over a 784 x 508 page, on the module at index, as the home
    // page's button opens it.
    std::unique_ptr<ModuleTypeComponent> sheetOn (int index, bool opened = true)
    {
        auto sheet = std::make_unique<ModuleTypeComponent> (chain());
        sheet->setBounds (0, 0, 784, 508);
        sheet->anchorBounds = { 264, 0, 256, 36 };
        // The index and the opened flag go in before the refresh, which fills the controls from
        // the module. Tests that change the module directly build a new sheet afterwards instead
        // of expecting an old one to follow.
        sheet->moduleIndex = index;
        sheet->hasBeenOpened = opened;
        sheet->refreshState();
        sheet->setVisible (true);
        return sheet;
    }

    // MIDI output, a chain of one module of the type with its state in the chain's
    // tree, no undo history, and the home page.
    std::unique_ptr<ResizableComponent> midiHomeWith (ModuleTypes::SequencerType type)
    {
        processor.activateMidiOutput (false);

        // A module that already has the type is left as it is.
        if (type != chain().getModuleType (0))
            chain().setSequencerTypeImpl ({ type, 0, false, {} });

        // Drops whatever the setup has recorded, so that the first step a test finds is its own.
        processor.undoManager.clearUndoHistory();
        return makeStillShell();
    }

    // The first module's page on the home page, its popover opened by a click.
    ModuleTypeComponent& openOnHome (ResizableComponent& shell, OnDesktop& desktop)
    {
        auto& home = shell.homePage;
        home.openSequencerPage (0);
        click (shell, desktop, home.moduleTypeButton);
        // Checked in debug builds; in a release build a sheet that failed to open shows up in the
        // caller's expectations instead.
        jassert (home.moduleTypeComponent.isVisible());
        return home.moduleTypeComponent;
    }

    // Turns the child's centre into the shell's coordinates, however deep the child is nested.
    // Whether the child is showing is not asked: the click goes to that point whatever lies there,
    // so callers make sure of it first.
    static void click (juce::Component& shell, OnDesktop& desktop, juce::Component& child)
    {
        desktop.click (shell.getLocalPoint (&child, child.getLocalBounds().getCentre()));
    }

    // Returned in the order in which the buttons stand from left to right, since the caller
    // compares neighbours. It asks isVisible, not isShowing, because a sheet that is not on the
    // desktop never counts as showing.
    static juce::Array<juce::Component*> shownRoleButtons (ModuleTypeComponent& sheet)
    {
        juce::Array<juce::Component*> shown;

        for (auto* b : { &sheet.generateButton, &sheet.transposeButton, &sheet.branchButton })
            if (b->isVisible())
                shown.add (b);

        return shown;
    }

    // Read by index from 0, which is not the same as the item ids that the gate box tests compare
    // separately.
    static juce::StringArray itemsOf (juce::ComboBox& box)
    {
        juce::StringArray items;

        for (int i = 0; i < box.getNumItems(); ++i)
            items.add (box.getItemText (i));

        return items;
    }

    // A key on a combo box, and the dispatch loop until its change has been handled.
    static void nudge (juce::ComboBox& box, int key, const std::function<bool()>& done)
    {
        // The box reports its change through the message loop, so the key alone is not enough. A
        // wait that runs out is not reported here; callers check the state themselves afterwards.
        box.keyPressed (juce::KeyPress (key));
        OnDesktop::runDispatchLoopUntil (done, 1000);
    }

    // A role picked on the popover, undone: the next tick shows the role again.
    void roleChangeUndoneShowsWithinATick (ModuleTypes::SequencerType type)
    {
        const auto shell = midiHomeWith (type);
        OnDesktop desktop (*shell, { 100, 100, 784, 580 });
        processor.undoManager.clearUndoHistory();
        auto& sheet = openOnHome (*shell, desktop);
        // Lowered first, so that finding it raised after the click proves that the click did it.
        sheet.modeChanged = false;

        click (*shell, desktop, sheet.transposeButton);
        // Checked right after the click, without the waiting loop that the knobs' tests need for
        // their undo step.
        EXPECT_EQ (chain().getModule (0)->getSummary().role, MidiModule::modify);
        EXPECT_EQ (lastStep(), "sequencer mode");
        EXPECT_TRUE (sheet.modeChanged.load());
        EXPECT_EQ (sheet.transposeButtonLookAndFeel.style, 1);
        EXPECT_FALSE (sheet.velocityKnob.isVisible());

        // The same role again declares again, which changes nothing more.
        click (*shell, desktop, sheet.transposeButton);
        EXPECT_EQ (lastStep(), "sequencer mode");
        processor.undo();
        // A single undo empties the history, so the second click on the same role added no step.
        EXPECT_FALSE (processor.undoManager.canUndo());
        // The refresh below would prove nothing if the module still had the picked role.
        ASSERT_EQ (chain().getModule (0)->getSummary().role, MidiModule::generate);

        // Called by hand in place of the tick. Style 1 marks the module's own role and 2 the
        // others, and the velocity knob belongs to the generate role, so its return shows that the
        // rows were swapped back as well.
        shell->homePage.refreshFromModel();
        EXPECT_EQ (sheet.generateButtonLookAndFeel.style, 1);
        EXPECT_EQ (sheet.transposeButtonLookAndFeel.style, 2);
        EXPECT_TRUE (sheet.velocityKnob.isVisible());
    }

    // Writes to the module directly, past the sheet, so it is called before the sheet is built.
    void setRole (int index, MidiModule::MidiModuleType role) { chain().getModule (index)->setModuleType (role, false, true); }

    // Declares the change at once, so that no delayed declaration can turn up later in the test.
    void setStyle (int index, ModulatorProgressionStyle style)
    {
        chain().editModule (index, "test", MidiModule::StateChange::atOnce, [style] (MidiModule& m) { m.progression.style = style; });
    }
};
} // namespace

TEST_F (ModuleTypeComponentTest, RoleButtonsFollowTheRolesAModuleTakes)
{
    using T = ModuleTypes;

    struct Case
    {
        T::SequencerType type;
        juce::StringArray buttons;
        // The buttons are centred on the 784-wide page, 160 wide with gaps of 16. Three take 3 *
        // 160 + 2 * 16 = 512, leaving (784 - 512) / 2 = 136 on the left; two take 336 and start at
        // 224; one starts at 312.
        int firstX;
    };

    const Case cases[] = {
        { T::stepType, { "Generate", "Transpose", "Branch" }, 136 },
        { T::morphType, { "Generate", "Transpose", "Branch" }, 136 },
        { T::weightType, { "Generate", "Transpose" }, 224 },
        { T::sumType, { "Generate", "Transpose" }, 224 },
        { T::brownianType, { "Generate", "Transpose" }, 224 },
        { T::beatType, { "Generate", "Rearrange" }, 224 },
        { T::timingType, { "Transpose" }, 312 },
        { T::probabilityType, { "Transpose" }, 312 },
        { T::channelType, { "Transpose" }, 312 },
        { T::chordType, { "Branch" }, 312 },
        { T::limiterType, { "Branch" }, 312 },
        { T::shiftType, { "Generate" }, 312 },
    };

    processor.activateMidiOutput (false);

    for (const auto& c : cases)
    {
        // Gives the module at index 0 a new type in place, so one chain serves all the cases.
        chain().setSequencerTypeImpl ({ c.type, 0, true, {} });
        ASSERT_EQ (chain().getModuleType (0), c.type);
        const auto sheet = sheetOn (0);
        const auto shown = shownRoleButtons (*sheet);
        juce::StringArray texts;

        // The list holds plain components, and the text belongs to the button class. The transpose
        // button reads "Rearrange" on a Beat module, which is why texts are compared and not
        // pointers.
        for (auto* b : shown)
            texts.add (dynamic_cast<juce::Button*> (b)->getButtonText());

        EXPECT_EQ (texts, c.buttons) << (int) c.type;
        // The next line reads the first button, so an empty list has to end the test here.
        ASSERT_FALSE (shown.isEmpty());
        EXPECT_EQ (shown[0]->getBounds(), juce::Rectangle<int> (c.firstX, 68 + 16, 160, 60)) << (int) c.type;

        for (int i = 1; i < shown.size(); ++i)
            EXPECT_EQ (shown[i]->getX(), shown[i - 1]->getRight() + 16);

        // The module's own role is underlined, the others dimmed.
        const auto role = chain().getModule (0)->getSummary().role;
        // The styles are compared for hidden buttons too, so a role that the type does not offer
        // must still be dimmed.
        EXPECT_EQ (sheet->generateButtonLookAndFeel.style, role == MidiModule::generate ? 1 : 2) << (int) c.type;
        EXPECT_EQ (sheet->transposeButtonLookAndFeel.style, role == MidiModule::modify ? 1 : 2) << (int) c.type;
        EXPECT_EQ (sheet->branchButtonLookAndFeel.style, role == MidiModule::add ? 1 : 2) << (int) c.type;
    }
}

TEST_F (ModuleTypeComponentTest, EachRoleHasItsPanelRowsAndDivider)
{
    processor.activateMidiOutput (false);
    const Colors palette;

    struct Case
    {
        MidiModule::MidiModuleType role;
        int height;
        // A function of the sheet rather than a pointer to a control, because a new sheet is built
        // for each case.
        juce::Component* (*shownRow) (ModuleTypeComponent&);
        // Distance from the panel's top to the start of the divider; empty for the role that has
        // none.
        std::optional<int> dividerFrom;
    };

    const Case cases[] = {
        { MidiModule::generate, 352, [] (ModuleTypeComponent& s) -> juce::Component* { return &s.velocityKnob; }, 220 },
        { MidiModule::modify, 220, [] (ModuleTypeComponent& s) -> juce::Component* { return &s.scalarTonesButton; }, std::nullopt },
        { MidiModule::add, 380, [] (ModuleTypeComponent& s) -> juce::Component* { return &s.probabilityKnob; }, 92 },
    };

    for (const auto& c : cases)
    {
        setRole (0, c.role);
        const auto sheet = sheetOn (0);
        EXPECT_EQ (sheet->getPanelHeight(), c.height);
        EXPECT_TRUE (c.shownRow (*sheet)->isVisible());

        // Passes for the case's own role and otherwise demands that the control typical of the
        // other role is hidden.
        for (const auto& other : cases)
            EXPECT_TRUE (other.role == c.role || ! other.shownRow (*sheet)->isVisible()) << c.role << " shows a row of " << other.role;

        // The panel, its pointer at the module-type button, and the divider down the middle.
        const auto image = sheet->createComponentSnapshot (sheet->getLocalBounds(), true, 1.0f);
        // The panel starts at y 68 and is 544 wide around x 392, so x 130 lies 10 inside its left
        // edge. For the generate role, 352 high, it ends at 420: the samples are at y 408 inside
        // it, at 62 in the pointer above it and at 424 on the dimmed page below.
        const auto top = 68;
        EXPECT_EQ (image.getPixelAt (130, top + c.height - 12).getARGB(), 0xff844a3du) << c.role;
        EXPECT_EQ (image.getPixelAt (392, top - 6).getARGB(), 0xff844a3du) << c.role;
        EXPECT_EQ (image.getPixelAt (130, top + c.height + 4).getARGB(), 0x80000000u) << c.role;

        const auto mid = image.getPixelAt (392, top + c.height - 24);
        // Taken on the panel's centre line, 24 above its bottom. Without a divider the pixel has
        // the plain panel colour, so any clear difference from that means a divider is there.
        EXPECT_EQ (! Pixels::near (mid, palette.colour2), c.dividerFrom.has_value()) << c.role;

        if (c.dividerFrom.has_value())
        {
            // The divider is a line of colour4 at alpha 0x33, a fifth of full strength, so the
            // expected colour is the blend over the panel and not colour4 itself.
            EXPECT_TRUE (Pixels::near (mid, Pixels::over (palette.colour2, { palette.colour4.withAlpha ((juce::uint8) 0x33) })));
            // Two pixels above the stated start the panel is still plain, so the divider does not
            // begin higher. For the generate role that is y 68 + 220 - 2 = 286.
            EXPECT_EQ (image.getPixelAt (392, top + *c.dividerFrom - 2).getARGB(), 0xff844a3du);
        }
    }
}

TEST_F (ModuleTypeComponentTest, TheGateBoxOffersTheTypesOfTheProgressionStyle)
{
    using S = ModulatorProgressionStyle;

    struct Case
    {
        S style;
        // Item ids of the box, which are also the module's gate length types: 1 is Relative, 2
        // Seconds, 3 Musical, 4 Mirror and 5 Hold, as the item texts further down show.
        juce::Array<int> ids;
    };

    // The list of ids depends on the style alone, so it is checked without a sheet.
    for (const auto& c : { Case { S::none, { 2, 3 } }, Case { S::everyLoop, { 2, 3 } }, Case { S::regular, { 1, 2, 3 } },
                           Case { S::everyNote, { 2, 3, 4, 5 } } })
        EXPECT_EQ (ModuleTypeComponent::gateItemsFor (c.style), c.ids) << (int) c.style;

    processor.activateMidiOutput (false);
    auto& step = *chain().getModule (0);

    struct Shown
    {
        S style;
        int gateType;
        juce::StringArray items;
        bool resetEnabled;
        // The length knob expected in the row for this gate type.
        juce::Component* (*knob) (ModuleTypeComponent&);
        bool knobEnabled;
    };

    // Reset is expected to be disabled for the everyNote style, whatever the gate type. Mirror,
    // type 4, has no length to set, so the relative knob keeps its place there but is disabled.
    const Shown cases[] = {
        { S::regular, 1, { "Relative", "Seconds", "Musical" }, true, [] (ModuleTypeComponent& s) -> juce::Component* { return &s.relativeLengthKnob; }, true },
        { S::everyNote, 4, { "Seconds", "Musical", "Mirror", "Hold" }, false, [] (ModuleTypeComponent& s) -> juce::Component* { return &s.relativeLengthKnob; }, false },
        { S::everyNote, 2, { "Seconds", "Musical", "Mirror", "Hold" }, false, [] (ModuleTypeComponent& s) -> juce::Component* { return &s.secondsLengthKnob; }, true },
        { S::everyLoop, 3, { "Seconds", "Musical" }, true, [] (ModuleTypeComponent& s) -> juce::Component* { return &s.syncedLengthKnob; }, true },
    };

    for (const auto& c : cases)
    {
        setStyle (0, c.style);
        // The third value is the gate type. The sheet is built after both changes, because it
        // reads them as it refreshes.
        step.setGenerateMode ({ true, false, c.gateType, 0.5, 1.0, 9, 0.8 }, false);
        const auto sheet = sheetOn (0);
        EXPECT_EQ (itemsOf (sheet->gateTypeComboBox), c.items) << (int) c.style;
        EXPECT_EQ (sheet->gateTypeComboBox.getSelectedId(), c.gateType);
        EXPECT_EQ (sheet->resetButton.isEnabled(), c.resetEnabled);
        EXPECT_TRUE (c.knob (*sheet)->isVisible()) << c.gateType;
        EXPECT_EQ (c.knob (*sheet)->isEnabled(), c.knobEnabled) << c.gateType;
        EXPECT_EQ (sheet->relativeLengthKnob.isVisible(), c.gateType == 1 || c.gateType == 4 || c.gateType == 5);
    }

    // A gate type the style does not offer leaves the box without a selection.
    chain().editModule (0, "test", MidiModule::StateChange::atOnce, [] (MidiModule& m) {
        // Both fields are written in one edit, past the box: everyLoop offers 2 and 3, so type 1
        // has no item to select. A combo box reports that as id 0.
        m.progression.style = S::everyLoop;
        m.generateMode.gateLengthType = 1;
    });
    EXPECT_EQ (sheetOn (0)->gateTypeComboBox.getSelectedId(), 0);
}

TEST_F (ModuleTypeComponentTest, BeatAndBrownianShowTheirOwnRows)
{
    using T = ModuleTypes;
    processor.activateMidiOutput (false);

    chain().setSequencerTypeImpl ({ T::brownianType, 0, true, {} });
    // Set after the type, so the test does not depend on the role that a change of type leaves
    // behind.
    setRole (0, MidiModule::modify);
    auto sheet = sheetOn (0);
    EXPECT_TRUE (sheet->scalarTonesButton.isVisible());
    // A Brownian module shows the row and its description, but the toggle cannot be used.
    EXPECT_FALSE (sheet->scalarTonesButton.isEnabled());
    EXPECT_TRUE (sheet->scalarTonesDescription.isVisible());

    chain().setSequencerTypeImpl ({ T::beatType, 0, true, {} });
    setRole (0, MidiModule::generate);
    sheet = sheetOn (0);
    // In the generate role a Beat module has a further row, follow pitch, and the descriptions of
    // the other two toggles are hidden.
    EXPECT_EQ (sheet->resetLabel.getText(), "Reset on notes\nreceived");
    EXPECT_TRUE (sheet->followPitchButton.isVisible());
    EXPECT_FALSE (sheet->allowNotesDescription.isVisible());
    EXPECT_FALSE (sheet->resetDescription.isVisible());
    // The offsets count from the panel's corner at (120, 68), where 120 is (784 - 544) / 2. The
    // toggle therefore stands at (576, 292).
    EXPECT_EQ (sheet->allowNotesButton.getBounds(), juce::Rectangle<int> (120 + 456, 68 + 224, 56, 32));
    EXPECT_EQ (sheet->resetLabel.getBounds(), juce::Rectangle<int> (120 + 288, 68 + 264, 168, 64));

    // Titles never squeezed or wrapped further: each line fits its label, at a lower
    // height only where it must.
    for (auto* label : { &sheet->resetLabel, &sheet->followPitchLabel })
    {
        // The width left for text once the label's border is taken off. Lines are measured one by
        // one, so "Reset on notes\nreceived" has to fit as two separate lines.
        const auto room = (float) (label->getWidth() - label->getBorderSize().getLeftAndRight());

        for (const auto& line : juce::StringArray::fromLines (label->getText()))
            EXPECT_LE (label->getFont().getStringWidthFloat (line), room) << line;
    }

    EXPECT_FLOAT_EQ (sheet->allowNotesLabel.getFont().getHeight(), 24.0f);

    setRole (0, MidiModule::modify);
    // The cast holds because the module was made a Beat module above; another type would give null
    // here.
    dynamic_cast<RhythmMidiModule*> (chain().getModule (0))->setRearrangeMode (RhythmMidiModule::holdOneNote);
    sheet = sheetOn (0);
    EXPECT_TRUE (sheet->rearrangeComboBox.isVisible());
    // The box uses the values of the rearrange modes as its item ids, so the two can be compared
    // directly.
    EXPECT_EQ (sheet->rearrangeComboBox.getSelectedId(), RhythmMidiModule::holdOneNote);
    EXPECT_EQ (sheet->rearrangeComboBox.getText(), "Hold one");
    EXPECT_TRUE (sheet->rearrangeDescription.getText().startsWith ("An incoming note will be held"));
    EXPECT_FALSE (sheet->scalarTonesButton.isVisible());
    EXPECT_FALSE (sheet->followPitchButton.isVisible());
    // The box starts at x 120 + 68 + 204 = 392, the middle of the panel, and ends at 596, which
    // leaves the same margin of 68 on the right as on the left.
    EXPECT_EQ (sheet->rearrangeComboBox.getBounds(), juce::Rectangle<int> (120 + 68 + 204, 68 + 92, 204, 32));
}

TEST_F (ModuleTypeComponentTest, FollowPitchOnClearsAllowNotesAndResetInOneStep)
{
    const auto shell = midiHomeWith (ModuleTypes::beatType);
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    auto& beat = *dynamic_cast<RhythmMidiModule*> (chain().getModule (0));
    // Reset is turned on beforehand so that its going off can be seen; the assertion below makes
    // sure of the same for allow notes.
    chain().editModule (0, "test", MidiModule::StateChange::atOnce, [] (MidiModule& m) { m.generateMode.resetOnMidi = true; });
    processor.undoManager.clearUndoHistory();
    auto& sheet = openOnHome (*shell, desktop);
    ASSERT_EQ (sheet.allowNotesButton.getButtonText(), "On");

    click (*shell, desktop, sheet.followPitchButton);
    // One click changes three fields, and the sheet's three buttons have to follow without a
    // separate refresh from the test.
    EXPECT_TRUE (beat.followPitch);
    EXPECT_FALSE (beat.generateMode.keepOriginalNotes);
    EXPECT_FALSE (beat.generateMode.resetOnMidi);
    EXPECT_EQ (lastStep(), "Beat follow pitch mode");
    EXPECT_EQ (sheet.followPitchButton.getButtonText(), "On");
    EXPECT_EQ (sheet.allowNotesButton.getButtonText(), "Off");
    EXPECT_EQ (sheet.resetButton.getButtonText(), "Off");

    // Switched off, the two stay as they are.
    click (*shell, desktop, sheet.followPitchButton);
    EXPECT_FALSE (beat.followPitch);
    EXPECT_FALSE (beat.generateMode.keepOriginalNotes);

    // One step undoes all three.
    processor.undo();
    // The first undo takes back the switching off, the second the switching on together with the
    // two fields it cleared. That the history is then empty shows that two clicks made two steps
    // and not one for each field.
    processor.undo();
    EXPECT_FALSE (beat.followPitch);
    EXPECT_TRUE (beat.generateMode.keepOriginalNotes);
    EXPECT_TRUE (beat.generateMode.resetOnMidi);
    EXPECT_FALSE (processor.undoManager.canUndo());
}

TEST_F (ModuleTypeComponentTest, RearrangingKeepsHeldNotesBetweenTheHoldsAndDropsThemForMasking)
{
    const auto shell = midiHomeWith (ModuleTypes::beatType);
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    auto& beat = *dynamic_cast<RhythmMidiModule*> (chain().getModule (0));
    setRole (0, MidiModule::modify);
    beat.setRearrangeMode (RhythmMidiModule::holdOneNote);
    // A held note is put in by hand instead of being played. It goes in after the mode is set,
    // since a change of mode can empty the slots.
    beat.heldNotes[0] = ActiveNote (ShortMidiMessage::noteOn (1, 60, 100));
    processor.undoManager.clearUndoHistory();
    auto& sheet = openOnHome (*shell, desktop);
    auto& box = sheet.rearrangeComboBox;
    ASSERT_TRUE (box.isVisible());
    // Lowered so that the check after the first key shows that the box raised it.
    sheet.modeChanged = false;

    // The box lists masking, then hold one, then hold all: one key down reaches hold all, and two
    // keys up lead back through hold one to masking.
    nudge (box, juce::KeyPress::downKey, [&] { return beat.rearrangeMode == RhythmMidiModule::holdAllNotes; });
    EXPECT_EQ (beat.rearrangeMode, RhythmMidiModule::holdAllNotes);
    EXPECT_TRUE (beat.heldNotes[0].has_value());
    EXPECT_EQ (lastStep(), "Beat rearrange mode");
    EXPECT_TRUE (sheet.rearrangeDescription.getText().startsWith ("Incoming notes will be held"));
    EXPECT_TRUE (sheet.modeChanged.load());

    nudge (box, juce::KeyPress::upKey, [&] { return beat.rearrangeMode == RhythmMidiModule::holdOneNote; });
    // The note has now outlived a change between the two holds in both directions, so the loss
    // below is due to masking alone.
    EXPECT_TRUE (beat.heldNotes[0].has_value());
    nudge (box, juce::KeyPress::upKey, [&] { return beat.rearrangeMode == RhythmMidiModule::maskNotes; });
    EXPECT_EQ (beat.rearrangeMode, RhythmMidiModule::maskNotes);
    EXPECT_FALSE (beat.heldNotes[0].has_value());
}

TEST_F (ModuleTypeComponentTest, BeforeTheFirstOpeningOnlyTheOctaveKnobActs)
{
    processor.activateMidiOutput (false);
    chain().setOctave (4);
    // Setting the octave may leave a step, and the test needs an empty history to see which knob
    // declares one.
    processor.undoManager.clearUndoHistory();
    auto& step = *chain().getModule (0);
    // The false leaves hasBeenOpened unset, which keeps the velocity knob from writing to the
    // module although it is visible and can be dragged.
    const auto sheet = sheetOn (0, false);
    OnDesktop desktop (*sheet, { 100, 100, 784, 508 });
    ASSERT_TRUE (sheet->velocityKnob.isVisible());

    // Moves 80 pixels in steps of 10; direction 1 is up and -1 down, with the sign turned because
    // y grows downwards.
    const auto drag = [&] (juce::Component& knob, int direction) {
        const auto centre = sheet->getLocalPoint (&knob, knob.getLocalBounds().getCentre());
        desktop.press (centre);

        for (int dy = 10; dy <= 80; dy += 10)
            desktop.drag (centre.translated (0, -direction * dy));

        desktop.release (centre.translated (0, -direction * 80));
    };
    const auto dragUp = [&] (juce::Component& knob) { drag (knob, 1); };

    dragUp (sheet->velocityKnob);
    // The knob counts in percent and the module in fractions, so above 80 on the knob stands
    // against an unchanged 0.8 in the module.
    EXPECT_GT (sheet->velocityKnob.getValue(), 80.0);
    // Leaves time for a delayed declaration, so that the empty history means that none was made
    // and not that it was still waiting.
    OnDesktop::runDispatchLoop (300);
    EXPECT_DOUBLE_EQ (step.getSummary().generateMode.velocity, 0.8);
    EXPECT_FALSE (processor.undoManager.canUndo());

    dragUp (sheet->octaveKnob);
    EXPECT_GT (chain().getPitchSettings().octave, 4);
    // The octave is already in the chain, but its undo step is declared with a delay, so a whole
    // drag ends up as one step; the next line waits for it.
    EXPECT_FALSE (processor.undoManager.canUndo());
    EXPECT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return lastStep() == "octave change"; }, 1000));

    // Opened, the knobs write the module, as one step after the drag.
    sheet->hasBeenOpened = true;
    // Dragged down this time, because the first drag left the knob above 80: a value below 0.8 in
    // the module can only come from this drag.
    drag (sheet->velocityKnob, -1);
    EXPECT_LT (step.getSummary().generateMode.velocity, 0.8);
    EXPECT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return lastStep() == "generate settings"; }, 1000));
}

TEST_F (ModuleTypeComponentTest, ShowingTheModuleWritesNothingAndAPickedGateTypeIsOneStep)
{
    const auto shell = midiHomeWith (ModuleTypes::stepType);
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    // Cleared again because midiHomeWith builds the page after its own clearing.
    processor.undoManager.clearUndoHistory();
    auto& sheet = openOnHome (*shell, desktop);

    // Refreshing again and again: the box is refilled, and no change is declared.
    for (int i = 0; i < 3; ++i)
        sheet.refreshState();

    // Refilling the box must not look like a choice by the user. The wait lets a delayed
    // declaration arrive, if the refreshes had caused one.
    OnDesktop::runDispatchLoop (300);
    EXPECT_FALSE (processor.undoManager.canUndo());
    ASSERT_EQ (sheet.gateTypeComboBox.getSelectedId(), 1);

    // One key down from Relative, id 1, selects Seconds, id 2. The module has the type before the
    // undo step is declared, so the two are waited for separately.
    nudge (sheet.gateTypeComboBox, juce::KeyPress::downKey, [&] { return chain().getModule (0)->getSummary().generateMode.gateLengthType == 2; });
    EXPECT_TRUE (sheet.secondsLengthKnob.isVisible());
    EXPECT_FALSE (sheet.relativeLengthKnob.isVisible());
    EXPECT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return lastStep() == "generate settings"; }, 1000));
}

TEST_F (ModuleTypeComponentTest, APressBelowTheRoleButtonsClosesAndCallsBackOnce)
{
    const auto shell = midiHomeWith (ModuleTypes::stepType);
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    auto& sheet = openOnHome (*shell, desktop);
    auto calls = 0;
    // Copied before the callback is replaced, so that the wrapper can pass the call on to the
    // page. A reference to the member would make the wrapper call itself.
    const auto home = sheet.onSheetChange;
    sheet.onSheetChange = [&] {
        ++calls;
        home();
    };

    // Within the strip of the role buttons, beside them.
    desktop.click (shell->getLocalPoint (&sheet, juce::Point<int> (100, 90)));
    // At (100, 90) the press is left of the panel, which starts at 120, but level with the role
    // buttons, which reach from y 84 to 144.
    EXPECT_TRUE (sheet.isVisible());
    EXPECT_EQ (calls, 0);

    // On the panel below them, where no control lies.
    desktop.click (shell->getLocalPoint (&sheet, juce::Point<int> (130, 68 + 200)));
    // At (130, 268) the press is inside the panel and well below the buttons. Counting the calls
    // also catches a sheet that closes once but reports it twice.
    EXPECT_FALSE (sheet.isVisible());
    EXPECT_EQ (calls, 1);
}

TEST_F (ModuleTypeComponentTest, RoleButtonsDeclareAtOnceAndAnUndoShowsWithinATickOnAPitchModule)
{
    roleChangeUndoneShowsWithinATick (ModuleTypes::stepType);
}

// On a Beat module the transpose button reads "Rearrange", yet it gives the same modify role, so
// the same steps apply.
TEST_F (ModuleTypeComponentTest, RoleButtonsDeclareAtOnceAndAnUndoShowsWithinATickOnABeatModule)
{
    roleChangeUndoneShowsWithinATick (ModuleTypes::beatType);
}

// The tick refreshes the open role sheet when the octave changed; the sheet reads the
// octave under the chain's main lock, so the tick must hold no module-list lock then:
// a thread holding the main lock, as the audio block does, takes the list next.
TEST_F (ModuleTypeComponentTest, TheTickRefreshesTheOpenSheetWithoutHoldingTheModuleList)
{
    const auto shell = midiHomeWith (ModuleTypes::stepType);
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    openOnHome (*shell, desktop);

    // The first flag tells the test's thread that the lock is held, the second that the list could
    // be taken as well.
    std::atomic<bool> holding { false };
    std::atomic<bool> listTaken { false };
    std::thread block ([&]
    {
        // Used for the chain's main lock, which is held while the function runs.
        chain().withUndoHistory ([&]
        {
            holding = true;
            // Gives the test's thread time to enter the refresh and come to wait for the main
            // lock. Without the pause the list could be taken before the refresh had begun, and
            // the test would show nothing.
            juce::Thread::sleep (300);

            // Gives up after two seconds rather than hang the test.
            for (int i = 0; i < 200 && ! listTaken; ++i)
            {
                // Tries without waiting. If the refresh held the list while waiting for the main
                // lock, all 200 tries, 10 ms apart, would fail and the flag would stay false; a
                // plain enter would hang both threads.
                if (chain().getModuleListLock().tryEnter())
                {
                    listTaken = true;
                    chain().getModuleListLock().exit();
                }
                else
                {
                    juce::Thread::sleep (10);
                }
            }
        });
    });

    // The refresh must not start before the other thread has the main lock, or the two would not
    // meet.
    while (! holding)
        juce::Thread::yield();

    // Raised by hand, since this flag is what makes the refresh below go on to the open sheet and
    // read the octave.
    processor.octaveChangedFlag = true;
    shell->homePage.refreshFromModel();
    // Joined before the result is read, and before the flags that the thread refers to go out of
    // scope.
    block.join();
    EXPECT_TRUE (listTaken);
}

// Every description the popover shows is drawn whole in its 20-point font, wrapped
// inside its own bounds and the panel, clear of the other rows: in each role, for a
// Beat module with each of its rearrange modes.
TEST_F (ModuleTypeComponentTest, EveryDescriptionShowsWholeInItsRow)
{
    using T = ModuleTypes;
    processor.activateMidiOutput (false);

    struct Case
    {
        T::SequencerType type;
        MidiModule::MidiModuleType role;
        // Zero stands for no mode to set, as for the Step modules and the generate role.
        int rearrangeMode;
    };

    const Case cases[] = { { T::stepType, MidiModule::generate, 0 },
                           { T::stepType, MidiModule::modify, 0 },
                           { T::stepType, MidiModule::add, 0 },
                           { T::beatType, MidiModule::generate, 0 },
                           { T::beatType, MidiModule::modify, RhythmMidiModule::maskNotes },
                           { T::beatType, MidiModule::modify, RhythmMidiModule::holdOneNote },
                           { T::beatType, MidiModule::modify, RhythmMidiModule::holdAllNotes } };

    for (const auto& c : cases)
    {
        chain().setSequencerTypeImpl ({ c.type, 0, true, {} });
        setRole (0, c.role);

        // The cast gives null for a Step module, which has no rearrange mode.
        if (auto* beat = dynamic_cast<RhythmMidiModule*> (chain().getModule (0)); beat != nullptr && c.rearrangeMode != 0)
            beat->setRearrangeMode ((RhythmMidiModule::RearrangeMode) c.rearrangeMode);

        const auto sheet = sheetOn (0);
        // Collects the text as the sheet paints it, so the checks below concern what is drawn and
        // not what the labels were given.
        const DrawnText drawn (*sheet);
        const juce::Rectangle<float> panel ((float) sheet->dimensions.sheetLeft, (float) sheet->getPanelTop(), 544.0f,
                                            (float) sheet->getPanelHeight());
        auto shown = 0;

        for (auto* label : { &sheet->allowNotesDescription, &sheet->resetDescription, &sheet->followPitchDescription,
                             &sheet->scalarTonesDescription, &sheet->rearrangeDescription, &sheet->keepNoteDescription,
                             &sheet->transposedDescription, &sheet->holdDescription, &sheet->probabilityDescription })
        {
            if (! label->isVisible())
                continue;

            ++shown;
            const auto name = label->getText().substring (0, 40) + " (" + juce::String ((int) c.type) + ", role "
                            + juce::String ((int) c.role) + ")";
            const auto bounds = label->getBounds().toFloat();
            const auto text = drawn.within (bounds);
            // Compared without spaces, because wrapping may drop the space at which a line breaks.
            EXPECT_EQ (text.text(), DrawnText::withoutSpaces (label->getText())) << name;
            EXPECT_TRUE (text.isWhole()) << name;
            EXPECT_FALSE (text.isSqueezed()) << name;
            // Smallest and largest height are both checked, so no part of the text may be set
            // smaller to make it fit.
            EXPECT_FLOAT_EQ (text.smallestHeight(), 20.0f) << name;
            EXPECT_FLOAT_EQ (text.largestHeight(), 20.0f) << name;
            EXPECT_TRUE (bounds.contains (text.ink())) << name << " " << text.ink().toString();
            EXPECT_TRUE (panel.contains (text.ink())) << name;

            // The drawn ink is compared with the neighbours' bounds, not the label's own bounds,
            // so empty room in a label may overlap another row.
            for (auto* other : sheet->getChildren())
            {
                if (other != label && other->isVisible())
                {
                    EXPECT_FALSE (other->getBounds().toFloat().intersects (text.ink())) << name << " crosses " << other->getBounds().toString();
                }
            }
        }

        // Hidden labels are skipped, so a sheet that showed none would otherwise pass without a
        // single check.
        EXPECT_GT (shown, 0);
    }
}

// Every row title shows whole at the title size, never squeezed or lowered, clear of
// the control beside it: the titles of one sheet are of one size.
TEST_F (ModuleTypeComponentTest, EveryTitleShowsWholeAtTheTitleSize)
{
    using T = ModuleTypes;
    processor.activateMidiOutput (false);

    struct Case
    {
        T::SequencerType type;
        MidiModule::MidiModuleType role;
    };

    const Case cases[] = { { T::stepType, MidiModule::generate }, { T::stepType, MidiModule::modify },
                           { T::stepType, MidiModule::add },      { T::beatType, MidiModule::generate },
                           { T::beatType, MidiModule::modify } };

    for (const auto& c : cases)
    {
        chain().setSequencerTypeImpl ({ c.type, 0, true, {} });
        setRole (0, c.role);
        const auto sheet = sheetOn (0);
        const DrawnText drawn (*sheet);
        auto shown = 0;

        for (auto* label : { &sheet->allowNotesLabel, &sheet->resetLabel, &sheet->followPitchLabel, &sheet->scalarTonesLabel,
                             &sheet->rearrangeLabel, &sheet->keepNoteLabel, &sheet->transposedLabel, &sheet->holdLabel,
                             &sheet->probabilityLabel })
        {
            if (! label->isVisible())
                continue;

            ++shown;
            // The line break inside a title is replaced to keep the failure message on one line.
            const auto name = label->getText().replace ("\n", " ") + " (" + juce::String ((int) c.type) + ", role "
                            + juce::String ((int) c.role) + ")";
            const auto text = drawn.within (label->getBounds().toFloat());
            EXPECT_EQ (text.text(), DrawnText::withoutSpaces (label->getText())) << name;
            EXPECT_TRUE (text.isWhole()) << name;
            EXPECT_FALSE (text.isSqueezed()) << name;
            EXPECT_FLOAT_EQ (text.smallestHeight(), 24.0f) << name;
            EXPECT_FLOAT_EQ (text.largestHeight(), 24.0f) << name;

            // A gap of a few pixels to any other control.
            for (auto* other : sheet->getChildren())
            {
                if (other != label && other->isVisible())
                {
                    // The ink is widened by 4 pixels on the left and the right but not in height:
                    // a title that ends at x 300 needs the control beside it to start at 304 or
                    // later, while rows above and below may come close.
                    EXPECT_FALSE (other->getBounds().toFloat().intersects (text.ink().expanded (4.0f, 0.0f)))
                        << name << " " << text.ink().toString() << " meets " << other->getBounds().toString();
                }
            }
        }

        // As with the descriptions, this keeps a sheet without visible titles from passing
        // unchecked.
        EXPECT_GT (shown, 0);
    }
}
