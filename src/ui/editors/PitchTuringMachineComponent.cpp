/*
 * Builds and runs the editor for a pitch sequence whose stages can be locked or left random, with
 * dials for the pitch range and the rate of change. Reads go through copyView, which copies the
 * module under its lock. applyStages and refreshFrom then write that copy into the controls
 * without notification, so a refresh is not mistaken for an edit. User changes come in through
 * sliderValueChanged and the button callbacks, which edit the module. updateUiState repeats the
 * read on a tick and leaves the chain's pitch settings to a later async update. Range rules, texts
 * and layout are worked out in functions that touch no controls.
 */
#include "ui/editors/PitchTuringMachineComponent.h"

#include "plugin/PluginProcessor.h"
#include "ui/editors/PitchLinkUpdate.h"
#include "ui/editors/StagePitchText.h"
#include "ui/toolkit/TextIfChanged.h"

namespace
{
// A range end a hair beyond the top, so the top itself is a legal value even when
// the range has no width.
constexpr double rangeTopExcess = 0.000001;

juce::String morphPercentText (const char* prefix, double value)
{
    return prefix + MidiModule::formatDecimal (value * 100.0) + "%";
}

// Decides whether handleAsyncUpdate has anything to do. A difference outside these three fields
// neither replaces chainPitch nor triggers a refresh, so a further setting used by the texts has
// to be compared here too.
bool sameMorphPitchSettings (const PitchSequencerManager::PitchSettings& a, const PitchSequencerManager::PitchSettings& b)
{
    return a.rootNote == b.rootNote && a.octave == b.octave && a.quantizerPitches == b.quantizerPitches;
}

// Sets a slider's range only when it differs, so a refresh leaves a steady slider alone.
void setRangeIfChanged (juce::Slider& slider, double minimum, double maximum)
{
    // Exact comparison works because callers rebuild their bounds with the same arithmetic and the
    // slider returns the bounds it was given. The interval is fixed at 1.0, so it needs no check.
    if (slider.getMinimum() != minimum || slider.getMaximum() != maximum)
        slider.setRange (minimum, maximum, 1.0);
}


// Built once, as applyStages passes one of them to a button for each stage on every refresh in
// looper-position mode.
const juce::String looperHereText { "LOOPER HERE" };
const juce::String looperNotHereText { "LOOPER NOT HERE" };
} // namespace

