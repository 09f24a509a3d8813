/*
 * Edits a step sequence of up to numStages stages and shows where it is playing. refreshState
 * fills the controls from a copy of the module's record, and user input goes back through the
 * module, with issueUpdate sending pitch, level, length and looper position changes over the link.
 * updateUiState gathers the reasons for a reload into one flag, refreshes at most once and then
 * marks the playing stages. It also queues handleAsyncUpdate, which fetches the chain's pitch
 * settings and refreshes again if they changed. stageLaneShown, looperPositions.active and
 * displayMode decide which of the overlapping controls are visible, so they must be set before
 * refreshState runs.
 */
#include "ui/editors/PitchStepSequencerComponent.h"

#include "common/VireonCommon.h"
#include "plugin/PluginProcessor.h"
#include "ui/editors/PitchLinkUpdate.h"
#include "ui/editors/StagePitchText.h"

#include <utility>

namespace
{
juce::String percentText (const char* prefix, double value)
{
    return prefix + juce::String (juce::roundToInt (value * 100.0)) + "%";
}

// Tells handleAsyncUpdate whether a refresh is due. A change in a setting that is not compared
// here would go unnoticed by the editor.
bool samePitchSettings (const PitchSequencerManager::PitchSettings& a, const PitchSequencerManager::PitchSettings& b)
{
    return a.rootNote == b.rootNote && a.octave == b.octave && a.quantizerPitches == b.quantizerPitches;
}
} // namespace

PitchStepSequencerComponent::PitchStepSequencerComponent (LumivaneAudioProcessor& p, CommunicationManager& link,
                                                          PitchSequencerManager& chain, StepSequencerMidiModule& m,
                                                          UiCommon::ClientType type, int index)
    : SequencerComponent (link, chain), processor (p), module (m), clientType (type), chainIndex (index)
{
    shownLooperCount = sequencerManager.getActiveLooperCount();
    stageButtonLook.topInset = 12;

    for (size_t i = 0; i < (size_t) numStages; ++i)
    {
        auto& slider = pitchSliders[i];
        slider.setSliderStyle (juce::Slider::LinearVertical);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        slider.setDoubleClickReturnValue (true, 0.0);
        slider.setPopupDisplayEnabled (true, true, this, 2000);
        slider.setLookAndFeel (&pitchSliderLooks[i]);
        slider.addListener (this);
        addChildComponent (slider);

        for (auto* knob : { &noteLengthKnobs[i], &velocityKnobs[i] })
        {
            knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
            knob->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
            knob->setRange (0.01, 10.0, 0.01);
            // Puts 1.0 at the middle of a range that runs to 10: half of the travel covers 1% to
            // 100%, the other half 100% to 1000%.
            knob->setSkewFactorFromMidPoint (1.0);
            knob->setDoubleClickReturnValue (true, 1.0);
            knob->setPopupDisplayEnabled (true, true, this, 2000);
            knob->setLookAndFeel (&levelKnobLook);
            knob->addListener (this);
            addChildComponent (*knob);
        }

        noteLengthKnobs[i].textFromValueFunction = [] (double value) { return percentText ("Gate length: ", value); };
        velocityKnobs[i].textFromValueFunction = [] (double value) { return percentText ("Velocity: ", value); };

        stageButtons[i].setLookAndFeel (&stageButtonLook);
        // Reads the stage's state at the moment of the click, so the toggle starts from what the
        // module holds and not from the button's text.
        stageButtons[i].onClick = [this, i]
        {
            const auto enabled = copyRecord().stages[i].enabled;
            module.setStageEnabled ((int) i, ! enabled);
            refreshState();
        };
        addChildComponent (stageButtons[i]);

        looperPositionButtons[i].setLookAndFeel (&stageButtonLook);
        // Moves the looper chosen in looperPositions to this stage; the refresh then rewrites the
        // texts of the whole row, as the stage it left changes too.
        looperPositionButtons[i].onClick = [this, i]
        {
            module.setLooperPosition (looperPositions.selectedLooper, (int) i);
            issueUpdate();
            refreshState();
        };
        addChildComponent (looperPositionButtons[i]);
    }

    looperPositions.attach (*this, processor);


    lengthRocker.largeText = true;
    lengthRocker.displayValue = [this] { return lengthText (copyRecord().length); };
    lengthRocker.buttonsEnabled = [this]
    {
        const auto length = copyRecord().length;
        return std::make_pair (length >= 2, length < numStages);
    };
    lengthRocker.onChange = [this] (int step) { setLength (copyRecord().length + step); };
    addChildComponent (lengthRocker);

    hasTalus = true;
    hasStageLane = true;
    hasStepRecording = true;

    for (auto& slider : pitchSliders)
    {
        talusSliders.add (&slider);
        talusRenderings.add (UiCommon::Inactive);
    }

    keepClicksFromTakingFocus();
    // Gets the chain's pitch settings for the first time; if they differ from chainPitch's initial
    // value, the handler fills the controls.
    triggerAsyncUpdate();
}

