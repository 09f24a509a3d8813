/*
 * Shows a module's role (Generate, Transpose or Rearrange, Branch) with that role's options, and
 * writes the user's edits back to the module. Reading goes one way: copyModule takes a snapshot,
 * shownFor turns it into a plain description of what is visible and enabled, and refreshState
 * applies that to the controls before laying out and repainting. Writing goes the other way: a
 * click or knob handler looks the module up, copies one settings struct under its lock, changes
 * one field and sets the struct back. Clicks and box choices then call refreshState, while knob
 * changes do not. The reflectingModel flag, set during a refresh, keeps box and knob handlers from
 * writing shown values back.
 */
#include "ui/sheets/ModuleTypeComponent.h"

#include "engine/RhythmMidiModule.h"

namespace
{
// The panel: centred, 544 wide; its rows count from its top.
constexpr int roleSheetPanelWidth = 544;
// Three buttons with two gaps of 16 take 3 * 160 + 2 * 16 = 512, which leaves 16 on either side of
// the 544 wide panel.
constexpr int roleButtonWidth = 160;
constexpr int roleButtonHeight = 60;
constexpr int roleKnobSize = 80;
constexpr int roleRowHeight = 32;
// The On/Off toggles and the probability roller beside the option titles: narrow
// enough that the longest title ("Reset on notes") fits beside its toggle.
constexpr int roleToggleWidth = 56;
// Wider than a toggle, so the title beside it gets less room: in a column of 224 it keeps 144,
// against 168 beside a toggle.
constexpr int roleRollerWidth = 80;
constexpr int roleCaptionHeight = 20;
} // namespace

//==============================================================================
juce::Array<int> ModuleTypeComponent::gateItemsFor (ModulatorProgressionStyle style)
{
    // The order of adding is the order in the box, and the gate types themselves serve as item
    // ids. A regular style gives relative, seconds, musical; everyNote gives seconds, musical,
    // mirror, hold; another style gives just seconds and musical.
    juce::Array<int> items;

    if (style == ModulatorProgressionStyle::regular)
        items.add (MidiModule::relative);

    items.add (MidiModule::seconds);
    items.add (MidiModule::musical);

    if (style == ModulatorProgressionStyle::everyNote)
    {
        items.add (MidiModule::mirror);
        items.add (MidiModule::hold);
    }

    return items;
}

// The short name of a gate type, and an empty string for an unknown one. refreshState passes in
// ids from gateItemsFor, so a type added there needs a case here too, or its item has no text.
juce::String ModuleTypeComponent::gateItemText (int gateType)
{
    switch (gateType)
    {
        case MidiModule::relative: return "Relative";
        case MidiModule::seconds: return "Seconds";
        case MidiModule::musical: return "Musical";
        case MidiModule::mirror: return "Mirror";
        case MidiModule::hold: return "Hold";
        default: return {};
    }
}

// The height has to cover the lowest box that resized places for the role. With a margin of 16,
// Generate is 204 + 48 + 40 + 60 = 352 and its descriptions end at 264 + 80 = 344; Modify is 220
// against 132 + 80 = 212; Add is 380 against 272 + 100 = 372. Moving a row there means changing
// the sum here.
int ModuleTypeComponent::panelHeightFor (int role)
{
    // A constant of its own, because these heights are worked out without an instance's
    // dimensions. The sums match the layout as long as dimensions.margin is 16 as well.
    constexpr int m = 16;

    switch (role)
    {
        case MidiModule::generate: return 204 + 3 * m + 32 * 5 / 4 + 3 * 20;
        case MidiModule::modify: return 204 + m;
        case MidiModule::add: return 204 + 11 * m;
        default: return 204;
    }
}

// An unknown mode gives no value rather than an empty text, and refreshState then leaves the
// description label as it was.
std::optional<juce::String> ModuleTypeComponent::rearrangeDescriptionFor (int mode)
{
    switch (mode)
    {
        case RhythmMidiModule::maskNotes:
            return juce::String ("Incoming notes will be masked by whether or not the Beat sequencer is currently on an active stage.");
        case RhythmMidiModule::holdOneNote:
            return juce::String ("An incoming note will be held and then played on the next active stage. Only the last note "
                                 "received will be played.");
        case RhythmMidiModule::holdAllNotes:
            return juce::String ("Incoming notes will be held and then played on the next active stage.");
        default:
            return std::nullopt;
    }
}

