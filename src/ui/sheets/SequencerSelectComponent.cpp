/*
 * Shows a scrolling list of module types and hands the chosen one to a callback, with a second
 * button that cancels or deletes. open stores both callbacks, picks the chain or the sibling set
 * of entries and lays everything out before the picker appears. A click on an entry passes through
 * the list's forwardSelection to select, which runs the callback and then hides the picker. Each
 * entry's text holds name and description in one string, which the look-and-feel splits when
 * drawing and layoutFor splits when measuring. The picker listens to its children's mouse events,
 * both to close on a press to the right and to flag drags on the entries.
 */
#include "ui/sheets/SequencerSelectComponent.h"

#include "plugin/HostIdentity.h"
#include "ui/toolkit/DescriptionLookAndFeel.h"

#include <cmath>

namespace
{
// Entry heights count in text lines of 20 pixels.
constexpr int pickerUnit = 20;
constexpr int pickerMargin = 16;

// The leading space joins the note to the sentence that entryText puts before it.
const juce::String liveChannelNote (" Note: In Ableton Live, multi-channel output will only work from within the provided "
                                    "Max4Live wrapper.");

// A third of the entries' inner width, or the widest name in the 28-point font and a
// margin when that is wider.
int nameColumnWidth (int entryWidth)
{
    using List = SequencerSelectComponent::SequencerListComponent;
    const Dimensions metrics;
    auto widest = 0.0f;

    // The Live flag alters only a description, so false serves for measuring names on any host.
    for (const auto type : List::entryTypes)
        widest = juce::jmax (widest, metrics.largeFont.getStringWidthFloat (
                                         SequencerSelectComponent::SequencerDetailLookAndFeel::nameOf (List::entryText (type, false))));

    // The column includes the gap before the description. For an entry 400 wide a third is 368 / 3
    // = 122; if the widest name measures 130.2, the column becomes 131 + 16 = 147.
    return juce::jmax ((entryWidth - 2 * pickerMargin) / 3, (int) std::ceil (widest) + pickerMargin);
}
} // namespace

//==============================================================================
SequencerSelectComponent::IgnoreDragButton::IgnoreDragButton() = default;
SequencerSelectComponent::IgnoreDragButton::~IgnoreDragButton() = default;

void SequencerSelectComponent::IgnoreDragButton::mouseEnter (const juce::MouseEvent& e)
{
    hovered = true;
    DragGuardedButton::mouseEnter (e);
}

void SequencerSelectComponent::IgnoreDragButton::mouseExit (const juce::MouseEvent& e)
{
    hovered = false;
    DragGuardedButton::mouseExit (e);
}

void SequencerSelectComponent::IgnoreDragButton::paint (juce::Graphics& g)
{
    // Filled before paintButton, so the tint of about 30 per cent lies beneath the entry's text.
    if (hovered)
        g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x4c));

    const auto state = getState();
    paintButton (g, state != buttonNormal, state == buttonDown);
}

//==============================================================================
SequencerSelectComponent::SequencerDetailLookAndFeel::SequencerDetailLookAndFeel() = default;
SequencerSelectComponent::SequencerDetailLookAndFeel::~SequencerDetailLookAndFeel() = default;

juce::String SequencerSelectComponent::SequencerDetailLookAndFeel::nameOf (const juce::String& text)
{
    // Only the first bar separates: "A|B|C" is named "A" and described by "B|C". Text without a
    // bar has no name, and descriptionOf returns it whole.
    return text.containsChar ('|') ? text.upToFirstOccurrenceOf ("|", false, false) : juce::String();
}

juce::String SequencerSelectComponent::SequencerDetailLookAndFeel::descriptionOf (const juce::String& text)
{
    return text.containsChar ('|') ? text.fromFirstOccurrenceOf ("|", false, false) : text;
}

