/*
 * Shows a scrolling list of numbered rows, each a combo box that ties one parameter slot to a
 * destination of the shown module or to a global setting. Opening the sheet copies the assignment
 * table and the chain's details under their locks, works out each row's contents from those
 * copies, and fills the boxes silently. A user's choice then travels back from the box's item id
 * to the processor, which binds or frees the slot. The sheet also listens to its children's mouse
 * events, so that a drag across the rows switches the boxes' own mouse handling off until release.
 */
#include "ui/sheets/ParametersComponent.h"

#include "ui/sheets/OverlaySheet.h"

#include "chain/PitchSequencerManager.h"
#include "plugin/PluginProcessor.h"

//==============================================================================
// The sheet

ParametersComponent::ParametersComponent (LumivaneAudioProcessor& p, PitchSequencerManager& manager)
    : sequencerManager (manager), list (p, manager, *this)
{
    // The list is a member of the sheet, so the viewport must not take ownership; passing true
    // would delete it twice.
    viewport.setViewedComponent (&list, false);
    viewport.setScrollBarsShown (true, false, true, false);
    viewport.setScrollBarThickness (6);

    titleLabel.setText ("Assignable Parameters", juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    titleLabel.setColour (juce::Label::textColourId, colors.colour4);

    addAndMakeVisible (titleLabel);
    addAndMakeVisible (viewport);

    // Presses and drags on any row reach the drag guard too.
    addMouseListener (this, true);
    setWantsKeyboardFocus (true);
    setVisible (false);
}

ParametersComponent::~ParametersComponent()
{
    removeMouseListener (this);
}

void ParametersComponent::open (int moduleIndex, UiCommon::ClientType clientType)
{
    // The rows are filled before the sheet becomes visible, and resized runs even when the sheet's
    // bounds have not changed since the last opening.
    list.updateParametersList (moduleIndex, clientType == UiCommon::midiOutput);
    resized();
    setVisible (true);
    toFront (true);
}

void ParametersComponent::setIgnoreMouse (bool ignore)
{
    for (auto& box : list.boxes)
        box.ignoreMouse = ignore;
}

void ParametersComponent::mouseDown (const juce::MouseEvent& e)
{
    // As a listener on its children the sheet also receives their presses, with positions relative
    // to the child. Without the eventComponent test, a press near the left of a row would count as
    // one on the dimmed half and close the sheet.
    if (e.eventComponent == this && juce::roundToInt (e.position.x) < dimensions.sidePanelWidth)
        setVisible (false);
}

void ParametersComponent::mouseDrag (const juce::MouseEvent&)
{
    // The flag goes to all boxes, not just the pressed one, and stays set until mouseUp clears it.
    setIgnoreMouse (true);
}

void ParametersComponent::mouseUp (const juce::MouseEvent&)
{
    // The pressed box has had its release already.
    setIgnoreMouse (false);
}

void ParametersComponent::paint (juce::Graphics& g)
{
    OverlaySheet::paintSidePanel (g, dimensions.sidePanelWidth, dimensions.height, colors);
}

void ParametersComponent::resized()
{
    const auto half = dimensions.sidePanelWidth;
    const auto top = dimensions.sidePanelInset;
    const auto rowHeight = dimensions.headingTextHeight;

    titleLabel.setBounds (half + dimensions.margin, top, dimensions.sidePanelContentWidth, rowHeight);

    if (titleLabel.getFont() != dimensions.headingFont)
        titleLabel.setFont (dimensions.headingFont);

    viewport.setBounds (half, top + rowHeight, half, juce::jmax (0, getHeight() - top - rowHeight));

    // The first bounds lay the rows out; the second give the list the height they need.
    const auto listWidth = juce::jmax (0, viewport.getWidth() - viewport.getScrollBarThickness());
    // The list's height plays no part in its contentHeight, which comes from margins and text
    // heights. The relayout caused by the second call therefore gives the same value, and the two
    // steps settle at once.
    list.setBounds (0, 0, listWidth, viewport.getHeight());
    list.setBounds (0, 0, listWidth, juce::jmax (0, list.contentHeight));
}

//==============================================================================
// Boxes

ParametersComponent::IgnoreDragComboBox::IgnoreDragComboBox() = default;
ParametersComponent::IgnoreDragComboBox::~IgnoreDragComboBox() = default;

void ParametersComponent::IgnoreDragComboBox::mouseDown (const juce::MouseEvent& e)
{
    if (ignoreMouse)
        return;

    StandardComboBox::mouseDown (e);
}

void ParametersComponent::IgnoreDragComboBox::mouseUp (const juce::MouseEvent& e)
{
    // JUCE calls a component's own handler before its listeners, so a release that ends a drag
    // arrives here while the flag is still set and is dropped. The sheet's mouseUp clears the flag
    // afterwards.
    if (ignoreMouse)
        return;

    StandardComboBox::mouseUp (e);
}

//==============================================================================
// The list

ParametersComponent::ParametersListComponent::ParametersListComponent (LumivaneAudioProcessor& p, PitchSequencerManager& manager,
                                                                        juce::Component& menuParent)
    : processor (p), sequencerManager (manager)
{
    boxLook.underline = true;
    boxLook.centredText = true;
    boxLook.compact = true;
    // The sheet is still being constructed when this runs, so only its address may be taken here.
    boxLook.menuParent = &menuParent;

    descriptionLabel.setText ("Up to 32 parameter assignments can be made to control this module, or global Lumivane settings.",
                              juce::dontSendNotification);
    descriptionLabel.setJustificationType (juce::Justification::centredLeft);
    descriptionLabel.setColour (juce::Label::textColourId, colors.colour4);
    descriptionLabel.setMinimumHorizontalScale (1.0f);
    descriptionLabel.setBorderSize ({});
    addAndMakeVisible (descriptionLabel);

    for (int i = 0; i < numRows; ++i)
    {
        auto& label = rowLabels[(size_t) i];
        label.setText (juce::String (i + 1) + ".", juce::dontSendNotification);
        label.setJustificationType (juce::Justification::centredLeft);
        label.setColour (juce::Label::textColourId, colors.colour4);
        label.setMinimumHorizontalScale (1.0f);
        addAndMakeVisible (label);

        auto& box = boxes[(size_t) i];
        box.setLookAndFeel (&boxLook);
        box.setTextWhenNothingSelected ("Unassigned");
        addAndMakeVisible (box);
    }
}

ParametersComponent::ParametersListComponent::~ParametersListComponent()
{
    // The boxes point at boxLook, a member of the same object, and have to let go of it before it
    // is destroyed.
    for (auto& box : boxes)
        box.setLookAndFeel (nullptr);
}

// The position in the result is the global's destination id, and an empty name marks an id that is
// not offered. For MIDI output only id 0 is named; otherwise id 1 is the glide time and ids 2 to 8
// are loopers 1 to 7, so looper 3 sits at 4.
ParametersComponent::ParametersListComponent::GlobalNames ParametersComponent::ParametersListComponent::globalNames (int currentDestination)
{
    GlobalNames names;

    if (currentDestination == destinationMidiOutput)
    {
        names[0] = "Octave";
        return names;
    }

    names[1] = "Glide time";

    for (int looper = 0; looper < 7; ++looper)
        names[(size_t) looper + 2] = "Looper " + juce::String (looper + 1) + " Reverse";

    return names;
}

// Types 3 to 13 map to the names in order: type 11 reads entry 8, "Beat". Any other type gives an
// empty string, so the order of the names must follow the type numbers.
juce::String ParametersComponent::ParametersListComponent::typeName (int type)
{
    static const char* const names[] { "Step", "Morph", "Weight", "Sum", "Brownian", "Probability",
                                       "Chord", "Channel", "Beat", "Limiter", "Timing" };
    constexpr int firstType = 3;

    if (type < firstType || type >= firstType + (int) std::size (names))
        return {};

    return names[type - firstType];
}

// Works from copies alone and takes no lock. Item ids carry the kind of destination: a module
// destination is its id plus 1, a global its id plus 1000, and -1 is the unassigned item.
// Destination 4 thus becomes 5 and global 4 becomes 1004. A selectedId of 0 means that no item
// matches the slot.
ParametersComponent::ParametersListComponent::RowContents ParametersComponent::ParametersListComponent::rowContents (
    int row, int moduleIndex, const juce::Array<MidiModule::ParameterDestination>& destinations, const GlobalNames& globals,
    const AssignmentTable& table, const juce::Array<int>& chainTypes)
{
    constexpr int moduleBase = 1;
    constexpr int globalBase = 1000;

    RowContents contents;
    contents.emptyText = "Unassigned";
    contents.items.add ({ -1, "Unassigned" });

    const auto& entry = table[(size_t) row];
    // Globals are looked up with an empty index, which equals only another empty index, so global
    // 2 and destination 2 of a module do not clash. The row itself is skipped, or its own binding
    // would vanish from its list.
    const auto boundElsewhere = [&] (std::optional<int> index, int id)
    {
        for (int j = 0; j < (int) table.size(); ++j)
            if (j != row && table[(size_t) j].sequencerIndex == index && table[(size_t) j].destinationId == id)
                return true;

        return false;
    };

    for (const auto& destination : destinations)
    {
        if (destination.name.isEmpty() || boundElsewhere (moduleIndex, destination.id))
            continue;

        contents.items.add ({ moduleBase + destination.id, destination.name });

        if (entry.active && entry.sequencerIndex == moduleIndex && entry.destinationId == destination.id)
            contents.selectedId = moduleBase + destination.id;
    }

    for (int k = 0; k < (int) globals.size(); ++k)
    {
        if (globals[(size_t) k].isEmpty() || boundElsewhere (std::nullopt, k))
            continue;

        contents.items.add ({ globalBase + k, globals[(size_t) k] });

        if (entry.active && ! entry.sequencerIndex.has_value() && entry.destinationId == k)
            contents.selectedId = globalBase + k;
    }

    // The slot is bound to a module, but none of the items offered here stands for that binding.
    // The text names the holder with a position counted from 1: index 1 of type 5 reads "In use by
    // Weight (2)". The unassigned item is disabled so that it cannot clear that binding from here.
    if (contents.selectedId == 0 && entry.active && entry.sequencerIndex.has_value())
    {
        const auto index = *entry.sequencerIndex;
        contents.emptyText = "In use by " + typeName (chainTypes[index]) + " (" + juce::String (index + 1) + ")";
        contents.unassignedEnabled = false;
    }

    return contents;
}

void ParametersComponent::ParametersListComponent::updateParametersList (int index, bool forMidiOutput)
{
    moduleIndex = index;

    // The table first, under its own lock, then the chain under the module-list lock:
    // the order the model takes them in.
    const auto table = processor.parameterBindings.getAssignments();

    juce::Array<MidiModule::ParameterDestination> destinations;
    juce::Array<int> chainTypes;
    auto present = false;

    // One hold of the module-list lock covers the bounds check, the destinations and the types, so
    // they describe the same chain. Only copies leave the lambda, and the boxes are filled after
    // the lock is released.
    sequencerManager.withModuleList ([&]
    {
        if (index >= 0 && index < sequencerManager.getNumModules())
            present = sequencerManager.withModule (index, [&] (MidiModule& module)
                                                   { destinations = module.getParameterDestinations (forMidiOutput); });

        for (int i = 0; i < sequencerManager.getNumModules(); ++i)
            chainTypes.add ((int) sequencerManager.getModuleType (i));
    });

    // With no such module the rows keep what they showed before.
    if (! present)
        return;

    const auto globals = globalNames (processor.currentDestination.load());

    for (int row = 0; row < numRows; ++row)
        applyRow (row, rowContents (row, index, destinations, globals, table, chainTypes));
}

void ParametersComponent::ParametersListComponent::applyRow (int row, const RowContents& contents)
{
    auto& box = boxes[(size_t) row];

    // Filling the box is no choice of the user's.
    box.onChange = nullptr;
    box.clear (juce::dontSendNotification);

    for (const auto& item : contents.items)
        box.addItem (item.text, item.id);

    box.setTextWhenNothingSelected (contents.emptyText);

    // After clear nothing is selected, so for 0 the box is left alone and shows emptyText.
    if (contents.selectedId != 0)
        box.setSelectedId (contents.selectedId, juce::dontSendNotification);

    // Items are enabled by id, so this has to follow the loop that adds them.
    box.setItemEnabled (-1, contents.unassignedEnabled);
    box.onChange = [this, row] { rowChanged (row); };
}

void ParametersComponent::ParametersListComponent::rowChanged (int row)
{
    if (moduleIndex < 0)
        return;

    auto& box = boxes[(size_t) row];
    const auto id = box.getSelectedId();

    if (id == 0)
    {
        // An empty selection is also how a slot held by another module appears, so the live slot
        // is checked first. It is freed only when it belongs to a global or to the shown module.
        const auto slot = processor.parameterBindings.getAssignment (row);

        if (slot.active && (! slot.sequencerIndex.has_value() || *slot.sequencerIndex == moduleIndex))
            processor.disableParameterOption (row);

        return;
    }

    if (id == -1)
    {
        processor.disableParameterOption (row);
        // Dropping the selection brings back the text for an empty box. It is done without
        // notification, since the change would otherwise call this handler again with id 0.
        box.setSelectedId (0, juce::dontSendNotification);
        return;
    }

    const auto name = box.getText();

    // Taking off the base undoes what rowContents added, so the bases in both places must agree.
    // Globals are tested first because their ids lie above the module ones: 1004 goes on as global
    // 4, without a module index.
    if (id >= globalIdBase)
        processor.setNewParameterOption (row, std::nullopt, id - globalIdBase, name);
    else
        processor.setNewParameterOption (row, moduleIndex, id - moduleIdBase, name);

    // The other boxes were filled before this choice and may still list the destination. Disabling
    // it there keeps a second row from taking it before the next refill.
    for (int other = 0; other < numRows; ++other)
        if (other != row)
            boxes[(size_t) other].setItemEnabled (id, false);
}

void ParametersComponent::ParametersListComponent::resized()
{
    const auto m = dimensions.margin;
    const auto t = dimensions.smallTextHeight;
    const auto labelHeight = dimensions.mediumTextHeight;
    const auto w = getWidth();

    descriptionLabel.setBounds (m, m, w - 2 * m, 3 * t);
    descriptionLabel.setFont (dimensions.smallFont);

    auto y = 3 * t + 2 * m;
    const auto labelWidth = 4 * m;

    for (int i = 0; i < numRows; ++i)
    {
        auto& label = rowLabels[(size_t) i];
        label.setBounds (m, y, labelWidth, labelHeight);
        label.setFont (dimensions.mediumFont);
        // Each box reaches 4 pixels above and below its label and ends one margin short of the
        // right edge. With a width of 300 and a margin of 10 it starts at 50, is 240 wide and ends
        // at 290.
        boxes[(size_t) i].setBounds (m + labelWidth, y - 4, w - labelWidth - 2 * m, labelHeight + 8);
        y += labelHeight + (int) (m * 1.5);
    }

    // The sheet's resized reads this right after its first setBounds to give the list its full
    // height, so y must have passed the last row by now.
    contentHeight = y;
}
