/*
 * Drives the presets sheet of the home page through real clicks, key presses and snapshots, and
 * checks what it lists, lays out, draws, loads, stores and imports. The tests share a fixture that
 * swaps the file chooser and the document opener for fakes, so an import or an opened folder can
 * be read back as plain data. A typical test builds a shell, puts it on the desktop, opens the
 * sheet for a client type and then clicks at coordinates taken from the components themselves.
 * Results are read from the sheet's members, from preset files on disk, from the processor's undo
 * history or from the lines a sibling process received.
 */
#include "plugin/DocumentOpener.h"
#include "plugin/FileBrowserWindow.h"
#include "plugin/FileChooserService.h"
#include "support/DrawnText.h"
#include "support/HomeFixture.h"
#include "support/OnDesktop.h"
#include "support/OverlongName.h"
#include "support/Pixels.h"
#include "ui/sheets/PresetsComponent.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace
{
// Answers the preset chooser with the files it holds: at once, or when told to.
struct PresetFilesChooser : FileChooserService
{
    // The title, the start folder and the flags are ignored; the patterns are kept for a test to
    // check. When it answers at once, the callback has already run when this returns, so the
    // effects of an import can be checked directly after the click.
    std::shared_ptr<void> choose (const juce::String&, const juce::File&, const juce::String& patterns, int, Callback onChosen) override
    {
        lastPatterns = patterns;

        if (answerAtOnce)
            onChosen (answer);
        else
            waiting = std::move (onChosen);

        // The fake opens no window, so there is nothing for a returned handle to keep open.
        return {};
    }

    // Set to false to hold the answer back, so that a test can change the sheet before calling the
    // waiting callback itself.
    bool answerAtOnce = true;
    // Must be filled before the click on the import button, because the immediate answer is given
    // inside that click.
    juce::Array<juce::File> answer;
    juce::String lastPatterns;
    // Filled when the answer is held back; a test checks that it is set before calling it.
    Callback waiting;
};

// Records the folders the sheet would open.
struct PresetsFolderOpener : DocumentOpener
{
    // Reports success without opening anything, so the caller takes its normal path.
    bool open (const juce::String& target) override
    {
        opened.add (target);
        return true;
    }

    juce::StringArray opened;
};

// Installs both fakes for the length of one test. Tests that need the platform's own chooser
// install nullptr again as their first step.
struct PresetsSheetTest : HomeFixture
{
    // The fakes are declared at the end of the struct but have default initializers, so they exist
    // before this body installs them.
    PresetsSheetTest()
    {
        FileChooserService::install (chooser);
        DocumentOpener::install (opener);
    }

    // Takes the fakes out again, so that they do not stay installed for whatever test runs next in
    // the same process.
    ~PresetsSheetTest() override
    {
        FileChooserService::install (nullptr);
        DocumentOpener::install (nullptr);
    }

    // Clicks are given in the coordinates of the component on the desktop, so a nested button's
    // centre has to be converted to that root first. The result takes no account of clipping: a
    // row scrolled out of its viewport gives a point outside the view.
    static juce::Point<int> centreOf (juce::Component& root, juce::Component& c)
    {
        return root.getLocalArea (&c, c.getLocalBounds()).getCentre();
    }

    // Returns the raw button texts, in which a bar separates the title from the description, as in
    // "Basic Morph|Generative Morph sequencer".
    static juce::StringArray rowTexts (const PresetsComponent::PresetListComponent& list)
    {
        juce::StringArray texts;

        for (auto* row : list.rows)
            texts.add (row->getButtonText());

        return texts;
    }

    // A row counts as marked when its button colour is not fully transparent. The result is the
    // row's index, -1 for none and -2 for more than one: with rows 0 and 2 marked the value goes
    // from -1 to 0 to -2, and a third marked row leaves it at -2.
    static int markedRow (const PresetsComponent::PresetListComponent& list)
    {
        auto marked = -1;

        for (int i = 0; i < list.rows.size(); ++i)
            if (! list.rows[i]->findColour (juce::TextButton::buttonColourId).isTransparent())
                marked = marked == -1 ? i : -2;

        return marked;
    }

    // The row of a list whose text starts with the name.
    static PresetsComponent::IgnoreDragButton* rowNamed (const PresetsComponent::PresetListComponent& list, const juce::String& name)
    {
        // The first match wins, so a name that is the beginning of another row's text finds
        // whichever of the two comes first.
        for (auto* row : list.rows)
            if (row->getButtonText().startsWith (name))
                return row;

        return nullptr;
    }

    // The product's own file browser, when one is on the desktop.
    static FileBrowserWindow* findBrowser()
    {
        // The browser is a window of its own and not a child of the sheet, so it has to be looked
        // for among the desktop's components.
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* browser = dynamic_cast<FileBrowserWindow*> (desktop.getComponent (i)))
                return browser;

        return nullptr;
    }

    // Takes the name as it is on disk, where the spaces of a preset name are underscores: "Evening
    // Walk" is looked up as "Evening_Walk.lumivane".
    juce::File userFile (const juce::String& fileName) const { return FileManager().getProductDir().getChildFile (fileName); }

    // Keys typed into the window, reaching the component with the keyboard focus.
    static void typeKeys (OnDesktop& desktop, const juce::String& text)
    {
        // The character is passed both as key code and as text, with no modifiers. Something must
        // hold the keyboard focus already, which the callers assert before they type.
        for (const auto character : text)
            desktop.getPeer().handleKeyPress (juce::KeyPress ((int) character, {}, character));
    }

    // The home page of a one-module chain for MIDI output on the desktop, its presets
    // sheet open.
    struct OpenSheet
    {
        // The order of the members matters: the sheet reference is taken from the shell, and the
        // desktop wrapper, declared last, is destroyed first, while the shell it shows still
        // exists. Tests also unpack the three members by position in structured bindings, so
        // adding or reordering one changes what those names refer to.
        explicit OpenSheet (std::unique_ptr<ResizableComponent> home)
            : shell (std::move (home)), sheet (shell->homePage.presetsComponent), desktop (*shell, { 100, 100, 784, 580 })
        {
            sheet.open (UiCommon::midiOutput);
        }

        std::unique_ptr<ResizableComponent> shell;
        PresetsComponent& sheet;
        OnDesktop desktop;
    };

    std::shared_ptr<PresetFilesChooser> chooser = std::make_shared<PresetFilesChooser>();
    std::shared_ptr<PresetsFolderOpener> opener = std::make_shared<PresetsFolderOpener>();
};

