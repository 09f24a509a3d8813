/*
 * Pins the wording of the home page's buttons and labels, first through HomePage's static text
 * functions and then on a live page. The static functions take a plain description of a chain
 * entry or a progression, so the tables can reach unknown types and absent entries without
 * building a chain. The live tests change a module, let the page reread it by navigating, by a
 * direct setter or by refreshFromModel, and compare what is shown. Changing a module alone leaves
 * the texts as they were, so that reread has to follow.
 */
#include "engine/RhythmMidiModule.h"
#include "support/DrawnText.h"
#include "support/HomeFixture.h"

#include <gtest/gtest.h>

namespace
{
using HomePageTextsTest = HomeFixture;

// The suffixes and the dash hold bytes outside ASCII, so they go through fromUTF8: JUCE's plain
// const char* constructor expects ASCII. Each carries its own spaces. An entry with an empty name
// therefore reads "1. " followed by another space and the dash.
const juce::String down = juce::String::fromUTF8 (" \xe2\x96\xbe");
const juce::String up = juce::String::fromUTF8 (" \xe2\x96\xb4");
const juce::String dash = juce::String::fromUTF8 (" \xe2\x80\x94 ");

// rearrangeMode stays empty unless given. That differs from holding a mode, since a Beat entry
// without one reads "Rearrange MIDI".
HomePage::EntryTexts entryOf (ModuleTypes::SequencerType type, int role, std::optional<int> rearrangeMode = std::nullopt)
{
    HomePage::EntryTexts entry;
    entry.type = type;
    entry.role = role;
    entry.rearrangeMode = rearrangeMode;
    return entry;
}

// Takes both the note value and the seconds, so a case can fill in the one that should be ignored
// and show that it has no effect.
ModulatorProgression progressionOf (ModulatorProgressionStyle style, bool synced, int noteValue, double seconds)
{
    ModulatorProgression p;
    p.style = style;
    p.synced = synced;
    p.noteValue = noteValue;
    p.seconds = seconds;
    return p;
}
} // namespace

TEST_F (HomePageTextsTest, ModuleTypeButtonTexts)
{
    struct Case
    {
        int index;
        std::optional<HomePage::EntryTexts> entry;
        juce::String text;
    };

    // The index counts from 0 and the text from 1. For Beat the mode picks the verb, except in
    // role 1, which reads "Generate MIDI" even with maskNotes. Timing and Probability end without
    // the arrow. Shift and the unknown type 42 both get an empty name, and a missing entry falls
    // back to "Generate MIDI".
    const Case cases[] = {
        { 0, entryOf (ModuleTypes::stepType, 1), "1. Step" + dash + "Generate MIDI" + down },
        { 0, entryOf (ModuleTypes::stepType, 2), "1. Step" + dash + "Transpose MIDI" + down },
        { 0, entryOf (ModuleTypes::morphType, 3), "1. Morph" + dash + "Add MIDI" + down },
        { 1, entryOf (ModuleTypes::beatType, 2, RhythmMidiModule::holdAllNotes), "2. Beat" + dash + "Hold MIDI" + down },
        { 1, entryOf (ModuleTypes::beatType, 3, RhythmMidiModule::holdOneNote), "2. Beat" + dash + "Hold MIDI" + down },
        { 1, entryOf (ModuleTypes::beatType, 2, RhythmMidiModule::maskNotes), "2. Beat" + dash + "Mask MIDI" + down },
        { 1, entryOf (ModuleTypes::beatType, 1, RhythmMidiModule::maskNotes), "2. Beat" + dash + "Generate MIDI" + down },
        { 1, entryOf (ModuleTypes::beatType, 2), "2. Beat" + dash + "Rearrange MIDI" + down },
        { 0, entryOf (ModuleTypes::timingType, 2), "1. Timing" + dash + "Delay MIDI" },
        { 0, entryOf (ModuleTypes::probabilityType, 1), "1. Probability" + dash + "Mask MIDI" },
        { 0, entryOf (ModuleTypes::channelType, 1), "1. Channels" + dash + "Generate MIDI" + down },
        { 0, entryOf (ModuleTypes::shiftType, 1), "1. " + dash + "Generate MIDI" + down },
        { 0, entryOf ((ModuleTypes::SequencerType) 42, 1), "1. " + dash + "Generate MIDI" + down },
        { 4, std::nullopt, "5. " + dash + "Generate MIDI" + down },
    };

    for (const auto& c : cases)
        EXPECT_EQ (HomePage::moduleTypeButtonText (c.index, c.entry), c.text) << c.text;
}

