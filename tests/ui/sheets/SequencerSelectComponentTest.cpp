/*
 * Checks the module type picker at three levels: the layout computed for a list width, a picker
 * built on its own around the processor's chain, and the picker that the home page opens from its
 * buttons. A lone picker is given a size, opened with a mode, two callbacks and a flag for a new
 * module, and then judged by its child components, its pixels or its callbacks. Tests that click
 * put the picker or the whole shell on a desktop first and aim at points taken from the current
 * layout. Lone pickers are built after the MIDI output is switched off, while the home page test
 * calls prepare, because it also has to process a block.
 */
#include "support/Backdrop.h"
#include "support/DrawnText.h"
#include "support/FakeHostIdentity.h"
#include "support/HomeFixture.h"
#include "support/OnDesktop.h"
#include "support/Pixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

// The module type picker, alone on the desktop and through the home page's buttons.
namespace
{
using Picker = SequencerSelectComponent;
using SelectList = SequencerSelectComponent::SequencerListComponent;

struct SequencerSelectComponentTest : HomeFixture
{
    // A reference to the fixture's own chain, so modules added through it stay for the rest of the
    // test.
    PitchSequencerManager& chain() { return processor.sequencerManager; }

    // Stands in for the host's audio callback. A type change picked on the home page takes effect
    // only here, so a test calls this between the click and the check of the new type.
    void block()
    {
        juce::AudioBuffer<float> audio (2, 512);
        juce::MidiBuffer midi;
        processor.processBlock (audio, midi);
    }

    // The shown entries' types, top to bottom.
    static std::vector<ModuleTypes::SequencerType> shownOrder (Picker& picker)
    {
        std::vector<std::pair<int, ModuleTypes::SequencerType>> shown;

        // The entries and their types are parallel arrays, so one index gives both a button and
        // its type. Hidden entries are left out wherever their bounds happen to be.
        for (size_t i = 0; i < SelectList::numEntries; ++i)
            if (picker.sequencerList.entries[i].isVisible())
                shown.push_back ({ picker.sequencerList.entries[i].getY(), SelectList::entryTypes[i] });

        // Pairs compare by y first, which gives the order on screen; the type would only decide
        // between two entries at the same y. For example { 120, step } and { 16, shift } come out
        // as shift, step.
        std::sort (shown.begin(), shown.end());
        std::vector<ModuleTypes::SequencerType> types;

        for (const auto& [y, type] : shown)
            types.push_back (type);

        return types;
    }

    // The centre of a component of the picker, in the coordinates of the component on the desktop.
    static juce::Point<int> centreOf (juce::Component& onDesktop, juce::Component& child)
    {
        // The conversion goes through all parents in between, including the scrolled viewport, so
        // the point holds only for the layout and scroll position at the time of the call. Take it
        // after the picker is open.
        return onDesktop.getLocalPoint (&child, child.getLocalBounds().getCentre());
    }
};
} // namespace