// Builds a preset in memory, without a file, that is meant for MIDI output. The flag for sibling
// data and the sibling block are set together, so a row never claims settings that the preset
// lacks.
Presets::Preset makePreset (const juce::String& name, std::optional<juce::String> description = {}, bool withSibling = false)
{
    Presets::Preset preset;
    preset.name = name;
    preset.description = std::move (description);
    preset.destinations = { destinationMidiOutput };
    preset.chainXml = "<Data/>";
    preset.hasSiblingData = withSibling;

    if (withSibling)
        preset.siblingXml = juce::String ("<QZVSaltmere/>");

    return preset;
}

// Holds no preset name, so a file written from it is listed under its file name. The ValidProduct
// value of 1 is what gets it listed for MIDI output.
const char* const importablePreset = R"(<Lumivane><Data><PSM id="saveStateOctave" value="4"/>
  <MODULE id="saveStateModuleType" index="0" value="3"/></Data><ValidProduct value="1"/></Lumivane>)";
} // namespace

TEST_F (PresetsSheetTest, RowsStackByTheirLinesAndAClickMarksOneRowOfItsList)
{
    // Each case gives the expected height of each row and of the whole list. The content is the
    // sum of the rows plus 16: 50 + 40 + 50 + 16 = 156 in the second case, 70 + 70 + 16 = 156 in
    // the third, and 16 alone for an empty list. A row is 40 high with one line, 50 with two and
    // 70 with three; "Left|Right" is 50 because a bar in a name splits it like a description.
    struct Case
    {
        juce::Array<Presets::Preset> presets;
        std::vector<int> heights;
        int contentHeight;
    };

    // A description too long for one line takes two, never squeezed.
    const Case cases[] {
        { {}, {}, 16 },
        { { makePreset ("Basic Morph", juce::String ("Generative Morph sequencer")), makePreset ("My Own"), makePreset ("Left|Right") },
          { 50, 40, 50 },
          156 },
        { { makePreset ("Basic Morph", juce::String ("Generative Morph sequencer initialized to root notes")),
            makePreset ("Play Along With Me", juce::String ("Generative sequencer following incoming MIDI")) },
          { 70, 70 },
          156 },
    };

    for (const auto& c : cases)
    {
        PresetsComponent::PresetListComponent list ({});
        // The width comes first because it decides where a description wraps. The height follows
        // from the presets, so it is set in a second step once contentHeight is known.
        list.setSize (322, 0);
        list.setPresets (c.presets);
        list.setSize (322, list.contentHeight);
        ASSERT_EQ (list.rows.size(), (int) c.heights.size());
        EXPECT_EQ (list.contentHeight, c.contentHeight);

        for (size_t i = 0; i < c.heights.size(); ++i)
            EXPECT_EQ (list.rows[(int) i]->getHeight(), c.heights[i]) << i;

        const DrawnText drawn (list);
        // The bar is a separator and is never drawn, so it is removed from the expected text.
        // Spaces are left out on both sides because a wrapped line has none at its break.
        EXPECT_EQ (drawn.text(), DrawnText::withoutSpaces (rowTexts (list).joinIntoString ("").removeCharacters ("|")));
        EXPECT_TRUE (drawn.isWhole());
        EXPECT_FALSE (drawn.isSqueezed());
    }

    // Captured by reference in the list's callback, so it is declared before the list and outlives
    // it.
    juce::StringArray picked;
    PresetsComponent::PresetListComponent list ([&] (Presets::Preset p) { picked.add (p.name); });
    // The suffix goes to the rows whose preset has sibling data; here that is "Third" and neither
    // of the others.
    list.setPresets ({ makePreset ("Basic Morph", juce::String ("Generative Morph sequencer")), makePreset ("My Own"),
                       makePreset ("Third", {}, true) },
                     " (Saltmere)");
    EXPECT_EQ (rowTexts (list), juce::StringArray ({ "Basic Morph|Generative Morph sequencer", "My Own", "Third (Saltmere)" }));

    // The rows are 50, 40 and 40 high and stack without gaps, so they cover 0 to 50, 50 to 90 and
    // 90 to 130. The clicks below at y 70, 25 and 110 therefore hit the second, the first and the
    // third row.
    OnDesktop desktop (list, { 100, 100, 322, list.contentHeight });
    desktop.click ({ 160, 70 });
    EXPECT_EQ (markedRow (list), 1);
    EXPECT_EQ (list.rows[1]->findColour (juce::TextButton::buttonColourId), juce::Colour (0xbf844a3du));

    desktop.click ({ 160, 25 });
    EXPECT_EQ (markedRow (list), 0);
    EXPECT_EQ (picked, juce::StringArray ({ "My Own", "Basic Morph" }));

    // The callback gets the preset's own name, not the shown one.
    desktop.click ({ 160, 110 });
    EXPECT_EQ (picked[2], "Third");

    // The mark is the row's only fill: away from its text, over nothing.
    desktop.leave();
    // The pointer has left the list before this snapshot, so no hover state is mixed into the
    // colours. The background stays transparent, which lets the alpha of a pixel show what the
    // list itself painted.
    const auto image = list.createComponentSnapshot (list.getLocalBounds(), true, 1.0f);
    // At x 310 the pixel lies right of the text in the marked third row. The tolerance of 3 allows
    // for rounding when a colour of about 75% opacity (0xbf of 0xff) is painted and read back.
    EXPECT_TRUE (Pixels::near (image.getPixelAt (310, 110), juce::Colour (0xbf844a3du), 3)) << Pixels::describe (image.getPixelAt (310, 110));
    EXPECT_EQ (image.getPixelAt (310, 25).getAlpha(), 0);

    // An unmarked two-line row: a cream title and a description at half strength.
    const auto strongest = [&image] (juce::Rectangle<int> area)
    {
        // Glyph edges are antialiased and partly transparent, so the highest alpha in the area
        // stands for the strength of the text.
        auto alpha = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                alpha = juce::jmax (alpha, (int) image.getPixelAt (x, y).getAlpha());

        return alpha;
    };

    // The title is nearly opaque, above 240 of 255. The description's strongest pixel must lie
    // above 96 and at or below 130, where half strength is about 128.
    EXPECT_GT (strongest ({ 8, 0, 300, 24 }), 0xf0);
    EXPECT_GT (strongest ({ 8, 27, 300, 18 }), 0x60);
    EXPECT_LE (strongest ({ 8, 27, 300, 18 }), 0x82);

    // A row told to ignore its release is neither clicked nor marked.
    list.rows[0]->ignoreRelease = true;
    // The click is a full press and release on the first row, yet the mark stays on the third row
    // and the callback has still run three times.
    desktop.click ({ 160, 25 });
    EXPECT_EQ (markedRow (list), 2);
    EXPECT_EQ (picked.size(), 3);

    // Refilling leaves nothing marked.
    list.setPresets ({ makePreset ("One"), makePreset ("Two") });
    EXPECT_EQ (markedRow (list), -1);
}

