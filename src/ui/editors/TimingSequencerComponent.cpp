/*
 * Shows and edits a timing module in three modes: swing, humanize and custom step delays. Data
 * reaches the screen by two paths: refreshState copies the module's settings into a record and
 * then into the controls, while updateUiState takes a new copy on each tick for the circles that
 * paint draws behind the knobs. Edits go from a control's callback to a setter of the module, and
 * changes of mode, division or length are followed by a refresh that shows what the module then
 * holds. The reflecting flag keeps a refresh from being taken for an edit.
 */
#include "ui/editors/TimingSequencerComponent.h"

#include "chain/PitchSequencerManager.h"
#include "common/Approximately.h"

#include <cmath>
#include <tuple>

//==============================================================================
TimingSequencerComponent::VennDiagramKnob::VennDiagramKnob() = default;
TimingSequencerComponent::VennDiagramKnob::~VennDiagramKnob() = default;

// A value within 1e-9 of a whole number is written as an integer, so 50 with the suffix "%" reads
// "50%" and floating-point residue never shows.
juce::String TimingSequencerComponent::VennDiagramKnob::valueText (double value, const juce::String& suffix)
{
    const auto whole = std::round (value);
    const auto number = std::abs (value - whole) < 1.0e-9 ? juce::String ((juce::int64) whole) : juce::String (value);
    return number + suffix;
}

// Places the value and its chevrons in the bottom 24 pixels of the knob. From a width of 81 the
// large form applies; the step knobs, laid out 80 wide, fall just below it. Only the narrow form
// uses textWidth.
TimingSequencerComponent::VennDiagramKnob::ValueLayout TimingSequencerComponent::VennDiagramKnob::layOutValue (int x, int y, int width,
                                                                                                            int height, float textWidth)
{
    const auto wide = width >= 81;
    ValueLayout layout;
    layout.chevronLength = wide ? 8.0f : 4.0f;
    layout.chevronThickness = wide ? 2.0f : 1.0f;
    // From the strokes' left edge to the path's right end.
    const auto chevrons = 2.0f * layout.chevronLength + layout.chevronThickness / 2.0f;
    const auto top = (float) (y + height - 24);

    if (wide)
    {
        // The value stays centred under its figure, as much clear on the left as the
        // chevrons take on the right.
        layout.chevronRight = (float) (x + width - 2);
        // At x 0 and width 112 the chevrons take 17 and end at 110, so the text must stop at 93
        // less the gap. Mirroring that about the centre starts it at 19 plus the gap.
        const auto roomRight = layout.chevronRight - chevrons - chevronGap;
        const auto roomLeft = (float) (2 * x + width) - roomRight;
        layout.text = { roomLeft, top, roomRight - roomLeft, 24.0f };
        return layout;
    }

    // The strokes reach half their thickness past the path's ends.
    const auto unit = textWidth + narrowGap + 2.0f * layout.chevronLength + layout.chevronThickness;
    // Text, gap and chevrons are centred as one unit; when the unit is too wide for that, it
    // starts at the margin and runs over on the right instead.
    const auto left = (float) x + juce::jmax (narrowMargin, ((float) width - unit) / 2.0f);
    layout.text = { left, top, textWidth, 24.0f };
    layout.chevronRight = left + unit - layout.chevronThickness / 2.0f;
    return layout;
}

juce::Font TimingSequencerComponent::VennDiagramKnob::valueFont (const juce::Slider& slider, int width) const
{
    // The font at which the knob's widest value fits, so that all values of a knob, and
    // of a row of knobs with one range, show at one height.
    const auto wide = width >= 81;
    const auto font = wide ? metrics.titleFont : metrics.mediumFont;
    const auto low = valueText (slider.getMinimum(), suffix);
    const auto high = valueText (slider.getMaximum(), suffix);
    const auto widest = font.getStringWidthFloat (low) > font.getStringWidthFloat (high) ? low : high;
    // The wide form ignores the text width, so 0 will do here. The narrow sum repeats
    // layOutValue's chevron length of 4 and thickness of 1, so these must change together.
    const auto room = wide ? layOutValue (0, 0, width, 24, 0.0f).text.getWidth()
                           : (float) width - 2.0f * narrowMargin - narrowGap - 2.0f * 4.0f - 1.0f;
    return Dimensions::fitFont (font, widest, room);
}

