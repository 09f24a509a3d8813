/*
 * Offers the presets that suit the connected client on a User and a Stock tab, loads the picked
 * one, and saves a new one under a typed name. open() fills both lists and drops the old
 * selection; a click on a row reaches selectPresetForLoading() through the list's callback, and
 * the name, chain and sibling data held there are what load() passes to the processor. Messages
 * pass through two stages: keepFailure() parks one, showKeptFailure() moves it on screen once, and
 * clearFailure() takes it down. The lists' height depends on the buttons visible below them, so
 * resized() has to run after those change.
 */
#include "ui/sheets/PresetsComponent.h"

#include "ui/sheets/OverlaySheet.h"
#include "ui/toolkit/WordWrap.h"

#include "plugin/DocumentOpener.h"
#include "plugin/PluginProcessor.h"

#include <utility>

//==============================================================================
// The sheet

PresetsComponent::PresetsComponent (LumivaneAudioProcessor& p)
    : processor (p),
      userList ([this] (Presets::Preset preset) { selectPresetForLoading (std::move (preset)); }),
      stockList ([this] (Presets::Preset preset) { selectPresetForLoading (std::move (preset)); }),
      nameEditor ("Your preset name...", Colors().colour4.withAlpha ((juce::uint8) 0xbf))
{
    // The lists are members of the sheet, so the viewports must not delete them: hence the false.
    // Only the vertical scroll bar is shown, and dragging scrolls only for input that cannot
    // hover, such as touch.
    for (auto* viewport : { &userViewport, &stockViewport })
    {
        viewport->setViewedComponent (viewport == &userViewport ? &userList : &stockList, false);
        viewport->setScrollBarsShown (true, false, true, false);
        viewport->setScrollBarThickness (6);
        viewport->setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::nonHover);
    }

    userTab.setButtonText ("User");
    userTab.setLookAndFeel (&userTabLook);
    // The selection goes with the tab it was made on, so that the load buttons cannot act on a
    // preset in the hidden list. Deselecting comes before arrangeForSelection(), which reads the
    // selection, and resized() comes last because it reads the buttons' visibility.
    userTab.onClick = [this]
    {
        clearFailure();
        showTab (true);
        deselectAnyPreset();
        arrangeForSelection();
        resized();
    };

    stockTab.setButtonText ("Stock");
    stockTab.setLookAndFeel (&stockTabLook);
    stockTab.onClick = [this]
    {
        clearFailure();
        showTab (false);
        deselectAnyPreset();
        arrangeForSelection();
        resized();
    };

    titleLabel.setText ("Presets", juce::dontSendNotification);
    titleLabel.setMinimumHorizontalScale (1.0f);
    titleLabel.setBorderSize ({});
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    titleLabel.setColour (juce::Label::textColourId, colors.colour4);

    const std::pair<StandardButton*, const char*> actions[] {
        { &loadButton, "Load preset" },
        { &loadWithClientButton, "Load preset and client data" },
        { &createButton, "Create new preset" },
        { &saveButton, "Save preset" },
        { &saveWithClientButton, "Save preset and client data" },
        { &cancelButton, "Cancel" },
        { &openFolderButton, "Open presets folder" },
        { &importButton, "Import presets" },
    };

    // The two load buttons have a look each because setLoadHighlight() keeps the animation state
    // in the look: with a shared one, both would light up together. The other buttons carry no
    // such state and share menuLook.
    for (const auto& [button, text] : actions)
    {
        button->setButtonText (text);
        button->setLookAndFeel (button == &loadButton ? &loadLook : (button == &loadWithClientButton ? &loadWithClientLook : &menuLook));
        button->setColour (juce::TextButton::buttonColourId, colors.colour0);
        button->setColour (juce::TextButton::textColourOffId, colors.colour4);
    }

    loadButton.onClick = [this] { load (false); };
    loadWithClientButton.onClick = [this] { load (true); };
    createButton.onClick = [this] { enterNameEntry(); };
    saveButton.onClick = [this] { store (false); };
    saveWithClientButton.onClick = [this] { store (true); };
    // Return in the name field saves, as "Save preset" does.
    nameEditor.onReturnKey = [this] { store (false); };
    // Called from inside the field's input filter, while the name is being typed, so the message
    // is kept and shown in one go instead of waiting for the next open().
    nameEditor.onTooLong = [this]
    {
        keepFailure (nameAtLimitMessage);
        showKeptFailure();
    };
    cancelButton.onClick = [this] { cancelNameEntry(); };
    openFolderButton.onClick = [this] { openPresetsFolder(); };
    importButton.onClick = [this] { importPresets(); };

    nameEditor.setMultiLine (false);
    nameEditor.setJustification (juce::Justification::centredLeft);
    nameEditor.setColour (juce::TextEditor::backgroundColourId, colors.colour0);
    nameEditor.setColour (juce::TextEditor::textColourId, colors.colour4);
    nameEditor.setColour (juce::TextEditor::outlineColourId, colors.colour3);

    failureLabel.setJustificationType (juce::Justification::centredLeft);
    failureLabel.setColour (juce::Label::textColourId, colors.colour4);
    failureLabel.setFont (dimensions.tinyFont);
    failureLabel.setMinimumHorizontalScale (1.0f);
    // A press on the message reaches the sheet, as the next action.
    failureLabel.setInterceptsMouseClicks (false, false);

    addAndMakeVisible (titleLabel);
    addAndMakeVisible (userTab);
    addAndMakeVisible (stockTab);
    addChildComponent (userViewport);
    addChildComponent (stockViewport);
    addChildComponent (loadButton);
    addChildComponent (loadWithClientButton);
    addAndMakeVisible (createButton);
    addChildComponent (saveButton);
    addChildComponent (saveWithClientButton);
    addChildComponent (cancelButton);
    addChildComponent (nameEditor);
    addAndMakeVisible (openFolderButton);
    addAndMakeVisible (importButton);
    addChildComponent (failureLabel);

    // Keyboard focus is what brings Escape to keyPressed(). The sheet starts hidden and stays so
    // until open() shows it.
    setWantsKeyboardFocus (true);
    setVisible (false);
}