// Sets the controls up from a single copy of the module and leaves most of them hidden. The
// closing refreshState gives the dials their ranges and values and decides what is visible, so it
// has to come after all the set-up.
PitchTuringMachineComponent::PitchTuringMachineComponent (LumivaneAudioProcessor& p, CommunicationManager& link,
                                                          PitchSequencerManager& chain, TuringMachineMidiModule& m,
                                                          UiCommon::ClientType type)
    : SequencerComponent (link, chain),
      processor (p),
      module (m),
      clientType (type),
      lowPitchDialLook (chain),
      highPitchDialLook (chain)
{
    shownLooperCount = sequencerManager.getActiveLooperCount();
    hasTalus = true;
    hasStageLane = true;
    stageButtonLook.topInset = 12;
    lockButtonLook.bottomInset = 12;

    // The copy is taken once, so the loop below can set up controls and listeners without holding
    // the module's lock.
    const auto view = copyView();
    // Set before the lambdas and refreshes that read it. With the count already matching, the
    // first applyStages does not see a change of length.
    laidOutStageCount = view.stageCount();

    for (size_t i = 0; i < (size_t) numStages; ++i)
    {
        const auto stage = (int) i;
        const auto& stored = view.record.stages[i];
        // These two lists run in parallel, indexed by stage. updateUiState later overwrites the
        // renderings by the same index, so both need exactly one entry per stage.
        talusSliders.add (&pitchSliders[i]);
        talusRenderings.add (UiCommon::Inactive);

        auto& slider = pitchSliders[i];
        pitchSliderLooks[i].showCentreDot = stored.enabled;
        pitchSliderLooks[i].markerValue = 0.0;
        slider.setLookAndFeel (&pitchSliderLooks[i]);
        slider.setSliderStyle (juce::Slider::LinearVertical);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        // The range must come before the value: a slider clamps to its current range, and the
        // default one starts at 0, so a pitch of -5 would be lost.
        slider.setRange (view.record.rangeLow, view.record.rangeHigh + rangeTopExcess, 1.0);
        slider.setValue (view.stagePitches[i], juce::dontSendNotification);
        slider.setPopupDisplayEnabled (true, true, this, 2000);
        // The flags and chainPitch are read when the text is made, not when this is set, so
        // bubbles follow a later change of role or scale without new set-up.
        slider.textFromValueFunction = [this] (double value)
        {
            return StagePitchText::make (value, clientType, showNoteNames, showScaleDegrees, chainPitch);
        };
        slider.addListener (this);
        // The second argument also forwards presses on components nested in the slider, which is
        // why stageOfPitchSlider checks for children.
        slider.addMouseListener (this, true);
        addChildComponent (slider);
        slider.setVisible (stage < laidOutStageCount);

        for (auto* knob : { &noteLengthKnobs[i], &velocityKnobs[i] })
        {
            knob->setLookAndFeel (&levelKnobLook);
            knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
            knob->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
            knob->setRange (0.01, 10.0, 0.01);
            // Puts 1.0, the double-click value, at the middle of the travel. Half the turn then
            // covers 1% to 100% and the other half 100% to 1000%.
            knob->setSkewFactorFromMidPoint (1.0);
            knob->setDoubleClickReturnValue (true, 1.0);
            knob->setPopupDisplayEnabled (true, true, this, 2000);
            knob->addListener (this);
            addChildComponent (*knob);
        }

        // The knobs already have this editor as their listener, so a notifying setValue would come
        // back through sliderValueChanged as an edit of the module.
        noteLengthKnobs[i].setValue (stored.gateLength, juce::dontSendNotification);
        velocityKnobs[i].setValue (stored.velocity, juce::dontSendNotification);
        noteLengthKnobs[i].textFromValueFunction = [] (double value) { return morphPercentText ("Gate length: ", value); };
        velocityKnobs[i].textFromValueFunction = [] (double value) { return morphPercentText ("Velocity: ", value); };

        stageButtons[i].setLookAndFeel (&stageButtonLook);
        stageButtons[i].setButtonText (stored.enabled ? "On" : "Off");
        stageButtons[i].onClick = [this, stage]
        {
            // The toggle starts from the module's own state rather than from the button's text,
            // which is only as fresh as the last refresh.
            const auto enabled = module.copyUnderLock ([stage] (MidiModule& mm)
                                                       { return static_cast<TuringMachineMidiModule&> (mm).data.stages[(size_t) stage].enabled; });
            module.setStageEnabled (stage, ! enabled);
            // Updates the label and the slider's look right away instead of waiting for the next
            // tick.
            refreshPitchSliders();
        };
        addChildComponent (stageButtons[i]);

        looperPositionButtons[i].setLookAndFeel (&stageButtonLook);
        looperPositionButtons[i].onClick = [this, stage]
        {
            // The stage is captured by value when the button is set up, while the looper is
            // whichever one is selected at the time of the click.
            module.setLooperPosition (looperPositions.selectedLooper, stage);
            issueUpdate();
            refreshState();
        };
        addChildComponent (looperPositionButtons[i]);

        lockButtons[i].setLookAndFeel (&lockButtonLook);
        lockButtons[i].setButtonText (stored.locked ? "Locked" : "Random");
        lockButtons[i].onClick = [this, stage]
        {
            const auto locked = module.copyUnderLock ([stage] (MidiModule& mm)
                                                      { return static_cast<TuringMachineMidiModule&> (mm).data.stages[(size_t) stage].locked; });
            module.setStageLocked (stage, ! locked);
            refreshPitchSliders();
        };
        addChildComponent (lockButtons[i]);
    }

    lengthRocker.largeText = true;
    // The rocker shows the stage count of the last refresh; a step reads the module's.
    lengthRocker.displayValue = [this] { return lengthText (laidOutStageCount); };
    // The first flag goes false at one stage and the second at numStages, so the two ends of the
    // length range each disable one button.
    lengthRocker.buttonsEnabled = [this] { return std::make_pair (laidOutStageCount >= 2, laidOutStageCount < numStages); };
    lengthRocker.onChange = [this] (int step) { setLength (copyView().stageCount() + step); };
    addChildComponent (lengthRocker);

    // Range and value are not set here. They depend on the module's role and stored range, so
    // refreshFrom supplies them.
    const auto setUpDial = [this] (StandardKnob& dial, juce::LookAndFeel& look, double doubleClickValue)
    {
        dial.setLookAndFeel (&look);
        dial.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        dial.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        dial.setPopupDisplayEnabled (false, false, nullptr);
        dial.setDoubleClickReturnValue (true, doubleClickValue);
        dial.addListener (this);
        addChildComponent (dial);
    };

    const auto setUpCaption = [this] (juce::Label& label, const juce::String& text)
    {
        label.setText (text, juce::dontSendNotification);
        label.setJustificationType (juce::Justification::centred);
        label.setColour (juce::Label::textColourId, colors.colour4);
        label.setFont (dimensions.smallFont);
        label.setInterceptsMouseClicks (false, false);
    };

    changesDialLook.useDarkDisc = true;
    changesDialLook.singularSuffix = "\nchange";
    changesDialLook.pluralSuffix = "\nchanges";
    changesDialLook.textOffsetY = -4;
    setUpDial (changesPerLoopDial, changesDialLook, 1.0);

    setUpCaption (rateLabel, "Rate of change");
    addAndMakeVisible (rateLabel);

    frequencyDialLook.useDarkDisc = true;
    frequencyDialLook.prefix = "Every ";
    frequencyDialLook.singularSuffix = " loop";
    frequencyDialLook.pluralSuffix = " loops";
    setUpDial (changeFrequencyDial, frequencyDialLook, 1.0);
    IntDialKnobLookAndFeel::shareTextHeight (changesDialLook, changesPerLoopDial, frequencyDialLook, changeFrequencyDial);

    // This mode shows only while the role is generate. For other roles rangeLookFor picks the
    // integer or scale-degree looks instead.
    const auto pitchMode = clientType == UiCommon::midiOutput ? PitchDialKnobLookAndFeel::PlayedNoteName
                                                              : PitchDialKnobLookAndFeel::RelativeInScale;

    for (auto* look : { &lowPitchDialLook, &highPitchDialLook })
    {
        look->displayMode = pitchMode;
        look->useDarkDisc = true;
    }

    // refreshFrom swaps a dial between its three looks as the role changes. Giving all looks of
    // one dial the same arc limit keeps the arc alike across a swap, so a further look needs the
    // same setting.
    lowIntDialLook.arcEndProportion = 0.5f;
    lowScalarDialLook.arcEndProportion = 0.5f;
    lowPitchDialLook.arcEndProportion = 0.5f;
    highIntDialLook.arcStartProportion = 0.5f;
    highScalarDialLook.arcStartProportion = 0.5f;
    highPitchDialLook.arcStartProportion = 0.5f;
    lowScalarDialLook.shortNames = true;
    highScalarDialLook.shortNames = true;

    setUpDial (lowestPitchDial, lowPitchDialLook, -12.0);
    setUpDial (highestPitchDial, highPitchDialLook, 12.0);

    setUpCaption (pitchRangeLabel, "Pitch range");
    addChildComponent (pitchRangeLabel);

    looperPositions.attach (*this, processor);

    keepClicksFromTakingFocus();
    refreshState();

    // The chain's pitch settings are copied once the chain's locks are released.
    triggerAsyncUpdate();
}