TEST_F (HomePageTextsTest, ModuleLabelTexts)
{
    struct Case
    {
        int index;
        UiCommon::ClientType client;
        std::optional<HomePage::EntryTexts> entry;
        std::optional<std::pair<juce::String, juce::String>> texts;
    };

    using Texts = std::pair<juce::String, juce::String>;
    const auto midi = UiCommon::midiOutput;

    // The labels word things differently from the button: role 3 on a Step is "(Branch)" here but
    // "Add MIDI" there, and Channel is singular. A sibling gets the bare name without number or
    // role. A missing entry or an unknown type gives no texts at all, which differs from a pair
    // with an empty second string.
    const Case cases[] = {
        { 1, midi, entryOf (ModuleTypes::beatType, 2), Texts ("2. Beat", "(Rearrange)") },
        { 2, midi, entryOf (ModuleTypes::brownianType, 1), Texts ("3. Brownian", "(Generate)") },
        { 0, midi, entryOf (ModuleTypes::stepType, 2), Texts ("1. Step", "(Transpose)") },
        { 0, midi, entryOf (ModuleTypes::stepType, 3), Texts ("1. Step", "(Branch)") },
        { 0, midi, entryOf (ModuleTypes::channelType, 1), Texts ("1. Channel", "") },
        { 0, midi, entryOf (ModuleTypes::timingType, 2), Texts ("1. Timing", "") },
        { 0, UiCommon::saltmere, entryOf (ModuleTypes::stepType, 1), Texts ("Step", "") },
        { 0, UiCommon::kelpfold, entryOf (ModuleTypes::shiftType, 1), Texts ("Shift", "") },
        { 3, midi, std::nullopt, std::nullopt },
        { 0, midi, entryOf ((ModuleTypes::SequencerType) 14, 1), std::nullopt },
    };

    for (const auto& c : cases)
        EXPECT_EQ (HomePage::visualizedSequencerTexts (c.index, c.client, c.entry), c.texts) << c.index << " " << c.client;
}

TEST_F (HomePageTextsTest, ProgressionButtonTexts)
{
    using Style = ModulatorProgressionStyle;

    struct Case
    {
        ModulatorProgression progression;
        std::optional<juce::String> text;
    };

    // The synced flag chooses between noteValue and seconds, and only for the regular style.
    // Fractions are of a whole-note bar: a triplet sixteenth is 1/16 times 2/3, or 1/24, and a
    // dotted whole is 3/2. Values 23 and -1 fall outside the names and give "--". Below one second
    // the text is in milliseconds, so 0.0125 reads 12.5, and from 1.0 it is in seconds with one
    // decimal. Style none has no text.
    const Case cases[] = {
        { progressionOf (Style::everyLoop, true, 9, 0.5), "Every loop" + up },
        { progressionOf (Style::everyNote, true, 9, 0.5), "Every MIDI note" + up },
        { progressionOf (Style::regular, true, 9, 0.5), "Every Quarter note (1/4 bar)" + up },
        { progressionOf (Style::regular, true, 2, 0.5), "Every Triplet sixteenth note (1/24 bar)" + up },
        { progressionOf (Style::regular, true, 15, 0.5), "Every Dotted whole note (3/2 bars)" + up },
        { progressionOf (Style::regular, true, 14, 0.5), "Every Whole note (1 bar)" + up },
        { progressionOf (Style::regular, true, 23, 0.5), "Every --" + up },
        { progressionOf (Style::regular, true, -1, 0.5), "Every --" + up },
        { progressionOf (Style::regular, false, 9, 0.3), "Every 300 milliseconds" + up },
        { progressionOf (Style::regular, false, 9, 0.0125), "Every 12.5 milliseconds" + up },
        { progressionOf (Style::regular, false, 9, 0.25), "Every 250 milliseconds" + up },
        { progressionOf (Style::regular, false, 9, 0.0), "Every 0 milliseconds" + up },
        { progressionOf (Style::regular, false, 9, 1.0), "Every 1.0 seconds" + up },
        { progressionOf (Style::regular, false, 9, 60.0), "Every 60.0 seconds" + up },
        { progressionOf (Style::none, false, 9, 60.0), std::nullopt },
    };

    for (const auto& c : cases)
        EXPECT_EQ (HomePage::progressionButtonText (c.progression), c.text) << c.text.value_or ("none");
}

