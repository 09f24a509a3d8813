/*
 * Edits a module whose stages each carry a pitch, a period, a gate factor and a velocity factor,
 * and shows which stages count at the moment. Reads go through copyRecord, which copies the whole
 * record under the module's lock; refreshState fills the controls from such a copy, and the slider
 * and rocker callbacks write back through the module and then send a link update. updateUiState
 * handles the module's change flags, lights the stages and queues handleAsyncUpdate, which works
 * out the output note later. refreshState must set shownStages before resized runs, as the column
 * layout is built from it.
 */
#include "ui/editors/PitchSquareSumsComponent.h"

#include "chain/PitchSequencerManager.h"
#include "common/VireonCommon.h"
#include "ui/editors/PitchLinkUpdate.h"
#include "ui/editors/StageColumnControls.h"
#include "ui/editors/StageLevelText.h"

PitchSquareSumsComponent::PitchSquareSumsComponent (CommunicationManager& link, PitchSequencerManager& chain, SquaresMidiModule& m,
                                                    UiCommon::ClientType type)
    : SequencerComponent (link, chain), module (m), clientType (type)
{
    hasTalus = true;
    hasStageLane = true;

    const auto record = copyRecord();
    shownStages = record.getActiveStageCount();

    for (size_t i = 0; i < (size_t) numStages; ++i)
    {
        const auto& stage = record.stages[i];
        const auto inUse = (int) i < shownStages;

        // Entry i of both lists belongs to stage i; updateUiState later sets the renderings by
        // that index, so the order of adding matters.
        auto& slider = pitchSliders[i];
        talusSliders.add (&slider);
        talusRenderings.add (UiCommon::Inactive);
        StageColumnControls::setUpPitchSlider (slider, pitchSliderLooks[i], 12.0, stage.pitch, *this, *this, inUse);
        StageColumnControls::setUpLevelKnobs (noteLengthKnobs[i], velocityKnobs[i], levelKnobLook, stage.gateFactor,
                                              stage.velocityFactor, *this, *this);

        auto& dial = periodDials[i];
        dial.setRange (Record::minPeriod, Record::maxPeriod, 1.0);
        // Puts a period of 8 at the middle of the dial's travel. The skew is worked out from the
        // range, so it has to follow setRange.
        dial.setSkewFactorFromMidPoint (8.0);
        dial.setValue (stage.period, juce::dontSendNotification);
        StageColumnControls::setUpDial (dial, periodDialLook, *this, *this, inUse);
    }

    periodDialLook.useDarkDisc = true;

    outputLabel.setText ("Output", juce::dontSendNotification);
    outputLabel.setJustificationType (juce::Justification::centred);
    outputLabel.setColour (juce::Label::textColourId, colors.colour4);
    outputLabel.setFont (dimensions.mediumFont);
    addAndMakeVisible (outputLabel);

    stageCountRocker.largeText = true;
    stageCountRocker.displayValue = [this] { return stageCountText (copyRecord().getActiveStageCount()); };
    stageCountRocker.buttonsEnabled = [this]
    {
        // The first flag allows a step down, the second a step up: at one stage the count can just
        // go up, at numStages just down.
        const auto count = copyRecord().getActiveStageCount();
        return std::make_pair (count >= 2, count < numStages);
    };
    stageCountRocker.onChange = [this] (int delta) { setStageCount (copyRecord().getActiveStageCount() + delta); };
    addAndMakeVisible (stageCountRocker);
    stageCountRocker.updateState();

    keepClicksFromTakingFocus();
}

PitchSquareSumsComponent::~PitchSquareSumsComponent()
{
    // Drops a queued handleAsyncUpdate, which would otherwise use members that are being
    // destroyed.
    cancelPendingUpdate();
    StageColumnControls::releaseLooks (pitchSliders, periodDials, noteLengthKnobs, velocityKnobs);
}

//==============================================================================
bool PitchSquareSumsComponent::usesScaleRange (UiCommon::ClientType destination, MidiModule::MidiModuleType role,
                                               MidiModule::ModifyMode unit)
{
    return destination == UiCommon::midiOutput && role == MidiModule::modify && unit == MidiModule::scalar;
}