TEST_F (SequencerSelectComponentTest, EntriesStackByModeAndHost)
{
    using T = ModuleTypes;
    // Five types, from Step to Brownian, are offered in both modes. Shift and Midi belong to the
    // single mode alone, and the six from Beat on to a chain alone. The vectors are compared
    // element by element, so their order counts.
    const std::vector<T::SequencerType> single { T::shiftType, T::stepType, T::morphType, T::weightType, T::sumType, T::brownianType, T::midiType };
    const std::vector<T::SequencerType> chained { T::stepType,    T::morphType,   T::weightType,      T::sumType,
                                                  T::brownianType, T::beatType,   T::timingType,      T::probabilityType,
                                                  T::channelType,  T::chordType,  T::limiterType };

    struct Case
    {
        bool chainMode;
        bool live;
        std::vector<T::SequencerType> order;
    };

    processor.activateMidiOutput (false);

    // The host changes texts and heights but neither which entries are shown nor their order, so
    // both hosts share one list per mode.
    const Case cases[] = {
        { false, false, single },
        { false, true, single },
        { true, false, chained },
        { true, true, chained },
    };

    // Keyed by the Live flag and filled in the chain cases, since the single mode has no Channel
    // entry. Both chain cases are needed: reading a key that was not filled would quietly insert a
    // height of 0.
    std::map<bool, int> channelHeights;

    for (const auto& c : cases)
    {
        const auto name = juce::String (c.chainMode ? "chain" : "single") + (c.live ? ", Live" : "");
        // 392 is half of the picker's 784 pixels. The same layout is later compared with what the
        // real picker does at that size.
        const auto layout = SelectList::layoutFor (c.chainMode, c.live, 392);
        // Must stop the test on a mismatch, because the loop below indexes both lists with the
        // same i.
        ASSERT_EQ (layout.entries.size(), c.order.size()) << name;
        EXPECT_EQ (layout.contentHeight, layout.entries.back().second.getBottom() + 16) << name;

        for (size_t i = 0; i < c.order.size(); ++i)
        {
            const auto& [type, bounds] = layout.entries[i];
            EXPECT_EQ (type, c.order[i]) << name << " entry " << i;
            EXPECT_EQ (bounds.getWidth(), 392);

            // At least the entry's own lines; more where its description needs them.
            EXPECT_GE (bounds.getHeight(), SelectList::entryHeight (type, c.live)) << name << " entry " << i;

            // Stacked without gaps, apart from the heading between the groups.
            if (i > 0 && type != T::beatType)
            {
                EXPECT_EQ (bounds.getY(), layout.entries[i - 1].second.getBottom()) << name << " entry " << i;
            }

            if (type == T::channelType)
                channelHeights[c.live] = bounds.getHeight();
        }

        // A chain's first entry starts below a heading: 16 pixels of margin and 36 for the heading
        // make 52. The single mode has no heading, so only the margin is left.
        EXPECT_EQ (layout.entries.front().second.getY(), c.chainMode ? 52 : 16) << name;

        // The picker itself, built for the host, opened in the mode.
        std::unique_ptr<FakeHostIdentity> host;

        // Set up before the picker, whose texts depend on the host it is built in, and declared
        // before it so that it is also destroyed after it. In the other cases the pointer stays
        // null.
        if (c.live)
            host = std::make_unique<FakeHostIdentity> (juce::PluginHostType::AbletonLive10);

        Picker picker (chain());
        picker.setBounds (0, 0, 784, 508);
        picker.open (c.chainMode, {}, {}, true);

        EXPECT_EQ (shownOrder (picker), c.order) << name;
        EXPECT_EQ (picker.sequencerList.getHeight(), layout.contentHeight) << name;
        EXPECT_EQ (picker.sequencerList.getWidth(), 392);
        EXPECT_EQ (picker.sequencerList.sequencersHeading.isVisible(), c.chainMode) << name;
        EXPECT_EQ (picker.sequencerList.utilitiesHeading.isVisible(), c.chainMode) << name;
        EXPECT_TRUE (picker.isVisible());

        // The Channel entry keeps its text in the single mode too, where it is hidden, so this
        // holds in all four cases. Comparing with the flag demands the note in Live and its
        // absence elsewhere.
        const auto channelText = picker.sequencerList.entryFor (T::channelType).getButtonText();
        EXPECT_EQ (channelText.endsWith ("only work from within the provided Max4Live wrapper."), c.live) << name;
        // The bar divides the name from the description within one button text.
        EXPECT_TRUE (channelText.startsWith ("Channel|A utility for distributing notes"));

        if (c.chainMode)
        {
            const auto brownian = picker.sequencerList.entryFor (T::brownianType).getBounds();
            // The heading covers y 16 to 40 and the first entry starts at 52, which leaves 12
            // pixels between them for the heading's line.
            EXPECT_EQ (picker.sequencerList.sequencersHeading.getBounds(), juce::Rectangle<int> (12, 16, 392, 24));
            EXPECT_EQ (picker.sequencerList.utilitiesHeading.getY(), brownian.getBottom() + 16) << name;
            // Beat is the first utility and was left out of the gap check above. It sits 36 pixels
            // below the top of its heading, just as the first entry at 52 does below the heading
            // at 16.
            EXPECT_EQ (picker.sequencerList.entryFor (T::beatType).getY(), brownian.getBottom() + 16 + 36) << name;
            EXPECT_EQ (picker.sequencerList.entryFor (T::limiterType).getBounds(), layout.entries.back().second) << name;
        }
    }

    // The Max4Live note makes the Channel entry taller in Ableton Live.
    EXPECT_GT (channelHeights[true], channelHeights[false]);
}