PitchTuringMachineComponent::~PitchTuringMachineComponent()
{
    // A pending update must be dropped first, or it could be delivered to an editor that is
    // already being torn down.
    cancelPendingUpdate();

    // JUCE expects a look-and-feel to have no users left when it is destroyed, so the controls let
    // go of theirs before any member goes away.
    for (auto* dial : { &changesPerLoopDial, &changeFrequencyDial, &lowestPitchDial, &highestPitchDial })
        dial->setLookAndFeel (nullptr);

    for (size_t i = 0; i < (size_t) numStages; ++i)
    {
        pitchSliders[i].removeMouseListener (this);
        pitchSliders[i].setLookAndFeel (nullptr);
        noteLengthKnobs[i].setLookAndFeel (nullptr);
        velocityKnobs[i].setLookAndFeel (nullptr);
        stageButtons[i].setLookAndFeel (nullptr);
        lockButtons[i].setLookAndFeel (nullptr);
        looperPositionButtons[i].setLookAndFeel (nullptr);
    }
}

//==============================================================================
juce::String PitchTuringMachineComponent::lockText (bool locked, int stageCount)
{
    // Texts shorten as the columns narrow: 11 stages show "Locked", 12 to 14 show "Lock", and from
    // 15 on a single letter is used.
    if (stageCount >= 15)
        return locked ? "L" : "R";

    if (stageCount >= 12)
        return locked ? "Lock" : "Rand";

    return locked ? "Locked" : "Random";
}

juce::String PitchTuringMachineComponent::lengthText (int stageCount)
{
    return juce::String (stageCount) + " Steps";
}

// Gives the distance from zero that the range dials normally reach. The destination is tested
// before the role, so saltmere stays at 12 even for a scalar modify, which would otherwise get 15.
// The two dial range functions widen the reach when a stored value lies beyond it.
int PitchTuringMachineComponent::outerLimit (UiCommon::ClientType destination, MidiModule::MidiModuleType role,
                                             MidiModule::ModifyMode unit) noexcept
{
    if (destination == UiCommon::saltmere)
        return 12;

    if (destination == UiCommon::kelpfold)
        return 24;

    if (role == MidiModule::add)
        return 12;

    if (role == MidiModule::modify && unit == MidiModule::scalar)
        return 15;

    return 24;
}

// Uses the same scalar test as outerLimit, so scale-degree names and the limit of 15 go together.
// The unit counts only for the modify role; add shows plain integers whatever its unit.
PitchTuringMachineComponent::RangeLook PitchTuringMachineComponent::rangeLookFor (MidiModule::MidiModuleType role,
                                                                                  MidiModule::ModifyMode unit) noexcept
{
    if (role == MidiModule::generate)
        return RangeLook::pitch;

    if (role == MidiModule::modify && unit == MidiModule::scalar)
        return RangeLook::scaleDegree;

    return RangeLook::integer;
}