TEST_F (HomePageTextsTest, TheShownModuleIsNamedOnThePage)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType, ModuleTypes::beatType, ModuleTypes::channelType });
    auto& home = shell->homePage;
    auto& beat = dynamic_cast<RhythmMidiModule&> (moduleAt (1));
    beat.setModuleType (MidiModule::modify, false, true);
    beat.setRearrangeMode (RhythmMidiModule::holdAllNotes);
    // Works on a copy of the module's current progression, so only the style changes and the other
    // settings go back as they were.
    auto everyNote = beat.getSummary().progression;
    everyNote.style = ModulatorProgressionStyle::everyNote;
    beat.setProgression (everyNote, false);

    home.navigateToSequencer (1);
    EXPECT_EQ (home.visualizedSequencerLabel.getText(), "2. Beat");
    // The label goes by the role alone and says "(Rearrange)", while the button also looks at the
    // mode and says "Hold MIDI" for the same module.
    EXPECT_EQ (home.visualizedSequencerModeLabel.getText(), "(Rearrange)");
    EXPECT_EQ (home.moduleTypeButton.getButtonText(), "2. Beat" + dash + "Hold MIDI" + down);
    EXPECT_EQ (home.progressionButton.getButtonText(), "Every MIDI note" + up);

    home.navigateToSequencer (2);
    EXPECT_EQ (home.visualizedSequencerLabel.getText(), "3. Channel");
    EXPECT_EQ (home.visualizedSequencerModeLabel.getText(), "");
    EXPECT_EQ (home.moduleTypeButton.getButtonText(), "3. Channels" + dash + "Transpose MIDI" + down);

    // An index outside the chain: the labels keep their texts, the buttons name the
    // number and the defaults.
    home.currentSequencerIndex = 3;
    // The index was set directly, bypassing navigation, so none of the texts has been updated yet.
    // Three entries make 3 the first index past the end, and each setter has to cope with it by
    // itself.
    home.setVisualizedSequencerLabelText();
    home.setModuleTypeButtonText();
    home.setProgressionButtonText();
    EXPECT_EQ (home.visualizedSequencerLabel.getText(), "3. Channel");
    EXPECT_EQ (home.moduleTypeButton.getButtonText(), "4. " + dash + "Generate MIDI" + down);
    EXPECT_EQ (home.progressionButton.getButtonText(), "Every Quarter note (1/4 bar)" + up);
    // Put back on a real entry, so the page isn't left pointing outside the chain when the shell
    // is destroyed.
    home.currentSequencerIndex = 2;
}

