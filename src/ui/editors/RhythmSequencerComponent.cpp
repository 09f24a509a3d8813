/*
 * Shows a rhythm module as a grid of step buttons with knobs and dials, and turns clicks and turns
 * into calls on the module. Drawing starts from a copy of the module's settings: refreshState and
 * updateUiState take it under the module's lock, and static functions turn it into visibility,
 * stage looks and bounds. Input goes the other way: a handler changes the module, then in most
 * cases refreshes, so the controls show what the module holds rather than what was asked for.
 * While the controls are being set from the copy, the reflecting flag stops the type box and dials
 * from writing back.
 */
#include "ui/editors/RhythmSequencerComponent.h"

#include <tuple>
#include <utility>

//==============================================================================
RhythmSequencerComponent::BeatButtonLookAndFeel::BeatButtonLookAndFeel() = default;
RhythmSequencerComponent::BeatButtonLookAndFeel::~BeatButtonLookAndFeel() = default;

// Hover and press add up: a button that is both gets the 0.05 step twice. Stages that are on
// darken and stages that are off brighten, so both move towards each other and the change shows on
// either. The result may be translucent, so the caller lays it over ground() before drawing.
juce::Colour RhythmSequencerComponent::BeatButtonLookAndFeel::fillFor (const Colors& palette, bool on, bool laneShown,
                                                                        bool hovered, bool pressed)
{
    if (on)
    {
        auto fill = laneShown ? palette.colour4.overlaidWith (palette.colour3) : palette.colour4;

        if (hovered)
            fill = fill.darker (0.05f);

        if (pressed)
            fill = fill.darker (0.05f);

        return fill;
    }

    auto fill = laneShown ? palette.colour3.darker (0.4f) : palette.colour3;

    if (hovered)
        fill = fill.brighter (0.05f);

    if (pressed)
        fill = fill.brighter (0.05f);

    return fill;
}

void RhythmSequencerComponent::BeatButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                                             const juce::Colour&, bool hovered, bool pressed)
{
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();

    g.setColour (ground().overlaidWith (fillFor (palette, stageOn, laneShown, hovered, pressed)));
    g.fillEllipse (0.0f, 0.0f, w, h);

    if (currentStage)
    {
        g.setColour (stageOn ? palette.colour0.withAlpha ((juce::uint8) 0xbf) : palette.colour4.withAlpha ((juce::uint8) 0x66));
        // The inner disc is inset 16 pixels on every side, so a button 48 wide gets one 16 wide.
        // At 32 or less the size stops at zero instead of going negative.
        g.fillEllipse (16.0f, 16.0f, juce::jmax (0.0f, w - 32.0f), juce::jmax (0.0f, h - 32.0f));
    }

    if (stageLocked)
    {
        g.setColour (palette.colour3);
        // A dot 8 pixels across, centred horizontally and 2 pixels below the top edge, drawn last
        // so that it lies over both discs.
        g.fillEllipse (w / 2.0f - 4.0f, 2.0f, 8.0f, 8.0f);
    }
}

// Left empty so that the base class draws no text on the disc.
void RhythmSequencerComponent::BeatButtonLookAndFeel::drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) {}