// The position and angle arguments go unused: the knob draws just its text and chevrons, and the
// circle behind it comes from the editor's paint, which runs before its children's.
void TimingSequencerComponent::VennDiagramKnob::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float,
                                                                 float, float, juce::Slider& slider)
{
    const auto font = valueFont (slider, width);
    const auto text = valueText (slider.getValue(), suffix);
    const auto layout = layOutValue (x, y, width, height, font.getStringWidthFloat (text));
    g.setColour (palette.colour4);

    // Two chevrons, one up and one down.
    const auto length = layout.chevronLength;
    const auto middle = (float) (y + height - 12);
    const auto right = layout.chevronRight;

    for (const auto direction : { -1.0f, 1.0f })
    {
        // Each chevron starts 2 pixels from the middle line and points away from it. With length 8
        // the upper tip lies 10 above the middle and the lower one 10 below, as y grows downwards.
        const auto base = middle + 2.0f * direction;
        juce::Path chevron;
        chevron.startNewSubPath (right, base);
        chevron.lineTo (right - length, base + length * direction);
        chevron.lineTo (right - 2.0f * length, base);
        g.strokePath (chevron, juce::PathStrokeType (layout.chevronThickness));
    }

    g.setFont (font);
    g.drawText (text, layout.text, juce::Justification::centred, false);
}

//==============================================================================
TimingSequencerComponent::TimingSequencerComponent (CommunicationManager& link, PitchSequencerManager& chain, TimingMidiModule& m)
    : SequencerComponent (link, chain), module (m)
{
    // Copied before anything else because the rocker's callbacks below read the record, and
    // resized lays out shownLength steps.
    record = copyRecord();
    shownLength = clampedLength (record.length);

    comboBoxLookAndFeel.longerTexts = { "Custom sequence" };
    comboBoxLookAndFeel.useLongerTexts = true;
    comboBoxLookAndFeel.menuParent = this;
    comboBoxLookAndFeel.indentsShortText = false;

    modeComboBox.setLookAndFeel (&comboBoxLookAndFeel);
    modeComboBox.addItem ("Swing", TimingMidiModule::swing);
    modeComboBox.addItem ("Humanize", TimingMidiModule::humanize);
    modeComboBox.addItem ("Custom", TimingMidiModule::custom);
    modeComboBox.onChange = [this]
    {
        // Ignores a selection that refreshState itself makes while it reflects the record.
        if (! reflecting)
            modeChanged();
    };
    addChildComponent (modeComboBox);

    divisionComboBox.setLookAndFeel (&comboBoxLookAndFeel);
    divisionComboBox.addItem ("Eighth", TimingMidiModule::eighth);
    divisionComboBox.addItem ("Sixteenth", TimingMidiModule::sixteenth);
    divisionComboBox.addItem ("Thirty-second", TimingMidiModule::thirtySecond);
    divisionComboBox.onChange = [this]
    {
        if (! reflecting)
            divisionChanged();
    };
    addChildComponent (divisionComboBox);

    const auto setUpLabel = [this] (juce::Label& label, const char* text, juce::Justification justification)
    {
        label.setText (text, juce::dontSendNotification);
        label.setJustificationType (justification);
        label.setColour (juce::Label::textColourId, colors.colour4);
        // A scale of 1 stops the label from squeezing its text to fit, so layoutFor has to give
        // each label enough width.
        label.setMinimumHorizontalScale (1.0f);
        label.setInterceptsMouseClicks (false, false);
        addChildComponent (label);
    };

    setUpLabel (modeLabel, "Timing modification type:", juce::Justification::centredRight);
    setUpLabel (captionLabel, "Swing", juce::Justification::centred);
    setUpLabel (divisionLabel, "Swing division:", juce::Justification::centredRight);
    setUpLabel (maxDelayLabel, "Maximum note delay:", juce::Justification::centredRight);

    swingKnobLookAndFeel.suffix = "%";
    delayKnobLookAndFeel.suffix = "ms";

    const auto setUpKnob = [this] (StandardKnob& knob, VennDiagramKnob& look, double returnValue)
    {
        knob.setLookAndFeel (&look);
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        knob.setDoubleClickReturnValue (true, returnValue);
        knob.addListener (this);
        addChildComponent (knob);
    };

    swingKnob.setRange (swingRangeStart, swingRangeEnd, 1.0);
    // Double-clicking returns to the start of the range, which is the value swingKnobValue gives
    // for a swing amount of 0.
    setUpKnob (swingKnob, swingKnobLookAndFeel, swingRangeStart);
    maxDelayKnob.setNormalisableRange (maxDelayRange);
    setUpKnob (maxDelayKnob, delayKnobLookAndFeel, 0.0);

    for (auto& knob : stepKnobs)
    {
        knob.setNormalisableRange (stepRange);
        setUpKnob (knob, delayKnobLookAndFeel, 0.0);
    }

    lengthRocker.largeText = true;
    // The callbacks read the record when they are called, not when they are set, so the rocker is
    // current once refreshState has replaced the record and called updateState.
    lengthRocker.displayValue = [this] { return lengthText (clampedLength (record.length)); };
    lengthRocker.buttonsEnabled = [this] { return lengthButtons (clampedLength (record.length)); };
    lengthRocker.onChange = [this] (int delta)
    {
        // The refresh afterwards reads back the length the module settled on, then shows and lays
        // out that many knobs.
        module.changeSequenceLength (delta);
        refreshState();
    };
    addChildComponent (lengthRocker);

    // Has to follow the last child added, since it visits only the children present at the time.
    keepClicksFromTakingFocus();
    refreshState();
}