PresetsComponent::~PresetsComponent()
{
    // The looks are members too. Detaching them here, before any member is destroyed, means no
    // button still points at a look that has gone, whatever the order of declaration.
    for (auto* button : { &userTab, &stockTab, &loadButton, &loadWithClientButton, &createButton, &saveButton,
                          &saveWithClientButton, &cancelButton, &openFolderButton, &importButton })
        button->setLookAndFeel (nullptr);
}

//==============================================================================
int PresetsComponent::destinationFor (UiCommon::ClientType type)
{
    // Turns the client type into the value that presets list among their destinations. An
    // unconnected or unknown client gives destinationNone, which callers treat as having nothing
    // to offer.
    switch (type)
    {
        case UiCommon::midiOutput: return destinationMidiOutput;
        case UiCommon::saltmere: return destinationSaltmere;
        case UiCommon::kelpfold: return destinationKelpfold;
        case UiCommon::notConnected:
        default: return destinationNone;
    }
}

juce::String PresetsComponent::siblingSuffixFor (UiCommon::ClientType type)
{
    switch (type)
    {
        case UiCommon::saltmere: return " (Saltmere)";
        case UiCommon::kelpfold: return " (Kelpfold)";
        case UiCommon::notConnected:
        case UiCommon::midiOutput:
        default: return {};
    }
}

// Keeps the catalogue's order. A preset may list several destinations and is offered if the
// current one is among them; without a destination the result is empty.
juce::Array<Presets::Preset> PresetsComponent::presetsFor (const juce::Array<Presets::Preset>& catalogue, UiCommon::ClientType type)
{
    juce::Array<Presets::Preset> offered;
    const auto destination = destinationFor (type);

    if (destination == destinationNone)
        return offered;

    for (const auto& preset : catalogue)
        if (preset.destinations.contains (destination))
            offered.add (preset);

    return offered;
}