PitchStepSequencerComponent::~PitchStepSequencerComponent()
{
    cancelPendingUpdate();

    for (size_t i = 0; i < (size_t) numStages; ++i)
    {
        pitchSliders[i].setLookAndFeel (nullptr);
        noteLengthKnobs[i].setLookAndFeel (nullptr);
        velocityKnobs[i].setLookAndFeel (nullptr);
        stageButtons[i].setLookAndFeel (nullptr);
        looperPositionButtons[i].setLookAndFeel (nullptr);
    }
}

//==============================================================================
int PitchStepSequencerComponent::pitchRange (UiCommon::ClientType destination, bool showScaleDegrees) noexcept
{
    if (destination == UiCommon::saltmere)
        return 12;

    return showScaleDegrees ? 15 : 24;
}

juce::String PitchStepSequencerComponent::lengthText (int length)
{
    return juce::String (length) + (length == 1 ? " Step" : " Steps");
}

std::array<UiCommon::TalusRendering, 16> PitchStepSequencerComponent::talusFor (const StepSequencerMidiModule::Record& record,
                                                                                UiCommon::ClientType destination, int looperCount)
{
    std::array<UiCommon::TalusRendering, 16> renderings {};
    renderings.fill (UiCommon::Inactive);
    const auto length = juce::jlimit (1, numStages, record.length);

    // Ignores a position outside the steps in use, such as -1, or 10 in a sequence of 8 steps, so
    // such a lane lights nothing.
    const auto mark = [&] (int stage, UiCommon::TalusRendering rendering)
    {
        if (stage >= 0 && stage < length)
            renderings[(size_t) stage] = rendering;
    };

    if (destination == UiCommon::midiOutput)
    {
        // With MIDI output just lane 0 is shown, and a disabled stage is marked as muted. The
        // position is checked before the call because it indexes the stages here, ahead of the
        // check in mark.
        const auto stage = record.position[0];

        if (stage >= 0 && stage < length)
            mark (stage, record.stages[(size_t) stage].enabled ? UiCommon::Playing : UiCommon::PlayingMuted);
    }
    else
    {
        // Otherwise each active looper marks its own stage, whether or not that stage is enabled,
        // and two loopers on one stage give a single mark. The smaller of the two counts keeps the
        // index inside the position array.
        for (int lane = 0; lane < juce::jmin (looperCount, (int) record.position.size()); ++lane)
            mark (record.position[(size_t) lane], UiCommon::Playing);
    }

    return renderings;
}

