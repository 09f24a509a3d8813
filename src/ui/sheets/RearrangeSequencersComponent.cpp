/*
 * Shows the chain's modules as numbered rows in the right half of the sheet and lets the user drag
 * them into another order. The list listens to its rows: a press notes the row, a drag moves the
 * drop line, and the release turns the row under the pointer into a from/to pair for the manager.
 * The rows are not reordered on the spot; paint notices rearrangeListNotice and handleAsyncUpdate
 * rebuilds them. After a rebuild the sheet's resized has to run, because the list's contentHeight
 * sets how far it scrolls.
 */
#include "ui/sheets/RearrangeSequencersComponent.h"

#include <utility>

namespace
{
constexpr int rearrangeHalfWidth = 392;
constexpr int rearrangeMargin = 16;
constexpr int rearrangeRowHeight = 40;   // the 24-point text and a margin
constexpr int rearrangeRowSpacing = 48;  // 24 + 1.5 margins
constexpr int rearrangeScrollBar = 6;

// JUCE 7.0.5 builds its X11 dragging hand from a GIF, and its GIF decoder reads
// before its buffer on the first block; the move cursor says the same there.
#if JUCE_LINUX || JUCE_BSD
constexpr auto rearrangeHoverCursor = juce::MouseCursor::UpDownLeftRightResizeCursor;
#else
constexpr auto rearrangeHoverCursor = juce::MouseCursor::DraggingHandCursor;
#endif
} // namespace

//==============================================================================
RearrangeSequencersComponent::Hamburger::Hamburger() = default;
RearrangeSequencersComponent::Hamburger::~Hamburger() = default;

void RearrangeSequencersComponent::Hamburger::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = getHeight();
    g.setColour (colors.colour4);

    // At the 20-pixel size given by the row the bars lie at 1, 10 and 19; being 2 thick, the outer
    // ones just fit inside the edges.
    for (const auto y : { 1, h / 2, h - 1 })
        g.drawLine (0.0f, (float) y, w, (float) y, 2.0f);
}

//==============================================================================
RearrangeSequencersComponent::SequencerListItemComponent::SequencerListItemComponent()
{
    label.setColour (juce::Label::textColourId, colors.colour4);
    label.setJustificationType (juce::Justification::left);
    label.setFont (dimensions.mediumFont);

    for (auto* child : std::initializer_list<juce::Component*> { &hamburger, &label })
    {
        // Without this the icon or the label would be the event's component, and the list's
        // mouseDown, which looks for a row, would not start a drag.
        child->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*child);
    }
}

RearrangeSequencersComponent::SequencerListItemComponent::~SequencerListItemComponent() = default;

void RearrangeSequencersComponent::SequencerListItemComponent::mouseEnter (const juce::MouseEvent&)
{
    setMouseCursor (rearrangeHoverCursor);
    hovered = true;
    repaint();
}

void RearrangeSequencersComponent::SequencerListItemComponent::mouseExit (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
    hovered = false;
    repaint();
}