// Lets the lowest dial run from -outer up to the stored high end. With a range of -5 to 7 and
// outer 12 that is -12 to 7. A high end of -20 lies below -12, so both ends become -20 and the
// width is zero, a case the caller covers with rangeTopExcess.
juce::Range<int> PitchTuringMachineComponent::lowestDialRange (int rangeLow, int rangeHigh, int outer) noexcept
{
    // Taking the larger end keeps the result ordered if the stored ends are reversed: low 5 and
    // high 3 give a top of 5.
    const auto high = juce::jmax (rangeLow, rangeHigh);
    return { juce::jmin (-outer, high), high };
}

// Mirror image of lowestDialRange: a range of -5 to 7 with outer 12 gives -5 to 12, and a low end
// of 15 pulls the top up to 15.
juce::Range<int> PitchTuringMachineComponent::highestDialRange (int rangeLow, int rangeHigh, int outer) noexcept
{
    const auto low = juce::jmin (rangeLow, rangeHigh);
    return { low, juce::jmax (outer, low) };
}

// Maps lane positions to stage markers. MIDI output follows lane 0 alone and tells a switched-off
// stage apart as muted. Other destinations mark the stage under each active looper as playing,
// whether or not the stage is enabled.
std::array<UiCommon::TalusRendering, PitchTuringMachineComponent::numStages>
PitchTuringMachineComponent::talusFor (const ModuleView& view, UiCommon::ClientType destination, int looperCount)
{
    std::array<UiCommon::TalusRendering, numStages> renderings {};
    renderings.fill (UiCommon::Inactive);
    const auto n = view.stageCount();

    if (destination == UiCommon::midiOutput)
    {
        const auto stage = view.positions[0];

        // A position below zero or past the current length marks nothing, which also keeps the
        // index within the stages in use.
        if (stage >= 0 && stage < n)
            renderings[(size_t) stage] = view.record.stages[(size_t) stage].enabled ? UiCommon::Playing : UiCommon::PlayingMuted;

        return renderings;
    }

    // The looper count comes from the chain, so it is capped at the lanes the view holds. Two
    // loopers on one stage simply mark it twice.
    for (int lane = 0; lane < juce::jmin (looperCount, numLanes); ++lane)
    {
        const auto stage = view.positions[(size_t) lane];

        if (stage >= 0 && stage < n)
            renderings[(size_t) stage] = UiCommon::Playing;
    }

    return renderings;
}

// Works out all bounds from its arguments alone, so it can be called without a component or a
// lock. The numbers at the line ends are the results for the current dimensions, with a margin of
// 16.
PitchTuringMachineComponent::Layout PitchTuringMachineComponent::layoutFor (int width, int height, int stageCount,
                                                                            const Dimensions& d)
{
    Layout layout;
    // The lower limit of 1 keeps the division below from dividing by zero.
    const auto n = juce::jlimit (1, numStages, stageCount);
    // Whole-pixel columns can leave a strip on the right: 800 wide with 7 stages gives columns of
    // 114 and 2 pixels over.
    const auto c = width / n;
    const auto band = d.miniEditorHeight - d.margin;         // 298
    const auto inset = d.bodyTextHeight;                       // 24
    const auto sliderY = inset + 8;                            // 32
    const auto sliderHeight = band - 2 * inset;                // 250
    const auto tabHeight = inset + 12;                         // 36
    const auto lockY = d.margin / 2 + 4;                       // 12
    const auto stageTabY = sliderY + sliderHeight - d.margin / 2 - 8; // 266
    const auto knobHeight = sliderHeight / 2;                  // 125
    // Half the gap between neighbouring tabs, reduced from 13 stages on to leave narrow columns
    // more room for text.
    const auto a = n >= 13 ? 1 : 2;

    // Stages past the count get bounds as well, beyond the columns in use. Hiding them is left to
    // applyStages.
    for (int k = 0; k < numStages; ++k)
    {
        const auto i = (size_t) k;
        const auto x = k * c;
        layout.sliders[i] = { x, sliderY, c, sliderHeight };
        // The lock tab spans 12 to 48 and the slider starts at 32, so they overlap by 16 pixels.
        // The stage tab overlaps the slider's lower end by the same amount, 266 against 282.
        layout.lockTabs[i] = { x + a, lockY, c - 2 * a, tabHeight };
        layout.stageTabs[i] = { x + a, stageTabY, c - 2 * a, tabHeight };
        layout.noteLengthKnobs[i] = { x, sliderY, c, knobHeight };
        layout.velocityKnobs[i] = { x, sliderY + knobHeight, c, knobHeight };
    }

    const auto rockerWidth = d.margin + d.headerControlWidth;  // 192
    const auto rockerHeight = d.headerControlHeight;           // 44
    // Centred vertically between the bottom of the stage tabs and the bottom of the editor. At a
    // height of 500 the middle is (266 + 500 + 36) / 2 = 401, so the top is at 379.
    layout.lengthRocker = { (width - rockerWidth) / 2, (stageTabY + height + tabHeight) / 2 - rockerHeight / 2, rockerWidth,
                            rockerHeight };

    const auto dialSize = d.buttonSizeSmall;                   // 80
    const auto groupWidth = d.margin + 2 * dialSize;           // 176
    const auto dialY = stageTabY + tabHeight + d.margin;       // 318
    const auto captionY = dialY + dialSize + 4;                // 402
    // Centres the range dials in the space left of the rocker; the rate dials repeat the same
    // offset on its right. At a width of 800 the rocker spans 304 to 496, the groups start at 64
    // and 560, and both outer margins are 64.
    const auto left = (layout.lengthRocker.getX() - groupWidth) / 2;
    const auto right = left + layout.lengthRocker.getRight();
    layout.lowestDial = { left, dialY, dialSize, dialSize };
    layout.highestDial = { left + dialSize + d.margin, dialY, dialSize, dialSize };
    layout.pitchRangeCaption = { left, captionY, groupWidth, d.smallTextHeight };
    layout.changesDial = { right, dialY, dialSize, dialSize };
    layout.frequencyDial = { right + dialSize + d.margin, dialY, dialSize, dialSize };
    layout.rateCaption = { right, captionY, groupWidth, d.smallTextHeight };

    const auto buttonHeight = 2 * d.margin;                    // 32
    // Placed 36 above the rocker with a height of 32, which leaves a gap of 4.
    layout.changeLooperPositions = { layout.lengthRocker.getX(), layout.lengthRocker.getY() - 36, rockerWidth, buttonHeight };
    const auto looperWidth = 4 * d.margin + d.headerControlWidth; // 240
    // The looper controls are stacked up from the bottom edge instead: a free strip one button
    // high, then the rocker, then the back button directly on top of it.
    layout.looperRocker = { (width - looperWidth) / 2, height - buttonHeight - rockerHeight, looperWidth, rockerHeight };
    const auto backWidth = 6 * d.margin;                       // 96
    layout.back = { (width - backWidth) / 2, layout.looperRocker.getY() - buttonHeight, backWidth, buttonHeight };
    return layout;
}

