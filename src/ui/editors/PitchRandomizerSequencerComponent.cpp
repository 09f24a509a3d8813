/*
 * Keeps eight columns of controls in step with the module's record and shows the first
 * visibleStages of them. Slider edits go through sliderValueChanged into the module, after which
 * refreshState reads the whole record back and issueUpdate informs a linked sibling. The periodic
 * updateUiState handles the module's change flags and works out which stages play. It also
 * schedules an asynchronous copy of the chain's pitch settings, which the pitch texts read. The
 * flag stageLaneShown decides which of the two sets of controls a refresh makes visible.
 */
#include "ui/editors/PitchRandomizerSequencerComponent.h"

#include "common/Approximately.h"
#include "ui/editors/PitchLinkUpdate.h"
#include "ui/editors/PitchStepSequencerComponent.h"
#include "ui/editors/StageColumnControls.h"
#include "ui/editors/StagePitchText.h"

PitchRandomizerSequencerComponent::PitchRandomizerSequencerComponent (CommunicationManager& link, PitchSequencerManager& chain,
                                                                      RandomizerMidiModule& m, UiCommon::ClientType type)
    : SequencerComponent (link, chain), module (m), clientType (type)
{
    hasTalus = true;
    hasStageLane = true;

    const auto record = copyRecord();
    // Needed before the loop, which uses it to decide which columns start visible.
    visibleStages = initialVisibleStages (record);
    // A starting range that ignores scale degrees; refreshState replaces it once it has looked at
    // the module's role and modify mode.
    const auto range = (double) PitchStepSequencerComponent::pitchRange (clientType, false);

    for (size_t i = 0; i < (size_t) numStages; ++i)
    {
        const auto& stage = record.stages[i];
        const auto shown = (int) i < visibleStages;

        auto& slider = pitchSliders[i];
        // Slider and rendering are added in stage order, so index i means stage i in both lists.
        // The list holds pointers to members of this editor.
        talusSliders.add (&slider);
        talusRenderings.add (UiCommon::Inactive);
        StageColumnControls::setUpPitchSlider (slider, pitchSliderLooks[i], range, stage.pitch, *this, *this, shown);
        slider.setDoubleClickReturnValue (true, 0.0);

        auto& dial = weightDials[i];
        dial.setRange (0.0, 100.0, 1.0);
        dial.setValue (stage.probability * 100.0, juce::dontSendNotification);
        dial.setDoubleClickReturnValue (true, 0.0);
        StageColumnControls::setUpDial (dial, weightDialLook, *this, *this, shown);

        StageColumnControls::setUpLevelKnobs (noteLengthKnobs[i], velocityKnobs[i], levelKnobLook, stage.gateLength, stage.velocity,
                                              *this, *this);
    }

    weightDialLook.useDarkDisc = true;

    stageCountRocker.largeText = true;
    stageCountRocker.displayValue = [this] { return stageCountText (visibleStages); };
    stageCountRocker.buttonsEnabled = [this] { return std::make_pair (visibleStages > 1, visibleStages < numStages); };
    stageCountRocker.onChange = [this] (int delta) { stepStageCount (delta); };
    addAndMakeVisible (stageCountRocker);
    stageCountRocker.updateState();

    keepClicksFromTakingFocus();
    // Fetches chainPitch for the first time; until the callback runs, the pitch texts work with
    // default settings.
    triggerAsyncUpdate();
}

PitchRandomizerSequencerComponent::~PitchRandomizerSequencerComponent()
{
    // A callback still queued would otherwise run handleAsyncUpdate on an editor being destroyed.
    cancelPendingUpdate();
    StageColumnControls::releaseLooks (pitchSliders, weightDials, noteLengthKnobs, velocityKnobs);
}

//==============================================================================
int PitchRandomizerSequencerComponent::initialVisibleStages (const Record& record)
{
    // Searching from the end finds the last weighted stage first, and empty stages before it count
    // as shown: weights 0.5, 0, 0.5 followed by zeros give 3.
    for (int i = numStages - 1; i >= 0; --i)
        if (! Approximately::equal (record.stages[(size_t) i].probability, 0.0))
            return i + 1;

    return numStages;
}

int PitchRandomizerSequencerComponent::visibleStagesFor (const Record& record, int shown)
{
    auto count = juce::jlimit (1, numStages, shown);

    // The count only rises here. With 3 shown and weight on index 5 it becomes 6; with weight on
    // index 0 alone it stays 3, so the user can keep empty stages in view.
    for (int i = count; i < numStages; ++i)
        if (! Approximately::equal (record.stages[(size_t) i].probability * 100.0, 0.0))
            count = i + 1;

    return count;
}