// One picker goes from chain to single and back, so the last step proves that what the single mode
// hid returns, and not just that a new picker starts out right.
TEST_F (SequencerSelectComponentTest, SwitchingModesBringsBackTheHeadingsTheirLinesAndTheUtilities)
{
    processor.activateMidiOutput (false);
    Picker picker (chain());
    picker.setBounds (0, 0, 784, 508);
    auto& list = picker.sequencerList;

    // The line under "Sequencers": 4 pixels below the heading, from x 16 to W - 16.
    const auto lineAlpha = [&] (int x) { return list.createComponentSnapshot (list.getLocalBounds(), true, 1.0f).getPixelAt (x, 44).getAlpha(); };

    picker.open (true, {}, {}, true);
    // 0x33 is 51, so an alpha from 49 to 53 passes. At x 10, left of the line's start, nothing is
    // painted and the alpha stays 0.
    EXPECT_NEAR (lineAlpha (100), 0x33, 2);
    EXPECT_EQ (lineAlpha (10), 0);

    picker.open (false, {}, {}, false);
    EXPECT_FALSE (list.sequencersHeading.isVisible());
    EXPECT_FALSE (list.entryFor (ModuleTypes::beatType).isVisible());
    EXPECT_TRUE (list.entryFor (ModuleTypes::shiftType).isVisible());

    picker.open (true, {}, {}, false);
    EXPECT_TRUE (list.sequencersHeading.isVisible());
    EXPECT_TRUE (list.utilitiesHeading.isVisible());
    EXPECT_TRUE (list.entryFor (ModuleTypes::beatType).isVisible());
    EXPECT_FALSE (list.entryFor (ModuleTypes::shiftType).isVisible());
    EXPECT_NEAR (lineAlpha (100), 0x33, 2);
}

TEST_F (SequencerSelectComponentTest, ThePanelIsDarkenedBackgroundAndTheRestADimBand)
{
    processor.activateMidiOutput (false);
    Picker picker (chain());
    Backdrop backdrop (picker, { 0, 0, 784, 508 });
    picker.open (true, {}, {}, true);
    const auto image = backdrop.snapshot();
    // What the picker paints is translucent, so the expected colours are blended over this one.
    // The panel adds a layer at 0xd9, about 85 per cent, and black at about 50. The dim band is
    // black at 0x26, about 15 per cent, which would turn a channel of 255 into 217.
    const auto background = backdrop.palette.colour0;

    // Between the viewport and the second button, and over the dim band.
    const auto panel = Pixels::over (background, { picker.colours.colour0.withAlpha ((juce::uint8) 0xd9), juce::Colour (0x80000000) });
    // The viewport ends at y 456 and the button starts at 472, so y 464 is the middle of the gap,
    // where only the panel shows.
    EXPECT_TRUE (Pixels::near (image.getPixelAt (200, 508 - 36 - 8), panel)) << Pixels::describe (image.getPixelAt (200, 464));
    EXPECT_TRUE (Pixels::near (image.getPixelAt (600, 300), Pixels::over (background, { juce::Colour (0x26000000) })));
}

TEST_F (SequencerSelectComponentTest, TheSecondButtonShowsForANewModuleOrAChainOfTwo)
{
    struct Case
    {
        int modules;
        bool isNew;
        juce::String text;
        bool shown;
    };

    // The text follows the flag alone, while the button shows for a new module or a longer chain.
    // A lone module that is not new therefore has the delete text on a hidden button. Cases must
    // be listed by rising module count, since the loop only ever adds modules.
    const Case cases[] = { { 1, true, "Cancel", true },
                           { 1, false, "Delete this sequencer", false },
                           { 3, false, "Delete this sequencer", true },
                           { 3, true, "Cancel", true } };

    processor.activateMidiOutput (false);

    for (const auto& c : cases)
    {
        while (chain().getNumModules() < c.modules)
            chain().addSequencer (ModuleTypes::chordType, true);

        Picker picker (chain());
        OnDesktop desktop (picker, { 100, 100, 784, 508 });
        auto chosen = 0;
        auto secondary = 0;
        picker.open (true, [&] (ModuleTypes::SequencerType) { ++chosen; }, [&] { ++secondary; }, c.isNew);

        EXPECT_EQ (picker.secondaryButton.getButtonText(), c.text);
        EXPECT_EQ (picker.secondaryButton.isVisible(), c.shown);
        // With the button the viewport is 508 - 16 - 36 = 456 pixels high, without it 492. Its
        // width is 6 pixels more than the list's 392.
        EXPECT_EQ (picker.viewport.getBounds(), juce::Rectangle<int> (0, 0, 398, c.shown ? 508 - 16 - 36 : 508 - 16));

        // A hidden button cannot be clicked, so the rest applies to the shown ones.
        if (! c.shown)
            continue;

        EXPECT_EQ (picker.secondaryButton.getBounds(), juce::Rectangle<int> (0, 508 - 36, 392, 36));
        desktop.click (centreOf (picker, picker.secondaryButton));
        EXPECT_EQ (secondary, 1);
        EXPECT_EQ (chosen, 0);
        EXPECT_FALSE (picker.isVisible());
    }
}