void RearrangeSequencersComponent::SequencerListItemComponent::mouseDown (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

void RearrangeSequencersComponent::SequencerListItemComponent::paint (juce::Graphics& g)
{
    if (! hovered)
        return;

    g.setColour (colors.colour1);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
}

void RearrangeSequencersComponent::SequencerListItemComponent::resized()
{
    hamburger.setBounds (rearrangeMargin, (getHeight() - 20) / 2, 20, 20);
    label.setFont (dimensions.mediumFont);
    label.setBounds (52, 0, juce::jmax (0, getWidth() - 52), getHeight());
}

//==============================================================================
RearrangeSequencersComponent::SequencerListComponent::SequencerListComponent (PitchSequencerManager& manager)
    : sequencerManager (manager)
{
    // Presses, drags and releases on the rows come here too.
    addMouseListener (this, true);
}

RearrangeSequencersComponent::SequencerListComponent::~SequencerListComponent()
{
    removeMouseListener (this);
}

// Gives "2. Name (Branch)" for the second row with the add role. An unknown or sibling-only type
// keeps its number but gets no name; a role outside the three, such as -1, adds nothing.
juce::String RearrangeSequencersComponent::SequencerListComponent::rowText (int position, int type, int role)
{
    const auto* entry = ModuleTypes::find (type);
    const juce::String name = entry != nullptr && ! entry->isSiblingOnly() ? entry->displayName : "";
    juce::String suffix;

    switch (role)
    {
        case MidiModule::generate: suffix = " (Generate)"; break;
        case MidiModule::modify: suffix = " (Transpose)"; break;
        case MidiModule::add: suffix = " (Branch)"; break;
        default: break;
    }

    // The transformers have no role worth naming.
    for (const auto transformer : { ModuleTypes::probabilityType, ModuleTypes::chordType, ModuleTypes::channelType, ModuleTypes::timingType,
                              ModuleTypes::limiterType })
        if (type == transformer)
            suffix.clear();

    return juce::String (position) + ". " + name + suffix;
}

void RearrangeSequencersComponent::SequencerListComponent::updateSequencerList()
{
    // Plain numbers only, so that nothing refers to a module once the list's lock is released and
    // the rows are built.
    struct Row
    {
        int type = 0;
        int role = 0;
    };

    std::vector<Row> rows;

    // The module list alone: the main lock is the audio thread's for a whole block.
    sequencerManager.withModuleList ([&]
    {
        const auto count = sequencerManager.getNumModules();
        rows.reserve ((size_t) count);

        for (int i = 0; i < count; ++i)
        {
            auto* module = sequencerManager.getModule (i);
            rows.push_back ({ (int) sequencerManager.getModuleType (i), module != nullptr ? (int) module->getSummary().role : -1 });
        }
    });

    // A drag over rows that are going away ends with them.
    dragging = false;
    draggedIndex = -1;
    items.clear();

    for (size_t i = 0; i < rows.size(); ++i)
    {
        auto* item = items.add (new SequencerListItemComponent());
        item->label.setText (rowText ((int) i + 1, rows[i].type, rows[i].role), juce::dontSendNotification);
        addAndMakeVisible (item);
    }

    // Called directly to place the new rows and update contentHeight; the list's own size has not
    // changed yet.
    resized();
}

juce::Rectangle<int> RearrangeSequencersComponent::SequencerListComponent::rowBounds (int index)
{
    // Row 0 covers y 16 to 56 and row 1 covers 64 to 104, with 8 pixels between. The right edge at
    // 376 stays clear of the scroll bar, which starts at 386.
    return { rearrangeMargin, rearrangeMargin + index * rearrangeRowSpacing, rearrangeHalfWidth - 2 * rearrangeMargin,
             rearrangeRowHeight };
}

int RearrangeSequencersComponent::SequencerListComponent::contentHeightFor (int rows)
{
    // Three rows give 176: the last ends at 152, then come the 8-pixel gap and the margin.
    return rearrangeMargin + rearrangeRowSpacing * rows + rearrangeMargin;
}

void RearrangeSequencersComponent::SequencerListComponent::resized()
{
    for (int i = 0; i < items.size(); ++i)
        items.getUnchecked (i)->setBounds (rowBounds (i));

    contentHeight = contentHeightFor (items.size());
}

// The margins and the gaps between rows belong to no row: -1 there means no drop line and no move.
int RearrangeSequencersComponent::SequencerListComponent::rowAt (juce::Point<int> position) const
{
    for (int i = 0; i < items.size(); ++i)
        if (items.getUnchecked (i)->getBounds().contains (position))
            return i;

    return -1;
}

bool RearrangeSequencersComponent::SequencerListComponent::dropsBelow (juce::Rectangle<int> row, int y)
{
    return y >= row.getY() + row.getHeight() / 2;
}

std::optional<RearrangeSequencersComponent::SequencerListComponent::Move>
RearrangeSequencersComponent::SequencerListComponent::dropMove (int dragged, int target, juce::Rectangle<int> targetBounds, int y,
                                                                int chainLength)
{
    if (target < 0 || target == dragged || chainLength <= 0)
        return {};

    // The position counts slots with the dragged row still in place; taking it out shifts the
    // later slots up by one. In a chain of four, row 0 dropped on the lower half of row 2 gives
    // position 3 and ends at 2; row 3 on the upper half of row 1 gives 1 for both.
    const auto position = dropsBelow (targetBounds, y) ? target + 1 : target;
    const auto to = juce::jlimit (0, chainLength - 1, position > dragged ? position - 1 : position);

    // Dropping on the near half of a neighbour ends here: row 0 on the upper half of row 1 gives
    // position 1, which becomes 0 again.
    if (to == dragged)
        return {};

    return Move { dragged, to };
}

void RearrangeSequencersComponent::SequencerListComponent::mouseDown (const juce::MouseEvent& e)
{
    const auto index = items.indexOf (dynamic_cast<SequencerListItemComponent*> (e.eventComponent));

    if (index < 0)
        return;

    dragging = true;
    draggedIndex = index;
    // The event's position is relative to the row; rowAt and the drop line work in the list's
    // coordinates.
    lastDragPosition = e.getEventRelativeTo (this).position.roundToInt();
}

void RearrangeSequencersComponent::SequencerListComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;

    // The drop line follows the pointer.
    lastDragPosition = e.getEventRelativeTo (this).position.roundToInt();
    repaint();
}