// Decides what the sheet shows from the copy alone: it touches no control and takes no lock, so a
// new visibility rule belongs here and not in refreshState. Fields it does not assign, such as the
// texts for a module that is not a beat, keep the initial values of Shown.
ModuleTypeComponent::Shown ModuleTypeComponent::shownFor (const ModuleCopy& copy)
{
    Shown shown;
    const auto generate = copy.role == MidiModule::generate;
    const auto modify = copy.role == MidiModule::modify;
    const auto beat = copy.type == ModuleTypes::beatType;
    const auto gate = copy.generateMode.gateLengthType;

    // A role the module does not accept loses its button altogether, and layOutRoleButtons centres
    // the ones that remain.
    shown.generateButton = copy.acceptedRoles.contains (MidiModule::generate);
    shown.transposeButton = copy.acceptedRoles.contains (MidiModule::modify);
    shown.branchButton = copy.acceptedRoles.contains (MidiModule::add);
    // Style 1 marks the role the module has now, style 2 the others. The numbers go straight into
    // the style field of the buttons' looks.
    shown.generateStyle = generate ? 1 : 2;
    shown.transposeStyle = modify ? 1 : 2;
    shown.branchStyle = copy.role == MidiModule::add ? 1 : 2;

    shown.generateRows = generate;
    // With everyNote the reset toggle stays visible but cannot be clicked.
    shown.resetEnabled = copy.style != ModulatorProgressionStyle::everyNote;
    // Mirror and hold keep the relative knob on show but disabled, since relativeEnabled is true
    // for the relative type alone. The three knob flags exclude one another, which lets resized
    // give the knobs the same place.
    shown.relativeKnob = generate && (gate == MidiModule::relative || gate == MidiModule::mirror || gate == MidiModule::hold);
    shown.relativeEnabled = gate == MidiModule::relative;
    shown.secondsKnob = generate && gate == MidiModule::seconds;
    shown.syncedKnob = generate && gate == MidiModule::musical;
    shown.gateItems = gateItemsFor (copy.style);

    shown.scalarTonesEnabled = ! copy.fixedModifyMode;

    // A beat module swaps two parts of the sheet. In the Generate role the follow-pitch row takes
    // the space of the two descriptions, and in the Modify role the rearrange box stands where the
    // scalar-tones toggle would be.
    if (beat)
    {
        shown.transposeText = "Rearrange";
        // The line break is deliberate: resized gives this title two row heights for a beat
        // module, so both lines fit.
        shown.resetText = "Reset on notes\nreceived";
        shown.followPitchRow = generate;
        shown.descriptions = false;
        shown.rearrangeRow = modify;
        shown.scalarTonesRow = false;

        // The mode is filled in by a cast to RhythmMidiModule in copyModule, separately from the
        // type, so it is tested before it is read.
        if (copy.rearrangeMode.has_value())
            shown.rearrangeDescription = rearrangeDescriptionFor (*copy.rearrangeMode);
    }
    else
    {
        shown.descriptions = generate;
        shown.scalarTonesRow = modify;
    }

    shown.branchRows = copy.role == MidiModule::add;
    shown.panelHeight = panelHeightFor (copy.role);
    return shown;
}

