/*
 * Moves a module's progression settings between the model and a set of controls. refreshState
 * takes one copy of the module's state, fills the controls while reflectingModel mutes the
 * selector and knob handlers, and stores shownStyle, from which panel width, layout and press test
 * follow. The handlers go the other way: they fetch the module again, copy its progression, change
 * a field, hand the record to setProgression and then run onChange. moduleIndex, clientType,
 * anchorBounds and isOpen have to be set before refreshState, since resized places nothing while
 * isOpen is false.
 */
#include "ui/sheets/ProgressionComponent.h"

namespace
{
// Distance from the panel's bottom to the anchor's top. The pointer fills the upper 16 of these 32
// pixels, so its tip stops 16 above the anchor.
constexpr int progressionPanelGap = 32;
constexpr int progressionPointerDepth = 16;
} // namespace

// The order here is the order in the menu. Each id is the style's own value, which lets
// styleChanged cast the selected id straight back to a style.
ProgressionComponent::Items ProgressionComponent::itemsFor (const std::array<bool, 4>& permitted, UiCommon::ClientType client)
{
    Items items;

    if (permitted[ModulatorProgressionStyle::regular])
        items.push_back ({ ModulatorProgressionStyle::regular, "a time period ends" });

    // Only a sibling's loopers finish loops the module can follow.
    if (permitted[ModulatorProgressionStyle::everyLoop] && client != UiCommon::midiOutput)
        items.push_back ({ ModulatorProgressionStyle::everyLoop, "a loop finishes" });

    if (permitted[ModulatorProgressionStyle::everyNote])
        items.push_back ({ ModulatorProgressionStyle::everyNote, "a note is received" });

    return items;
}

// Works out 512 for the base, 704 for a time period (512 + 2 * 96) and 624 for incoming notes (512
// + 32 + 80). The 240 and 208 repeat titleWidth and selectorWidth, which a static function cannot
// read, so both places must change together, as must the offsets in resized.
int ProgressionComponent::panelWidthFor (std::optional<int> style)
{
    if (! style.has_value())
        return 1;

    // The title, the selector and their margins, then a knob (with a button for a
    // time period).
    constexpr int base = 240 + 208 + 4 * 16;

    if (*style == ModulatorProgressionStyle::regular)
        return base + 2 * (16 + 80);

    if (*style == ModulatorProgressionStyle::everyNote)
        return base + 2 * 16 + 80;

    return base;
}

ProgressionComponent::ProgressionComponent (PitchSequencerManager& manager)
    : sequencerManager (manager)
{
    titleLabel.setText ("Advance sequence when", juce::dontSendNotification);
    titleLabel.setColour (juce::Label::textColourId, colours.colour4);
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    titleLabel.setMinimumHorizontalScale (1.0f);
    addAndMakeVisible (titleLabel);

    const auto knob = [this] (StandardKnob& k, double low, double high, double step, double doubleClickValue, juce::LookAndFeel& look) {
        k.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        k.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        k.setPopupDisplayEnabled (false, false, nullptr);
        k.setRange (low, high, step);
        k.setDoubleClickReturnValue (true, doubleClickValue);
        k.setLookAndFeel (&look);
        k.addListener (this);
        addChildComponent (k);
    };

    knob (secondsKnob, 0.01, ModulatorProgression::maxSeconds, 0.001, 0.5, secondsLookAndFeel);
    // The skew is worked out from the range's ends, so it has to follow setRange. It puts 5
    // seconds at the middle of the knob's travel.
    secondsKnob.setSkewFactorFromMidPoint (5.0);
    knob (noteValueKnob, 0.0, 22.0, 1.0, 9.0, noteValueLookAndFeel);

    freeTimingButton.setButtonText ("Free\ntiming");
    freeTimingButton.onClick = [this] { freeTimingClicked(); };
    // The default look draws a focused button more saturated: the dark red of synced
    // timing would read as switched on. Clicks leave the focus where it is.
    freeTimingButton.setWantsKeyboardFocus (false);
    addChildComponent (freeTimingButton);

    for (auto& channelKnob : channelKnobs)
        knob (channelKnob, 0.0, 16.0, 1.0, 0.0, channelLookAndFeel);

    channelLabel.setText ("MIDI Channel", juce::dontSendNotification);
    channelLabel.setColour (juce::Label::textColourId, colours.colour4);
    channelLabel.setJustificationType (juce::Justification::centred);
    addChildComponent (channelLabel);

    selectorLookAndFeel.underline = true;
    selectorLookAndFeel.menuParent = this;
    styleSelector.setLookAndFeel (&selectorLookAndFeel);
    styleSelector.onChange = [this] { styleChanged(); };
    addAndMakeVisible (styleSelector);
}

ProgressionComponent::~ProgressionComponent()
{
    // The look-and-feel members are declared after the controls and so are destroyed before them;
    // detaching them here keeps the controls from holding dangling pointers.
    secondsKnob.setLookAndFeel (nullptr);
    noteValueKnob.setLookAndFeel (nullptr);

    for (auto& channelKnob : channelKnobs)
        channelKnob.setLookAndFeel (nullptr);

    styleSelector.setLookAndFeel (nullptr);
}