// Sibling data belongs to the one client it came from, so a preset saved with it is meant for that
// client alone. A chain saved without it suits either sibling: with Saltmere connected, false
// gives both Saltmere and Kelpfold, true gives Saltmere only. MIDI output is always kept apart.
// The result is empty only when sibling data is asked for with no client to supply it.
juce::Array<CurrentDestination> PresetsComponent::storeDestinations (UiCommon::ClientType type, bool withSiblingData)
{
    if (! withSiblingData)
        return type == UiCommon::midiOutput ? juce::Array<CurrentDestination> { destinationMidiOutput }
                                            : juce::Array<CurrentDestination> { destinationSaltmere, destinationKelpfold };

    const auto destination = destinationFor (type);

    if (destination == destinationNone)
        return {};

    return { (CurrentDestination) destination };
}

//==============================================================================
void PresetsComponent::open (UiCommon::ClientType type)
{
    clientType = type;

    // Without a destination the lists, the selection and the visibility stay as they were; only
    // clientType has changed.
    if (destinationFor (type) == destinationNone)
        return;

    const auto suffix = siblingSuffixFor (type);
    stockList.setPresets (presetsFor (processor.presets.getStockPresets(), type), suffix);
    // Kept in a local because whether it is empty decides the opening tab further down.
    const auto userPresets = presetsFor (processor.presets.getUserPresets(), type);
    userList.setPresets (userPresets, suffix);

    for (auto* viewport : { &userViewport, &stockViewport })
        viewport->setViewPosition (0, 0);

    // Only the stored selection needs resetting: setPresets() has just replaced the rows, and new
    // rows start unmarked.
    selectedName.reset();
    selectedChain.reset();
    selectedSibling.reset();
    setLoadHighlight (loadLook, false);
    setLoadHighlight (loadWithClientLook, false);

    // This selects the User tab, so the choice of tab has to follow it: an empty user list opens
    // on Stock instead.
    showStandardPresetElements();
    showTab (! userPresets.isEmpty());

    setVisible (true);
    toFront (true);
    // Shows a message that was kept while the sheet was hidden, or while a save or an import was
    // under way.
    showKeptFailure();
}

// Leaves name entry: hides its controls, brings back the tabs and one of the lists, and lets the
// selection decide about the remaining buttons. It ends on the User tab, whichever was shown
// before.
void PresetsComponent::showStandardPresetElements()
{
    for (auto* c : std::initializer_list<juce::Component*> { &saveButton, &saveWithClientButton, &cancelButton, &nameEditor })
        c->setVisible (false);

    userTab.setVisible (true);
    stockTab.setVisible (true);
    showTab (true);
    arrangeForSelection();
    resized();
}

void PresetsComponent::showTab (bool user)
{
    userViewport.setVisible (user);
    stockViewport.setVisible (! user);
    userTabLook.style = user ? 1 : 2;
    stockTabLook.style = user ? 2 : 1;
    // The style sits in the look, where a change does not make the button redraw itself.
    userTab.repaint();
    stockTab.repaint();
}

// Derives the buttons from the selection. With a preset picked, the load buttons take the places
// of the folder and import buttons, which share their positions in resized(). "Load preset and
// client data" is left out for MIDI output, and is visible but disabled when the picked preset has
// no sibling data. The create button stays hidden while a failure is shown, since the message
// covers its row.
void PresetsComponent::arrangeForSelection()
{
    const auto picked = selectedName.has_value();
    loadButton.setVisible (picked);
    loadButton.setEnabled (picked);
    loadWithClientButton.setVisible (picked && clientType != UiCommon::midiOutput);
    loadWithClientButton.setEnabled (selectedSibling.has_value());
    setLoadHighlight (loadWithClientLook, selectedSibling.has_value());
    createButton.setVisible (shownFailure.isEmpty());
    openFolderButton.setVisible (! picked);
    importButton.setVisible (! picked);
}

// Resetting the step on every call makes a highlight start from the beginning when another preset
// is picked.
void PresetsComponent::setLoadHighlight (MenuButtonLookAndFeel& look, bool on)
{
    look.animated = on;
    look.animationStep = 0;
}