//==============================================================================
ModuleTypeComponent::ModuleTypeComponent (PitchSequencerManager& manager)
    : sequencerManager (manager)
{
    // Titles are never squeezed: their boxes fit them (see resized).
    const auto title = [this] (juce::Label& label, const juce::String& text) {
        label.setText (text, juce::dontSendNotification);
        label.setJustificationType (juce::Justification::centredLeft);
        label.setFont (dimensions.mediumFont);
        // A minimum scale of 1 stops the label from narrowing its text. A title too long for its
        // box would be cut instead, so longer wording needs a wider box.
        label.setMinimumHorizontalScale (1.0f);
    };

    // Descriptions wrap at words and are never squeezed.
    const auto description = [this] (juce::Label& label, const juce::String& text) {
        label.setText (text, juce::dontSendNotification);
        label.setJustificationType (juce::Justification::topLeft);
        label.setFont (dimensions.smallFont);
        label.setMinimumHorizontalScale (1.0f);
        // Each label that passes through here must also be in the destructor's list, which takes
        // the look off again.
        label.setLookAndFeel (&descriptionLookAndFeel);
    };

    const auto caption = [this] (juce::Label& label, const juce::String& text) {
        label.setText (text, juce::dontSendNotification);
        label.setJustificationType (juce::Justification::centred);
        label.setFont (dimensions.smallFont);
    };

    const auto knob = [this] (StandardKnob& k, double low, double high, double step, double doubleClickValue, juce::LookAndFeel& look) {
        k.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        k.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        k.setPopupDisplayEnabled (false, false, nullptr);
        // The range has to be set before a value or a skew: setValue limits to the range in force,
        // and the skew is worked out from it.
        k.setRange (low, high, step);
        k.setDoubleClickReturnValue (true, doubleClickValue);
        k.setLookAndFeel (&look);
        k.addListener (this);
    };

    generateButton.setButtonText ("Generate");
    transposeButton.setButtonText ("Transpose");
    branchButton.setButtonText ("Branch");
    generateButton.setLookAndFeel (&generateButtonLookAndFeel);
    transposeButton.setLookAndFeel (&transposeButtonLookAndFeel);
    branchButton.setLookAndFeel (&branchButtonLookAndFeel);
    generateButton.onClick = [this] { roleClicked (MidiModule::generate); };
    transposeButton.onClick = [this] { roleClicked (MidiModule::modify); };
    branchButton.onClick = [this] { roleClicked (MidiModule::add); };

    knob (octaveKnob, 0.0, 8.0, 1.0, 4.0, octaveLookAndFeel);
    // Shown without a notification, because the knob already has its listener and
    // sliderValueChanged accepts the octave even before the first opening. A notification would
    // write the value straight back to the chain.
    octaveKnob.setValue (sequencerManager.getPitchSettings().octave, juce::dontSendNotification);
    caption (octaveLabel, "Octave");

    title (allowNotesLabel, "Allow notes");
    description (allowNotesDescription, "Whether incoming notes should be allowed through or removed.");
    // The new state is derived from the module's own value, not from the button's text, so a sheet
    // that lags behind the module still flips what the module really holds.
    allowNotesButton.onClick = [this] {
        editGenerateMode ([] (MidiModule::GenerateMode& mode) { mode.keepOriginalNotes = ! mode.keepOriginalNotes; });
    };

    title (resetLabel, "Reset");
    description (resetDescription, "Whether the sequence should be reset when an incoming note is received.");
    resetButton.onClick = [this] {
        editGenerateMode ([] (MidiModule::GenerateMode& mode) { mode.resetOnMidi = ! mode.resetOnMidi; });
    };

    // Four texts for five gate types: each begins with the short item text it belongs to, and
    // "Seconds" has no longer form.
    gateTypeLookAndFeel.longerTexts = { "Relative to stage length", "Musical increment", "Mirroring incoming notes",
                                        "Hold until next note starts" };
    gateTypeLookAndFeel.useLongerTexts = true;
    gateTypeLookAndFeel.menuParent = this;
    gateTypeComboBox.setLookAndFeel (&gateTypeLookAndFeel);
    gateTypeComboBox.onChange = [this] { gateTypeChanged(); };

    knob (relativeLengthKnob, 1.0, 100.0, 1.0, 100.0, percentLookAndFeel);
    secondsLookAndFeel.decimalPlaces = 2;
    knob (secondsLengthKnob, 0.01, 60.0, 0.01, 1.0, secondsLookAndFeel);
    // Puts 2 seconds at the middle of the travel: the first half covers 0.01 to 2 and the second
    // half 2 to 60, so short lengths can be set finely. It must follow the range set by the line
    // above.
    secondsLengthKnob.setSkewFactorFromMidPoint (2.0);
    // The value is a whole index from 0 to 22, not a length. sliderValueChanged checks the same
    // limits, so the two change together.
    knob (syncedLengthKnob, 0.0, 22.0, 1.0, 9.0, syncedLookAndFeel);
    caption (noteLengthLabel, "Note length");

    knob (velocityKnob, 1.0, 100.0, 1.0, 80.0, percentLookAndFeel);
    caption (velocityLabel, "Velocity");

    title (followPitchLabel, "Follow pitch");
    description (followPitchDescription, "Whether the sequence should follow the pitch of incoming notes.");
    followPitchButton.onClick = [this] { followPitchClicked(); };

    title (scalarTonesLabel, "Transpose by scalar tones");
    description (scalarTonesDescription,
                 "Whether the sequence should be transposed by scalar tones, as defined by your scale. Otherwise, semitones "
                 "will be used for transposition.");
    scalarTonesButton.onClick = [this] { scalarTonesClicked(); };

    // The modes serve as item ids, so rearrangeChanged can hand the selected id straight to the
    // module. An id must not be 0, which a ComboBox reserves for no selection.
    rearrangeComboBox.addItem ("Mask notes", RhythmMidiModule::maskNotes);
    rearrangeComboBox.addItem ("Hold one", RhythmMidiModule::holdOneNote);
    rearrangeComboBox.addItem ("Hold all", RhythmMidiModule::holdAllNotes);
    rearrangeLookAndFeel.longerTexts = { "Mask notes unless stage is active", "Hold one note until the next active stage",
                                         "Hold all notes until the next active stage" };
    rearrangeLookAndFeel.useLongerTexts = true;
    rearrangeLookAndFeel.menuParent = this;
    rearrangeComboBox.setLookAndFeel (&rearrangeLookAndFeel);
    rearrangeComboBox.onChange = [this] { rearrangeChanged(); };
    title (rearrangeLabel, "Rearrange mode");
    // Left empty here, as the text depends on the module's mode and is filled in by refreshState.
    description (rearrangeDescription, {});

    title (keepNoteLabel, "Keep note");
    description (keepNoteDescription, "Whether the note that triggers a branching sequence should be kept or removed.");
    keepNoteButton.onClick = [this] {
        editAddingMode ([] (MidiModule::AddingMode& mode) { mode.keepOriginalNote = ! mode.keepOriginalNote; });
    };

    title (transposedLabel, "Transpose");
    description (transposedDescription,
                 "Whether the branching sequence should be transposed based on the pitch of the triggering note.");
    transposedButton.onClick = [this] {
        editAddingMode ([] (MidiModule::AddingMode& mode) { mode.transposed = ! mode.transposed; });
    };

    title (holdLabel, "Hold");
    description (holdDescription,
                 "Whether the sequence should only exist as long as the triggering note is held, or if it should always "
                 "play in full.");
    holdButton.onClick = [this] { editAddingMode ([] (MidiModule::AddingMode& mode) { mode.gated = ! mode.gated; }); };

    knob (probabilityKnob, 0.0, 100.0, 1.0, 100.0, probabilityLookAndFeel);
    // Replaces the drag style the helper has just set: this roller follows vertical drags only, so
    // the call has to come after it.
    probabilityKnob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    probabilityKnob.setValue (100.0, juce::dontSendNotification);
    probabilityLookAndFeel.showPercentSign = true;
    title (probabilityLabel, "Probability");
    description (probabilityDescription, "The probability that an incoming note will trigger a branching sequence.");

    // Adds the controls as hidden children. Nothing is visible until refreshState has read a
    // module and chosen the rows for its role.
    for (auto* control : allControls())
    {
        if (auto* label = dynamic_cast<juce::Label*> (control))
            label->setColour (juce::Label::textColourId, colours.colour4);

        addChildComponent (control);
    }
}