void SequencerSelectComponent::SequencerDetailLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                                                 const juce::Colour&, bool,
                                                                                 bool shouldDrawButtonAsDown)
{
    // At rest the fill is fully transparent and leaves the hover tint visible. A press adds 45 per
    // cent black, so a hovered entry that is held down ends up about 61 per cent darkened.
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) (shouldDrawButtonAsDown ? 0x73 : 0x00)));
    g.fillRect (button.getLocalBounds());
}

void SequencerSelectComponent::SequencerDetailLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto text = button.getButtonText();
    const auto w = button.getWidth();
    const auto h = button.getHeight();

    g.setColour (palette.colour4);
    g.setFont (metrics.largeFont);
    // A minimum scale of 1 forbids squeezing the letters; nameColumnWidth already makes room for
    // the widest name.
    g.drawFittedText (nameOf (text), nameArea (w, h).toNearestInt(), juce::Justification::topLeft, 1, 1.0f);
    DescriptionLookAndFeel::layOut (descriptionOf (text), metrics.smallFont, descriptionArea (w, h), juce::Justification::topLeft)
        .draw (g);
}

juce::Rectangle<float> SequencerSelectComponent::SequencerDetailLookAndFeel::nameArea (int entryWidth, int entryHeight)
{
    return { (float) pickerMargin, 4.0f, (float) (nameColumnWidth (entryWidth) - pickerMargin), (float) entryHeight };
}

juce::Rectangle<float> SequencerSelectComponent::SequencerDetailLookAndFeel::descriptionArea (int entryWidth, int entryHeight)
{
    // The top margin is kept below the description too.
    const auto column = nameColumnWidth (entryWidth);
    // With an entry 400 wide and a column of 147, the description starts at 163 and is 221 wide,
    // ending one margin before the right edge. layoutFor passes a height of 0 and uses only the
    // width.
    return { (float) (pickerMargin + column), 4.0f, (float) (entryWidth - 2 * pickerMargin - column), (float) (entryHeight - 8) };
}

//==============================================================================
int SequencerSelectComponent::SequencerListComponent::entryHeight (SequencerType type, bool abletonLive)
{
    // These heights are minimums: layoutFor makes an entry taller when its description wraps to
    // more lines than fit.
    switch ((int) type)
    {
        case ModuleTypes::stepType:
        case ModuleTypes::chordType:
        case ModuleTypes::limiterType:
            return 3 * pickerUnit;
        case ModuleTypes::morphType:
        case ModuleTypes::brownianType:
            return 5 * pickerUnit;
        case ModuleTypes::sumType:
            return 6 * pickerUnit;
        case ModuleTypes::beatType:
            return 7 * pickerUnit;
        case ModuleTypes::channelType:
            return (abletonLive ? 7 : 4) * pickerUnit;
        default:
            return 4 * pickerUnit;
    }
}

juce::String SequencerSelectComponent::SequencerListComponent::entryText (SequencerType type, bool abletonLive)
{
    // Every text has the form "name|description", which nameOf and descriptionOf rely on. An
    // unlisted type gives an empty string.
    switch ((int) type)
    {
        case ModuleTypes::shiftType:
            return "Shift|A simple utility for changing the pitch of each looper independently.";
        case ModuleTypes::weightType:
            return "Weight|A random-based sequencer for defining a set of unique pitches and the chance that each occurs.";
        case ModuleTypes::stepType:
            return "Step|A traditional step sequencer of variable length.";
        case ModuleTypes::morphType:
            return "Morph|A step sequencer that morphs randomly over time, replacing stages with a random value after a "
                   "certain number of loops.";
        case ModuleTypes::midiType:
            return "MIDI|A utility allowing for looper pitches to be assigned based on MIDI keyboard input to Lumivane.";
        case ModuleTypes::sumType:
            return "Sum|An accumulating sequence based around stages 'flipping' on and off at independent rates, and "
                   "summing the active stages to get the current pitch.";
        case ModuleTypes::brownianType:
            return "Brownian|A semi-random sequencer based on Brownian motion, in which your melody has a chance to "
                   "ascend or descend from the current pitch.";
        case ModuleTypes::probabilityType:
            return "Probability|A utility sequencer for defining the probability of notes passing through or being removed.";
        case ModuleTypes::channelType:
            return juce::String ("Channel|A utility for distributing notes to different MIDI channels based on a variety "
                                 "of logical options.")
                 + (abletonLive ? liveChannelNote : juce::String());
        case ModuleTypes::chordType:
            return "Chord|Adds harmonies to each note received.";
        case ModuleTypes::beatType:
            return "Beat|A utility sequencer for defining a rhythm, which can be used to progress other sequencers down "
                   "the chain or affect the timing of notes coming down the chain to this module.";
        case ModuleTypes::limiterType:
            return "Limiter|Restricts notes to a specified range.";
        case ModuleTypes::timingType:
            return "Timing|Delay the timing of MIDI notes via swing, custom sequences, or random amounts.";
        default:
            return {};
    }
}