// Clears the marks in both lists together with the stored selection, so that what is highlighted
// and what load() would use cannot drift apart.
void PresetsComponent::deselectAnyPreset()
{
    userList.unmarkAll();
    stockList.unmarkAll();
    selectedName.reset();
    selectedChain.reset();
    selectedSibling.reset();
    setLoadHighlight (loadLook, false);
    setLoadHighlight (loadWithClientLook, false);
}

void PresetsComponent::selectPresetForLoading (Presets::Preset preset)
{
    clearFailure();

    // The preset's own name: the suffix is only shown, and a sibling is sent the
    // name it knows.
    selectedName = preset.name;
    selectedChain = preset.chainXml;

    // The create button is left alone here, so it can stay beside a picked preset; only the
    // buttons at the bottom change places.
    setLoadHighlight (loadLook, true);
    loadButton.setVisible (true);
    loadButton.setEnabled (true);

    loadWithClientButton.setVisible (clientType != UiCommon::midiOutput);

    // Both the flag and the data itself are needed. The reset matters when a preset without
    // sibling data is picked after one that has it: the earlier data would otherwise be loaded
    // with the new chain.
    if (preset.hasSiblingData && preset.siblingXml.has_value())
        selectedSibling = preset.siblingXml;
    else
        selectedSibling.reset();

    loadWithClientButton.setEnabled (selectedSibling.has_value());
    setLoadHighlight (loadWithClientLook, selectedSibling.has_value());

    importButton.setVisible (false);
    openFolderButton.setVisible (false);

    (userViewport.isVisible() ? stockList : userList).unmarkAll();

    // The buttons below the list moved: its lower edge follows them.
    resized();
}

//==============================================================================
void PresetsComponent::load (bool withSiblingData)
{
    clearFailure();

    // Name and chain are set and reset together, so this returns only when nothing is picked. A
    // preset without sibling data passes nullopt in either mode.
    if (! selectedName.has_value() || ! selectedChain.has_value())
        return;

    processor.loadPreset (*selectedName, *selectedChain, withSiblingData ? selectedSibling : std::nullopt);
    hideSheet();
}

// Swaps the list view for the name field and its buttons, which use the same area. clearFailure()
// may bring the create button back, so the hiding below has to come after it.
void PresetsComponent::enterNameEntry()
{
    clearFailure();

    saveButton.setVisible (true);
    saveWithClientButton.setVisible (clientType != UiCommon::midiOutput);
    cancelButton.setVisible (true);

    nameEditor.clear();
    nameEditor.setVisible (true);

    for (auto* c : std::initializer_list<juce::Component*> { &userTab, &stockTab, &userViewport, &stockViewport, &loadButton,
                                                             &loadWithClientButton, &createButton, &openFolderButton, &importButton })
        c->setVisible (false);

    resized();
    // Comes last because a component can take the focus only once it is showing.
    nameEditor.grabKeyboardFocus();
}

void PresetsComponent::store (bool withSiblingData)
{
    clearFailure();
    const auto name = nameEditor.getText().trim();

    // A name of nothing but spaces is empty after trimming; name entry then stays open for another
    // try.
    if (name.isEmpty())
        return;

    const auto destinations = storeDestinations (clientType, withSiblingData);

    if (destinations.isEmpty())
        return;

    // The answer may come at once, or up to the sibling's deadline later, when the
    // editor may be gone.
    auto storing = std::make_shared<bool> (true);
    juce::Component::SafePointer<PresetsComponent> safe (this);
    // An answer that arrives during this call is only kept, because the re-opening below shows it.
    // One that arrives later is shown at once if the sheet is visible, and otherwise waits for the
    // next open(). The flag is shared with the callback because this function has returned by
    // then, and the safe pointer turns null if the sheet is deleted.
    processor.presets.storeUserPreset (name, destinations, withSiblingData,
                                       [safe, storing] (Presets::StoreResult result)
                                       {
                                           if (safe == nullptr || result.message.isEmpty())
                                               return;

                                           safe->keepFailure (result.message);

                                           if (! *storing && safe->isVisible())
                                               safe->showKeptFailure();
                                       });
    *storing = false;

    // open() would choose the Stock tab if the user list were empty; the call after it goes back
    // to User, where a saved preset belongs. The last call finds nothing to do if open() has
    // already shown the message.
    open (clientType);
    showStandardPresetElements();
    showKeptFailure();
}