//==============================================================================
PitchTuringMachineComponent::ModuleView PitchTuringMachineComponent::copyView()
{
    // Record, role, lane positions and resolved pitches are gathered in one locked call, so they
    // describe the same moment. The result is returned by value, and callers work on it after the
    // lock is released.
    return module.copyUnderLock ([] (MidiModule& m)
    {
        auto& morph = static_cast<TuringMachineMidiModule&> (m);
        ModuleView view { morph.data, morph.moduleType, morph.modifyMode };

        for (int lane = 0; lane < numLanes; ++lane)
            view.positions[(size_t) lane] = morph.getPosition (lane);

        // The pitch is asked of the record rather than read from the stage, because the stored
        // value differs from the pitch shown. sliderValueChanged converts the other way with
        // getValueForPitch.
        for (int s = 0; s < numStages; ++s)
            view.stagePitches[(size_t) s] = morph.data.getStagePitch (s);

        return view;
    });
}

void PitchTuringMachineComponent::issueUpdate()
{
    PitchLinkUpdate::send (communicationManager, sequencerManager, module, ModuleTypes::morphType);
}

void PitchTuringMachineComponent::setLength (int stageCount)
{
    // Clamped here because the rocker passes the module's count plus a step, which may differ from
    // the count its buttons were enabled for.
    const auto n = juce::jlimit (1, numStages, stageCount);
    module.edit ("Morph sequence length", MidiModule::StateChange::atOnce,
                 [n] (MidiModule& m) { static_cast<TuringMachineMidiModule&> (m).data.setLength (n); });
    issueUpdate();
    refreshState();
}

// Stores a new low end, moving the high end first if it is in the way. With low at 5 and the
// highest dial at 3, that dial is set to 6; its synchronous notification runs setHighest, which
// stores the 6 before this method goes on. The nested call does not push back, as 6 is not below
// 5.
void PitchTuringMachineComponent::setLowest (int low)
{
    // The highest dial makes room first, through its own edit.
    if (low > (int) highestPitchDial.getValue())
        highestPitchDial.setValue (low + 1, juce::sendNotificationSync);

    // Read from the module only now, because the nested edit above may just have changed it.
    const auto high = module.copyUnderLock ([] (MidiModule& m) { return static_cast<TuringMachineMidiModule&> (m).data.rangeHigh; });
    module.setRange (low, high, false);
    refreshState();
}

// Counterpart of setLowest: a high end of 2 with the lowest dial at 4 first moves that dial to 1.
// The notification has to be synchronous, so that the new low end is stored before it is read back
// below.
void PitchTuringMachineComponent::setHighest (int high)
{
    if (high < (int) lowestPitchDial.getValue())
        lowestPitchDial.setValue (high - 1, juce::sendNotificationSync);

    const auto low = module.copyUnderLock ([] (MidiModule& m) { return static_cast<TuringMachineMidiModule&> (m).data.rangeLow; });
    module.setRange (low, high, false);
    refreshState();
}