PitchStepSequencerComponent::Layout PitchStepSequencerComponent::layoutFor (int width, int height, int length, const Dimensions& d)
{
    Layout layout;
    const auto n = juce::jlimit (1, numStages, length);
    // Whole pixels per column: 700 wide with 16 steps gives 43, and the 12 left over stay empty at
    // the right. Stages past the length get columns further right, and refreshState hides them.
    const auto c = width / n;
    const auto stageHeight = d.miniEditorHeight;
    // The buttons begin a little above the bottom edge of the sliders and overlap them by half a
    // margin plus 4 pixels.
    const auto buttonY = stageHeight - d.margin / 2 - 4;
    const auto buttonHeight = 3 * d.margin / 2 + 12;
    const auto inset = n >= 13 ? 1 : 2;

    for (int i = 0; i < numStages; ++i)
    {
        const auto x = i * c;
        layout.sliders[(size_t) i] = { x, 0, c, stageHeight };
        layout.buttons[(size_t) i] = { x + inset, buttonY, c - 2 * inset, buttonHeight };
        layout.noteLengthKnobs[(size_t) i] = { x, 0, c, stageHeight / 2 };
        layout.velocityKnobs[(size_t) i] = { x, stageHeight / 2, c, stageHeight / 2 };
    }

    const auto rockerHeight = d.headerControlHeight;
    // Centres the rockers between the bottom of the buttons and the bottom of the editor. With
    // buttonY 90, buttonHeight 30, height 220 and rockers of 20, rowY is 170 - 10 = 160, leaving
    // 40 above and 40 below.
    const auto rowY = (buttonY + height + buttonHeight) / 2 - rockerHeight / 2;
    const auto lengthWidth = d.margin + d.headerControlWidth;
    const auto looperWidth = 4 * d.margin + d.headerControlWidth;
    layout.lengthRocker = { (width - lengthWidth) / 2, rowY, lengthWidth, rockerHeight };
    layout.looperRocker = { (width - looperWidth) / 2, rowY, looperWidth, rockerHeight };
    layout.changeLooperPositions = { layout.lengthRocker.getX(), rowY - 4 - 2 * d.margin, lengthWidth, 2 * d.margin };
    layout.back = { layout.looperRocker.getRight(), rowY + 6, 6 * d.margin, 2 * d.margin };
    return layout;
}

//==============================================================================
StepSequencerMidiModule::Record PitchStepSequencerComponent::copyRecord()
{
    return module.copyUnderLock ([] (MidiModule& m) { return static_cast<StepSequencerMidiModule&> (m).data; });
}

void PitchStepSequencerComponent::issueUpdate()
{
    PitchLinkUpdate::send (communicationManager, sequencerManager, module, 3);
}

void PitchStepSequencerComponent::setLength (int length)
{
    const auto n = juce::jlimit (1, numStages, length);
    module.edit ("Step sequence length", MidiModule::StateChange::atOnce,
                 [n] (MidiModule& m) { static_cast<StepSequencerMidiModule&> (m).data.setLength (n); });
    issueUpdate();
    refreshState();
}

void PitchStepSequencerComponent::setMiniVisualizer()
{
    // Both modes are left before refreshState, which works out from them what is visible.
    stageLaneShown = false;
    looperPositions.active = false;
    refreshState();
    SequencerComponent::setMiniVisualizer();
}