// Rebuilds the lists and returns to the User tab, as after a save; the typed text is dropped when
// name entry next starts.
void PresetsComponent::cancelNameEntry()
{
    clearFailure();
    open (clientType);
    showStandardPresetElements();
}

void PresetsComponent::openPresetsFolder()
{
    clearFailure();
    const auto folder = processor.fileManager.getProductDir();

    // If the folder does not exist, the press does nothing.
    if (folder.isDirectory())
        DocumentOpener::get().openFolder (folder.getFullPathName());
}

void PresetsComponent::importPresets()
{
    clearFailure();
    // The chooser may outlive the sheet, hence the safe pointer. If the sheet was hidden meanwhile
    // it is not brought back, and any refusals stay kept until it is next opened.
    juce::Component::SafePointer<PresetsComponent> safe (this);

    // The refusals arrive before the chooser's end; they show after the re-open.
    processor.fileManager.importPresets (
        [safe]
        {
            if (safe != nullptr && safe->isVisible())
                safe->open (safe->clientType);
        },
        this,
        [safe] (const FileManager::ImportResult& result)
        {
            if (safe != nullptr && ! result.refused.isEmpty())
                safe->keepFailure (result.refused.joinIntoString ("\n"));
        });
}

// Takes down only the message on screen. One that is kept but not yet shown survives and appears
// at the next open().
void PresetsComponent::hideSheet()
{
    clearFailure();
    setVisible (false);
}

//==============================================================================
void PresetsComponent::keepFailure (const juce::String& message)
{
    // Holds one message: a second one replaces the first if that has not been shown yet.
    keptFailure = message;
}

void PresetsComponent::showKeptFailure()
{
    if (keptFailure.isEmpty())
        return;

    // The exchange empties the kept message, so a repeated call neither shows it again nor brings
    // it back after it was cleared.
    shownFailure = std::exchange (keptFailure, {});
    failureLabel.setText (shownFailure, juce::dontSendNotification);
    failureLabel.setVisible (true);
    titleLabel.setVisible (false);
    createButton.setVisible (false);
    resized();
}

void PresetsComponent::clearFailure()
{
    // With no message on screen the title and the create button are left as they are, so this can
    // be called at the start of any action.
    if (shownFailure.isEmpty())
        return;

    shownFailure.clear();
    failureLabel.setVisible (false);
    titleLabel.setVisible (true);
    // During name entry the create button has to stay hidden, even though the message that covered
    // its row has gone.
    createButton.setVisible (! nameEditor.isVisible());
}

//==============================================================================
void PresetsComponent::mouseDown (const juce::MouseEvent& e)
{
    // Any press on the sheet itself dismisses the message; one to the left of the side panel hides
    // the sheet as well.
    clearFailure();

    if (juce::roundToInt (e.position.x) < dimensions.width - dimensions.sidePanelWidth)
        hideSheet();
}

// The flag is set on the rows of both lists, visible or not, and stays set until mouseUp() clears
// it.
void PresetsComponent::mouseDrag (const juce::MouseEvent&)
{
    for (auto* list : { &userList, &stockList })
        for (auto* row : list->rows)
            row->ignoreRelease = true;
}

void PresetsComponent::mouseUp (const juce::MouseEvent&)
{
    for (auto* list : { &userList, &stockList })
        for (auto* row : list->rows)
            row->ignoreRelease = false;
}

// Only a plain Escape is taken. Any other key, or Escape with a modifier, returns false and is
// passed on.
bool PresetsComponent::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();

    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! modifiers.isShiftDown() && ! modifiers.isCtrlDown()
        && ! modifiers.isAltDown() && ! modifiers.isCommandDown())
    {
        hideSheet();
        return true;
    }

    return false;
}

void PresetsComponent::paint (juce::Graphics& g)
{
    OverlaySheet::paintSidePanel (g, dimensions.sidePanelWidth, dimensions.height, colors);
}