// Finds the stage by identity or by parentage, since an event may name a component inside the
// slider. Returns -1 for anything else, such as a press on the editor's own background.
int PitchTuringMachineComponent::stageOfPitchSlider (const juce::Component* component) const
{
    for (int i = 0; i < numStages; ++i)
    {
        const auto& slider = pitchSliders[(size_t) i];

        if (component == &slider || slider.isParentOf (component))
            return i;
    }

    return -1;
}

//==============================================================================
void PitchTuringMachineComponent::setMiniVisualizer()
{
    // Cleared before the refresh, which reads it to choose between the length rocker and the
    // looper controls.
    looperPositions.active = false;
    refreshState();
    SequencerComponent::setMiniVisualizer();
}

// The lighter refresh, used after a stage or lock toggle. It leaves the range and rate dials
// alone.
void PitchTuringMachineComponent::refreshPitchSliders()
{
    applyStages (copyView());
}

// Brings the stage controls in line with a view. It runs on ticks, so ranges, pitches and texts
// are written only when they differ, and nothing here notifies listeners.
void PitchTuringMachineComponent::applyStages (const ModuleView& view)
{
    const auto n = view.stageCount();
    const auto page = displayMode == 1;
    const auto transposing = view.transposing();
    const auto midiOutput = clientType == UiCommon::midiOutput;
    const auto low = (double) view.record.rangeLow;
    // The larger of the two ends keeps the maximum from falling below the minimum, and the excess
    // keeps the range from being empty when both are equal.
    const auto high = (double) juce::jmax (view.record.rangeLow, view.record.rangeHigh) + rangeTopExcess;
    // The clamp keeps the index within the lanes whatever looper is selected.
    const auto here = view.positions[(size_t) juce::jlimit (0, numLanes - 1, looperPositions.selectedLooper)];

    // Both flags are read by the sliders' text functions, so they are settled before any slider is
    // touched.
    showNoteNames = view.role == MidiModule::generate;
    showScaleDegrees = view.inScaleTones();

    for (size_t i = 0; i < (size_t) numStages; ++i)
    {
        const auto inUse = (int) i < n;
        const auto& stage = view.record.stages[i];
        auto& slider = pitchSliders[i];

        setRangeIfChanged (slider, low, high);

        if (! juce::approximatelyEqual (slider.getValue(), view.stagePitches[i]))
            slider.setValue (view.stagePitches[i], juce::dontSendNotification);

        // While transposing, the on/off state is not shown: the dot stays on, the slider stays
        // opaque and the stage switch is hidden.
        const auto dot = transposing || stage.enabled;

        if (pitchSliderLooks[i].showCentreDot != dot)
        {
            pitchSliderLooks[i].showCentreDot = dot;
            slider.repaint();
        }

        slider.setAlpha (! transposing && ! stage.enabled ? 0.9f : 1.0f);
        slider.setVisible (inUse && ! stageLaneShown);

        setTextIfChanged (stageButtons[i], stage.enabled ? "On" : "Off");
        stageButtons[i].setVisible (inUse && page && ! transposing && midiOutput);

        if (looperPositions.active)
            setTextIfChanged (looperPositionButtons[i], (int) i == here ? looperHereText : looperNotHereText);

        // These buttons share their bounds with the stage switches. One set needs MIDI output and
        // the other needs its absence, so the two are not visible together.
        looperPositionButtons[i].setVisible (inUse && page && ! midiOutput && looperPositions.active);

        setTextIfChanged (lockButtons[i], lockText (stage.locked, n));
        lockButtons[i].setVisible (inUse && page);

        noteLengthKnobs[i].setValue (stage.gateLength, juce::dontSendNotification);
        velocityKnobs[i].setValue (stage.velocity, juce::dontSendNotification);
        noteLengthKnobs[i].setVisible (stageLaneShown && inUse);
        velocityKnobs[i].setVisible (stageLaneShown && inUse);
    }

    if (n != laidOutStageCount)
    {
        // Stored before the call, because resized lays out from this member and not from the
        // module.
        laidOutStageCount = n;
        resized();
    }
}

void PitchTuringMachineComponent::refreshState()
{
    refreshFrom (copyView());
}