TEST_F (PresetsSheetTest, MidiOutputListsItsOwnPresetsWithoutSuffixesOrClientButtons)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType });
    auto& sheet = shell->homePage.presetsComponent;
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });

    sheet.open (UiCommon::midiOutput);
    ASSERT_TRUE (sheet.isVisible());

    // Built from the stock presets with the same row text function and an empty suffix, so the
    // comparison covers the filter by destination and the order.
    juce::StringArray expected;

    for (const auto& preset : processor.presets.getStockPresets())
        if (preset.destinations.contains (destinationMidiOutput))
            expected.add (PresetsComponent::PresetListComponent::rowText (preset, {}));

    // A fixed number next to the computed list: a filter that went wrong in the same way on both
    // sides, down to two empty lists, would otherwise pass. It has to change with the set of stock
    // presets for MIDI output.
    EXPECT_EQ (expected.size(), 22);
    EXPECT_EQ (rowTexts (sheet.stockList), expected);
    EXPECT_FALSE (rowTexts (sheet.stockList).joinIntoString ("").contains ("(Saltmere)"));

    // No user presets: the Stock tab.
    EXPECT_TRUE (sheet.stockViewport.isVisible());
    EXPECT_FALSE (sheet.userViewport.isVisible());
    // Style 1 is the look of the shown tab and style 2 that of the other one.
    EXPECT_EQ (sheet.stockTabLook.style, 1);
    EXPECT_EQ (sheet.userTabLook.style, 2);

    // Browsing: the list ends 16 above "Open presets folder".
    EXPECT_EQ (sheet.titleLabel.getBounds(), juce::Rectangle<int> (424, 32, 109, 32));
    // The title ends at 424 + 109 = 533, where this button starts. The two tabs share the 328 of
    // the column as 164 + 164.
    EXPECT_EQ (sheet.createButton.getBounds(), juce::Rectangle<int> (533, 28, 218, 32));
    EXPECT_EQ (sheet.userTab.getBounds(), juce::Rectangle<int> (424, 72, 164, 44));
    EXPECT_EQ (sheet.stockTab.getBounds(), juce::Rectangle<int> (588, 72, 164, 44));
    EXPECT_EQ (sheet.importButton.getBounds(), juce::Rectangle<int> (424, 460, 328, 32));
    EXPECT_EQ (sheet.openFolderButton.getBounds(), juce::Rectangle<int> (424, 412, 328, 32));
    // The list ends at 120 + 276 = 396, and 396 + 16 = 412 is the top of the folder button. That
    // one ends at 444, and another 16 lead to the import button at 460.
    EXPECT_EQ (sheet.stockViewport.getBounds(), juce::Rectangle<int> (424, 120, 328, 276));
    EXPECT_EQ (sheet.stockList.getBounds(), juce::Rectangle<int> (0, 0, 322, sheet.stockList.contentHeight));

    // "Basic Morph", the second row, has a description on two lines.
    auto* basicMorph = rowNamed (sheet.stockList, "Basic Morph");
    ASSERT_NE (basicMorph, nullptr);
    // It starts at 40 because the row above has a single line, and it is 70 high for a title and
    // two lines of description.
    EXPECT_EQ (basicMorph->getBounds(), juce::Rectangle<int> (0, 40, 322, 70));
    desktop.click (centreOf (*shell, *basicMorph));

    EXPECT_EQ (sheet.selectedName, juce::String ("Basic Morph"));
    EXPECT_TRUE (sheet.loadButton.isVisible());
    EXPECT_FALSE (sheet.loadWithClientButton.isVisible());
    EXPECT_FALSE (sheet.openFolderButton.isVisible());
    EXPECT_FALSE (sheet.importButton.isVisible());
    EXPECT_EQ (sheet.loadButton.getBounds(), juce::Rectangle<int> (424, 460, 328, 32));
    // With a pick, one button at 460 replaces the two of browsing, so the list grows from 276 to
    // 324.
    EXPECT_EQ (sheet.stockViewport.getHeight(), 460 - 16 - 120);

    desktop.click (centreOf (*shell, sheet.createButton));
    EXPECT_TRUE (sheet.nameEditor.isVisible());
    EXPECT_TRUE (sheet.saveButton.isVisible());
    EXPECT_FALSE (sheet.saveWithClientButton.isVisible());
    EXPECT_FALSE (sheet.stockViewport.isVisible());
    EXPECT_EQ (sheet.nameEditor.getBounds(), juce::Rectangle<int> (424, 72, 328, 32));
    // The field and the two buttons are 32 high with 16 between them, which puts their tops at 72,
    // 120 and 168.
    EXPECT_EQ (sheet.cancelButton.getBounds(), juce::Rectangle<int> (424, 120, 328, 32));
    EXPECT_EQ (sheet.saveButton.getBounds(), juce::Rectangle<int> (424, 168, 328, 32));
}