juce::String PitchSquareSumsComponent::stagePitchText (double value, bool scaleRange)
{
    if (scaleRange)
        return VireonCommon::getScalarToneName ((int) value, false);

    return (value > 0.0 ? "+" : "") + StageLevelText::number (value);
}

juce::String PitchSquareSumsComponent::outputText (int note, UiCommon::ClientType destination)
{
    return destination == UiCommon::midiOutput ? VireonCommon::midiNoteToName (note) : juce::String (note);
}

juce::String PitchSquareSumsComponent::stageCountText (int count)
{
    return juce::String (count) + " Stages";
}

std::array<bool, PitchSquareSumsComponent::numStages> PitchSquareSumsComponent::litStages (const Record& record)
{
    // Starts all false, so a stage past the active count stays unlit even if its isOn is set. With
    // 3 active stages of which the first and third are on, just entries 0 and 2 are true.
    std::array<bool, numStages> lit {};

    for (int i = 0; i < record.getActiveStageCount(); ++i)
        lit[(size_t) i] = record.stages[(size_t) i].isOn;

    return lit;
}

//==============================================================================
PitchSquareSumsComponent::Record PitchSquareSumsComponent::copyRecord()
{
    return module.copyUnderLock ([] (MidiModule& m) { return static_cast<SquaresMidiModule&> (m).data; });
}

void PitchSquareSumsComponent::issueUpdate()
{
    PitchLinkUpdate::send (communicationManager, sequencerManager, module, 6);
}

void PitchSquareSumsComponent::setStageCount (int count)
{
    // A count below one or above numStages is held at the limit; the refresh after the edit then
    // reads the new count back from the module.
    const auto n = juce::jlimit (1, numStages, count);
    module.edit ("Sum stages number", MidiModule::StateChange::atOnce,
                 [n] (MidiModule& m) { static_cast<SquaresMidiModule&> (m).data.stageCount = n; });
    issueUpdate();
    refreshState();
}

void PitchSquareSumsComponent::setMiniVisualizer()
{
    stageLaneShown = false;
    SequencerComponent::setMiniVisualizer();
}

void PitchSquareSumsComponent::refreshState()
{
    const auto summary = module.getSummary();
    const auto record = copyRecord();
    const auto scaleRange = usesScaleRange (clientType, summary.role, summary.modifyMode);
    const auto range = scaleRange ? 8.0 : 12.0;
    const auto page = displayMode != 0;
    shownStages = record.getActiveStageCount();

    // A module in the modify role shows no stage lane, so the lane is left before the loop below
    // picks which controls are visible.
    if (summary.role == MidiModule::modify)
        stageLaneShown = false;

    for (size_t i = 0; i < (size_t) numStages; ++i)
    {
        const auto& stage = record.stages[i];
        const auto inUse = (int) i < shownStages;
        auto& slider = pitchSliders[i];

        // The range goes first because a slider clips its value to it: with the range still at ±8,
        // a stored pitch of 10 would be shown as 8.
        if (slider.getMinimum() != -range || slider.getMaximum() != range)
            slider.setRange (-range, range, 1.0);

        slider.textFromValueFunction = [scaleRange] (double value) { return stagePitchText (value, scaleRange); };

        if ((int) slider.getValue() != stage.pitch)
            slider.setValue (stage.pitch, juce::dontSendNotification);

        slider.setVisible (inUse && ! stageLaneShown);

        if ((int) periodDials[i].getValue() != stage.period)
            periodDials[i].setValue (stage.period, juce::dontSendNotification);

        periodDials[i].setVisible (inUse && page);

        noteLengthKnobs[i].setValue (stage.gateFactor, juce::dontSendNotification);
        velocityKnobs[i].setValue (stage.velocityFactor, juce::dontSendNotification);
        noteLengthKnobs[i].setVisible (stageLaneShown && inUse);
        velocityKnobs[i].setVisible (stageLaneShown && inUse);
    }

    stageCountRocker.updateState();
    stageCountRocker.setVisible (page);
    outputLabel.setVisible (page);

    resized();
    repaint();
}