void PitchTuringMachineComponent::refreshFrom (const ModuleView& view)
{
    const auto& record = view.record;
    const auto n = view.stageCount();
    const auto page = displayMode == 1;
    const auto sibling = clientType != UiCommon::midiOutput;
    // Comes before applyStages, which uses the selected looper to label the position buttons.
    looperPositions.keepSelectionWithin (sequencerManager.getActiveLooperCount());

    applyStages (view);

    // At most as many changes per loop as there are stages. The range goes first because the
    // slider clamps the value to it; a dial that still ended at 4 could not take a 6 after the
    // sequence grew to 8.
    setRangeIfChanged (changesPerLoopDial, 0.0, (double) n);

    if ((int) changesPerLoopDial.getValue() != record.changesPerLoop)
        changesPerLoopDial.setValue (record.changesPerLoop, juce::dontSendNotification);

    setRangeIfChanged (changeFrequencyDial, 1.0, 8.0);

    if ((int) changeFrequencyDial.getValue() != record.changeFrequency)
        changeFrequencyDial.setValue (record.changeFrequency, juce::dontSendNotification);

    const auto outer = outerLimit (clientType, view.role, view.modifyMode);
    const auto lowest = lowestDialRange (record.rangeLow, record.rangeHigh, outer);
    const auto highest = highestDialRange (record.rangeLow, record.rangeHigh, outer);
    // The excess keeps a zero-width range valid, and the interval of 1 keeps values whole, so the
    // integer comparison below is not upset by it.
    setRangeIfChanged (lowestPitchDial, lowest.getStart(), lowest.getEnd() + rangeTopExcess);

    if ((int) lowestPitchDial.getValue() != record.rangeLow)
        lowestPitchDial.setValue (record.rangeLow, juce::dontSendNotification);

    setRangeIfChanged (highestPitchDial, highest.getStart(), highest.getEnd() + rangeTopExcess);

    if ((int) highestPitchDial.getValue() != record.rangeHigh)
        highestPitchDial.setValue (record.rangeHigh, juce::dontSendNotification);

    // Compares first because setting a look-and-feel makes a component restyle and repaint, even
    // when it is the one already in use.
    const auto setLook = [] (juce::Slider& dial, juce::LookAndFeel& look)
    {
        if (&dial.getLookAndFeel() != &look)
            dial.setLookAndFeel (&look);
    };

    switch (rangeLookFor (view.role, view.modifyMode))
    {
        case RangeLook::pitch:
            setLook (lowestPitchDial, lowPitchDialLook);
            setLook (highestPitchDial, highPitchDialLook);
            break;
        case RangeLook::scaleDegree:
            setLook (lowestPitchDial, lowScalarDialLook);
            setLook (highestPitchDial, highScalarDialLook);
            break;
        case RangeLook::integer:
            setLook (lowestPitchDial, lowIntDialLook);
            setLook (highestPitchDial, highIntDialLook);
            break;
    }

    lengthRocker.updateState();
    // The length rocker and the looper controls take turns on the module page: entering
    // looper-position mode hides the one and shows the other.
    lengthRocker.setVisible (page && ! looperPositions.active);
    looperPositions.changeButton.setVisible (page && sibling && ! looperPositions.active);
    looperPositions.rocker.updateState();
    looperPositions.rocker.setVisible (page && sibling && looperPositions.active);
    looperPositions.backButton.setVisible (page && sibling && looperPositions.active);

    for (auto* control : std::initializer_list<juce::Component*> { &changesPerLoopDial, &changeFrequencyDial, &lowestPitchDial,
                                                                    &highestPitchDial, &pitchRangeLabel })
        control->setVisible (page);

    changeFrequencyDial.setEnabled (view.role != MidiModule::add);

    resized();
    repaint();
}

void PitchTuringMachineComponent::updateUiState()
{
    if (! isModuleInChain (module))
        return;

    const auto count = sequencerManager.getActiveLooperCount();

    if (count != shownLooperCount)
    {
        shownLooperCount = count;
        resized();
    }

    // One copy of the module a tick: a state loaded elsewhere, and the looper mode
    // (whose markers follow the lanes), re-read everything, else the stages.
    const auto view = copyView();
    const auto reloaded = module.refreshRequested.exchange (false);

    if (reloaded || looperPositions.active)
        refreshFrom (view);
    else
        applyStages (view);

    if (reloaded)
        stateReloaded = true;

    const auto renderings = talusFor (view, clientType, count);

    // The list has one entry per stage from the constructor, so its indices match the array's.
    for (int i = 0; i < talusRenderings.size(); ++i)
        talusRenderings.set (i, renderings[(size_t) i]);

    talusSliderCount = view.stageCount();

    // The chain's pitch settings are copied once the chain's locks are released.
    triggerAsyncUpdate();
}

// Runs later from the message loop, outside the tick that triggered it. The module may have left
// the chain in between, so membership is checked again before the editor is refreshed.
void PitchTuringMachineComponent::handleAsyncUpdate()
{
    auto settings = sequencerManager.getPitchSettings();

    if (sameMorphPitchSettings (settings, chainPitch) || ! isModuleInChain (module))
        return;

    // Replaced before the refresh, so that texts made from here on use the new settings.
    chainPitch = std::move (settings);
    refreshState();
}

int PitchTuringMachineComponent::getTalusSliderCount()
{
    return talusSliderCount;
}

void PitchTuringMachineComponent::showModLane (bool show)
{
    // Remembered as well as applied, because applyStages sets the same visibilities on the next
    // tick and would otherwise undo the switch.
    stageLaneShown = show;

    // Stops at the stages in use, so the controls of unused stages stay hidden.
    for (size_t i = 0; i < (size_t) juce::jmin (laidOutStageCount, numStages); ++i)
    {
        pitchSliders[i].setVisible (! show);
        noteLengthKnobs[i].setVisible (show);
        velocityKnobs[i].setVisible (show);
    }
}