TimingSequencerComponent::~TimingSequencerComponent()
{
    // Controls don't own their looks, so they let go of them here, before any member is destroyed;
    // the order in which the members are declared then doesn't matter.
    modeComboBox.setLookAndFeel (nullptr);
    divisionComboBox.setLookAndFeel (nullptr);
    swingKnob.setLookAndFeel (nullptr);
    maxDelayKnob.setLookAndFeel (nullptr);

    for (auto& knob : stepKnobs)
        knob.setLookAndFeel (nullptr);
}

bool TimingSequencerComponent::isSimpleSequencer() { return false; }

//==============================================================================
int TimingSequencerComponent::clampedLength (int storedLength) noexcept
{
    // Stored lengths outside the range are brought into it, so a length of 0 shows one step and
    // the step arrays are never indexed past their end.
    return juce::jlimit (1, numSteps, storedLength);
}

// An unknown mode or division gives no caption, and refreshState then leaves the label's text as
// it was.
std::optional<juce::String> TimingSequencerComponent::captionFor (int mode, int division)
{
    if (mode == TimingMidiModule::swing)
    {
        switch (division)
        {
            case TimingMidiModule::eighth: return juce::String ("8th note Swing");
            case TimingMidiModule::sixteenth: return juce::String ("16th note Swing");
            case TimingMidiModule::thirtySecond: return juce::String ("32nd note Swing");
            default: return std::nullopt;
        }
    }

    if (mode == TimingMidiModule::humanize)
        return juce::String ("Humanize");

    if (mode == TimingMidiModule::custom)
        return juce::String ("Custom micro-timing");

    return std::nullopt;
}