ModuleTypeComponent::~ModuleTypeComponent()
{
    // The looks are members of this component, and JUCE expects that no component still uses a
    // look when it is destroyed. A control given a look in the constructor therefore needs its
    // counterpart in these lists.
    for (auto* button : { &generateButton, &transposeButton, &branchButton })
        button->setLookAndFeel (nullptr);

    for (auto* knob : { &octaveKnob, &relativeLengthKnob, &secondsLengthKnob, &syncedLengthKnob, &velocityKnob, &probabilityKnob })
        knob->setLookAndFeel (nullptr);

    gateTypeComboBox.setLookAndFeel (nullptr);
    rearrangeComboBox.setLookAndFeel (nullptr);

    for (auto* label : { &allowNotesDescription, &resetDescription, &followPitchDescription, &scalarTonesDescription,
                         &rearrangeDescription, &keepNoteDescription, &transposedDescription, &holdDescription,
                         &probabilityDescription })
        label->setLookAndFeel (nullptr);
}

// The constructor takes its children and its label colours from this list. A new control left out
// of it would never be added to the sheet, even if refreshState makes it visible.
juce::Array<juce::Component*> ModuleTypeComponent::allControls()
{
    return { &generateButton, &transposeButton, &branchButton, &octaveKnob, &octaveLabel, &allowNotesButton, &allowNotesLabel,
             &allowNotesDescription, &resetButton, &resetLabel, &resetDescription, &gateTypeComboBox, &relativeLengthKnob,
             &secondsLengthKnob, &syncedLengthKnob, &noteLengthLabel, &velocityKnob, &velocityLabel, &followPitchButton,
             &followPitchLabel, &followPitchDescription, &scalarTonesButton, &scalarTonesLabel, &scalarTonesDescription,
             &rearrangeComboBox, &rearrangeLabel, &rearrangeDescription, &keepNoteButton, &keepNoteLabel,
             &keepNoteDescription, &transposedButton, &transposedLabel, &transposedDescription, &holdButton, &holdLabel,
             &holdDescription, &probabilityKnob, &probabilityLabel, &probabilityDescription };
}

//==============================================================================
MidiModule* ModuleTypeComponent::fetchModule() const
{
    // The module is looked up again for each action and may be null, so callers test the result.
    // The handlers use the pointer within one call and read settings through copyUnderLock.
    return sequencerManager.getModule (moduleIndex);
}

// Gathers what refreshState needs in one callback, so the sheet is built from plain values and not
// from the live module. The result is empty when there is no module to visit.
std::optional<ModuleTypeComponent::ModuleCopy> ModuleTypeComponent::copyModule() const
{
    return sequencerManager.withModule (moduleIndex, [] (MidiModule& module, PitchSequencerManager::SequencerType type) {
        ModuleCopy copy;
        copy.type = type;
        copy.role = module.moduleType;
        copy.style = module.progression.style;
        copy.acceptedRoles = module.getAcceptedModuleTypes();
        copy.fixedModifyMode = module.hasFixedModifyMode();
        copy.modifyMode = module.modifyMode;
        copy.generateMode = module.generateMode;
        copy.addingMode = module.addingMode;

        // Other kinds of module leave these two optionals empty, and refreshState then does not
        // touch the follow-pitch toggle or the rearrange box.
        if (auto* beat = dynamic_cast<RhythmMidiModule*> (&module))
        {
            copy.followPitch = beat->followPitch;
            copy.rearrangeMode = beat->rearrangeMode;
        }

        return copy;
    });
}

// Changes only the look: "On" is drawn with the two colours swapped. The button's own toggle state
// is not used, which is why the text colour is set for the off state.
void ModuleTypeComponent::setButtonActive (juce::TextButton& button, bool on)
{
    button.setWantsKeyboardFocus (false);
    button.setButtonText (on ? "On" : "Off");
    button.setColour (juce::TextButton::buttonColourId, on ? colours.colour4 : colours.colour0);
    button.setColour (juce::TextButton::textColourOffId, on ? colours.colour0 : colours.colour4);
}