// Long and short names alike are drawn whole in the button's one font, between the
// transport buttons and the settings button.
TEST_F (HomePageTextsTest, TheModuleTypeButtonDrawsEveryNameAtOneSize)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType, ModuleTypes::sumType, ModuleTypes::weightType, ModuleTypes::brownianType,
                                       ModuleTypes::probabilityType, ModuleTypes::beatType });
    auto& home = shell->homePage;
    // The roles change after the page is built, and the new texts are picked up when
    // navigateToSequencer shows each slot.
    moduleAt (3).setModuleType (MidiModule::modify, false, true);
    moduleAt (5).setModuleType (MidiModule::modify, false, true);

    const struct
    {
        int index;
        juce::String text;
    } cases[] { { 0, "1. Step" + dash + "Generate MIDI" + down },
                { 3, "4. Brownian" + dash + "Transpose MIDI" + down },
                { 4, "5. Probability" + dash + "Mask MIDI" },
                { 5, "6. Beat" + dash + "Mask MIDI" + down } };

    for (const auto& c : cases)
    {
        home.navigateToSequencer (c.index);
        auto& button = home.moduleTypeButton;
        ASSERT_EQ (button.getButtonText(), c.text);

        const DrawnText drawn (button);
        // The drawn text is compared without spaces, so the expected text has its spaces removed
        // in the same way.
        EXPECT_EQ (drawn.text(), DrawnText::withoutSpaces (c.text));
        EXPECT_TRUE (drawn.isWhole()) << c.text;
        EXPECT_FALSE (drawn.isSqueezed()) << c.text;
        // Completes the two checks before it: text could be whole and unsqueezed yet drawn in a
        // smaller font to make it fit.
        EXPECT_FLOAT_EQ (drawn.smallestHeight(), home.dimensions.smallFont.getHeight()) << c.text;

        // Halving the width in integers can be off by a pixel, hence the tolerance of 1.
        EXPECT_NEAR (button.getBounds().getCentreX(), home.getWidth() / 2, 1) << c.text;
        EXPECT_GE (button.getWidth(), 256) << c.text;
        // Widening the record button by 2 on its left and right demands a small gap, where the
        // settings button need only not overlap.
        EXPECT_FALSE (button.getBounds().intersects (home.recordButton.getBounds().expanded (2, 0))) << c.text;
        EXPECT_FALSE (button.getBounds().intersects (home.settingsButton.getBounds())) << c.text;
    }
}

TEST_F (HomePageTextsTest, WithASiblingTheLabelIsTheBareName)
{
    const auto shell = makeSiblingHome (ModuleTypes::stepType);
    auto& home = shell->homePage;
    EXPECT_EQ (home.visualizedSequencerLabel.getText(), "Step");
    EXPECT_EQ (home.visualizedSequencerModeLabel.getText(), "");
    EXPECT_FALSE (home.visualizedSequencerModeLabel.isVisible());
}

TEST_F (HomePageTextsTest, ATimingModuleDelaysInEveryRole)
{
    const auto shell = makeMidiHome ({ ModuleTypes::timingType });
    auto& home = shell->homePage;

    // Only the module changes in each pass, so the setter is called by hand. Other types change
    // their verb with the role, but Timing must keep the same text in all three.
    for (const auto role : { MidiModule::generate, MidiModule::modify, MidiModule::add })
    {
        moduleAt (0).setModuleType (role, false, true);
        home.setModuleTypeButtonText();
        EXPECT_EQ (home.moduleTypeButton.getButtonText(), "1. Timing" + dash + "Delay MIDI") << role;
    }
}

TEST_F (HomePageTextsTest, TheTickRereadsTheShownModuleChangedElsewhere)
{
    struct Case
    {
        ModuleTypes::SequencerType type;
        bool textsFollow;
    };

    // Beat's progression text follows the refresh, while Probability keeps its old text. The
    // request flag is expected to be cleared for both.
    for (const auto& c : { Case { ModuleTypes::beatType, true }, Case { ModuleTypes::probabilityType, false } })
    {
        const auto shell = makeMidiHome ({ ModuleTypes::stepType, c.type });
        auto& home = shell->homePage;
        home.navigateToSequencer (1);
        home.openSequencerPage (1);
        const auto before = home.progressionButton.getButtonText();
        ASSERT_EQ (before, "Every Quarter note (1/4 bar)" + up);

        // As an undo does: the module changes and is flagged, no text is set.
        auto everyNote = moduleAt (1).getSummary().progression;
        everyNote.style = ModulatorProgressionStyle::everyNote;
        moduleAt (1).setProgression (everyNote, false);
        moduleAt (1).refreshRequested = true;
        // Proves that the change and the flag alone leave the button as it was, so a new text
        // below can only come from refreshFromModel.
        ASSERT_EQ (home.progressionButton.getButtonText(), before);

        home.refreshFromModel();
        EXPECT_FALSE (moduleAt (1).refreshRequested.load()) << c.type;
        // The editor's own reload mark must be used up along with the module's flag, or it would
        // still be pending at the next tick.
        EXPECT_FALSE (home.sequencers[1]->stateReloaded) << c.type;
        EXPECT_EQ (home.progressionButton.getButtonText(), c.textsFollow ? "Every MIDI note" + up : before) << c.type;
    }
}