SequencerSelectComponent::SequencerListComponent::Layout
SequencerSelectComponent::SequencerListComponent::layoutFor (bool chain, bool abletonLive, int width)
{
    Layout layout;
    auto y = 0;

    const Dimensions metrics;

    // Places entries directly below one another in the order given, moving y along. The order in
    // these lists is therefore the order on screen.
    const auto stack = [&] (std::initializer_list<SequencerType> types) {
        for (const auto type : types)
        {
            const auto description = SequencerDetailLookAndFeel::descriptionOf (entryText (type, abletonLive));
            const auto descriptionHeight = DescriptionLookAndFeel::heightFor (
                description, metrics.smallFont, SequencerDetailLookAndFeel::descriptionArea (width, 0).getWidth());
            // The 8 added here is what descriptionArea takes off again, so the text gets its full
            // measured height. A description of 70.3 pixels needs 71 + 8 = 79, which replaces a
            // minimum of 60 but not one of 80.
            const auto h = juce::jmax (entryHeight (type, abletonLive), (int) std::ceil (descriptionHeight) + 8);
            layout.entries.push_back ({ type, { 0, y, width, h } });
            y += h;
        }
    };

    if (chain)
    {
        layout.sequencersHeading = { 12, pickerMargin, width, 24 };
        // The heading ends at 40, paint draws its line at 44 and the first entry starts at 52. The
        // 36 added after the second heading gives the same spacing: 24 for the heading, 4 to the
        // line and 8 below it.
        y = pickerMargin + 8 + 28;
    }
    else
    {
        y = pickerMargin;
        stack ({ ModuleTypes::shiftType });
    }

    stack ({ ModuleTypes::stepType, ModuleTypes::morphType, ModuleTypes::weightType, ModuleTypes::sumType, ModuleTypes::brownianType });

    if (chain)
    {
        y += pickerMargin;
        layout.utilitiesHeading = { 12, y, width, 24 };
        y += 36;
        stack ({ ModuleTypes::beatType, ModuleTypes::timingType, ModuleTypes::probabilityType, ModuleTypes::channelType,
                 ModuleTypes::chordType, ModuleTypes::limiterType });
    }
    else
    {
        stack ({ ModuleTypes::midiType });
    }

    // Where no description exceeds its minimum, the sibling list comes to 16 + 620 + 16 = 652. The
    // chain list comes to 1080, or 1140 in Live, where the channel entry is 60 taller.
    layout.contentHeight = y + pickerMargin;
    return layout;
}

SequencerSelectComponent::SequencerListComponent::SequencerListComponent (std::function<void (SequencerType)> forward)
    : forwardSelection (std::move (forward)),
      hostType (HostIdentity::get().getHostType())
{
    const auto live = HostIdentity::isAbletonLive (hostType);

    // entries and entryTypes run in parallel: the button at an index stands for the type at that
    // index, and entryFor and open depend on it.
    for (size_t i = 0; i < entries.size(); ++i)
    {
        auto& entry = entries[i];
        const auto type = entryTypes[i];
        entry.setButtonText (entryText (type, live));
        entry.setLookAndFeel (&detailLookAndFeel);
        // The type is captured by value, since the loop variable is gone when the click comes.
        entry.onClick = [this, type] {
            if (forwardSelection)
                forwardSelection (type);
        };
        addAndMakeVisible (entry);
    }

    for (auto [label, text] : { std::pair<juce::Label*, const char*> { &sequencersHeading, "Sequencers" }, { &utilitiesHeading, "Utilities" } })
    {
        label->setText (text, juce::dontSendNotification);
        label->setColour (juce::Label::textColourId, colours.colour4);
        label->setJustificationType (juce::Justification::centredLeft);
        label->setFont (dimensions.mediumFont);
        addAndMakeVisible (*label);
    }
}