void PitchStepSequencerComponent::refreshState()
{
    const auto summary = module.getSummary();
    const auto record = copyRecord();
    const auto length = juce::jlimit (1, numStages, record.length);
    const auto showNoteNames = summary.role == MidiModule::generate;
    const auto showScaleDegrees = summary.role == MidiModule::modify && summary.modifyMode == MidiModule::scalar;
    const auto transposing = summary.role == MidiModule::modify;
    const auto range = (double) pitchRange (clientType, showScaleDegrees);
    const auto page = displayMode == 1;
    const auto sibling = clientType != UiCommon::midiOutput;
    // For a generator the marker sits at the note that 0 becomes under the chain's quantizer
    // pitches; in the other case it stays at 0.
    const auto marker = showNoteNames ? (double) VireonCommon::quantizeNote (0.0, chainPitch.quantizerPitches) : 0.0;
    // Must come before the loop, which uses selectedLooper as an index into the record's
    // positions.
    looperPositions.keepSelectionWithin (sequencerManager.getActiveLooperCount());
    talusSliderCount = length;

    for (size_t i = 0; i < (size_t) numStages; ++i)
    {
        const auto& stage = record.stages[i];
        const auto inUse = (int) i < length;
        auto& slider = pitchSliders[i];

        if (slider.getMinimum() != -range || slider.getMaximum() != range)
            slider.setRange (-range, range, 1.0);

        // The role flags are captured as they are now, so the function is installed again on each
        // refresh. chainPitch is read through this when the text is made, and so is up to date
        // without that.
        slider.textFromValueFunction = [this, showNoteNames, showScaleDegrees] (double value)
        {
            return StagePitchText::make (value, clientType, showNoteNames, showScaleDegrees, chainPitch);
        };
        slider.setValue (stage.pitch, juce::dontSendNotification);
        auto& look = pitchSliderLooks[i];
        const auto dotChanged = std::exchange (look.showCentreDot, stage.enabled || transposing) != look.showCentreDot;
        const auto markerChanged = std::exchange (look.markerValue, marker) != marker;

        if (dotChanged || markerChanged)
            slider.repaint();

        slider.setAlpha (transposing || stage.enabled ? 1.0f : 0.9f);
        slider.setVisible (inUse && ! stageLaneShown);

        noteLengthKnobs[i].setValue (stage.gateLength, juce::dontSendNotification);
        velocityKnobs[i].setValue (stage.velocity, juce::dontSendNotification);
        noteLengthKnobs[i].setVisible (stageLaneShown && inUse);
        velocityKnobs[i].setVisible (stageLaneShown && inUse);

        stageButtons[i].setButtonText (stage.enabled ? "On" : "Off");
        // These buttons share their bounds with the looper position buttons; one set needs MIDI
        // output and the other its absence, so they cannot both show.
        stageButtons[i].setVisible (inUse && page && ! transposing && ! sibling);

        looperPositionButtons[i].setButtonText (record.position[(size_t) looperPositions.selectedLooper] == (int) i ? "LOOPER HERE" : "LOOPER NOT HERE");
        looperPositionButtons[i].setVisible (inUse && page && sibling && looperPositions.active);
    }

    lengthRocker.updateState();
    // The length rocker and the looper rocker lie in the same row, so looperPositions.active
    // decides between them.
    lengthRocker.setVisible (page && ! looperPositions.active);
    looperPositions.changeButton.setVisible (page && sibling && ! looperPositions.active);
    looperPositions.rocker.updateState();
    looperPositions.rocker.setVisible (page && looperPositions.active);
    looperPositions.backButton.setVisible (page && sibling && looperPositions.active);

    resized();
    repaint();
}

void PitchStepSequencerComponent::updateUiState()
{
    if (! isModuleInChain (module))
        return;

    auto refresh = false;
    const auto count = sequencerManager.getActiveLooperCount();

    if (count != shownLooperCount)
    {
        shownLooperCount = count;
        refresh = true;
    }

    // Recorded pitches show while recording is armed and for a moment after.
    const auto armed = sequencerManager.recording.load();

    // Catches the step from armed to not armed and starts the period in which the refreshes go on.
    // stepRecordWasArmed is updated after this test, since it has to hold the value from the
    // previous call.
    if (! armed && stepRecordWasArmed)
        stepRecordRefresh.start();

    stepRecordWasArmed = armed;

    if (armed || stepRecordRefresh.isRunning())
        refresh = true;

    if (module.refreshRequested.exchange (false))
    {
        refresh = true;
        stateReloaded = true;
    }

    // The texts of the position buttons depend on where the selected looper stands, so they are
    // renewed on each call while that mode is active.
    if (looperPositions.active)
        refresh = true;

    if (refresh)
        refreshState();

    // Copied after any refresh and whether or not there was one, so the playing stage moves on
    // even when nothing else needs reloading.
    const auto record = copyRecord();
    const auto renderings = talusFor (record, clientType, count);

    for (int i = 0; i < talusRenderings.size(); ++i)
        talusRenderings.set (i, renderings[(size_t) i]);

    talusSliderCount = juce::jlimit (1, numStages, record.length);

    // The chain's pitch settings are copied once the chain's locks are released.
    triggerAsyncUpdate();
}