TEST_F (PresetsSheetTest, SaltmereShowsSiblingPresetsWithTheSuffixAndLoadsThemWithTheirOwnName)
{
    // Declared before the shell, so the sibling process object is still there while the shell is
    // taken down.
    TestSiblingProcess sibling (pipeFolder, appData, 9);
    const auto shell = makeLinkedStillShell (sibling, 9);
    ASSERT_NE (shell, nullptr);
    auto& sheet = shell->homePage.presetsComponent;
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });

    sheet.open (UiCommon::saltmere);
    EXPECT_EQ (rowTexts (sheet.stockList), juce::StringArray ({ "(SM) Sliding Loops (Saltmere)", "Random Octave per Loop", "Pseudo-shimmer",
                                                               "Octaves are Reversed", "Offset Looper Positions", "Hemiolic Sequence" }));

    desktop.click (centreOf (*shell, *sheet.stockList.rows[0]));
    EXPECT_TRUE (sheet.loadWithClientButton.isVisible());
    EXPECT_TRUE (sheet.loadWithClientButton.isEnabled());
    EXPECT_TRUE (sheet.loadWithClientLook.animated);
    // Two buttons again share the bottom of the panel, at 412 and 460, so the list keeps its
    // browsing height of 276 although a row is picked.
    EXPECT_EQ (sheet.loadButton.getBounds(), juce::Rectangle<int> (424, 412, 328, 32));
    EXPECT_EQ (sheet.loadWithClientButton.getBounds(), juce::Rectangle<int> (424, 460, 328, 32));
    EXPECT_EQ (sheet.stockViewport.getHeight(), 276);

    // A preset without sibling settings: the button stays, disabled, and no block
    // is kept from the one before.
    desktop.click (centreOf (*shell, *sheet.stockList.rows[1]));
    EXPECT_TRUE (sheet.loadWithClientButton.isVisible());
    EXPECT_FALSE (sheet.loadWithClientButton.isEnabled());
    // A block left over from the first row could otherwise be sent along with a preset that has
    // none.
    EXPECT_FALSE (sheet.selectedSibling.has_value());
    EXPECT_EQ (markedRow (sheet.stockList), 1);

    // With sibling settings: the sibling hears the preset's own name.
    desktop.click (centreOf (*shell, *sheet.stockList.rows[0]));
    desktop.click (centreOf (*shell, sheet.loadWithClientButton));
    EXPECT_FALSE (sheet.isVisible());
    // The message reaches another process, so the test waits for its line. Waiting first also
    // gives the count below its meaning: the message has arrived by then, and its name is followed
    // directly by the data and not by the suffix.
    EXPECT_TRUE (sibling.waitForLine ("message 11 name=(SM) Sliding Loops data="));
    EXPECT_EQ (sibling.countLines ("message 11 name=(SM) Sliding Loops (Saltmere)"), 0);

    // "Load preset" sends nothing to the sibling.
    sheet.open (UiCommon::saltmere);
    desktop.click (centreOf (*shell, *sheet.stockList.rows[0]));
    // Emptied so that the undo description read below can come from nothing but this load.
    processor.undoManager.clearUndoHistory();
    desktop.click (centreOf (*shell, sheet.loadButton));
    EXPECT_EQ (processor.undoManager.getUndoDescription(), "preset load");
    // Gives a message sent by mistake time to arrive. The count of 1 is the message of the earlier
    // load with sibling settings.
    OnDesktop::runDispatchLoop (50);
    EXPECT_EQ (sibling.countLines ("message 11 "), 1);
}

TEST_F (PresetsSheetTest, ALoadIsInPlaceAtOnceAsOneStep)
{
    prepare();
    const auto shell = makeMidiHome ({ ModuleTypes::stepType });
    auto& sheet = shell->homePage.presetsComponent;
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    // The load must be the single step in the history, so the steps made while the shell was set
    // up are dropped.
    processor.undoManager.clearUndoHistory();

    sheet.open (UiCommon::midiOutput);

    // Nothing picked: the load does nothing and the sheet stays.
    sheet.loadButton.setVisible (true);
    desktop.click (centreOf (*shell, sheet.loadButton));
    EXPECT_TRUE (sheet.isVisible());
    EXPECT_FALSE (processor.isPresetPending());

    sheet.open (UiCommon::midiOutput);
    desktop.click (centreOf (*shell, *rowNamed (sheet.stockList, "Basic Morph")));
    desktop.click (centreOf (*shell, sheet.loadButton));
    EXPECT_FALSE (sheet.isVisible());
    // Checked straight after the click, with no message loop run in between: the load is complete
    // when the click returns.
    EXPECT_FALSE (processor.isPresetPending());
    EXPECT_EQ (processor.undoManager.getUndoDescription(), "preset load");
    processor.undo();
    // One undo empties the history, so the whole load was recorded as one step. The module types
    // below show that the step really goes from the step module to the morph module and back.
    EXPECT_FALSE (processor.undoManager.canUndo());
    EXPECT_EQ (processor.sequencerManager.getModuleType (0), ModuleTypes::stepType);
    processor.redo();
    EXPECT_EQ (processor.sequencerManager.getModuleType (0), ModuleTypes::morphType);
}