void RearrangeSequencersComponent::SequencerListComponent::mouseUp (const juce::MouseEvent& e)
{
    // Ends the drag at once. A release without a press on a row, or after a rebuild cleared the
    // flag, moves nothing.
    if (! std::exchange (dragging, false))
        return;

    repaint();
    // The row comes from the release point, the half from the last stored position, the one the
    // drop line was drawn for.
    const auto target = rowAt (e.getEventRelativeTo (this).position.roundToInt());

    if (target >= 0)
        if (const auto move = dropMove (draggedIndex, target, items.getUnchecked (target)->getBounds(), lastDragPosition.y,
                                        items.size()))
            sequencerManager.rearrangeSequencers (move->from, move->to, false);

    draggedIndex = -1;
}

void RearrangeSequencersComponent::SequencerListComponent::paintOverChildren (juce::Graphics& g)
{
    if (! dragging)
        return;

    // The same row and half tests as at the release, so the line marks the edge where the row
    // would go. It also shows over the dragged row itself, where a release changes nothing.
    const auto index = rowAt (lastDragPosition);

    if (index < 0)
        return;

    const auto row = items.getUnchecked (index)->getBounds();
    const auto y = (float) (dropsBelow (row, lastDragPosition.y) ? row.getBottom() : row.getY());
    g.setColour (colors.colour4.withAlpha ((juce::uint8) 0xbf));
    g.drawLine ((float) rearrangeMargin, y, (float) (getWidth() - rearrangeMargin), y, 2.0f);
}

//==============================================================================
RearrangeSequencersComponent::RearrangeSequencersComponent (PitchSequencerManager& manager)
    : sequencerManager (manager), sequencerList (manager)
{
    // The list is a member, so false keeps the viewport from deleting it.
    viewport.setViewedComponent (&sequencerList, false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (rearrangeScrollBar);
    addAndMakeVisible (viewport);

    hintLabel.setText ("Drag items to rearrange", juce::dontSendNotification);
    hintLabel.setColour (juce::Label::textColourId, colours.colour4);
    hintLabel.setJustificationType (juce::Justification::centred);
    hintLabel.setMinimumHorizontalScale (1.0f);
    addAndMakeVisible (hintLabel);
}

RearrangeSequencersComponent::~RearrangeSequencersComponent()
{
    // A queued update must not reach a sheet that is being destroyed.
    cancelPendingUpdate();
}

juce::Rectangle<int> RearrangeSequencersComponent::getPanelBounds() const
{
    return { rearrangeHalfWidth, 0, rearrangeHalfWidth, getHeight() };
}

void RearrangeSequencersComponent::resized()
{
    const auto h = getHeight();
    viewport.setBounds (rearrangeHalfWidth, 0, rearrangeHalfWidth, juce::jmax (0, h - 2 * rearrangeMargin - dimensions.smallTextHeight));

    // Given the viewport's size first, the list works out its height.
    sequencerList.setBounds (viewport.getLocalBounds());
    // Room for the bar is set aside even while it is hidden: 392 - 6 = 386.
    const auto width = viewport.getWidth() < rearrangeScrollBar + 1 ? 0 : viewport.getWidth() - rearrangeScrollBar;
    sequencerList.setBounds (0, 0, width, sequencerList.contentHeight);

    hintLabel.setFont (dimensions.smallFont);
    hintLabel.setBounds (rearrangeHalfWidth, viewport.getBottom() + rearrangeMargin, rearrangeHalfWidth, dimensions.smallTextHeight);
}

// Closing undoes nothing, as each move went to the manager at its release.
void RearrangeSequencersComponent::mouseDown (const juce::MouseEvent& e)
{
    // Only the dimmed half closes the sheet; the panel's own empty strip does not.
    if (e.eventComponent == this && juce::roundToInt (e.position.x) < rearrangeHalfWidth)
        setVisible (false);
}

void RearrangeSequencersComponent::paint (juce::Graphics& g)
{
    const auto h = getHeight();
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x26));
    g.fillRect (0, 0, rearrangeHalfWidth, h);
    g.setColour (colours.colour0.withAlpha ((juce::uint8) 0xd9));
    g.fillRect (rearrangeHalfWidth, 0, rearrangeHalfWidth, h);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
    g.fillRect (rearrangeHalfWidth, 0, rearrangeHalfWidth + 2, h + 2);

    // Painting should not rebuild child components, so it only asks for an update from the message
    // loop and leaves the flag set. A hidden sheet does not paint, so a notice waits until it is
    // next shown.
    if (sequencerManager.rearrangeListNotice.load())
        triggerAsyncUpdate();
}

void RearrangeSequencersComponent::handleAsyncUpdate()
{
    // Read and cleared in one step before the rebuild, so a notice raised during it survives for
    // the next paint.
    if (sequencerManager.rearrangeListNotice.exchange (false))
    {
        sequencerList.updateSequencerList();
        resized();
        repaint();
    }
}