// Brings the whole sheet in line with the module and writes nothing back. It can be called at any
// time on the message thread; the click handlers call it after setting the module, so the controls
// show what the module accepted and not what was asked for.
void ModuleTypeComponent::refreshState()
{
    // The octave first: its copy takes the chain's main lock, which is never taken
    // under the module-list lock.
    const auto octave = sequencerManager.getPitchSettings().octave;
    const auto copy = copyModule();

    // Without a module the sheet keeps its last state, including the height and role used by
    // resized and paint.
    if (! copy.has_value())
        return;

    // Makes gateTypeChanged, rearrangeChanged and sliderValueChanged return at once while the
    // controls are filled. The setter puts the old value back on leaving the function, also on an
    // early return added later.
    const juce::ScopedValueSetter<bool> reflecting (reflectingModel, true);
    const auto shown = shownFor (*copy);
    const auto& generate = copy->generateMode;
    // Kept as members because resized and paint run later without a copy of the module. They have
    // to be set before the call to resized at the end.
    isBeat = copy->type == ModuleTypes::beatType;
    shownRole = copy->role;
    panelHeight = shown.panelHeight;

    // Visibility comes before the layout: layOutRoleButtons counts the visible buttons, and
    // resized does nothing while all three are hidden.
    generateButton.setVisible (shown.generateButton);
    transposeButton.setVisible (shown.transposeButton);
    branchButton.setVisible (shown.branchButton);
    generateButtonLookAndFeel.style = shown.generateStyle;
    transposeButtonLookAndFeel.style = shown.transposeStyle;
    branchButtonLookAndFeel.style = shown.branchStyle;
    transposeButton.setButtonText (shown.transposeText);

    for (auto* c : std::initializer_list<juce::Component*> { &allowNotesLabel, &allowNotesButton, &resetLabel, &resetButton,
                                                              &octaveKnob, &octaveLabel, &velocityKnob, &velocityLabel,
                                                              &gateTypeComboBox, &noteLengthLabel })
        c->setVisible (shown.generateRows);

    setButtonActive (allowNotesButton, generate.keepOriginalNotes);
    setButtonActive (resetButton, generate.resetOnMidi);
    resetButton.setEnabled (shown.resetEnabled);
    resetLabel.setText (shown.resetText, juce::dontSendNotification);
    octaveKnob.setValue (octave, juce::dontSendNotification);
    // The module holds velocity, relative length and probability as fractions and the knobs show
    // percent: 0.8 appears as 80, and sliderValueChanged divides by 100 on the way back.
    velocityKnob.setValue (generate.velocity * 100.0, juce::dontSendNotification);

    relativeLengthKnob.setVisible (shown.relativeKnob);
    relativeLengthKnob.setEnabled (shown.relativeEnabled);
    relativeLengthKnob.setValue (generate.relativeLength * 100.0, juce::dontSendNotification);
    secondsLengthKnob.setVisible (shown.secondsKnob);
    secondsLengthKnob.setValue (generate.secondsLength, juce::dontSendNotification);
    syncedLengthKnob.setVisible (shown.syncedKnob);
    syncedLengthKnob.setValue (generate.syncedLength, juce::dontSendNotification);

    // The items for the style; a gate type they lack leaves the box without a
    // selection until the user picks one.
    gateTypeComboBox.clear (juce::dontSendNotification);

    for (const auto id : shown.gateItems)
        gateTypeComboBox.addItem (gateItemText (id), id);

    gateTypeComboBox.setSelectedId (generate.gateLengthType, juce::dontSendNotification);

    setButtonActive (scalarTonesButton, copy->modifyMode == MidiModule::scalar);
    scalarTonesButton.setEnabled (shown.scalarTonesEnabled);

    for (auto* c : std::initializer_list<juce::Component*> { &scalarTonesButton, &scalarTonesLabel, &scalarTonesDescription })
        c->setVisible (shown.scalarTonesRow);

    for (auto* c : std::initializer_list<juce::Component*> { &followPitchButton, &followPitchLabel, &followPitchDescription })
        c->setVisible (shown.followPitchRow);

    for (auto* c : std::initializer_list<juce::Component*> { &rearrangeComboBox, &rearrangeLabel, &rearrangeDescription })
        c->setVisible (shown.rearrangeRow);

    allowNotesDescription.setVisible (shown.descriptions);
    resetDescription.setVisible (shown.descriptions);

    if (copy->followPitch.has_value())
        setButtonActive (followPitchButton, *copy->followPitch);

    if (copy->rearrangeMode.has_value())
        rearrangeComboBox.setSelectedId (*copy->rearrangeMode, juce::dontSendNotification);

    if (shown.rearrangeDescription.has_value())
        rearrangeDescription.setText (*shown.rearrangeDescription, juce::dontSendNotification);

    for (auto* c : std::initializer_list<juce::Component*> { &keepNoteButton, &keepNoteLabel, &keepNoteDescription,
                                                              &transposedButton, &transposedLabel, &transposedDescription,
                                                              &holdButton, &holdLabel, &holdDescription, &probabilityKnob,
                                                              &probabilityLabel, &probabilityDescription })
        c->setVisible (shown.branchRows);

    setButtonActive (keepNoteButton, copy->addingMode.keepOriginalNote);
    setButtonActive (transposedButton, copy->addingMode.transposed);
    setButtonActive (holdButton, copy->addingMode.gated);
    probabilityKnob.setValue (copy->addingMode.probability * 100.0, juce::dontSendNotification);

    // Called directly because the component's own size has not changed, so JUCE would not lay it
    // out by itself, although other rows are visible now. The repaint is for the panel height and
    // the divider, which paint draws.
    resized();
    repaint();
}

//==============================================================================
void ModuleTypeComponent::notifySheetChange()
{
    // Calls a local copy, so a callback that replaces or clears onSheetChange does not destroy the
    // function while it runs. An unset callback is skipped.
    if (const auto callback = onSheetChange)
        callback();
}

void ModuleTypeComponent::roleClicked (MidiModule::MidiModuleType role)
{
    auto* module = fetchModule();

    if (module == nullptr)
        return;

    // The button of the current role takes the same path: the role is set again, the callback runs
    // and modeChanged is raised.
    module->setModuleType (role, false, false);
    notifySheetChange();
    refreshState();
    modeChanged = true;
}