void PresetsComponent::resized()
{
    const auto spacing = dimensions.sidePanelInset;
    const auto margin = dimensions.margin;
    const auto x0 = dimensions.sidePanelWidth + spacing;
    const auto w = dimensions.sidePanelContentWidth;
    const auto third = w / 3;
    const auto h = getHeight();
    const auto buttonHeight = spacing;
    const auto step = margin + buttonHeight;

    titleLabel.setBounds (x0, spacing, third, buttonHeight);

    if (titleLabel.getFont() != dimensions.headingFont)
        titleLabel.setFont (dimensions.headingFont);

    createButton.setBounds (x0 + third, spacing - 4, 2 * third, buttonHeight);

    const auto tabY = spacing + juce::roundToInt (1.25 * spacing);

    // A failure takes the title's row, across the content width, on three lines.
    failureLabel.setBounds (x0, margin, w, tabY - 4 - margin);
    userTab.setBounds (x0, tabY, w / 2, dimensions.titleTextHeight);
    stockTab.setBounds (x0 + w / 2, tabY, w / 2, dimensions.titleTextHeight);

    // The bottom rows are shared: import with "Load preset and client data", the folder button
    // with "Load preset". For MIDI output the latter moves to the lowest row, as its companion is
    // not shown.
    importButton.setBounds (x0, h - step, w, buttonHeight);
    openFolderButton.setBounds (x0, importButton.getY() - step, w, buttonHeight);
    loadWithClientButton.setBounds (x0, h - step, w, buttonHeight);
    loadButton.setBounds (x0, clientType == UiCommon::midiOutput ? h - step : loadWithClientButton.getY() - step, w, buttonHeight);

    // The lists end a margin above the topmost button shown below them.
    auto listBottom = h - step;

    // Only visible buttons count. With h 400, margin 6 and spacing 24, step is 30: the import
    // button stands at 370 and the folder button at 340, so the list ends at 334. With MIDI output
    // and a preset picked, the load button alone stands at 370 and the list ends at 364.
    for (auto* button : { &openFolderButton, &importButton, &loadButton, &loadWithClientButton })
        if (button->isVisible())
            listBottom = juce::jmin (listBottom, button->getY());

    const auto listTop = tabY + juce::roundToInt (1.5 * spacing);
    const auto listHeight = juce::jmax (0, listBottom - margin - listTop);

    for (auto* viewport : { &userViewport, &stockViewport })
        viewport->setBounds (x0, listTop, w, listHeight);

    // Sized only: where a list stands in its viewport is the scroll position, which
    // a re-layout (as a pick makes) keeps. A row's height follows the width its
    // description wraps in, so the list takes its height once its rows are laid out
    // at its width.
    const auto listWidth = w - userViewport.getScrollBarThickness();

    for (auto* list : { &userList, &stockList })
    {
        list->setSize (listWidth, list->getHeight());
        list->setSize (listWidth, list->contentHeight);
    }

    nameEditor.setBounds (x0, tabY, w, buttonHeight);
    nameEditor.setFont (dimensions.largeFont);
    cancelButton.setBounds (x0, listTop, w, buttonHeight);
    saveButton.setBounds (x0, listTop + step, w, buttonHeight);
    saveWithClientButton.setBounds (x0, listTop + 2 * step, w, buttonHeight);
}

//==============================================================================
// The name field

PresetsComponent::NameEditor::NameEditor (const juce::String& placeholder, juce::Colour colour)
    : placeholderColour (colour)
{
    setTextToShowWhenEmpty (placeholder, colour);
    // The field is its own filter, so it must not take ownership: it would delete itself.
    setInputFilter (this, false);

    // The text scrolls inside a margin on either side: a name longer than the field
    // shows its letters clear of the field's edges, the caret at its end too.
    setBorder ({ 1, textMargin, 1, textMargin });
    setIndents (0, getTopIndent());
}

PresetsComponent::NameEditor::~NameEditor() = default;