TEST_F (PresetsSheetTest, StoringCancellingAndImportingRefreshTheListsAndPickTheTab)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType });
    auto& sheet = shell->homePage.presetsComponent;
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });

    // A user preset for the loopers only does not count for MIDI output.
    ASSERT_TRUE (userFile ("Loopers_Only.lumivane").replaceWithText (juce::String (importablePreset).replace ("value=\"1\"/></Lumivane>", "value=\"2\"/></Lumivane>")));
    // The file's product value was changed from 1 to 2, so it is a valid preset file that the MIDI
    // output sheet still leaves out, and the sheet opens on the Stock tab as if there were no user
    // presets.
    sheet.open (UiCommon::midiOutput);
    ASSERT_TRUE (sheet.stockViewport.isVisible());
    EXPECT_TRUE (sheet.userList.rows.isEmpty());
    // Removed because the next check expects no preset files at all after a blank name.
    ASSERT_TRUE (userFile ("Loopers_Only.lumivane").deleteFile());

    // A blank name stores nothing and stays in name entry.
    desktop.click (centreOf (*shell, sheet.createButton));
    sheet.nameEditor.setText ("   ");
    desktop.click (centreOf (*shell, sheet.saveButton));
    EXPECT_TRUE (sheet.nameEditor.isVisible());
    EXPECT_TRUE (FileManager().findPresetFiles().isEmpty());

    // The name is trimmed; the store ends on the User tab with the new preset.
    sheet.nameEditor.setText ("  Evening Walk  ");
    desktop.click (centreOf (*shell, sheet.saveButton));
    // The space inside the name becomes an underscore in the file name, while the list below shows
    // it as a space again.
    EXPECT_TRUE (userFile ("Evening_Walk.lumivane").existsAsFile());
    EXPECT_FALSE (sheet.nameEditor.isVisible());
    EXPECT_TRUE (sheet.userViewport.isVisible());
    EXPECT_EQ (rowTexts (sheet.userList), juce::StringArray ("Evening Walk"));
    EXPECT_EQ (sheet.userList.rows[0]->getHeight(), 40);

    // With a user preset the sheet opens on the User tab.
    sheet.setVisible (false);
    // Hidden and opened anew, since the sheet was already on the User tab after the store and
    // would prove nothing about opening.
    sheet.open (UiCommon::midiOutput);
    EXPECT_TRUE (sheet.userViewport.isVisible());

    // A tab switch clears the pick and shows the buttons of no pick, on that tab.
    desktop.click (centreOf (*shell, *sheet.userList.rows[0]));
    ASSERT_TRUE (sheet.loadButton.isVisible());
    desktop.click (centreOf (*shell, sheet.stockTab));
    EXPECT_TRUE (sheet.stockViewport.isVisible());
    EXPECT_FALSE (sheet.selectedName.has_value());
    EXPECT_EQ (markedRow (sheet.userList), -1);
    EXPECT_FALSE (sheet.loadButton.isVisible());
    EXPECT_TRUE (sheet.openFolderButton.isVisible());
    EXPECT_TRUE (sheet.importButton.isVisible());
    EXPECT_EQ (sheet.stockViewport.getHeight(), 276);

    // A cancel, made while another preset file has appeared, refreshes and ends on User.
    ASSERT_TRUE (userFile ("Dawn.lumivane").replaceWithText (importablePreset));
    // "Dawn" was written directly to the folder, so the sheet can know of it only by reading the
    // files again on the cancel.
    desktop.click (centreOf (*shell, sheet.createButton));
    desktop.click (centreOf (*shell, sheet.cancelButton));
    EXPECT_TRUE (sheet.userViewport.isVisible());
    EXPECT_EQ (rowTexts (sheet.userList), juce::StringArray ({ "Dawn", "Evening Walk" }));

    // An import refreshes the lists; a refused file is reported after the refresh,
    // in place of the title, until the next action.
    const auto elsewhere = appData.getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    ASSERT_TRUE (elsewhere.getChildFile ("Noon.lumivane").replaceWithText (importablePreset));
    ASSERT_TRUE (elsewhere.getChildFile ("Notes.lumivane").replaceWithText ("not a preset"));
    // One good file and one that is no preset: the bad one must not keep the good one out, and the
    // message names the bad one.
    chooser->answer = { elsewhere.getChildFile ("Noon.lumivane"), elsewhere.getChildFile ("Notes.lumivane") };
    desktop.click (centreOf (*shell, sheet.importButton));
    EXPECT_EQ (chooser->lastPatterns, "*.lumivane");
    EXPECT_EQ (rowTexts (sheet.userList), juce::StringArray ({ "Dawn", "Evening Walk", "Noon" }));
    EXPECT_TRUE (sheet.failureLabel.isVisible());
    EXPECT_TRUE (sheet.failureLabel.getText().startsWith ("\"Notes.lumivane\" was not imported"));
    EXPECT_FALSE (sheet.titleLabel.isVisible());

    // Picking a row counts as the next action, so the title takes its place back from the message.
    desktop.click (centreOf (*shell, *sheet.userList.rows[0]));
    EXPECT_FALSE (sheet.failureLabel.isVisible());
    EXPECT_TRUE (sheet.titleLabel.isVisible());
    EXPECT_TRUE (sheet.createButton.isVisible());
}

TEST_F (PresetsSheetTest, AStoreWithSiblingSettingsAndNoSiblingWritesNothingAndSaysSo)
{
    // No sibling process is started here, so the button that stores with sibling settings is
    // offered but has nobody to ask.
    const auto shell = makeSiblingHome (ModuleTypes::stepType);
    auto& sheet = shell->homePage.presetsComponent;
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    sheet.open (UiCommon::saltmere);

    desktop.click (centreOf (*shell, sheet.createButton));
    ASSERT_TRUE (sheet.saveWithClientButton.isVisible());
    sheet.nameEditor.setText ("Linked");
    desktop.click (centreOf (*shell, sheet.saveWithClientButton));

    EXPECT_TRUE (FileManager().findPresetFiles().isEmpty());
    EXPECT_TRUE (sheet.isVisible());
    EXPECT_TRUE (sheet.userViewport.isVisible());
    EXPECT_TRUE (sheet.failureLabel.isVisible());
    EXPECT_TRUE (sheet.failureLabel.getText().startsWith ("No sibling looper is connected"));
    // The message takes up the row of the title and the create button, so no new preset can be
    // started until it is dismissed.
    EXPECT_FALSE (sheet.createButton.isVisible());

    // A press on the message is the next action.
    desktop.click (centreOf (*shell, sheet.failureLabel));
    EXPECT_TRUE (sheet.isVisible());
    EXPECT_FALSE (sheet.failureLabel.isVisible());
    EXPECT_TRUE (sheet.createButton.isVisible());

    // Without sibling settings the preset is for both loopers.
    desktop.click (centreOf (*shell, sheet.createButton));
    sheet.nameEditor.setText ("Plain");
    desktop.click (centreOf (*shell, sheet.saveButton));
    // Gives null when the file is missing or is not well-formed XML, so the assertion covers both
    // the store and its format.
    const auto stored = juce::parseXML (userFile ("Plain.lumivane"));
    ASSERT_NE (stored, nullptr);
    juce::StringArray destinations;

    // A preset file has one ValidProduct element per destination; 2 and 3 here stand for the two
    // loopers.
    for (const auto* child : stored->getChildWithTagNameIterator ("ValidProduct"))
        destinations.add (child->getStringAttribute ("value"));

    EXPECT_EQ (destinations, juce::StringArray ({ "2", "3" }));
    EXPECT_FALSE (sheet.failureLabel.isVisible());
}