// Reads the whole struct under the lock, changes the copy outside it and sets it back, so the
// fields that change does not touch keep their values: flipping resetOnMidi leaves a velocity of
// 0.8 as it is. Unlike roleClicked, it does not call notifySheetChange.
void ModuleTypeComponent::editGenerateMode (const std::function<void (MidiModule::GenerateMode&)>& change)
{
    auto* module = fetchModule();

    if (module == nullptr)
        return;

    auto mode = module->copyUnderLock ([] (MidiModule& m) { return m.generateMode; });
    change (mode);
    module->setGenerateMode (mode, false);
    refreshState();
}

// The same steps as editGenerateMode for the Branch options. The probability knob does not come
// through here, because the refresh at the end is not wanted while it is dragged.
void ModuleTypeComponent::editAddingMode (const std::function<void (MidiModule::AddingMode&)>& change)
{
    auto* module = fetchModule();

    if (module == nullptr)
        return;

    auto mode = module->copyUnderLock ([] (MidiModule& m) { return m.addingMode; });
    change (mode);
    module->setAddingMode (mode, false);
    refreshState();
}

void ModuleTypeComponent::gateTypeChanged()
{
    if (reflectingModel)
        return;

    const auto id = gateTypeComboBox.getSelectedId();

    // A ComboBox reports 0 when nothing is selected, and that must not reach the module as a gate
    // type.
    if (id == 0)
        return;

    editGenerateMode ([id] (MidiModule::GenerateMode& mode) { mode.gateLengthType = id; });
}

void ModuleTypeComponent::followPitchClicked()
{
    // The cast gives null both for a missing module and for one that is not a beat, so the single
    // test below covers the two cases. It also makes the static_cast inside the lambda valid.
    auto* beat = dynamic_cast<RhythmMidiModule*> (fetchModule());

    if (beat == nullptr)
        return;

    // Switched on, the module also stops passing and resetting on incoming notes.
    const auto following = beat->copyUnderLock ([] (MidiModule& m) { return static_cast<RhythmMidiModule&> (m).followPitch; });
    beat->setFollowPitch (! following);
    refreshState();
}

void ModuleTypeComponent::scalarTonesClicked()
{
    auto* module = fetchModule();

    if (module == nullptr)
        return;

    const auto unit = module->copyUnderLock ([] (MidiModule& m) { return m.modifyMode; });
    // Any unit other than scalar becomes scalar, so the toggle has just two outcomes.
    module->setModifyMode (unit == MidiModule::scalar ? MidiModule::semitones : MidiModule::scalar, false, false);

    // The editor may be gone while the sheet lives on, in which case there is nobody to tell. The
    // module gets its new unit first, so the editor is told about a change already made.
    if (auto* shownEditor = editor.getComponent())
        shownEditor->modifyTransposeTypeChanged();

    notifySheetChange();
    refreshState();
}

void ModuleTypeComponent::rearrangeChanged()
{
    if (reflectingModel)
        return;

    auto* beat = dynamic_cast<RhythmMidiModule*> (fetchModule());
    const auto mode = rearrangeComboBox.getSelectedId();

    // Leaves on a module that is not a beat as well as on an empty selection, whose id is 0.
    if (beat == nullptr || mode == 0)
        return;

    beat->setRearrangeMode (mode);
    // Needed for the description under the box, which depends on the mode just chosen.
    refreshState();
    modeChanged = true;
}

// Writes a moved knob to the chain or the module and does not refresh the sheet: the knob already
// shows its value, and a drag calls this many times.
void ModuleTypeComponent::sliderValueChanged (juce::Slider* slider)
{
    if (reflectingModel)
        return;

    // Handled first because the octave belongs to the chain and not to a module, so neither the
    // opening test nor the module lookup applies. It is the one knob that reports through
    // notifySheetChange.
    if (slider == &octaveKnob)
    {
        // The chain's octave, written by the chain's debounce: also before the first
        // opening.
        sequencerManager.setOctaveFromEditor (juce::jmin (8, (int) octaveKnob.getValue()));
        notifySheetChange();
        return;
    }

    // Before the first opening the remaining knobs need not hold any module's values, so a change
    // in them must not be written to one.
    if (! hasBeenOpened)
        return;

    // Treated apart from the other knobs because probability lives in AddingMode, while the ones
    // below change GenerateMode.
    if (slider == &probabilityKnob)
    {
        const auto value = probabilityKnob.getValue() / 100.0;
        auto* module = fetchModule();

        if (module != nullptr)
        {
            auto mode = module->copyUnderLock ([] (MidiModule& m) { return m.addingMode; });
            mode.probability = value;
            module->setAddingMode (mode, false);
        }

        return;
    }

    // Stays empty for a slider that matches none of the branches, and the test further down then
    // returns without setting anything. The lambdas hold the value itself, so they do not depend
    // on the slider.
    std::function<void (MidiModule::GenerateMode&)> change;

    if (slider == &relativeLengthKnob)
        change = [v = slider->getValue() / 100.0] (MidiModule::GenerateMode& mode) { mode.relativeLength = v; };
    else if (slider == &secondsLengthKnob)
        change = [v = slider->getValue()] (MidiModule::GenerateMode& mode) { mode.secondsLength = v; };
    else if (slider == &velocityKnob)
        change = [v = slider->getValue() / 100.0] (MidiModule::GenerateMode& mode) { mode.velocity = v; };
    else if (slider == &syncedLengthKnob)
    {
        const auto index = (int) slider->getValue();

        // Keeps an index outside the range of the synced lengths from reaching the module, even if
        // the knob's range is changed later.
        if (index < 0 || index > 22)
            return;

        change = [index] (MidiModule::GenerateMode& mode) { mode.syncedLength = index; };
    }

    auto* module = fetchModule();

    if (module == nullptr || ! change)
        return;

    auto mode = module->copyUnderLock ([] (MidiModule& m) { return m.generateMode; });
    change (mode);
    module->setGenerateMode (mode, false);
}