//==============================================================================
RhythmSequencerComponent::RhythmSequencerComponent (CommunicationManager& link, PitchSequencerManager& chain, RhythmMidiModule& m,
                                                    UiCommon::ClientType type)
    : SequencerComponent (link, chain), module (m), clientType (type)
{
    hasCustomModLane = true;
    // Copied before the controls are built, because the rocker's callbacks and the range of the
    // changes dial below read it.
    record = copyRecord();

    for (size_t i = 0; i < (size_t) numStages; ++i)
    {
        const auto stage = (int) i;

        // The lane knobs lie behind the button until their lane is shown.
        for (auto* knob : { &noteLengthKnobs[i], &velocityKnobs[i] })
        {
            knob->setLookAndFeel (&laneKnobLookAndFeel);
            // A factor of 1.0 is the neutral value: it reads "100%" in the bubble and a double
            // click returns to it. The step of 0.01 makes each step one whole percent.
            knob->setRange (RhythmMidiModule::minStageFactor, RhythmMidiModule::maxStageFactor, 0.01);
            knob->setDoubleClickReturnValue (true, 1.0);
            knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
            knob->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
            // The bubble becomes a child of this editor, so it uses the editor's coordinates and
            // goes away with it.
            knob->setPopupDisplayEnabled (true, true, this, 2000);
            knob->textFromValueFunction = [] (double value) { return juce::String (juce::roundToInt (value * 100.0)) + "%"; };
            knob->addListener (this);
            addChildComponent (*knob);
        }

        stepButtons[i].setLookAndFeel (&stepButtonLookAndFeels[i]);
        stepButtons[i].onClick = [this, stage] { stageClicked (stage); };
        // On a release JUCE reports the state change before the click, so stageStateChanged has
        // already stopped the hold timer when stageClicked runs. The long-press logic depends on
        // that order.
        stepButtons[i].onStateChange = [this, stage] { stageStateChanged (stage); };
        addChildComponent (stepButtons[i]);
    }

    lengthRocker.largeText = true;
    // Both callbacks read the record at the time they are called, so the record has to be renewed
    // before updateState is called on the rocker.
    lengthRocker.displayValue = [this] { return lengthText (clampedLength (record)); };
    lengthRocker.buttonsEnabled = [this] { return lengthButtons (clampedLength (record)); };
    lengthRocker.onChange = [this] (int delta)
    {
        module.changeSequenceLength (delta);
        refreshState();
    };
    addChildComponent (lengthRocker);

    comboBoxLookAndFeel.longerTexts = { "Euclidean rhythm", "Morphing rhythm", "Custom rhythm" };
    comboBoxLookAndFeel.useLongerTexts = true;
    comboBoxLookAndFeel.menuParent = this;
    rhythmTypeComboBox.setLookAndFeel (&comboBoxLookAndFeel);
    // The item ids are the RhythmType values themselves. refreshState selects by them and
    // sequenceTypeChanged casts the id back, so the two must stay equal, and none may be zero,
    // which the combo box keeps for no selection.
    rhythmTypeComboBox.addItem ("Euclidean", RhythmMidiModule::euclideanRhythm);
    rhythmTypeComboBox.addItem ("Morph", RhythmMidiModule::morphingRhythm);
    rhythmTypeComboBox.addItem ("Custom", RhythmMidiModule::customRhythm);
    rhythmTypeComboBox.onChange = [this]
    {
        if (! reflecting)
            sequenceTypeChanged();
    };
    addChildComponent (rhythmTypeComboBox);

    pulsesKnobLookAndFeel.singularSuffix = " note";
    pulsesKnobLookAndFeel.pluralSuffix = " notes";
    offsetKnobLookAndFeel.singularSuffix = " offset";
    offsetKnobLookAndFeel.pluralSuffix = " offset";
    changesKnobLookAndFeel.singularSuffix = "\nchange";
    changesKnobLookAndFeel.pluralSuffix = "\nchanges";
    changesKnobLookAndFeel.textOffsetY = -4;
    frequencyKnobLookAndFeel.prefix = "Every ";
    frequencyKnobLookAndFeel.singularSuffix = " loop";
    frequencyKnobLookAndFeel.pluralSuffix = " loops";

    const auto setUpDial = [this] (StandardKnob& dial, IntDialKnobLookAndFeel& look, double minimum, double maximum)
    {
        dial.setLookAndFeel (&look);
        dial.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        dial.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        dial.setRange (minimum, maximum, 1.0);
        dial.addListener (this);
        addChildComponent (dial);
    };

    const auto length = (double) clampedLength (record);
    // These two dials get the widest range here and no value yet. The refreshState call at the end
    // of the constructor narrows them to the loop and sets them.
    setUpDial (pulsesKnob, pulsesKnobLookAndFeel, 0.0, (double) numStages);
    setUpDial (offsetKnob, offsetKnobLookAndFeel, 0.0, (double) numStages);
    setUpDial (changesKnob, changesKnobLookAndFeel, 0.0, length);
    changesKnob.setDoubleClickReturnValue (true, 1.0);
    changesKnob.setValue (record.changesPerLoop, juce::dontSendNotification);
    setUpDial (frequencyKnob, frequencyKnobLookAndFeel, 1.0, (double) RhythmMidiModule::maxChangeFrequency);
    frequencyKnob.setDoubleClickReturnValue (true, 1.0);
    IntDialKnobLookAndFeel::shareTextHeight (changesKnobLookAndFeel, changesKnob, frequencyKnobLookAndFeel, frequencyKnob);
    frequencyKnob.setValue (record.changeFrequency, juce::dontSendNotification);

    // Wrapped between words onto two lines, on a dark ground that paint lays under it.
    longPressLabel.setText ("Long press stage to lock or unlock", juce::dontSendNotification);
    longPressLabel.setJustificationType (juce::Justification::centred);
    longPressLabel.setLookAndFeel (&hintLookAndFeel);
    // A text column narrower than the ground, so that the two lines come out even.
    longPressLabel.setBorderSize ({ 0, 24, 0, 24 });
    longPressLabel.setColour (juce::Label::textColourId, colors.colour4);
    // Mouse events pass through the hint to whatever lies under it.
    longPressLabel.setInterceptsMouseClicks (false, false);
    addChildComponent (longPressLabel);

    keepClicksFromTakingFocus();
    // Comes last because it sets values, visibility and bounds on every control built above.
    refreshState();
}