TEST_F (SequencerSelectComponentTest, APressRightOfThePanelClosesWithoutACallback)
{
    processor.activateMidiOutput (false);
    Picker picker (chain());
    OnDesktop desktop (picker, { 100, 100, 784, 508 });
    auto calls = 0;

    for (const auto chainMode : { true, false })
    {
        // Beside the second button and in the gap above it, where the picker itself takes the press.
        for (const auto y : { 490, 465 })
        {
            picker.open (chainMode, [&] (ModuleTypes::SequencerType) { ++calls; }, [&] { ++calls; }, true);
            // The button covers x 0 to 391, so 392 is already the picker's own pixel but still
            // counts as the panel. Closing starts at 393, and this pair of clicks pins that edge.
            // The flag for a new module keeps the button shown, so y 465 falls in the gap between
            // 456 and 472.
            desktop.click ({ 392, y });
            EXPECT_TRUE (picker.isVisible()) << y;
            desktop.click ({ 393, y });
            EXPECT_FALSE (picker.isVisible()) << y;
        }

        // Far out on the dim band.
        picker.open (chainMode, [&] (ModuleTypes::SequencerType) { ++calls; }, [&] { ++calls; }, false);
        desktop.click ({ 700, 100 });
        EXPECT_FALSE (picker.isVisible());
    }

    // Both callbacks share this counter, so zero covers six closings: three in each of the two
    // modes.
    EXPECT_EQ (calls, 0);
}

TEST_F (SequencerSelectComponentTest, ADragEndingOnAnEntrySelectsNothingAndTheNextClickSelects)
{
    processor.activateMidiOutput (false);
    Picker picker (chain());
    OnDesktop desktop (picker, { 100, 100, 784, 508 });
    std::vector<ModuleTypes::SequencerType> chosen;
    picker.open (true, [&] (ModuleTypes::SequencerType type) { chosen.push_back (type); }, {}, true);

    auto& morph = picker.sequencerList.entryFor (ModuleTypes::morphType);
    const auto point = centreOf (picker, morph);
    // The release comes 12 pixels below the press. A plain button fires when the mouse is released
    // over it, so a drag that ends on an entry has to be told apart from a click.
    desktop.press (point);
    desktop.drag (point.translated (0, 6));
    desktop.drag (point.translated (0, 12));
    desktop.release (point.translated (0, 12));

    EXPECT_TRUE (chosen.empty());
    EXPECT_TRUE (picker.isVisible());
    EXPECT_NE (morph.getState(), juce::Button::buttonDown);

    // Reuses the point taken before the drag, so Morph must still lie under it.
    desktop.click (point);
    EXPECT_EQ (chosen, std::vector<ModuleTypes::SequencerType> { ModuleTypes::morphType });
    EXPECT_FALSE (picker.isVisible());
}