//==============================================================================
MidiModule* ProgressionComponent::fetchModule() const
{
    if (moduleIndex < 0)
        return nullptr;

    return sequencerManager.getModule (moduleIndex);
}

std::optional<ProgressionComponent::ModuleCopy> ProgressionComponent::copyModule() const
{
    if (moduleIndex < 0)
        return std::nullopt;

    return sequencerManager.withModule (moduleIndex, [] (MidiModule& module) {
        ModuleCopy copy;
        copy.progression = module.progression;

        for (int style = 0; style < (int) copy.permitted.size(); ++style)
            copy.permitted[(size_t) style] = module.isProgressionStylePermitted ((ModulatorProgressionStyle) style);

        return copy;
    });
}

// Centred in the popover, not on the anchor; only the height follows the anchor. With an anchor
// top at 500 the panel runs from 352 (500 - 116 - 32) to 468. The width comes from shownStyle, so
// drawing, layout and the press test agree between refreshes.
juce::Rectangle<int> ProgressionComponent::getPanelBounds() const
{
    const auto width = panelWidthFor (shownStyle);
    const auto top = anchorBounds.getY() - panelHeight - progressionPanelGap;
    return { (getWidth() - width) / 2, top, width, panelHeight };
}

void ProgressionComponent::setFreeTimingColours (bool synced)
{
    freeTimingButton.setColour (juce::TextButton::buttonColourId, synced ? colours.colour0 : colours.colour4);
    freeTimingButton.setColour (juce::TextButton::textColourOffId, synced ? colours.colour4 : colours.colour0);
}

void ProgressionComponent::refreshState()
{
    const auto copy = copyModule();
    shownStyle = copy.has_value() ? std::optional<int> ((int) copy->progression.style) : std::nullopt;

    if (! copy.has_value())
    {
        resized();
        repaint();
        return;
    }

    // The setters below are silent as well; the flag stops styleChanged and sliderValueChanged
    // from writing half-filled controls back to the module. It resets itself on return.
    const juce::ScopedValueSetter<bool> reflecting (reflectingModel, true);
    const auto& progression = copy->progression;
    const auto style = (int) progression.style;
    const auto items = itemsFor (copy->permitted, clientType);

    // The same items stay as they are; others replace them.
    auto same = styleSelector.getNumItems() == (int) items.size();

    for (int i = 0; same && i < (int) items.size(); ++i)
        same = styleSelector.getItemId (i) == items[(size_t) i].first && styleSelector.getItemText (i) == items[(size_t) i].second;

    if (! same)
    {
        styleSelector.clear (juce::dontSendNotification);

        for (const auto& [id, text] : items)
            styleSelector.addItem (text, id);
    }

    // The id is looked up among the items, so this has to follow the filling. A style that
    // itemsFor left out, such as a loop style for a MIDI output client, shows as no selection.
    styleSelector.setSelectedId (style, juce::dontSendNotification);

    for (size_t lane = 0; lane < channelKnobs.size(); ++lane)
        if (juce::roundToInt (channelKnobs[lane].getValue()) != progression.laneChannels[lane])
            channelKnobs[lane].setValue (progression.laneChannels[lane], juce::dontSendNotification);

    channelKnobs[0].setVisible (style == ModulatorProgressionStyle::everyNote);
    channelLabel.setVisible (style == ModulatorProgressionStyle::everyNote);

    const auto timed = style == ModulatorProgressionStyle::regular;
    secondsKnob.setVisible (timed && ! progression.synced);

    if (secondsKnob.getValue() != progression.seconds)
        secondsKnob.setValue (progression.seconds, juce::dontSendNotification);

    // Within a time period exactly one of this knob and the seconds knob is visible;
    // freeTimingClicked relies on that when it flips both.
    noteValueKnob.setVisible (timed && progression.synced);

    if (juce::roundToInt (noteValueKnob.getValue()) != progression.noteValue)
        noteValueKnob.setValue (progression.noteValue, juce::dontSendNotification);

    freeTimingButton.setVisible (timed);
    setFreeTimingColours (progression.synced);

    resized();
    repaint();
}

//==============================================================================
void ProgressionComponent::notifyChange()
{
    // A copy is run, so a callback that replaces or clears onChange does not destroy the function
    // while it executes. An empty one is skipped.
    if (const auto callback = onChange)
        callback();
}