TEST_F (PresetsSheetTest, EscapeAndPressesLeftOfThePanelHideTheSheetAndAHiddenImportStaysHidden)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType });
    auto& sheet = shell->homePage.presetsComponent;
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });

    // The panel covers the right half of the 784 wide page, so it starts at 784 / 2 = 392. A press
    // at 391 hides the sheet and one at 392 does not.
    struct Press
    {
        juce::Point<int> at;
        bool hides;
    };

    for (const auto& p : { Press { { 391, 300 }, true }, Press { { 392, 300 }, false }, Press { { 780, 500 }, false } })
    {
        sheet.open (UiCommon::midiOutput);
        desktop.click (p.at);
        EXPECT_EQ (sheet.isVisible(), ! p.hides) << p.at.toString();
    }

    for (const auto modifier : { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier })
    {
        sheet.open (UiCommon::midiOutput);
        // Returning false leaves the key unused, so Escape with a modifier can still be handled
        // elsewhere.
        EXPECT_FALSE (sheet.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys (modifier), 0)));
        EXPECT_TRUE (sheet.isVisible());
    }

    EXPECT_FALSE (sheet.keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (sheet.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (sheet.isVisible());

    // Client type 0 is kept and shows nothing.
    sheet.open (UiCommon::notConnected);
    EXPECT_FALSE (sheet.isVisible());
    // The type is stored even though the sheet stays hidden, so code that reads it sees the latest
    // state of the connection.
    EXPECT_EQ (sheet.clientType, UiCommon::notConnected);

    // The chooser answers after the sheet was hidden.
    const auto elsewhere = appData.getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    ASSERT_TRUE (elsewhere.getChildFile ("Late.lumivane").replaceWithText (importablePreset));
    chooser->answerAtOnce = false;
    chooser->answer = { elsewhere.getChildFile ("Late.lumivane") };
    sheet.open (UiCommon::midiOutput);
    desktop.click (centreOf (*shell, sheet.importButton));
    // At x 100 the press is left of the panel and hides the sheet while the chooser still waits.
    desktop.click ({ 100, 300 });
    ASSERT_FALSE (sheet.isVisible());
    ASSERT_TRUE (chooser->waiting != nullptr);
    // The import itself must still take place, which the file below proves, but it must not bring
    // the sheet back. The new preset is listed at the next opening.
    chooser->waiting (chooser->answer);
    EXPECT_FALSE (sheet.isVisible());
    EXPECT_TRUE (userFile ("Late.lumivane").existsAsFile());

    sheet.open (UiCommon::midiOutput);
    EXPECT_EQ (rowTexts (sheet.userList), juce::StringArray ("Late"));
}

// The platform's chooser (the product's own browser, where the desktop has no
// chooser program): "Import presets" opens it, it stays open while the editor
// closes, and it closes with the processor it belongs to.
TEST_F (PresetsSheetTest, ThePlatformsImportChooserStaysWithItsProcessorAndClosesWithIt)
{
    FileChooserService::install (nullptr);
    // An empty folder as the whole PATH means that no chooser program can be found, which leads to
    // the product's own browser.
    const juce::TemporaryFile noPrograms;
    ASSERT_TRUE (noPrograms.getFile().createDirectory());
    const ScopedEnvironmentVariable path ("PATH", noPrograms.getFile().getFullPathName().toStdString());
    const auto openDialogs = []
    {
        auto count = 0;
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (dynamic_cast<FileBrowserWindow*> (desktop.getComponent (i)) != nullptr)
                ++count;

        return count;
    };

    // A processor of its own and not the fixture's, because the test has to destroy it partway
    // through.
    auto owner = std::make_unique<LumivaneAudioProcessor>();
    owner->activateMidiOutput (false);
    // The shell is built on references into the processor, so it is reset before its owner further
    // down.
    auto shell = std::make_unique<ResizableComponent> (*owner, owner->parameters, owner->undoManager, owner->communicationManager,
                                                       owner->sequencerManager);
    shell->stopTimer();

    {
        // The block ends the desktop wrapper before the shell it refers to is destroyed.
        OnDesktop desktop (*shell, { 100, 100, 784, 580 });
        shell->homePage.presetsComponent.open (UiCommon::midiOutput);
        desktop.click (centreOf (*shell, shell->homePage.presetsComponent.importButton));
    }

    ASSERT_EQ (openDialogs(), 1);
    shell.reset();
    // Runs the message loop so that a close which was merely posted would have happened by now;
    // the count of 1 then means that the browser really stayed.
    OnDesktop::runDispatchLoop (50);
    EXPECT_EQ (openDialogs(), 1);

    owner.reset();
    OnDesktop::runDispatchLoop (50);
    EXPECT_EQ (openDialogs(), 0);
}

// "Import presets" where the desktop has no chooser program lists a folder that
// holds a name of bytes that are not UTF-8 text, and imports the preset picked.
TEST_F (PresetsSheetTest, ImportWithoutAChooserProgramListsAFolderHoldingANameThatIsNotTextAndImportsThePickedPreset)
{
    FileChooserService::install (nullptr);
    const juce::TemporaryFile folder;
    const auto home = folder.getFile();
    const juce::TemporaryFile noPrograms;
    ASSERT_TRUE (home.createDirectory() && noPrograms.getFile().createDirectory());
    ASSERT_TRUE (home.getChildFile ("Good.lumivane").replaceWithText (importablePreset));
    // Built as a std::string and created with the system call, because the name is raw bytes that
    // a juce::String could not carry unchanged.
    const auto crafted = home.getFullPathName().toStdString() + "/" + overlongNulBytes ("nul", ".lumivane");
    // O_EXCL makes the call fail if the name exists already. The descriptor is closed at once,
    // since the directory entry is what matters.
    const auto descriptor = ::open (crafted.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE (descriptor, 0);
    ::close (descriptor);

    const ScopedEnvironmentVariable path ("PATH", noPrograms.getFile().getFullPathName().toStdString());
    // The browser starts in the home folder, so pointing HOME here makes it list the two prepared
    // files without any navigation.
    const ScopedEnvironmentVariable homeVariable ("HOME", home.getFullPathName().toStdString());

    {
        OpenSheet open (makeMidiHome ({ ModuleTypes::stepType }));
        open.desktop.click (centreOf (*open.shell, open.sheet.importButton));
        OnDesktop::runDispatchLoop (50);

        auto* browser = findBrowser();
        ASSERT_NE (browser, nullptr);
        EXPECT_EQ (browser->getFolder(), home);
        EXPECT_EQ (browser->getShownNames(), juce::StringArray ("Good.lumivane"));
        // The name that cannot be shown is counted in a note, and the readable file is still
        // offered.
        EXPECT_EQ (browser->getNote(), "1 name is not shown: it is not UTF-8 text.");

        browser->selectNames ({ "Good.lumivane" });
        // The import runs inside this call: the checks below find the file and its row without
        // running the message loop.
        browser->confirm();
        EXPECT_FALSE (browser->isVisible());
        EXPECT_TRUE (userFile ("Good.lumivane").existsAsFile());
        EXPECT_EQ (rowTexts (open.sheet.userList), juce::StringArray ("Good"));
    }

    // Removed by its exact bytes first, because deleteRecursively works with names held as
    // juce::String and might not reach this one.
    unlink (crafted.c_str());
    home.deleteRecursively();
}

TEST_F (PresetsSheetTest, ThePresetsFolderOpensThroughThePlatformAndThePanelIsDimmed)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType });
    auto& sheet = shell->homePage.presetsComponent;
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });
    sheet.open (UiCommon::midiOutput);

    desktop.click (centreOf (*shell, sheet.openFolderButton));
    EXPECT_EQ (opener->opened, juce::StringArray (FileManager().getProductDir().getFullPathName()));

    const auto image = sheet.createComponentSnapshot (sheet.getLocalBounds(), true, 1.0f);
    const auto black = juce::Colours::black;
    // Left of the panel the page is dimmed by black at 0x26, about 15%.
    EXPECT_TRUE (Pixels::near (image.getPixelAt (200, 300), black.withAlpha ((juce::uint8) 0x26)))
        << Pixels::describe (image.getPixelAt (200, 300));
    // The panel's colour at about 85% with half-strength black over it. The mix starts from
    // transparent black, so the dimming of the left side is not part of it. The pixel at (400, 10)
    // lies inside the panel but left of and above its controls.
    const auto panel = Pixels::over (juce::Colours::transparentBlack, { juce::Colour (0xd97e4134u), black.withAlpha ((juce::uint8) 0x80) });
    EXPECT_TRUE (Pixels::near (image.getPixelAt (400, 10), panel, 3)) << Pixels::describe (image.getPixelAt (400, 10));
}