// JUCE expects that no component still refers to a look-and-feel when that object is destroyed, so
// each one handed out by pointer in the constructor is taken back here.
RhythmSequencerComponent::~RhythmSequencerComponent()
{
    // Ends a hold that is still being timed, so that no callback reaches an editor being taken
    // down.
    stopTimer();

    for (size_t i = 0; i < (size_t) numStages; ++i)
    {
        stepButtons[i].setLookAndFeel (nullptr);
        noteLengthKnobs[i].setLookAndFeel (nullptr);
        velocityKnobs[i].setLookAndFeel (nullptr);
    }

    rhythmTypeComboBox.setLookAndFeel (nullptr);
    longPressLabel.setLookAndFeel (nullptr);

    for (auto* dial : { &pulsesKnob, &offsetKnob, &changesKnob, &frequencyKnob })
        dial->setLookAndFeel (nullptr);
}

//==============================================================================
int RhythmSequencerComponent::clampedLength (const Record& r) noexcept
{
    // Guards the array indexing elsewhere: a length of 0 counts as 1, and one above numStages
    // counts as numStages.
    return juce::jlimit (1, numStages, r.controller.length);
}

RhythmMidiModule::RhythmType RhythmSequencerComponent::rhythmTypeOf (const Record& r) noexcept
{
    // The Euclidean flag wins: with both it and the morphing flag set, the type is Euclidean.
    // Custom is what remains when neither is set.
    if (r.controller.euclidean)
        return RhythmMidiModule::euclideanRhythm;

    return r.morphing ? RhythmMidiModule::morphingRhythm : RhythmMidiModule::customRhythm;
}

juce::String RhythmSequencerComponent::lengthText (int length)
{
    return juce::String (length) + " Steps";
}

std::pair<bool, bool> RhythmSequencerComponent::lengthButtons (int length) noexcept
{
    // The first value is for "-", the second for "+". Length 1 gives false and true, length 32
    // gives true and false, and any length between gives true twice.
    return { length > 1, length < numStages };
}

juce::Range<double> RhythmSequencerComponent::offsetRange (int length) noexcept
{
    // Length 16 gives 0 to 15. Lengths 1 and 2 both give 0 to 1, since length 1 would otherwise
    // leave the dial a range of no width.
    return { 0.0, length >= 3 ? (double) (length - 1) : 1.0 };
}

RhythmSequencerComponent::Visibility RhythmSequencerComponent::visibilityFor (int displayMode, RhythmMidiModule::RhythmType type) noexcept
{
    const auto page = displayMode == 1;
    Visibility v;
    v.lengthRocker = page;
    v.rhythmType = page;
    // A custom rhythm keeps the Euclidean dials on the page but disabled, while a morphing rhythm
    // replaces them with its own pair. The two pairs are never visible together, which lets
    // resized give them the same places.
    v.euclideanDials = page && type != RhythmMidiModule::morphingRhythm;
    v.euclideanDialsEnabled = type == RhythmMidiModule::euclideanRhythm;
    v.morphingDials = page && type == RhythmMidiModule::morphingRhythm;
    return v;
}