// Decides what shows from the view and the mode. The mini view has the caption, plus the knob in
// swing mode; the full page has the mode box and that mode's own controls. Full page, custom mode
// and length 5 show the length rocker and five step knobs.
TimingSequencerComponent::Visibility TimingSequencerComponent::visibilityFor (int displayMode, int mode, int length) noexcept
{
    const auto full = displayMode != 0;
    Visibility v;
    v.caption = ! full;
    v.mode = full;
    v.division = full && mode == TimingMidiModule::swing;
    v.swing = mode == TimingMidiModule::swing;
    v.maxDelay = full && mode == TimingMidiModule::humanize;
    v.lengthRocker = full && mode == TimingMidiModule::custom;
    v.steps = (full && mode == TimingMidiModule::custom) ? clampedLength (length) : 0;
    return v;
}

double TimingSequencerComponent::swingKnobValue (double swingAmount) noexcept
{
    // An amount of 0.5 puts the knob 25 above the start of its range, and anything beyond the end
    // is held there.
    return juce::jlimit (swingRangeStart, swingRangeEnd, swingRangeStart + swingAmount * 50.0);
}

float TimingSequencerComponent::swingDiscValue (double swingAmount) noexcept
{
    const auto proportion = juce::jlimit (0.0, 1.0, swingAmount / TimingMidiModule::maxSwingAmount);
    // An exponent below 1 enlarges small amounts so that light swing is visible: a tenth of the
    // maximum gives about 0.35, and half gives about 0.73.
    return (float) std::pow (proportion, 0.45);
}

float TimingSequencerComponent::stepCircleValue (int milliseconds)
{
    // Built on the first call and then reused. The skew puts stepSkewCentre milliseconds at 0.5,
    // and the clamp keeps the result between 0 and 1.
    static const auto range = makeSkewedRange (stepRangeEnd, stepSkewCentre);
    return (float) range.convertTo0to1 (juce::jlimit (0.0, (double) stepRangeEnd, (double) milliseconds));
}

float TimingSequencerComponent::delayCircleValue (int milliseconds)
{
    static const auto range = makeSkewedRange (maxDelayRangeEnd, maxDelaySkewCentre);
    return (float) range.convertTo0to1 (juce::jlimit (0.0, (double) maxDelayRangeEnd, (double) milliseconds));
}

juce::String TimingSequencerComponent::lengthText (int length)
{
    return juce::String (length) + " Steps";
}

std::pair<bool, bool> TimingSequencerComponent::lengthButtons (int length) noexcept
{
    // The first flag is false at length 1, where no step can be removed, and the second at
    // numSteps, where none can be added.
    return { length >= 2, length < numSteps };
}

juce::NormalisableRange<double> TimingSequencerComponent::makeSkewedRange (int end, int centre)
{
    // Steps are whole milliseconds. The centre must lie strictly between 0 and the end, or the
    // skew has no valid value.
    juce::NormalisableRange<double> range (0.0, (double) end, 1.0);
    range.setSkewForCentre ((double) centre);
    return range;
}