void ProgressionComponent::styleChanged()
{
    if (reflectingModel)
        return;

    auto* module = fetchModule();
    const auto selected = styleSelector.getSelectedId();

    if (module == nullptr || ! ModulatorProgression::isValidStyle (selected) || selected == ModulatorProgressionStyle::none)
        return;

    const auto newStyle = (ModulatorProgressionStyle) selected;
    auto progression = module->copyUnderLock ([] (MidiModule& m) { return m.progression; });
    const auto oldStyle = progression.style;
    progression.style = newStyle;
    module->setProgression (progression, false);

    // Generated notes let incoming ones through when the module runs on time, and
    // stop them when incoming notes drive it. Set last, so the pending change takes
    // this name.
    auto generate = module->copyUnderLock ([] (MidiModule& m) { return m.generateMode; });

    // Compared with oldStyle so that only a real switch changes the flag. Going from everyNote to
    // regular sets it to true, from regular to everyNote to false; a switch to everyLoop leaves it
    // as it was.
    if (newStyle != oldStyle && newStyle == ModulatorProgressionStyle::regular)
        generate.keepOriginalNotes = true;
    else if (newStyle != oldStyle && newStyle == ModulatorProgressionStyle::everyNote)
        generate.keepOriginalNotes = false;

    module->setGenerateMode (generate, false);

    refreshState();
    notifyChange();
}

void ProgressionComponent::freeTimingClicked()
{
    auto* module = fetchModule();

    if (module == nullptr)
        return;

    auto progression = module->copyUnderLock ([] (MidiModule& m) { return m.progression; });
    progression.synced = ! progression.synced;
    module->setProgression (progression, false);

    // No refreshState is needed: the style is unchanged, so the panel keeps its width, and the two
    // knobs share the same bounds. Flipping both swaps them.
    secondsKnob.setVisible (! secondsKnob.isVisible());
    noteValueKnob.setVisible (! noteValueKnob.isVisible());
    setFreeTimingColours (progression.synced);

    // Unlike the other edits, this one is reported only while the popover and its parent are
    // visible; the module is given the new setting either way.
    if (isVisible() && getParentComponent() != nullptr && getParentComponent()->isVisible())
        notifyChange();
}

void ProgressionComponent::sliderValueChanged (juce::Slider* slider)
{
    if (reflectingModel)
        return;

    auto* module = fetchModule();

    if (module == nullptr)
        return;

    auto progression = module->copyUnderLock ([] (MidiModule& m) { return m.progression; });

    // One listener serves all the knobs, told apart by address. The casts lose nothing because
    // these knobs move in whole steps; seconds stay fractional.
    if (slider == &secondsKnob)
        progression.seconds = secondsKnob.getValue();
    else if (slider == &noteValueKnob)
        progression.noteValue = (int) noteValueKnob.getValue();
    else
        for (size_t lane = 0; lane < channelKnobs.size(); ++lane)
            if (slider == &channelKnobs[lane])
                progression.laneChannels[lane] = (int) channelKnobs[lane].getValue();

    module->setProgression (progression, false);
    notifyChange();
}

//==============================================================================
void ProgressionComponent::resized()
{
    if (! isOpen)
        return;

    const auto panel = getPanelBounds();
    const auto left = panel.getX();
    const auto top = panel.getY();

    // The title is never squeezed; too wide for its place, it shows whole at a lower height.
    titleLabel.setBounds (left + 32, top + 44, titleWidth, dimensions.largeTextHeight);
    titleLabel.setFont (Dimensions::fitFont (dimensions.largeFont, titleLabel.getText(),
                                             (float) (titleWidth - titleLabel.getBorderSize().getLeftAndRight() - 2)));
    styleSelector.setBounds (left + 32 + titleWidth, top + (panelHeight - 42) / 2, selectorWidth, 42);

    channelKnobs[0].setBounds (left + 512, top + 16, dimensions.smallKnobSize, dimensions.smallKnobSize);
    channelLabel.setFont (dimensions.smallFont);
    channelLabel.setBounds (left + 496, top + 80, 96, dimensions.smallTextHeight);

    // Both time knobs take the same place, as they are not shown together. The button beside them
    // ends at 672, 32 short of the 704-wide panel.
    secondsKnob.setBounds (left + 496, top + 18, dimensions.buttonSizeSmall, dimensions.buttonSizeSmall);
    noteValueKnob.setBounds (left + 496, top + 18, dimensions.buttonSizeSmall, dimensions.buttonSizeSmall);
    freeTimingButton.setBounds (left + 592, top + 28, 80, 60);
}

void ProgressionComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0x80000000));

    const auto panel = getPanelBounds().toFloat();
    const auto centre = (float) getWidth() / 2.0f;
    g.setColour (colours.colour2);
    g.fillRoundedRectangle (panel, 8.0f);

    juce::Path pointer;
    pointer.addTriangle (centre - 16.0f, panel.getBottom(), centre + 16.0f, panel.getBottom(), centre,
                         panel.getBottom() + (float) progressionPointerDepth);
    g.fillPath (pointer);
}

void ProgressionComponent::mouseDown (const juce::MouseEvent& e)
{
    // The pointer counts as outside.
    if (getPanelBounds().contains (e.getPosition()))
        return;

    // The state is cleared before the callback, so onChange finds the popover closed. An index of
    // -1 makes fetchModule return null, so a handler that still runs changes nothing until the
    // next opening sets it.
    isOpen = false;
    setVisible (false);
    moduleIndex = -1;
    notifyChange();
}