//==============================================================================
void ModuleTypeComponent::layOutRoleButtons (int top)
{
    const auto p = dimensions.sheetLeft;
    juce::Array<juce::Component*> shown;

    for (auto* button : { &generateButton, &transposeButton, &branchButton })
        if (button->isVisible())
            shown.add (button);

    const auto n = shown.size();
    // Centres the visible buttons: three start 16 from the panel's left edge, two at (544 - 320 -
    // 16) / 2 = 104, and a single one at 192.
    auto x = p + (roleSheetPanelWidth - roleButtonWidth * n - 16 * (n - 1)) / 2;

    for (auto* button : shown)
    {
        button->setBounds (x, top + 16, roleButtonWidth, roleButtonHeight);
        x += roleButtonWidth + 16;
    }
}

void ModuleTypeComponent::resized()
{
    const auto m = dimensions.margin;
    const auto p = dimensions.sheetLeft;
    const auto t = getPanelTop();

    // All controls start hidden, so a resize before the first refresh has nothing to place.
    // refreshState calls this again once the buttons are visible.
    if (! (generateButton.isVisible() || transposeButton.isVisible() || branchButton.isVisible()))
        return;

    layOutRoleButtons (t);

    for (auto* label : { &allowNotesLabel, &resetLabel, &followPitchLabel, &scalarTonesLabel, &rearrangeLabel, &keepNoteLabel,
                         &transposedLabel, &holdLabel, &probabilityLabel })
        label->setFont (dimensions.mediumFont);

    for (auto* label : { &allowNotesDescription, &resetDescription, &followPitchDescription, &scalarTonesDescription,
                         &rearrangeDescription, &keepNoteDescription, &transposedDescription, &holdDescription,
                         &probabilityDescription, &octaveLabel, &velocityLabel, &noteLengthLabel })
        label->setFont (dimensions.smallFont);

    // Generate: the knob row, its captions, then two rows of options.
    const auto g = (roleSheetPanelWidth - 4 * m - 4 * roleKnobSize) / 3;
    // The boxes of all three roles are placed on each pass, several on the same spot. Visibility,
    // set in refreshState, decides which are seen, so hidden rows need no special case here.
    const auto knobY = t + 92;
    // With a margin of 16 the gap g is (544 - 64 - 320) / 3 = 53, which puts the length knob at 32
    // + 2 * (80 + 53) = 298 from the panel's left.
    const auto lengthX = p + 2 * m + 2 * (roleKnobSize + g);
    octaveKnob.setBounds (p + 2 * m, knobY, roleKnobSize, roleKnobSize);
    velocityKnob.setBounds (p + 2 * m + roleKnobSize + g, knobY, roleKnobSize, roleKnobSize);

    for (auto* knob : { &relativeLengthKnob, &secondsLengthKnob, &syncedLengthKnob })
        knob->setBounds (lengthX, knobY, roleKnobSize, roleKnobSize);

    // Starts 2 * m closer than a fourth knob would, because the box is 112 wide and not 80: 298 +
    // 80 + 53 - 32 = 399, so it ends at 511, about 32 short of the panel's edge.
    gateTypeComboBox.setBounds (lengthX + roleKnobSize + g - 2 * m, knobY, 112, roleKnobSize);
    octaveLabel.setBounds (octaveKnob.getX(), t + 172, roleKnobSize, roleCaptionHeight);
    velocityLabel.setBounds (velocityKnob.getX(), t + 172, roleKnobSize, roleCaptionHeight);
    // The width of 213 reaches from 298 to 511, so the one caption is centred under the length
    // knob and the gate box together.
    noteLengthLabel.setBounds (lengthX, t + 172, 213, roleCaptionHeight);

    const auto row1 = t + 224;
    const auto row2 = t + 264;
    // With a margin of 16 each column is 224 wide. The left runs from 32 to 256 and the right from
    // 288 to 512, which is where the literal offsets 32, 288 and 224 below come from.
    const auto column = (roleSheetPanelWidth - 6 * m) / 2;

    // A title at the column's left, its control at the column's right: the title's
    // box takes what the control leaves, so that every title fits at its size.
    const auto option = [&] (juce::Label& title, juce::Component& control, int x, int y, int controlWidth,
                             int titleHeight = roleRowHeight) {
        title.setBounds (x, y, column - controlWidth, titleHeight);
        control.setBounds (x + column - controlWidth, y, controlWidth, roleRowHeight);
    };

    if (isBeat)
    {
        option (followPitchLabel, followPitchButton, p + 32, row1, roleToggleWidth);
        option (allowNotesLabel, allowNotesButton, p + 288, row1, roleToggleWidth);
        followPitchDescription.setBounds (p + 32, row2, 224, 80);
        // Only the title gets the double height, for its two lines; the toggle keeps one row and
        // stands level with the first line.
        option (resetLabel, resetButton, p + 288, row2, roleToggleWidth, 2 * roleRowHeight);
        resetLabel.setJustificationType (juce::Justification::topLeft);
    }
    else
    {
        option (allowNotesLabel, allowNotesButton, p + 32, row1, roleToggleWidth);
        option (resetLabel, resetButton, p + 288, row1, roleToggleWidth);
        // Undoes the top alignment of the beat branch, since the same label serves whichever
        // module the sheet shows next.
        resetLabel.setJustificationType (juce::Justification::centredLeft);
        allowNotesDescription.setBounds (p + 32, row2, 224, 80);
        resetDescription.setBounds (p + 288, row2, 224, 80);
    }

    // Modify: one title, its toggle or box, and the description under them.
    const auto w = (int) ((roleSheetPanelWidth - 4 * m) * 0.85);
    // At a margin of 16, w is 480 * 0.85 = 408, so this single column starts (544 - 408) / 2 = 68
    // from the panel's left.
    const auto x0 = p + (roleSheetPanelWidth - w) / 2;
    scalarTonesLabel.setBounds (x0, t + 92, w - roleToggleWidth, roleRowHeight);
    rearrangeLabel.setBounds (x0, t + 92, w / 2, roleRowHeight);
    scalarTonesButton.setBounds (x0 + w - roleToggleWidth, t + 92, roleToggleWidth, roleRowHeight);
    // The box takes the right half, 204 wide, since its items need more room than a toggle.
    rearrangeComboBox.setBounds (x0 + w / 2, t + 92, w / 2, roleRowHeight);
    scalarTonesDescription.setBounds (x0, t + 132, w, 80);
    rearrangeDescription.setBounds (x0, t + 132, w, 80);

    // Add: two rows of two options, each with its description.
    option (keepNoteLabel, keepNoteButton, p + 32, t + 92, roleToggleWidth);
    option (transposedLabel, transposedButton, p + 288, t + 92, roleToggleWidth);
    keepNoteDescription.setBounds (p + 32, t + 132, 224, 80);
    transposedDescription.setBounds (p + 288, t + 132, 224, 100);

    // With a margin of 16 this is 132 + 40 + 60 = 232 below the panel's top, exactly where the 100
    // high transposed description ends. A taller description would run into the second row.
    const auto second = t + 132 + (int) (2.5 * m) + 3 * 20;
    option (holdLabel, holdButton, p + 32, second, roleToggleWidth);
    option (probabilityLabel, probabilityKnob, p + 288, second, roleRollerWidth);
    holdDescription.setBounds (p + 32, second + 40, 224, 100);
    probabilityDescription.setBounds (p + 288, second + 40, 224, 80);
}