// Depends only on its arguments, so resized has to pass the current size and length. Step knobs
// beyond the length keep empty bounds.
TimingSequencerComponent::Layout TimingSequencerComponent::layoutFor (int width, int height, int length)
{
    Layout layout;
    // The labels are wide enough for their texts at the label size ("Timing
    // modification type:" the widest), the mode row centred with its box.
    const auto rowLabelWidth = 280;
    const auto maxDelayLabelWidth = 240;
    const auto rowY = height - 96;
    // Centres label and box as a pair: at width 800 the 424 pixels start at 188. The division row
    // shares this left edge, though its box is wider.
    const auto x0 = (width - rowLabelWidth - 144) / 2;
    layout.modeLabel = { x0, rowY, rowLabelWidth, 24 };
    layout.modeCombo = { x0 + rowLabelWidth, rowY, 144, 24 };

    const auto divisionY = rowY - 24 - 32;
    layout.divisionCombo = { x0 + rowLabelWidth, divisionY, 180, 24 };
    layout.divisionLabel = { x0, divisionY, rowLabelWidth, 24 };

    layout.swingKnob = { (width - 112) / 2, 104, 112, 136 };
    // 16 wider on each side than the swing knob, so both have the same centre. The label's right
    // edge reaches 16 into the knob's bounds, hence the 16 added below.
    layout.maxDelayKnob = { (width - 112) / 2 - 16, 104, 144, 136 };
    layout.maxDelayLabel = { layout.maxDelayKnob.getX() + 16 - maxDelayLabelWidth, 104 + 136 - 24, maxDelayLabelWidth, 24 };
    layout.lengthRocker = { (width - 208) / 2, height - 156, 208, 44 };
    layout.caption = { 0, height - 56, width, 24 };

    // One row of up to eight knobs, a second for steps 9 to 16, centred in the upper area.
    const auto n = clampedLength (length);
    const auto columns = juce::jmin (n, 8);
    // Counts the row as 16 narrower than its cells: eight columns at width 800 start at 88.
    const auto rowX = (width - 80 * columns + 16) / 2;
    const auto gridHeight = n <= 8 ? 64 : 144;
    // One row starts at 117. Two rows start at 77, with the second 88 lower at 165.
    const auto firstRowY = (314 - gridHeight) / 2 - 8;

    for (int i = 0; i < n; ++i)
        layout.stepKnobs[(size_t) i] = { rowX + (i % 8) * 80, firstRowY + (i / 8) * 88, 80, 88 };

    return layout;
}

//==============================================================================
TimingSequencerComponent::Record TimingSequencerComponent::copyRecord()
{
    // One call copies all the fields the editor uses, so a refresh or tick works from a single
    // snapshot instead of values read at different moments. The values match Record's fields by
    // position, so the order matters.
    return module.copyUnderLock ([] (MidiModule& m)
    {
        const auto& timing = static_cast<const TimingMidiModule&> (m);
        return Record { timing.timingMode,         timing.swingDivision,  timing.swingAmount,     timing.maxRandomDelayMs,
                        timing.stepDelaysMs,       timing.sequenceLength, timing.sequencePosition, (int) timing.progression.style };
    });
}

// Replaces the record first, as visibility, values and rocker all derive from it.
void TimingSequencerComponent::refreshState()
{
    record = copyRecord();

    if (const auto caption = captionFor (record.mode, record.division))
        captionLabel.setText (*caption, juce::dontSendNotification);

    const auto visibility = visibilityFor (displayMode, record.mode, record.length);
    captionLabel.setVisible (visibility.caption);
    modeComboBox.setVisible (visibility.mode);
    modeLabel.setVisible (visibility.mode);
    divisionComboBox.setVisible (visibility.division);
    divisionLabel.setVisible (visibility.division);
    swingKnob.setVisible (visibility.swing);
    maxDelayKnob.setVisible (visibility.maxDelay);
    maxDelayLabel.setVisible (visibility.maxDelay);
    lengthRocker.setVisible (visibility.lengthRocker);

    for (int i = 0; i < numSteps; ++i)
        stepKnobs[(size_t) i].setVisible (i < visibility.steps);

    // Set before resized runs below, which lays out this many step knobs.
    shownLength = clampedLength (record.length);

    {
        const juce::ScopedValueSetter<bool> guard (reflecting, true);
        modeComboBox.setSelectedId (record.mode, juce::dontSendNotification);
        divisionComboBox.setSelectedId (record.division, juce::dontSendNotification);
        swingKnob.setValue (swingKnobValue (record.swingAmount), juce::dontSendNotification);
        maxDelayKnob.setValue (record.maxDelayMs, juce::dontSendNotification);

        // Hidden knobs keep their old values; they get current ones when a longer sequence comes
        // through here.
        for (int i = 0; i < shownLength; ++i)
            stepKnobs[(size_t) i].setValue (record.stepDelaysMs[(size_t) i], juce::dontSendNotification);
    }

    lengthRocker.updateState();
    // Called directly because a changed length moves the step knobs even when the editor's own
    // size stays the same.
    resized();
    repaint();
}