void PitchStepSequencerComponent::handleAsyncUpdate()
{
    auto settings = sequencerManager.getPitchSettings();

    // Ends here when nothing changed, which keeps a settled editor from being refreshed after each
    // updateUiState.
    if (samePitchSettings (settings, chainPitch) || ! isModuleInChain (module))
        return;

    chainPitch = std::move (settings);
    // Refreshes after the new settings are stored, as the marker and the slider texts are made
    // from chainPitch.
    refreshState();
}

void PitchStepSequencerComponent::modifyTransposeTypeChanged()
{
    // The module converts its stage pitches when its unit switches.
    refreshState();
}

int PitchStepSequencerComponent::getTalusSliderCount()
{
    return talusSliderCount;
}

void PitchStepSequencerComponent::showModLane (bool show)
{
    stageLaneShown = show;

    for (int i = 0; i < juce::jmin (talusSliderCount, numStages); ++i)
    {
        pitchSliders[(size_t) i].setVisible (! show);
        noteLengthKnobs[(size_t) i].setVisible (show);
        velocityKnobs[(size_t) i].setVisible (show);

        if (show)
        {
            noteLengthKnobs[(size_t) i].toFront (false);
            velocityKnobs[(size_t) i].toFront (false);
        }
    }
}

void PitchStepSequencerComponent::resized()
{
    const auto layout = layoutFor (getWidth(), getHeight(), talusSliderCount, dimensions);

    // Hidden stages and both sets of buttons get bounds too, so a change of visibility alone
    // brings them up in the right place.
    for (size_t i = 0; i < (size_t) numStages; ++i)
    {
        pitchSliders[i].setBounds (layout.sliders[i]);
        stageButtons[i].setBounds (layout.buttons[i]);
        looperPositionButtons[i].setBounds (layout.buttons[i]);
        noteLengthKnobs[i].setBounds (layout.noteLengthKnobs[i]);
        velocityKnobs[i].setBounds (layout.velocityKnobs[i]);
    }

    lengthRocker.setBounds (layout.lengthRocker);
    looperPositions.rocker.setBounds (layout.looperRocker);
    looperPositions.changeButton.setBounds (layout.changeLooperPositions);
    looperPositions.backButton.setBounds (layout.back);
}

void PitchStepSequencerComponent::sliderValueChanged (juce::Slider* slider)
{
    const auto length = juce::jlimit (1, numStages, copyRecord().length);

    for (int i = 0; i < length; ++i)
    {
        const auto name = [i] (const char* prefix) { return prefix + juce::String (i + 1); };

        // The pitch goes through the module's own setter, while the two knobs write their fields
        // in an edit labelled with the step counted from one, such as "Step velocity #3" for index
        // 2.
        if (slider == &pitchSliders[(size_t) i])
        {
            module.setSequenceValue (i, (int) slider->getValue(), false);
            break;
        }

        if (slider == &noteLengthKnobs[(size_t) i])
        {
            const auto value = slider->getValue();
            module.edit (name ("Step note length #"), MidiModule::StateChange::debounced,
                         [i, value] (MidiModule& m) { static_cast<StepSequencerMidiModule&> (m).data.stages[(size_t) i].gateLength = value; });
            break;
        }

        if (slider == &velocityKnobs[(size_t) i])
        {
            const auto value = slider->getValue();
            module.edit (name ("Step velocity #"), MidiModule::StateChange::debounced,
                         [i, value] (MidiModule& m) { static_cast<StepSequencerMidiModule&> (m).data.stages[(size_t) i].velocity = value; });
            break;
        }
    }

    issueUpdate();
}