std::array<RhythmSequencerComponent::StageLook, RhythmSequencerComponent::numStages>
RhythmSequencerComponent::stageLooksFor (const Record& r)
{
    // Locks are shown in a morphing rhythm only, though the record carries them for every type.
    // Beyond the loop a stage may still count as locked or current, but visible is false there, so
    // its button is hidden.
    std::array<StageLook, numStages> looks {};
    const auto length = clampedLength (r);
    const auto morph = rhythmTypeOf (r) == RhythmMidiModule::morphingRhythm;

    for (size_t i = 0; i < (size_t) numStages; ++i)
    {
        const auto inLoop = (int) i < length;
        looks[i].visible = inLoop;
        looks[i].on = inLoop && r.controller.stages[i].noteOn;
        looks[i].locked = morph && r.lockedStages[i];
        looks[i].current = (int) i == r.controller.currentStage;
    }

    return looks;
}

// The lanes form a ring that must lead back to steps: laneButtonTexts walks it until it gets there
// and would not end otherwise.
RhythmSequencerComponent::Lane RhythmSequencerComponent::nextLane (Lane shown) noexcept
{
    switch (shown)
    {
        case Lane::steps: return Lane::noteLength;
        case Lane::noteLength: return Lane::velocity;
        case Lane::velocity:
        default: return Lane::steps;
    }
}

// The first text names what the next press of the button leads to, the second is the title of the
// lane shown now. While note lengths are shown the button therefore reads "Edit velocity".
std::optional<std::pair<juce::String, juce::String>> RhythmSequencerComponent::laneTexts (Lane shown)
{
    switch (shown)
    {
        case Lane::noteLength: return std::make_pair (juce::String ("Edit velocity"), juce::String ("Note length"));
        case Lane::velocity: return std::make_pair (juce::String ("Edit steps"), juce::String ("Velocity"));
        case Lane::steps:
        default: return std::nullopt;
    }
}

RhythmSequencerComponent::Layout RhythmSequencerComponent::layoutFor (int width, int height, int length, const Dimensions& d,
                                                                     bool lockHintShown)
{
    Layout layout;
    const auto n = juce::jlimit (1, numStages, length);
    const auto u = d.margin;
    const auto cell = 3 * u;
    // A cell is three margins wide with one margin between cells, so neighbouring stages start
    // four margins apart, across as well as down.
    const auto pitch = 4 * u;

    // The grid is centred in the upper area of the page; later rows start under
    // the first one's first column.
    const auto rows = (n + 7) / 8;
    // With 12 stages there are (12 + 7) / 8 = 2 rows, which makes 2 * 3u + u = 7u of height. The
    // ninth stage, index 8, lands at column 0 of row 1, four margins below the first.
    const auto gridHeight = juce::jmax (rows * cell + (rows - 1) * u, cell);
    const auto y0 = (d.miniEditorHeight - gridHeight) / 2;
    const auto columns = juce::jmin (n, 8);
    // A full row is 8 * 3u + 7u = 31u wide. Fewer than 8 stages are centred by their own width, so
    // a loop of 4 takes 15u.
    const auto x0 = (width - (columns * cell + (columns - 1) * u)) / 2;

    for (int i = 0; i < n; ++i)
    {
        const auto x = x0 + (i % 8) * pitch;
        const auto y = y0 + (i / 8) * pitch;
        layout.buttons[(size_t) i] = { x, y, cell, cell };
        layout.laneKnobs[(size_t) i] = { x, y - 4, cell, cell };
    }

    // The control row: the type box twice a dial wide, then the two dials.
    const auto k = d.buttonSizeSmall;
    const auto rowY = height - u - k;
    // The row holds the box (2k), a gap, a dial, a gap and a dial, in all 4k + 2u, and is centred
    // as a whole.
    const auto rowX = (width - (2 * u + 4 * k)) / 2;
    layout.rhythmType = { rowX, rowY, 2 * k, k };
    // Two lines of the caption font, ending with the dials. Shown, the hint takes the
    // lower part of the box's column and the box keeps the upper part, so that the
    // hint covers nothing of it.
    const auto hintHeight = 38;
    // The hint reaches one margin past the box on either side, so its right edge, rowX + 2k + u,
    // meets the left dial without covering it.
    layout.longPressHint = { rowX - u, rowY + k - hintHeight, 2 * (u + k), hintHeight };

    if (lockHintShown)
        layout.rhythmType.setHeight (k - hintHeight);

    layout.leftDial = { rowX + 2 * k + u, rowY, k, k };
    layout.rightDial = { rowX + 3 * k + 2 * u, rowY, k, k };

    const auto rockerWidth = 2 * u + 176;
    const auto rockerHeight = 44;
    // The rocker is centred on its own and its lower edge stays one margin above the control row.
    layout.lengthRocker = { (width - rockerWidth) / 2, rowY - (u + rockerHeight), rockerWidth, rockerHeight };
    return layout;
}