// Limits the name by its UTF-8 bytes, not its characters, and accepts the longest beginning that
// fits. With 3 bytes of room, "aéb" takes 1 for "a" and 2 for "é"; "b" no longer fits, so
// onTooLong runs and "aé" is returned. Stopping there, instead of skipping to a shorter character,
// keeps gaps out of pasted text and never splits a character.
juce::String PresetsComponent::NameEditor::filterNewText (juce::TextEditor&, const juce::String& newInput)
{
    // The new text replaces the selection.
    auto room = FileManager::maxPresetNameBytes - (int) getText().getNumBytesAsUTF8() + (int) getHighlightedText().getNumBytesAsUTF8();
    juce::String taken;

    for (auto text = newInput.getCharPointer(); ! text.isEmpty();)
    {
        const auto character = text.getAndAdvance();
        const auto bytes = (int) juce::CharPointer_UTF8::getBytesRequiredFor (character);

        if (bytes > room)
        {
            if (onTooLong)
                onTooLong();

            break;
        }

        taken += character;
        room -= bytes;
    }

    return taken;
}

void PresetsComponent::NameEditor::paintOverChildren (juce::Graphics& g)
{
    // Drawn where the framework draws it, focus or not.
    if (isEmpty())
    {
        const juce::Rectangle<int> area (getBorder().getLeft() + getLeftIndent(), getTopIndent(),
                                         getWidth() - getBorder().getLeftAndRight() - getLeftIndent(), getHeight() - getTopIndent());

        if (! area.isEmpty())
        {
            g.setColour (placeholderColour);
            g.setFont (getFont());
            g.drawText (getTextToShowWhenEmpty(), area, getJustificationType(), true);
        }
    }

    // This override replaces the base class's drawing, so the outline has to be drawn here too.
    getLookAndFeel().drawTextEditorOutline (g, getWidth(), getHeight(), *this);
}

//==============================================================================
// Rows

PresetsComponent::IgnoreDragButton::IgnoreDragButton()
{
    // A fully transparent button colour is how a row says it is unmarked; the look and unmarkAll()
    // rely on the same convention.
    setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
}

PresetsComponent::IgnoreDragButton::~IgnoreDragButton() = default;

//==============================================================================
PresetsComponent::PresetLookAndFeel::PresetLookAndFeel() = default;
PresetsComponent::PresetLookAndFeel::~PresetLookAndFeel() = default;

void PresetsComponent::PresetLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                                bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // Read from the button, not from the colour passed in. A pressed or hovered row is darkened,
    // over its mark if it has one, and pressed wins when both apply. The separating line is drawn
    // under unmarked rows only.
    const auto mark = button.findColour (juce::TextButton::buttonColourId);
    const auto unmarked = mark.isTransparent();
    auto fill = mark;

    if (shouldDrawButtonAsDown)
        fill = unmarked ? juce::Colours::black.withAlpha ((juce::uint8) 0x73) : mark.overlaidWith (juce::Colours::black.withAlpha ((juce::uint8) 0x40));
    else if (shouldDrawButtonAsHighlighted)
        fill = unmarked ? juce::Colours::black.withAlpha ((juce::uint8) 0x4c) : mark.overlaidWith (juce::Colours::black.withAlpha ((juce::uint8) 0x1a));

    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();
    g.setColour (fill);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 6.0f);

    if (unmarked)
    {
        const auto inset = (float) dimensions.margin / 2.0f;
        g.setColour (colors.colour3.brighter (0.2f));
        g.drawLine (inset, h - 1.0f, w - inset, h - 1.0f, 1.0f);
    }
}

void PresetsComponent::PresetLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto text = button.getButtonText();
    const auto t = dimensions.smallTextHeight;
    const auto inset = dimensions.margin / 2;
    const auto w = button.getWidth() - 2 * inset;

    // The first bar separates the name from the description; further bars remain part of the
    // description. With a text height of 12, the name has a box of 18, and the description starts
    // at 15 and moves down 12 a line.
    if (text.contains ("|"))
    {
        g.setColour (colors.colour4);
        g.setFont (dimensions.smallFont);
        g.drawFittedText (text.upToFirstOccurrenceOf ("|", false, false), inset, 0, w, (int) (t * 1.5),
                          juce::Justification::centredLeft, 1);
        g.setColour (colors.colour4.withAlpha ((juce::uint8) 0x80));
        g.setFont (dimensions.captionFont);
        auto y = (int) (t * 1.25);

        for (const auto& line : descriptionLines (text, button.getWidth(), dimensions))
        {
            g.drawText (line, inset, y, w, t, juce::Justification::centredLeft, false);
            y += t;
        }

        return;
    }

    g.setColour (colors.colour4);
    g.setFont (dimensions.smallFont);
    g.drawFittedText (text, inset, 0, w, 2 * t, juce::Justification::centredLeft, 1);
}