SequencerSelectComponent::SequencerListComponent::~SequencerListComponent()
{
    // All entries share detailLookAndFeel and must release it before the members are destroyed.
    for (auto& entry : entries)
        entry.setLookAndFeel (nullptr);
}

SequencerSelectComponent::IgnoreDragButton& SequencerSelectComponent::SequencerListComponent::entryFor (SequencerType type)
{
    for (size_t i = 0; i < entries.size(); ++i)
        if (entryTypes[i] == type)
            return entries[i];

    // A type laid out but absent from entryTypes is a programming error. Debug builds stop here;
    // release builds carry on with the first entry.
    jassertfalse;
    return entries[0];
}

void SequencerSelectComponent::SequencerListComponent::resized()
{
    const auto layout = layoutFor (chainMode, HostIdentity::isAbletonLive (hostType), getWidth());

    // Only entries of the current mode are in the layout. The others keep their former bounds,
    // which does not show because open hides them.
    for (const auto& [type, bounds] : layout.entries)
        entryFor (type).setBounds (bounds);

    sequencersHeading.setBounds (layout.sequencersHeading);
    utilitiesHeading.setBounds (layout.utilitiesHeading);
    contentHeight = layout.contentHeight;
}

void SequencerSelectComponent::SequencerListComponent::paint (juce::Graphics& g)
{
    if (! chainMode)
        return;

    g.setColour (colours.colour4.withAlpha ((juce::uint8) 0x33));

    // The lines hang from the headings' bounds, so resized must have placed those first.
    for (const auto* heading : { &sequencersHeading, &utilitiesHeading })
        g.fillRect (pickerMargin, heading->getBottom() + 4, getWidth() - 2 * pickerMargin, 1);
}

//==============================================================================
SequencerSelectComponent::SequencerSelectComponent (PitchSequencerManager& manager)
    : sequencerManager (manager),
      sequencerList ([this] (SequencerType type) { select (type); })
{
    // The list is a member, so the viewport is told not to take ownership and delete it.
    viewport.setViewedComponent (&sequencerList, false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (6);
    // Dragging scrolls only for input that cannot hover, such as touch; a mouse uses the wheel or
    // the scroll bar.
    viewport.setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::nonHover);
    addAndMakeVisible (viewport);

    secondaryButtonLookAndFeel.style = 0;
    secondaryButtonLookAndFeel.fullBounds = true;
    secondaryButton.setLookAndFeel (&secondaryButtonLookAndFeel);
    secondaryButton.setButtonText ("Delete this sequencer");
    secondaryButton.onClick = [this] {
        // The function is copied before the call, so it stays intact if the callback replaces
        // onSecondary by opening the picker again. The callback must leave the picker alive,
        // because it is hidden afterwards.
        if (const auto callback = onSecondary)
            callback();

        setVisible (false);
    };
    addAndMakeVisible (secondaryButton);

    // Presses, drags and releases anywhere on the picker reach it: the drag guard
    // and the press outside the panel.
    addMouseListener (this, true);
}

SequencerSelectComponent::~SequencerSelectComponent()
{
    removeMouseListener (this);
    secondaryButton.setLookAndFeel (nullptr);
}