std::vector<juce::Rectangle<int>> RhythmSequencerComponent::barsBetween (const std::array<juce::Rectangle<int>, numStages>& buttons,
                                                                        int length)
{
    std::vector<juce::Rectangle<int>> bars;

    // Adding to i, rather than taking one from the length, keeps the unsigned comparison right at
    // length 0, where the loop does not run.
    for (size_t i = 0; i + 1 < (size_t) juce::jlimit (0, numStages, length); ++i)
    {
        const auto& from = buttons[i];
        const auto& to = buttons[i + 1];

        // The step from the end of one row to the start of the next fails the first test, and
        // buttons that touch or overlap fail the second. Ten stages in rows of eight give 7 + 1 =
        // 8 bars.
        if (to.getY() == from.getY() && to.getX() > from.getRight())
            bars.push_back ({ from.getRight(), from.getCentreY() - 4, to.getX() - from.getRight(), 8 });
    }

    return bars;
}

//==============================================================================
RhythmSequencerComponent::Record RhythmSequencerComponent::copyRecord()
{
    // Everything is taken in one hold of the lock, so the fields of a record belong to the same
    // moment. The cast holds because module is a RhythmMidiModule.
    return module.copyUnderLock ([] (MidiModule& m)
    {
        const auto& beat = static_cast<const RhythmMidiModule&> (m);
        return Record { beat.controller, beat.morphing, beat.changesPerLoop, beat.changeFrequency, beat.lockedStages };
    });
}

void RhythmSequencerComponent::setMiniVisualizer()
{
    lane = Lane::steps;
    SequencerComponent::setMiniVisualizer();
}