// Draws the backdrop, the panel, its pointer and the divider from panelHeight and shownRole, so it
// shows the state of the last refresh and asks the module nothing.
void ModuleTypeComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto t = (float) getPanelTop();
    const auto h = (float) panelHeight;
    const auto m = (float) dimensions.margin;

    // Dims everything behind the sheet, as the component covers more than the panel itself.
    g.fillAll (juce::Colour (0x80000000));
    g.setColour (colours.colour2);
    g.fillRoundedRectangle ((float) dimensions.sheetLeft, t, (float) roleSheetPanelWidth, h, m / 2.0f);

    juce::Path pointer;
    // A triangle resting on the panel's top edge with its tip 16 above it, at the component's
    // horizontal centre. It shares the panel's colour, so the two read as one shape.
    pointer.addTriangle (w / 2.0f - 16.0f, t, w / 2.0f + 16.0f, t, w / 2.0f, t - 16.0f);
    g.fillPath (pointer);

    const auto divider = [&] (float from) {
        g.setColour (colours.colour4.withAlpha ((juce::uint8) 0x33));
        // The line ends one margin above the panel's bottom: for Generate, with a height of 352,
        // it is 352 - 16 - 220 = 116 long. Rounding down keeps the one-unit line off half
        // positions when the width is odd.
        g.fillRect (std::floor (w / 2.0f), from, 1.0f, t + h - m - from);
    };

    // Only the roles with two columns get a divider. Generate starts it below the knob captions,
    // Add right below the role buttons.
    if (shownRole == MidiModule::generate)
        divider (t + 220.0f);
    else if (shownRole == MidiModule::add)
        divider (t + 92.0f);
}

// Gets the clicks that no child control takes. Outside the band of the role buttons such a click
// closes the sheet, also when it lands on the panel's own background. With a margin of 16 the band
// is 92 high and begins 64 in from either side of the component.
void ModuleTypeComponent::mouseDown (const juce::MouseEvent& e)
{
    const auto m = dimensions.margin;
    const auto t = getPanelTop();
    const auto p = e.getPosition();

    // The band of the role buttons keeps the popover open.
    if (p.x >= 4 * m && p.x < getWidth() - 4 * m && p.y >= t && p.y < t + 2 * m + roleButtonHeight)
        return;

    // Hidden before the callback runs, so the callback already finds the sheet closed.
    setVisible (false);
    notifySheetChange();
}