void SequencerSelectComponent::open (bool chain, std::function<void (SequencerType)> selection,
                                     std::function<void()> secondary, bool isNew)
{
    onSelect = std::move (selection);
    onSecondary = std::move (secondary);
    // An existing module can be deleted only while another remains; a new one can be cancelled at
    // any time. This must come before resized, which gives the list the button's space when the
    // button is hidden.
    secondaryButton.setVisible (isNew || sequencerManager.getNumModules() >= 2);

    for (size_t i = 0; i < sequencerList.entries.size(); ++i)
    {
        const auto* row = ModuleTypes::find (SequencerListComponent::entryTypes[i]);
        // A type missing from the module table is hidden. The table's flags have to agree with the
        // sets in layoutFor, or an entry could be visible without having been placed.
        sequencerList.entries[i].setVisible (row != nullptr && (chain ? row->forMidiOutput : row->forSibling));
    }

    sequencerList.sequencersHeading.setVisible (chain);
    sequencerList.utilitiesHeading.setVisible (chain);
    sequencerList.chainMode = chain;
    // Called directly because a change of mode does not alter the list's size, and JUCE calls
    // resized by itself only when the size changes. chainMode must be set by then.
    sequencerList.resized();
    sequencerList.repaint();

    secondaryButton.setButtonText (isNew ? "Cancel" : "Delete this sequencer");
    // Clears a flag left over from a drag whose release never reached the picker.
    setIgnoreRelease (false);

    resized();
    setVisible (true);
    toFront (true);
}

void SequencerSelectComponent::select (SequencerType type)
{
    // Copied for the same reason as the secondary callback: a call to open from inside it would
    // replace onSelect.
    if (const auto callback = onSelect)
        callback (type);

    setVisible (false);
}

void SequencerSelectComponent::resized()
{
    const auto h = getHeight();
    const auto buttonHeight = dimensions.topBarHeight;
    // For a height of 600 and a bar of 40 the viewport gets 544 and the button starts at 560. With
    // the button hidden the viewport gets 584. The clamp covers a picker shorter than the margin
    // and button.
    const auto viewportHeight = juce::jmax (0, secondaryButton.isVisible() ? h - pickerMargin - buttonHeight : h - pickerMargin);
    viewport.setBounds (0, 0, panelWidth, viewportHeight);

    // Laid out at a generous height first, so that it knows its content height.
    sequencerList.setBounds (0, 0, listWidth, 4 * h);
    // The layout depends on the width alone, so running it again at the final height yields the
    // same contentHeight.
    sequencerList.setBounds (0, 0, listWidth, sequencerList.contentHeight);

    secondaryButton.setBounds (0, pickerMargin + viewportHeight, listWidth, buttonHeight);
}

void SequencerSelectComponent::paint (juce::Graphics& g)
{
    const auto panel = juce::Rectangle<int> (0, 0, panelWidth, getHeight());
    // The two layers together cover about 93 per cent of what lies behind the panel. The strip to
    // its right gets only 15 per cent black.
    g.setColour (colours.colour0.withAlpha ((juce::uint8) 0xd9));
    g.fillRect (panel);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
    g.fillRect (panel);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x26));
    g.fillRect (panelWidth, 0, listWidth, getHeight());
}

void SequencerSelectComponent::mouseDown (const juce::MouseEvent& e)
{
    // In the coordinates of whichever component took the press.
    if (juce::roundToInt (e.position.x) > listWidth)
        setVisible (false);
}

void SequencerSelectComponent::mouseDrag (const juce::MouseEvent&)
{
    // The first movement flags the entries, and they stay flagged until the release.
    setIgnoreRelease (true);
}

void SequencerSelectComponent::mouseUp (const juce::MouseEvent&)
{
    // JUCE passes a release to the pressed component before its listeners, so an entry still finds
    // the flag set while handling the release that ends a drag. The next click starts with it
    // cleared.
    setIgnoreRelease (false);
}

void SequencerSelectComponent::setIgnoreRelease (bool ignore)
{
    // Hidden entries are included, so no entry carries an old flag into the other mode.
    for (auto& entry : sequencerList.entries)
        entry.ignoreRelease = ignore;
}