// The full update, for changes to length, type, lane or page. The order matters: the record comes
// first since everything reads it, and the layout comes last since it depends on the length and on
// whether the hint is visible.
void RhythmSequencerComponent::refreshState()
{
    record = copyRecord();
    const auto length = clampedLength (record);
    const auto type = rhythmTypeOf (record);
    shownLength = length;

    lengthRocker.updateState();

    {
        const juce::ScopedValueSetter<bool> guard (reflecting, true);
        rhythmTypeComboBox.setSelectedId (type, juce::dontSendNotification);

        // Each range is set before its value. With the dial still at 0 to 8 and a new length of
        // 16, a hit count of 12 set first would be cut to 8.
        pulsesKnob.setRange (0.0, (double) length, 1.0);

        if (juce::roundToInt (pulsesKnob.getValue()) != record.controller.hits)
            pulsesKnob.setValue (record.controller.hits, juce::dontSendNotification);

        offsetKnob.setRange (offsetRange (length), 1.0);

        if (juce::roundToInt (offsetKnob.getValue()) != record.controller.rotation)
            offsetKnob.setValue (record.controller.rotation, juce::dontSendNotification);

        changesKnob.setRange (0.0, (double) length, 1.0);

        if ((int) changesKnob.getValue() != record.changesPerLoop)
            changesKnob.setValue (record.changesPerLoop, juce::dontSendNotification);

        if ((int) frequencyKnob.getValue() != record.changeFrequency)
            frequencyKnob.setValue (record.changeFrequency, juce::dontSendNotification);
    }

    const auto looks = stageLooksFor (record);
    const auto laneShown = lane != Lane::steps;

    for (size_t i = 0; i < (size_t) numStages; ++i)
    {
        auto& look = stepButtonLookAndFeels[i];
        look.stageOn = looks[i].on;
        look.stageLocked = looks[i].locked;
        look.currentStage = looks[i].current;
        look.laneShown = laneShown;
        stepButtons[i].setVisible (looks[i].visible);
        stepButtons[i].repaint();

        // These lie outside the guard, so only dontSendNotification keeps sliderValueChanged from
        // writing the values back to the module.
        noteLengthKnobs[i].setValue (record.controller.stages[i].gateLength, juce::dontSendNotification);
        velocityKnobs[i].setValue (record.controller.stages[i].velocity, juce::dontSendNotification);
    }

    showLane();

    const auto visibility = visibilityFor (displayMode, type);
    lengthRocker.setVisible (visibility.lengthRocker);
    rhythmTypeComboBox.setVisible (visibility.rhythmType);
    pulsesKnob.setVisible (visibility.euclideanDials);
    offsetKnob.setVisible (visibility.euclideanDials);
    pulsesKnob.setEnabled (visibility.euclideanDialsEnabled);
    offsetKnob.setEnabled (visibility.euclideanDialsEnabled);
    changesKnob.setVisible (visibility.morphingDials);
    frequencyKnob.setVisible (visibility.morphingDials);
    longPressLabel.setVisible (visibility.morphingDials);

    // Called directly because JUCE calls it only when the size changes, while here the length or
    // the hint may have changed at the same size.
    resized();
    repaint();
}

void RhythmSequencerComponent::showLane()
{
    const auto length = clampedLength (record);
    const auto laneShown = lane != Lane::steps;

    for (size_t i = 0; i < (size_t) numStages; ++i)
    {
        const auto inLoop = (int) i < length;
        stepButtonLookAndFeels[i].laneShown = laneShown;
        stepButtons[i].repaint();

        for (auto [knob, knobLane] : { std::pair (&noteLengthKnobs[i], Lane::noteLength), std::pair (&velocityKnobs[i], Lane::velocity) })
        {
            const auto shown = inLoop && lane == knobLane;
            knob->setVisible (shown);

            // The knob shares its stage's place with the step button, so it has to lie in front to
            // be seen and to get the mouse. Passing false leaves the keyboard focus where it is.
            if (shown)
                knob->toFront (false);
        }
    }
}

// The light update for the regular tick: it touches only what may move during playing, and leaves
// the rest to refreshState when the module asks for it.
void RhythmSequencerComponent::updateUiState()
{
    // Comes before the module is read, so that nothing is copied from one that has left the chain.
    if (! isModuleInChain (module))
        return;

    record = copyRecord();
    const auto looks = stageLooksFor (record);
    const auto morph = rhythmTypeOf (record) == RhythmMidiModule::morphingRhythm;

    for (size_t i = 0; i < (size_t) numStages; ++i)
    {
        auto& look = stepButtonLookAndFeels[i];
        // Taken before the look is changed, so that the comparison below can tell whether this
        // button needs drawing.
        const auto before = std::make_tuple (look.stageOn, look.stageLocked, look.currentStage);

        // Morphing flips stages while the module plays.
        if (morph)
        {
            look.stageOn = looks[i].on;
            look.stageLocked = looks[i].locked;
        }

        look.currentStage = looks[i].current;

        // The playing stage moves while the module plays: only a changed button is drawn again.
        if (before != std::make_tuple (look.stageOn, look.stageLocked, look.currentStage))
            stepButtons[i].repaint();
    }

    // Reading and clearing in one atomic step means that a request made during the refresh stays
    // set for the next tick instead of being lost.
    if (module.refreshRequested.exchange (false))
    {
        refreshState();
        stateReloaded = true;
    }

    // The bars between the stages follow the length.
    if (const auto length = clampedLength (record); length != shownLength)
    {
        shownLength = length;
        repaint();
    }
}