void TimingSequencerComponent::updateUiState()
{
    if (! isModuleInChain (module))
        return;

    // The flag is cleared before the refresh, so a request raised while it runs stays set for the
    // next tick.
    if (module.refreshRequested.exchange (false))
        refreshState();

    // What paint draws, as it was: a change repaints.
    const auto drawnBefore = std::tuple (displayedMode, highlightedStep, shownLength, circleValues, flashLevel);
    const auto now = copyRecord();
    displayedMode = now.mode;

    if (now.mode == TimingMidiModule::custom)
    {
        // The playing step is followed in custom mode only, so its movement causes no repaints in
        // the other modes.
        highlightedStep = now.position;
        shownLength = clampedLength (now.length);

        for (int i = 0; i < shownLength; ++i)
            circleValues[(size_t) i] = stepCircleValue (now.stepDelaysMs[(size_t) i]);
    }
    else if (now.mode == TimingMidiModule::swing)
    {
        circleValues[0] = 0.0f;
        circleValues[1] = swingDiscValue (now.swingAmount);
    }
    else if (now.mode == TimingMidiModule::humanize)
    {
        // The audio thread raises the flag with each note it delays.
        if (module.noteFired.exchange (false))
        {
            circleValues[0] = delayCircleValue (module.lastDelayMs.load());
            flash.start();
        }

        const auto level = flash.fractionLeft();

        // The old level is tested too, so that one more pass stores and draws the zero after the
        // flash has run out.
        if (level > 0.0f || flashLevel > 0.0f)
        {
            flashLevel = level;
            repaint();
        }
    }

    if (std::tuple (displayedMode, highlightedStep, shownLength, circleValues, flashLevel) != drawnBefore)
        repaint();

    // Raises the manager's notice once per change of style; remembering the style keeps later
    // ticks from raising it again.
    if (now.progressionStyle != lastProgressionStyle)
    {
        sequencerManager.progressionTextNotice = true;
        lastProgressionStyle = now.progressionStyle;
    }
}

//==============================================================================
void TimingSequencerComponent::paintCircle (juce::Graphics& g, float value, juce::Rectangle<int> bounds, float highlight, bool large) const
{
    // Draws a faint disc and a brighter one that slides right as the value grows. With a margin of
    // 16, a large disc is 64 across: at value 0.5 the faint one shrinks to 56 about its own
    // centre, and the bright one moves 16 to the right.
    const auto u = dimensions.margin;
    const auto size = (float) ((large ? 4 : 3) * u);
    const auto half = (bounds.getWidth() - (int) size) / 2;
    const auto left = (float) (bounds.getX() + half);
    // The side gap doubles as the top gap up to 24, so a wider knob doesn't push the circle
    // further down.
    const auto top = (float) (bounds.getY() + juce::jmin (half, 24));
    const auto r = value * size;

    g.setColour (colors.colour4.withAlpha ((juce::uint8) 0x40));
    const auto faint = juce::jmax (size - r / 4.0f, 0.0f);
    g.fillEllipse (left + r / 8.0f, top + r / 8.0f, faint, faint);

    g.setColour (colors.colour4.withAlpha ((juce::uint8) 0xd9));
    g.fillEllipse (left + r / 2.0f, top, size, size);

    if (! Approximately::equal (highlight, 0.0f))
    {
        // The inset leaves a highlight one margin wide at both sizes: 4 less twice 1.5 for large,
        // 3 less twice 1 for small.
        const auto inset = large ? (float) u * 1.5f : (float) u;
        const auto ring = juce::jmax (size - 2.0f * inset, 0.0f);
        g.setColour (colors.colour0.withAlpha (juce::jlimit (0.0f, 1.0f, highlight * 0.75f)));
        g.fillEllipse (left + r / 2.0f + inset, top + inset, ring, ring);
    }
}