TEST_F (PresetsSheetTest, ASiblingThatNeverAnswersIsReportedAtItsDeadlineAndAClosedEditorIsLeftAlone)
{
    // Shared, because the callback that counts is stored in the processor, which outlives this
    // test's local variables.
    auto requests = std::make_shared<int> (0);
    processor.presets.siblingReplyTimeoutMs = 50;
    processor.presets.link.isLinked = [] { return true; };
    // Drops the reply handler, so the request can end in nothing but the deadline, shortened to 50
    // ms above.
    processor.presets.link.requestSiblingSettings = [requests] (Presets::SiblingReplyHandler) { ++*requests; };

    auto shell = makeSiblingHome (ModuleTypes::stepType);
    auto& sheet = shell->homePage.presetsComponent;

    {
        OnDesktop desktop (*shell, { 100, 100, 784, 580 });
        sheet.open (UiCommon::saltmere);
        desktop.click (centreOf (*shell, sheet.createButton));
        sheet.nameEditor.setText ("Quiet");
        desktop.click (centreOf (*shell, sheet.saveWithClientButton));

        EXPECT_EQ (*requests, 1);
        // No message loop has run since the click, so this is the state while the reply is
        // awaited: back on the User tab and without a message.
        EXPECT_TRUE (sheet.userViewport.isVisible());
        EXPECT_FALSE (sheet.failureLabel.isVisible());
        EXPECT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return sheet.failureLabel.isVisible(); }, 2000));
        EXPECT_TRUE (sheet.failureLabel.getText().startsWith ("The sibling looper did not send its settings"));
        EXPECT_TRUE (FileManager().findPresetFiles().isEmpty());

        // The message stands in the title's row until the next press.
        EXPECT_FALSE (sheet.createButton.isVisible());
        // Inside the panel, so the press clears the message without hiding the sheet, and the
        // create button can be clicked again.
        desktop.click ({ 600, 300 });
        desktop.click (centreOf (*shell, sheet.createButton));
        sheet.nameEditor.setText ("Quieter");
        desktop.click (centreOf (*shell, sheet.saveWithClientButton));
        EXPECT_EQ (*requests, 2);
    }

    // The editor closes before the deadline: the report finds no sheet.
    shell.reset();
    // Longer than the 50 ms deadline of the second request, so its report comes while no sheet
    // exists. Getting past this line without a crash is part of the test.
    OnDesktop::runDispatchLoop (150);
    EXPECT_TRUE (FileManager().findPresetFiles().isEmpty());
}

TEST_F (PresetsSheetTest, APickedRowStaysWhereItWasClicked)
{
    OpenSheet open (makeMidiHome ({ ModuleTypes::stepType }));
    auto& [shell, sheet, desktop] = open;
    auto& viewport = sheet.stockViewport;
    ASSERT_TRUE (viewport.isVisible());

    // Scrolled down the factory list with the wheel.
    const auto listCentre = centreOf (*shell, viewport);

    // The limit of 40 turns a list that does not scroll into a failed assertion instead of an
    // endless loop.
    for (int i = 0; i < 40 && viewport.getViewPositionY() < 400; ++i)
        desktop.wheel (listCentre, -0.25f);

    const auto scrolled = viewport.getViewPosition();
    ASSERT_GT (scrolled.y, 300);

    // The rows in the middle and at the lower edge of the view, each picked.
    for (const auto y : { viewport.getHeight() / 2, viewport.getHeight() - 10 })
    {
        // The list is looked up in its own coordinates, so the scroll offset is added: with the
        // view at 400, y 138 is 538 in the list. The cast gives null if the point hits the list
        // between or below the rows.
        auto* row = dynamic_cast<PresetsComponent::IgnoreDragButton*> (sheet.stockList.getComponentAt (160, scrolled.y + y));
        ASSERT_NE (row, nullptr) << y;
        const auto shown = shell->getLocalArea (row, row->getLocalBounds());
        const auto at = shell->getLocalPoint (&viewport, juce::Point<int> (160, y));

        desktop.click (at);
        // With no pick the "-" is compared instead, which the row's text is not expected to start
        // with, so a missed click fails here.
        EXPECT_TRUE (row->getButtonText().startsWith (sheet.selectedName.value_or ("-"))) << y;
        EXPECT_EQ (markedRow (sheet.stockList), sheet.stockList.rows.indexOf (row));
        EXPECT_EQ (viewport.getViewPosition(), scrolled) << y;
        EXPECT_EQ (shell->getLocalArea (row, row->getLocalBounds()), shown) << y;
    }

    // A new opening starts at the top of the list.
    sheet.open (UiCommon::midiOutput);
    EXPECT_EQ (viewport.getViewPositionY(), 0);
}