juce::String RhythmSequencerComponent::getDefaultCustomModLaneButtonText()
{
    return laneButtonTexts()[0];
}

juce::StringArray RhythmSequencerComponent::laneButtonTexts()
{
    juce::StringArray texts { "Edit note lengths" };

    // Yields "Edit note lengths", "Edit velocity" and "Edit steps", in the order in which repeated
    // presses show them.
    for (auto lane = nextLane (Lane::steps); lane != Lane::steps; lane = nextLane (lane))
        if (const auto shown = laneTexts (lane))
            texts.add (shown->first);

    return texts;
}

// From the steps this moves to note lengths and returns "Edit velocity" with "Note length". From
// velocity it wraps to the steps and returns nothing, which tells the caller that no lane is
// shown.
std::optional<std::pair<juce::String, juce::String>> RhythmSequencerComponent::incrementCustomModLane()
{
    lane = nextLane (lane);
    showLane();
    return laneTexts (lane);
}

void RhythmSequencerComponent::resetCustomModLane()
{
    lane = Lane::steps;

    for (size_t i = 0; i < (size_t) numStages; ++i)
    {
        noteLengthKnobs[i].setVisible (false);
        velocityKnobs[i].setVisible (false);
    }

    // With the lane back at steps, this also takes the muted lane colours off the buttons.
    refreshState();
}

//==============================================================================
void RhythmSequencerComponent::paint (juce::Graphics& g)
{
    // Bars join each stage to the next one in its row, under the buttons, in the off
    // stages' colour; the last stage of a row has none.
    g.setColour (BeatButtonLookAndFeel::ground().overlaidWith (colors.colour3));

    std::array<juce::Rectangle<int>, numStages> buttons;

    // The bars follow the bounds that resized gave the buttons, so the grid's geometry is worked
    // out in layoutFor alone.
    for (size_t i = 0; i < buttons.size(); ++i)
        buttons[i] = stepButtons[i].getBounds();

    for (const auto& bar : barsBetween (buttons, shownLength))
        g.fillRect (bar);

    // The lock hint's ground: the sky under it is too light for cream text.
    if (longPressLabel.isVisible())
    {
        g.setColour (colors.colour3.withAlpha ((juce::uint8) 0xBF));
        g.fillRoundedRectangle (longPressLabel.getBounds().toFloat(), 6.0f);
    }
}

// Reads the hint's visibility to decide the height of the type box, so a change of visibility has
// to be made before this runs.
void RhythmSequencerComponent::resized()
{
    const auto layout = layoutFor (getWidth(), getHeight(), clampedLength (record), dimensions, longPressLabel.isVisible());

    for (size_t i = 0; i < (size_t) numStages; ++i)
    {
        stepButtons[i].setBounds (layout.buttons[i]);
        noteLengthKnobs[i].setBounds (layout.laneKnobs[i]);
        velocityKnobs[i].setBounds (layout.laneKnobs[i]);
    }

    rhythmTypeComboBox.setBounds (layout.rhythmType);
    longPressLabel.setBounds (layout.longPressHint);

    if (longPressLabel.getFont() != dimensions.captionFont)
        longPressLabel.setFont (dimensions.captionFont);

    // The Euclidean and morphing dials are laid on each other in pairs, and visibilityFor shows
    // one pair at a time.
    pulsesKnob.setBounds (layout.leftDial);
    changesKnob.setBounds (layout.leftDial);
    offsetKnob.setBounds (layout.rightDial);
    frequencyKnob.setBounds (layout.rightDial);
    lengthRocker.setBounds (layout.lengthRocker);
}

//==============================================================================
void RhythmSequencerComponent::sequenceTypeChanged()
{
    // With nothing selected the id is 0, which matches neither branch, and the refresh below puts
    // the module's own type back in the box.
    const auto id = rhythmTypeComboBox.getSelectedId();

    if (id == RhythmMidiModule::morphingRhythm || id == RhythmMidiModule::customRhythm)
    {
        module.setRhythmMode ((RhythmMidiModule::RhythmType) id);
    }
    else if (id == RhythmMidiModule::euclideanRhythm)
    {
        module.setRhythmMode (RhythmMidiModule::euclideanRhythm);
        // Hits and rotation come from the module, not from the dials, whose ranges may have cut
        // them: 12 stored hits in a loop of 8 show as 8.
        const auto stored = copyRecord().controller;
        module.setEuclideanValues (stored.hits, stored.rotation);
    }

    refreshState();
}