//==============================================================================
// Lists

PresetsComponent::PresetListComponent::PresetListComponent (Callback callback)
    : onPicked (std::move (callback))
{
}

PresetsComponent::PresetListComponent::~PresetListComponent()
{
    clear();
}

juce::String PresetsComponent::PresetListComponent::rowText (const Presets::Preset& preset, const juce::String& siblingSuffix)
{
    auto text = preset.name;

    if (preset.hasSiblingData)
        text += siblingSuffix;

    if (preset.description.has_value())
        text += "|" + *preset.description;

    return text;
}

// Used for both painting and rowHeight(), so the height reserved for a row matches the lines drawn
// in it. The margin taken off is the two half-margin insets of the text.
juce::StringArray PresetsComponent::PresetLookAndFeel::descriptionLines (const juce::String& text, int rowWidth,
                                                                        const Dimensions& d)
{
    if (! text.contains ("|"))
        return {};

    const auto room = (float) (rowWidth - d.margin);
    return WordWrap::wrap (text.fromFirstOccurrenceOf ("|", false, false), d.captionFont, room, 3).lines;
}

int PresetsComponent::PresetListComponent::rowHeight (const juce::String& text, int rowWidth, const Dimensions& d)
{
    if (! text.contains ("|"))
        return 2 * d.smallTextHeight;

    // An empty description still gets one line of height. With a text height of 12, two lines give
    // 18 + 24 = 42, and the drawn text ends at 15 + 24 = 39.
    const auto lines = juce::jmax (1, PresetLookAndFeel::descriptionLines (text, rowWidth, d).size());
    return (int) (d.smallTextHeight * 1.5) + lines * d.smallTextHeight;
}

juce::Colour PresetsComponent::PresetListComponent::markColour (const Colors& c)
{
    return c.colour2.withAlpha ((juce::uint8) 0xbf);
}

void PresetsComponent::PresetListComponent::setPresets (juce::Array<Presets::Preset> presets, const juce::String& siblingSuffix)
{
    clear();

    for (const auto& preset : presets)
    {
        auto* row = rows.add (new IgnoreDragButton());
        row->setLookAndFeel (&rowLook);
        row->setButtonText (rowText (preset, siblingSuffix));
        addAndMakeVisible (row);
        // The preset is copied into the callback, so a row does not depend on the array it was
        // built from. The other rows are unmarked first, since that clears this row too.
        row->onClick = [this, row, preset]
        {
            unmarkAll();
            row->setColour (juce::TextButton::buttonColourId, markColour (colors));

            if (onPicked)
                onPicked (preset);
        };
    }

    // Called directly because replacing the rows does not change the list's size, and the
    // framework lays out again only when it does. The sheet reads contentHeight afterwards.
    resized();
}

void PresetsComponent::PresetListComponent::clear()
{
    // Rows let go of the shared look and leave the list before they are deleted. The destructor
    // comes through here as well.
    for (auto* row : rows)
    {
        row->setLookAndFeel (nullptr);
        removeChildComponent (row);
    }

    rows.clear();
}

void PresetsComponent::PresetListComponent::unmarkAll()
{
    for (auto* row : rows)
        row->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
}

void PresetsComponent::PresetListComponent::resized()
{
    auto y = 0;

    for (auto* row : rows)
    {
        const auto h = rowHeight (row->getButtonText(), getWidth(), dimensions);
        row->setBounds (0, y, getWidth(), h);
        y += h;
    }

    // The height wanted, not the height set: the sheet's resized() applies it. The extra margin
    // leaves space below the last row when scrolled to the end.
    contentHeight = y + dimensions.margin;
}