void TimingSequencerComponent::paint (juce::Graphics& g)
{
    // The mode drawn is the one updateUiState last stored, so after an edit the circles change on
    // the next tick. Knob bounds place the circles even where the knobs are hidden, as in the mini
    // view.
    switch (displayedMode)
    {
        case TimingMidiModule::swing:
        {
            const auto bounds = swingKnob.getBounds();
            // Two discs, each a third of the knob's width off centre: the left one stays at rest
            // for comparison, and the right one moves with the swing amount.
            const auto third = bounds.getWidth() / 3;
            paintCircle (g, 0.0f, bounds.translated (-third, 0), 0.0f, true);
            paintCircle (g, circleValues[1], bounds.translated (third, 0), 0.0f, true);
            break;
        }
        case TimingMidiModule::humanize:
            paintCircle (g, circleValues[0], maxDelayKnob.getBounds(), flashLevel, true);
            break;
        case TimingMidiModule::custom:
            for (int i = 0; i < juce::jmin (shownLength, numSteps); ++i)
                paintCircle (g, circleValues[(size_t) i], stepKnobs[(size_t) i].getBounds(), i == highlightedStep ? 1.0f : 0.0f, false);
            break;
        default:
            break;
    }
}

void TimingSequencerComponent::resized()
{
    const auto layout = layoutFor (getWidth(), getHeight(), shownLength);

    for (auto* label : { &modeLabel, &divisionLabel, &maxDelayLabel, &captionLabel })
        if (label->getFont() != dimensions.mediumFont)
            label->setFont (dimensions.mediumFont);

    modeLabel.setBounds (layout.modeLabel);
    modeComboBox.setBounds (layout.modeCombo);
    divisionLabel.setBounds (layout.divisionLabel);
    divisionComboBox.setBounds (layout.divisionCombo);
    swingKnob.setBounds (layout.swingKnob);
    maxDelayKnob.setBounds (layout.maxDelayKnob);
    maxDelayLabel.setBounds (layout.maxDelayLabel);
    lengthRocker.setBounds (layout.lengthRocker);
    captionLabel.setBounds (layout.caption);

    // Goes through all the knobs, so those past the current length lose the bounds of a longer
    // sequence.
    for (size_t i = 0; i < (size_t) numSteps; ++i)
        stepKnobs[i].setBounds (layout.stepKnobs[i]);
}

//==============================================================================
void TimingSequencerComponent::modeChanged()
{
    const auto id = modeComboBox.getSelectedId();

    // With nothing selected the combo box returns 0, which is turned away here. The range test
    // relies on swing and custom being the lowest and highest mode ids.
    if (id < TimingMidiModule::swing || id > TimingMidiModule::custom)
        return;

    // The module declares only a change of mode, and parks or restores the custom
    // sequence's progression style.
    module.setTimingMode (id);
    refreshState();
}

void TimingSequencerComponent::divisionChanged()
{
    const auto id = divisionComboBox.getSelectedId();

    if (id < TimingMidiModule::eighth || id > TimingMidiModule::thirtySecond)
        return;

    module.setSwingDivision (id);
    refreshState();
}

// Recognises the knob by its address and passes its value on. No refresh follows, since the
// dragged knob already shows the value.
void TimingSequencerComponent::sliderValueChanged (juce::Slider* slider)
{
    if (reflecting)
        return;

    if (slider == &swingKnob)
    {
        // Passes the knob's own reading, not the swing amount that swingKnobValue converts from.
        module.setSwingKnob (swingKnob.getValue());
        return;
    }

    if (slider == &maxDelayKnob)
    {
        module.setMaxRandomDelay (maxDelayKnob.getValue());
        return;
    }

    // Only the steps on show can match; a change from a knob beyond the length is dropped.
    for (int i = 0; i < juce::jmin (shownLength, numSteps); ++i)
    {
        if (slider == &stepKnobs[(size_t) i])
        {
            module.setStepDelay (i, slider->getValue());
            return;
        }
    }
}