void RhythmSequencerComponent::sliderValueChanged (juce::Slider* slider)
{
    if (reflecting)
        return;

    if (slider == &pulsesKnob || slider == &offsetKnob)
    {
        // The module takes hits and rotation as a pair, so turning one dial sends the other's
        // present value too. The refresh then shows the resulting stages in the grid.
        module.setEuclideanValues (juce::roundToInt (pulsesKnob.getValue()), juce::roundToInt (offsetKnob.getValue()));
        refreshState();
        return;
    }

    if (slider == &changesKnob)
    {
        module.setChangesPerLoop ((int) changesKnob.getValue());
        return;
    }

    if (slider == &frequencyKnob)
    {
        module.setChangeFrequency ((int) frequencyKnob.getValue());
        return;
    }

    // The slider is matched by address to find its stage. Knobs beyond the loop are not searched,
    // and showLane keeps those hidden.
    for (int i = 0; i < clampedLength (record); ++i)
    {
        if (slider == &noteLengthKnobs[(size_t) i])
        {
            module.setStageGateLength (i, slider->getValue());
            return;
        }

        if (slider == &velocityKnobs[(size_t) i])
        {
            module.setStageVelocity (i, slider->getValue());
            return;
        }
    }
}

void RhythmSequencerComponent::stageStateChanged (int stage)
{
    auto& button = stepButtons[(size_t) stage];

    if (button.getState() == juce::Button::buttonDown)
    {
        // A further notice of the same press must not restart the timer, or the hold would take
        // longer than longPressMs.
        if (heldStage == stage)
            return;

        // A new press: whatever an earlier one did is done.
        longPressTaken = false;

        // Asks the module afresh, since the record may be as old as the last tick. In other rhythm
        // types no hold is timed.
        if (rhythmTypeOf (copyRecord()) == RhythmMidiModule::morphingRhythm)
        {
            heldStage = stage;
            startTimer (longPressMs);
        }

        return;
    }

    // Letting go, or dragging off the button, ends the hold before the timer fires. longPressTaken
    // is left as it is, because the click that follows a release still has to read it.
    if (heldStage == stage)
    {
        heldStage = -1;
        stopTimer();
    }
}

void RhythmSequencerComponent::timerCallback()
{
    // The JUCE timer repeats until stopped, and one hold may toggle the lock only once.
    stopTimer();
    const auto stage = std::exchange (heldStage, -1);

    // A timer message may arrive late, when the button is already up. stageClicked then judges the
    // press by its duration.
    if (stage < 0 || stage >= numStages || ! stepButtons[(size_t) stage].isDown())
        return;

    // The rhythm type may have changed during the hold.
    if (rhythmTypeOf (copyRecord()) != RhythmMidiModule::morphingRhythm)
        return;

    // Set so that the click on release finds the press used up and does not toggle the stage as
    // well.
    longPressTaken = true;
    module.toggleStageLock (stage);
    refreshState();
}

void RhythmSequencerComponent::stageClicked (int stage)
{
    if (rhythmTypeOf (copyRecord()) == RhythmMidiModule::morphingRhythm)
    {
        // Reads the flag and clears it, so that it swallows this one click and not the next.
        if (std::exchange (longPressTaken, false))
            return;

        // Held long enough, though the timer had no turn before the release: the
        // press still locks or frees the stage, once.
        if (stepButtons[(size_t) stage].getMillisecondsSinceButtonDown() >= (juce::uint32) longPressMs)
        {
            module.toggleStageLock (stage);
            refreshState();
            return;
        }
    }

    // Reached by a short press in a morphing rhythm, such as one of 200 ms, and by a press of any
    // length in the other types.
    module.toggleStage (stage);
    refreshState();
}