void PitchTuringMachineComponent::resized()
{
    // Uses the count of the last refresh rather than asking the module, so a resize takes no
    // module lock.
    const auto layout = layoutFor (getWidth(), getHeight(), laidOutStageCount, dimensions);

    for (size_t i = 0; i < (size_t) numStages; ++i)
    {
        pitchSliders[i].setBounds (layout.sliders[i]);
        lockButtons[i].setBounds (layout.lockTabs[i]);
        stageButtons[i].setBounds (layout.stageTabs[i]);
        looperPositionButtons[i].setBounds (layout.stageTabs[i]);
        noteLengthKnobs[i].setBounds (layout.noteLengthKnobs[i]);
        velocityKnobs[i].setBounds (layout.velocityKnobs[i]);
    }

    lengthRocker.setBounds (layout.lengthRocker);
    lowestPitchDial.setBounds (layout.lowestDial);
    highestPitchDial.setBounds (layout.highestDial);
    pitchRangeLabel.setBounds (layout.pitchRangeCaption);
    changesPerLoopDial.setBounds (layout.changesDial);
    changeFrequencyDial.setBounds (layout.frequencyDial);
    rateLabel.setBounds (layout.rateCaption);
    looperPositions.changeButton.setBounds (layout.changeLooperPositions);
    looperPositions.rocker.setBounds (layout.looperRocker);
    looperPositions.backButton.setBounds (layout.back);
}

void PitchTuringMachineComponent::mouseDown (const juce::MouseEvent& event)
{
    // Presses on a pitch slider reach the editor as the slider's mouse listener;
    // the stage is locked before any drag can move it.
    const auto stage = stageOfPitchSlider (event.eventComponent);

    // Rejects presses that belong to no pitch slider (-1) as well as stages past the current
    // length.
    if (stage < 0 || stage >= laidOutStageCount)
        return;

    module.setStageLocked (stage, true);
}

// Receives user changes, plus the moves setLowest and setHighest make on the opposite dial; the
// refreshes set values silently. Stage controls are tried first, then the four dials, and the
// update is sent at the end. Moving the opposite dial re-enters this method, so that case sends
// one update from the inner call and one from the outer.
void PitchTuringMachineComponent::sliderValueChanged (juce::Slider* slider)
{
    const auto n = copyView().stageCount();
    const auto value = slider->getValue();
    // Names count from 1, so stage 0 is reported as "#1".
    const auto named = [] (const char* prefix, int stage) { return prefix + juce::String (stage + 1); };
    using Change = MidiModule::StateChange;

    // Called on the spot, so that a match can return out of the loop and the result tells whether
    // the dials still need checking.
    const auto handledStage = [&]
    {
        for (int i = 0; i < n; ++i)
        {
            const auto s = (size_t) i;

            if (slider == &pitchSliders[s])
            {
                const auto pitch = (int) value;
                // A drag delivers a stream of values, so knob and slider edits are marked
                // debounced, while the single step in setLength is marked atOnce.
                module.edit (named ("Morph pitch #", i), Change::debounced, [s, pitch] (MidiModule& m)
                {
                    auto& data = static_cast<TuringMachineMidiModule&> (m).data;
                    // The conversion runs inside the edit, so it uses the record as it is at that
                    // moment and not the copy taken above.
                    data.stages[s].pitch = data.getValueForPitch (pitch);
                });
                return true;
            }

            if (slider == &noteLengthKnobs[s])
            {
                module.edit (named ("Morph note length #", i), Change::debounced,
                             [s, value] (MidiModule& m) { static_cast<TuringMachineMidiModule&> (m).data.stages[s].gateLength = value; });
                return true;
            }

            if (slider == &velocityKnobs[s])
            {
                module.edit (named ("Morph velocity #", i), Change::debounced,
                             [s, value] (MidiModule& m) { static_cast<TuringMachineMidiModule&> (m).data.stages[s].velocity = value; });
                return true;
            }
        }

        return false;
    }();

    if (! handledStage)
    {
        // The dials move in steps of 1, so the cast drops no fraction the user chose.
        const auto whole = (int) value;

        if (slider == &changesPerLoopDial)
            module.edit ("Morph changes per loop", Change::debounced,
                         [whole] (MidiModule& m) { static_cast<TuringMachineMidiModule&> (m).data.changesPerLoop = whole; });
        else if (slider == &changeFrequencyDial)
            module.edit ("Morph change frequency", Change::debounced,
                         [whole] (MidiModule& m) { static_cast<TuringMachineMidiModule&> (m).data.changeFrequency = whole; });
        else if (slider == &lowestPitchDial)
            setLowest (whole);
        else if (slider == &highestPitchDial)
            setHighest (whole);
    }

    issueUpdate();
}