TEST_F (SequencerSelectComponentTest, TheHomePagesAppendChangeAndDeleteThroughThePicker)
{
    prepare();
    const auto shell = makeMidiHome ({ ModuleTypes::stepType, ModuleTypes::beatType });
    auto& home = shell->homePage;
    auto& picker = home.sequencerSelectComponent;
    auto& undo = processor.undoManager;
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    // Works out the entry's place on each call, so the picker must already be open and the entry
    // in view.
    const auto clickEntry = [&] (ModuleTypes::SequencerType type) {
        desktop.click (centreOf (*shell, picker.sequencerList.entryFor (type)));
    };

    // Appending: the new last module, shown at once.
    home.navigateToSequencer (1);
    desktop.click (centreOf (*shell, home.addSequencerButton));
    ASSERT_TRUE (picker.isVisible());
    clickEntry (ModuleTypes::morphType);
    EXPECT_FALSE (picker.isVisible());
    // Step and Beat hold positions 0 and 1, so the appended Morph is at 2. No block is needed for
    // this.
    ASSERT_EQ (chain().getNumModules(), 3);
    EXPECT_EQ (chain().getModuleType (2), ModuleTypes::morphType);
    EXPECT_EQ (undo.getUndoDescription(), "add module");

    // Changing the shown module's type waits for the next block.
    home.navigateToSequencer (0);
    desktop.click (centreOf (*shell, home.changeSequencerButton));
    ASSERT_TRUE (picker.isVisible());
    clickEntry (ModuleTypes::weightType);
    // The click only asks for the change: the old type is still there until block() has run, and
    // the undo step is checked after that.
    EXPECT_EQ (chain().getModuleType (0), ModuleTypes::stepType);
    block();
    EXPECT_EQ (chain().getModuleType (0), ModuleTypes::weightType);
    EXPECT_EQ (undo.getUndoDescription(), "change module type");
    // The type changed during the block, so the page is brought up to date before its button is
    // used again.
    home.refreshFromModel();

    // Deleting, from the same picker's second button.
    desktop.click (centreOf (*shell, home.changeSequencerButton));
    // Guards the next click, as the same button reads "Cancel" when the picker is opened for a new
    // module.
    ASSERT_EQ (picker.secondaryButton.getButtonText(), "Delete this sequencer");
    desktop.click (centreOf (*shell, picker.secondaryButton));
    EXPECT_EQ (chain().getNumModules(), 2);
    // The chain was Weight, Beat, Morph with the first one shown; deleting it moves Beat to
    // position 0.
    EXPECT_EQ (chain().getModuleType (0), ModuleTypes::beatType);
    EXPECT_EQ (undo.getUndoDescription(), "delete module");
}

// Every entry draws its name and its description whole, neither squeezed nor cut,
// the name clear of the description beside it and the descriptions all at the
// 20-point font.
TEST_F (SequencerSelectComponentTest, NamesAndDescriptionsShowWholeApartAndAtTheirFonts)
{
    using Look = Picker::SequencerDetailLookAndFeel;
    processor.activateMidiOutput (false);

    for (const bool chainMode : { true, false })
    {
        Picker picker (chain());
        picker.setBounds (0, 0, 784, 508);
        picker.open (chainMode, {}, {}, true);

        for (auto& entry : picker.sequencerList.entries)
        {
            if (! entry.isVisible())
                continue;

            const auto name = Look::nameOf (entry.getButtonText());
            const auto description = Look::descriptionOf (entry.getButtonText());
            const DrawnText drawn (entry);
            // Glyphs are compared without spaces, so the name's length is counted the same way.
            const auto nameLength = DrawnText::withoutSpaces (name).length();
            DrawnText shownName (drawn), shownDescription (drawn);
            // The name's glyphs come first, so the split is by count: "Channel" takes the first 7
            // and the rest is the description. The minimum keeps resize from adding empty glyphs
            // if too few were drawn.
            shownName.glyphs.resize ((size_t) juce::jmin (nameLength, (int) drawn.glyphs.size()));
            shownDescription.glyphs.erase (shownDescription.glyphs.begin(), shownDescription.glyphs.begin() + (long) shownName.glyphs.size());

            EXPECT_EQ (drawn.text(), DrawnText::withoutSpaces (name + description)) << name;
            EXPECT_TRUE (drawn.isWhole()) << name;
            EXPECT_TRUE (entry.getLocalBounds().toFloat().contains (drawn.ink())) << name << " " << drawn.ink().toString();
            EXPECT_FALSE (drawn.isSqueezed()) << name;
            EXPECT_LE (shownName.ink().getRight() + 8.0f, shownDescription.ink().getX()) << name;
            EXPECT_FLOAT_EQ (shownName.smallestHeight(), 28.0f) << name;
            // Smallest and largest together pin every glyph of the description to 20 points, while
            // the name is held only from below.
            EXPECT_FLOAT_EQ (shownDescription.smallestHeight(), 20.0f) << name;
            EXPECT_FLOAT_EQ (shownDescription.largestHeight(), 20.0f) << name;
        }
    }
}