// The percentage comes from a stored fraction times 100, so an approximate comparison is used
// rather than an exact one.
bool PitchRandomizerSequencerComponent::holdsAllWeight (double percent)
{
    return Approximately::equal (percent, 100.0);
}

juce::String PitchRandomizerSequencerComponent::stageCountText (int count)
{
    return juce::String (count) + " Stages";
}

std::array<UiCommon::TalusRendering, PitchRandomizerSequencerComponent::numStages>
    PitchRandomizerSequencerComponent::talusFor (const Record& record, UiCommon::ClientType destination, int looperCount, int shownStages)
{
    std::array<UiCommon::TalusRendering, numStages> renderings {};
    renderings.fill (UiCommon::Inactive);
    const auto shown = juce::jlimit (0, numStages, shownStages);
    // The upper limit keeps the lane index inside position, however many loopers the chain
    // reports.
    const auto lanes = destination == UiCommon::midiOutput ? 1 : juce::jlimit (0, Record::numLanes, looperCount);

    for (int lane = 0; lane < lanes; ++lane)
    {
        const auto stage = record.position[(size_t) lane];

        // Positions below 0 or beyond the shown stages mark nothing, and lanes on the same stage
        // mark it once. Positions 2, 2 and 5 with 4 stages shown leave only stage 2 playing.
        if (stage >= 0 && stage < shown)
            renderings[(size_t) stage] = UiCommon::Playing;
    }

    return renderings;
}

//==============================================================================
PitchRandomizerSequencerComponent::Record PitchRandomizerSequencerComponent::copyRecord()
{
    return module.copyUnderLock ([] (MidiModule& m) { return static_cast<RandomizerMidiModule&> (m).data; });
}

void PitchRandomizerSequencerComponent::issueUpdate()
{
    PitchLinkUpdate::send (communicationManager, sequencerManager, module, 5);
}

void PitchRandomizerSequencerComponent::stepStageCount (int delta)
{
    // After a step from 5 to 4 the new count, 4, is also the index of the stage just hidden, which
    // is why it serves as the stage number below.
    visibleStages = juce::jlimit (1, numStages, visibleStages + delta);

    // The stage just hidden gives its weight to the others (refused when it holds
    // all of it, and the refresh then shows it again). Nothing goes to a sibling.
    if (delta < 0)
        module.setPitchProbability (visibleStages, 0.0, false);

    refreshState();
}

void PitchRandomizerSequencerComponent::setMiniVisualizer()
{
    stageLaneShown = false;
    SequencerComponent::setMiniVisualizer();
}

void PitchRandomizerSequencerComponent::refreshState()
{
    const auto summary = module.getSummary();
    const auto record = copyRecord();
    // At most one of these two is true, as they need different roles. When both are false the
    // texts show neither note names nor scale degrees.
    const auto showNoteNames = summary.role == MidiModule::generate;
    const auto showScaleDegrees = summary.role == MidiModule::modify && summary.modifyMode == MidiModule::scalar;
    const auto range = (double) PitchStepSequencerComponent::pitchRange (clientType, showScaleDegrees);
    const auto page = displayMode == 1;
    // Done before the loop, so a stage that gained weight elsewhere appears in this same refresh.
    visibleStages = visibleStagesFor (record, visibleStages);

    for (size_t i = 0; i < (size_t) numStages; ++i)
    {
        const auto& stage = record.stages[i];
        const auto shown = (int) i < visibleStages;
        auto& slider = pitchSliders[i];

        // The range must be right before setValue, which would clamp a pitch lying outside the old
        // range. An unchanged range is not set again.
        if (slider.getMinimum() != -range || slider.getMaximum() != range)
            slider.setRange (-range, range, 1.0);

        // The two flags are captured by value, so the function is replaced on each refresh to
        // follow a role change. chainPitch is read through this at the time of the call and needs
        // no new function.
        slider.textFromValueFunction = [this, showNoteNames, showScaleDegrees] (double value)
        { return StagePitchText::make (value, clientType, showNoteNames, showScaleDegrees, chainPitch); };
        slider.setValue (stage.pitch, juce::dontSendNotification);
        slider.setVisible (shown && ! stageLaneShown);

        const auto percent = stage.probability * 100.0;
        weightDials[i].setValue (percent, juce::dontSendNotification);
        // Such a dial is locked because lowering it would leave its weight with no stage to go to;
        // it unlocks on a refresh after another stage has gained some.
        weightDials[i].setEnabled (! holdsAllWeight (percent));
        weightDials[i].setVisible (shown && ! stageLaneShown && page);

        noteLengthKnobs[i].setValue (stage.gateLength, juce::dontSendNotification);
        velocityKnobs[i].setValue (stage.velocity, juce::dontSendNotification);
        noteLengthKnobs[i].setVisible (shown && stageLaneShown);
        velocityKnobs[i].setVisible (shown && stageLaneShown);
    }

    stageCountRocker.updateState();
    // Column positions depend on visibleStages, which may just have changed.
    resized();
    repaint();
}