void PitchSquareSumsComponent::updateUiState()
{
    if (! isModuleInChain (module))
        return;

    // Both flags are read and cleared in one exchange, so a change that arrives during the refresh
    // is still seen by the next call.
    if (module.transposeTypeChanged.exchange (false))
        modifyTransposeTypeChanged();

    if (module.refreshRequested.exchange (false))
    {
        refreshState();
        stateReloaded = true;
    }

    const auto record = copyRecord();
    const auto lit = litStages (record);

    for (size_t i = 0; i < (size_t) numStages; ++i)
    {
        // Repaints only when the alpha changes.
        pitchSliders[i].setAlpha (lit[i] ? 1.0f : 0.9f);

        talusRenderings.set ((int) i, lit[i] ? UiCommon::Playing : UiCommon::Inactive);
    }

    // Follows the record on each call, while shownStages changes in refreshState, together with
    // the layout.
    talusSliderCount = record.getActiveStageCount();

    // The output note is worked out once the chain's locks are released: it needs
    // the chain's scale, under the main lock.
    triggerAsyncUpdate();
}

void PitchSquareSumsComponent::handleAsyncUpdate()
{
    // The update was queued earlier, and the module may have left the chain since, so the check
    // made in updateUiState is repeated.
    if (! isModuleInChain (module))
        return;

    // getPitch runs inside the chain's quantizer access, with the module's lock taken second; keep
    // that order. The pitches passed in are not used here, as the call is made for the access it
    // holds.
    const auto note = sequencerManager.withQuantizerPitches (
        [this] (const juce::Array<int>&) { return module.copyUnderLock ([] (MidiModule& m) { return m.getPitch (0); }); });
    outputLabel.setText ("Output: " + outputText (note, clientType), juce::dontSendNotification);
}

void PitchSquareSumsComponent::modifyTransposeTypeChanged()
{
    // The module converts its stage pitches when its unit or role switches.
    refreshState();
}

int PitchSquareSumsComponent::getTalusSliderCount()
{
    return talusSliderCount;
}

void PitchSquareSumsComponent::showModLane (bool show)
{
    stageLaneShown = show;

    // Swaps what is visible and leaves the bounds alone, since resized places the sliders and the
    // knobs whichever of them is showing. toFront gets false so that the knobs do not take
    // keyboard focus.
    for (size_t i = 0; i < (size_t) shownStages; ++i)
    {
        pitchSliders[i].setVisible (! show);
        noteLengthKnobs[i].setVisible (show);
        velocityKnobs[i].setVisible (show);

        if (show)
        {
            noteLengthKnobs[i].toFront (false);
            velocityKnobs[i].toFront (false);
        }
    }
}

void PitchSquareSumsComponent::resized()
{
    const auto layout = CentredColumnLayout::make (getWidth(), getHeight(), shownStages, dimensions);
    StageColumnControls::place (layout, pitchSliders, periodDials, noteLengthKnobs, velocityKnobs);
    stageCountRocker.setBounds (layout.rocker);
    outputLabel.setBounds (0, 4, getWidth(), dimensions.mediumTextHeight);
}

void PitchSquareSumsComponent::sliderValueChanged (juce::Slider* slider)
{
    using Control = StageColumnControls::Control;

    // find tells which stage and which kind of control the slider is, or gives nothing if it is
    // none of them. The pointer to a Stage member lets one helper write the pitch, the gate factor
    // or the velocity factor, while the period goes through the module's own setter.
    if (const auto hit = StageColumnControls::find (slider, pitchSliders, periodDials, noteLengthKnobs, velocityKnobs))
    {
        const auto i = hit->stage;
        const auto value = slider->getValue();

        switch (hit->control)
        {
            case Control::pitch: StageColumnControls::editStage (module, "Sum pitch #", i, &Record::Stage::pitch, (int) value); break;
            case Control::dial: module.setStagePeriod (i, (int) value); break;
            case Control::noteLength: StageColumnControls::editStage (module, "Sum note length #", i, &Record::Stage::gateFactor, value); break;
            case Control::velocity: StageColumnControls::editStage (module, "Sum velocity #", i, &Record::Stage::velocityFactor, value); break;
        }
    }

    issueUpdate();
}