TEST_F (PresetsSheetTest, TheEmptyNameFieldShowsItsPlaceholderAndReturnSaves)
{
    OpenSheet open (makeMidiHome ({ ModuleTypes::stepType }));
    auto& [shell, sheet, desktop] = open;
    auto& field = sheet.nameEditor;

    desktop.click (centreOf (*shell, sheet.createButton));
    ASSERT_TRUE (field.hasKeyboardFocus (false));

    // Light text on the field's dark fill, clear of the caret at its left end.
    const auto lightPixels = [&field]
    {
        // The placeholder is drawn and is not part of the field's text, so it can be seen only in
        // a picture. The count skips 4 px at the top and bottom, and it starts at x 16 to stay
        // clear of the caret.
        const auto image = field.createComponentSnapshot (field.getLocalBounds(), true, 1.0f);
        auto count = 0;

        for (int y = 4; y < image.getHeight() - 4; ++y)
            for (int x = 16; x < image.getWidth() / 2; ++x)
                count += image.getPixelAt (x, y).getBrightness() > 0.6f ? 1 : 0;

        return count;
    };

    EXPECT_GT (lightPixels(), 60);

    // Typed and removed again: the placeholder is back.
    typeKeys (desktop, "x");
    EXPECT_EQ (field.getText(), "x");
    desktop.getPeer().handleKeyPress (juce::KeyPress (juce::KeyPress::backspaceKey));
    ASSERT_TRUE (field.isEmpty());
    EXPECT_GT (lightPixels(), 60);

    // Return with no name keeps the field; with one, it saves as "Save preset" does.
    desktop.getPeer().handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    // A save that Return merely posted would have run by the end of this loop, so the field being
    // visible afterwards means that nothing was stored.
    OnDesktop::runDispatchLoop (50);
    EXPECT_TRUE (field.isVisible());

    typeKeys (desktop, "Night Drive");
    desktop.getPeer().handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return userFile ("Night_Drive.lumivane").existsAsFile(); }, 2000));
    EXPECT_FALSE (field.isVisible());
    EXPECT_TRUE (sheet.userViewport.isVisible());
    EXPECT_EQ (rowTexts (sheet.userList), juce::StringArray ("Night Drive"));
}

// A name longer than the field scrolls inside it, short or long, with room on both
// sides: no letter is drawn against the field's edges.
TEST_F (PresetsSheetTest, TheNameFieldKeepsItsTextClearOfItsEdges)
{
    OpenSheet open (makeMidiHome ({ ModuleTypes::stepType }));
    auto& [shell, sheet, desktop] = open;
    auto& field = sheet.nameEditor;
    desktop.click (centreOf (*shell, sheet.createButton));
    ASSERT_TRUE (field.hasKeyboardFocus (false));

    // Light pixels (the text) in the columns next to the left and right edges, inside
    // the outline the focus draws 2 px wide.
    const auto lightAtTheEdges = [&field]
    {
        // With a field 328 wide the columns are 2 to 6 and 321 to 325; 0, 1, 326 and 327 belong to
        // the focus outline and would count as light.
        const auto image = field.createComponentSnapshot (field.getLocalBounds(), true, 1.0f);
        auto count = 0;

        for (int y = 4; y < image.getHeight() - 4; ++y)
            for (const auto x : { 2, 3, 4, 5, 6, image.getWidth() - 7, image.getWidth() - 6, image.getWidth() - 5,
                                  image.getWidth() - 4, image.getWidth() - 3 })
                count += image.getPixelAt (x, y).getBrightness() > 0.6f ? 1 : 0;

        return count;
    };

    // One name that fits and two that have to scroll, the last in wide letters that would soon
    // touch an edge.
    for (const auto* name : { "Evening Walk", "Evening Walk Evening Walk Evening Walk", "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW" })
    {
        field.clear();
        typeKeys (desktop, name);
        ASSERT_EQ (field.getText(), name);
        EXPECT_EQ (lightAtTheEdges(), 0) << name;
    }
}

TEST_F (PresetsSheetTest, TheNameFieldStopsAtTheLongestPresetNameSaysWhyAndThatNameIsStored)
{
    // Typed or pasted: the field takes characters while the name fits a file name
    // with the extension, and the name it holds then is stored and listed.
    const struct
    {
        const char* what;
        juce::String character;
        int typed, kept;
        bool pasted;
    } cases[] {
        { "three-byte characters typed", juce::String::fromUTF8 ("\xe9\x9f\xb3"), 90, 82, false },
        { "two-byte characters pasted", juce::String::fromUTF8 ("\xc3\xa9"), 130, 123, true },
        { "one-byte characters typed", "a", 250, 246, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        OpenSheet open (makeMidiHome ({ ModuleTypes::stepType }));
        auto& [shell, sheet, desktop] = open;
        auto& field = sheet.nameEditor;
        desktop.click (centreOf (*shell, sheet.createButton));
        ASSERT_TRUE (field.hasKeyboardFocus (false));

        const auto text = juce::String::repeatedString (c.character, c.typed);

        // Pasted text arrives in one piece and has to be cut to the part that fits, while typed
        // keys are refused one by one.
        if (c.pasted)
            field.insertTextAtCaret (text);
        else
            typeKeys (desktop, text);

        const auto kept = juce::String::repeatedString (c.character, c.kept);
        EXPECT_EQ (field.getText(), kept);
        EXPECT_TRUE (sheet.failureLabel.isVisible());
        EXPECT_EQ (sheet.failureLabel.getText(), PresetsComponent::nameAtLimitMessage);

        desktop.getPeer().handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
        EXPECT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return ! field.isVisible(); }, 2000));
        // The notice about the limit must be gone after the store, and no failure may have
        // replaced it.
        EXPECT_TRUE (sheet.getShownFailure().isEmpty()) << sheet.getShownFailure();
        EXPECT_EQ (rowTexts (sheet.userList), juce::StringArray (kept));

        // The next case expects its own name as the single user row, so the file stored by this
        // one is removed.
        for (const auto& file : FileManager().findPresetFiles())
            ASSERT_TRUE (file.deleteFile());
    }
}