void PitchRandomizerSequencerComponent::updateUiState()
{
    if (! isModuleInChain (module))
        return;

    // exchange reads and clears the flag in one atomic step, so a change flagged while this one is
    // handled is kept for the next tick.
    if (module.transposeTypeChanged.exchange (false))
        modifyTransposeTypeChanged();

    if (module.refreshRequested.exchange (false))
    {
        refreshState();
        stateReloaded = true;
    }

    // Playing positions move without any refresh request, so the record is copied afresh on every
    // tick.
    const auto renderings = talusFor (copyRecord(), clientType, sequencerManager.getActiveLooperCount(), visibleStages);

    for (int i = 0; i < talusRenderings.size(); ++i)
        talusRenderings.set (i, renderings[(size_t) i]);

    // The chain's pitch settings are copied once the chain's locks are released.
    triggerAsyncUpdate();
}

void PitchRandomizerSequencerComponent::handleAsyncUpdate()
{
    // Only stores the settings; the text functions pick them up the next time a slider asks for
    // its text.
    chainPitch = sequencerManager.getPitchSettings();
}

void PitchRandomizerSequencerComponent::modifyTransposeTypeChanged()
{
    // The module converts its stage pitches when its unit or role switches.
    refreshState();
}

int PitchRandomizerSequencerComponent::getTalusSliderCount()
{
    // Stages past the shown count stay in talusSliders, so a caller must stop at this count rather
    // than at the list's size.
    return visibleStages;
}

void PitchRandomizerSequencerComponent::showModLane (bool show)
{
    // Kept in the member so that later refreshes hold to the choice. No new layout is requested:
    // resized passes all four groups of controls to place, whichever are visible.
    stageLaneShown = show;

    for (size_t i = 0; i < (size_t) numStages; ++i)
    {
        const auto shown = (int) i < visibleStages;
        pitchSliders[i].setVisible (shown && ! show);
        weightDials[i].setVisible (shown && ! show);
        noteLengthKnobs[i].setVisible (shown && show);
        velocityKnobs[i].setVisible (shown && show);
    }
}

void PitchRandomizerSequencerComponent::resized()
{
    const auto layout = CentredColumnLayout::make (getWidth(), getHeight(), visibleStages, dimensions);
    StageColumnControls::place (layout, pitchSliders, weightDials, noteLengthKnobs, velocityKnobs);
    stageCountRocker.setBounds (layout.rocker);
}

void PitchRandomizerSequencerComponent::sliderValueChanged (juce::Slider* slider)
{
    using Control = StageColumnControls::Control;

    // A slider found in none of the four groups edits nothing, though the refresh and the update
    // below still happen.
    if (const auto hit = StageColumnControls::find (slider, pitchSliders, weightDials, noteLengthKnobs, velocityKnobs))
    {
        const auto i = hit->stage;
        const auto value = slider->getValue();

        switch (hit->control)
        {
            case Control::pitch: StageColumnControls::editStage (module, "Weight pitch #", i, &Record::Stage::pitch, (int) value); break;
            case Control::dial:
                // The dial is in percent and the module stores fractions: 25 is passed on as 0.25
                // and enables the stage, while 0 disables it.
                module.setPitchProbability (i, value / 100.0, false);
                module.setStageEnabled (i, value / 100.0 > 0.0);
                break;
            case Control::noteLength: StageColumnControls::editStage (module, "Weight note length #", i, &Record::Stage::gateLength, value); break;
            case Control::velocity: StageColumnControls::editStage (module, "Weight velocity #", i, &Record::Stage::velocity, value); break;
        }
    }

    // Changing one weight can alter those of other stages, so every control is reloaded, and a
    // dial whose change was refused returns to the stored value. The reload notifies no listener,
    // so it does not lead back here.
    refreshState();
    issueUpdate();
}
