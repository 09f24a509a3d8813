/*
 * Shows a Brownian module's latest notes and lets the user edit its range, steps, chance of
 * falling and boundary mode. Edits go through module.edit or the module's own methods, and the
 * controls are then filled again from a copy of the record. On each tick updateUiState takes new
 * notes, refreshes if the module asked for it, and leaves the chain's pitch settings to
 * handleAsyncUpdate. The note sliders form a ring: nextRecentNoteSlider is both the next one to
 * overwrite and the oldest, and resized turns that order into columns.
 */
#include "ui/editors/BrownianSequencerComponent.h"

#include "common/VireonCommon.h"
#include "ui/editors/PitchLinkUpdate.h"
#include "ui/editors/StagePitchText.h"
#include "ui/toolkit/TextIfChanged.h"

#include <cmath>
#include <limits>

namespace
{
// These three settings feed the texts, so a difference in one of them is what makes
// handleAsyncUpdate refresh.
bool sameBrownianPitchSettings (const PitchSequencerManager::PitchSettings& a, const PitchSequencerManager::PitchSettings& b)
{
    return a.rootNote == b.rootNote && a.octave == b.octave && a.quantizerPitches == b.quantizerPitches;
}

// The cast is unchecked: pass only a BrownianMidiModule. The reference leads into the live record,
// so it is used inside the callbacks given to copyUnderLock and edit and not kept.
ModuleData::Brownian& brownianRecordOf (MidiModule& module)
{
    return static_cast<BrownianMidiModule&> (module).data;
}
} // namespace

//==============================================================================
juce::String BrownianSequencerComponent::BrownianPercentDialKnobLookAndFeel::valueText (double value)
{
    // 0.5 is shown as "0.5". Zero, subnormal values and everything from 0.999 up go to
    // truncatedValue instead, so 65 has no decimal place.
    const auto fraction = value < 0.999 && value != 0.0 && std::fpclassify (value) != FP_SUBNORMAL;
    return fraction ? juce::String (value, 1) : juce::String (truncatedValue (value));
}

void BrownianSequencerComponent::BrownianPercentDialKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width,
                                                                                      int height, float sliderPos, float, float,
                                                                                      juce::Slider& slider)
{
    drawDial (g, x, y, width, height, sliderPos, slider);
    drawValueText (g, valueText (slider.getValue()) + "%", dimensions.largeFont, colors.colour4, { x + 8, y - 8, width - 16, height - 16 }, 1,
                   0.0f);
    // The same box as the percentage's, moved down by 30 pixels (from y - 8 to y + 22).
    drawValueText (g, "chance of\nfalling", dimensions.captionFont, colors.colour4, { x + 8, y + 22, width - 16, height - 16 }, 1, 0.0f);
}

//==============================================================================
BrownianSequencerComponent::BrownianSequencerComponent (CommunicationManager& link, PitchSequencerManager& chain, BrownianMidiModule& m,
                                                        UiCommon::ClientType type)
    : SequencerComponent (link, chain), module (m), clientType (type), limit (rangeLimit (type))
{
    hasTalus = true;

    probabilityKnob.setRange (0.0, 100.0, 1.0);
    // Set without a notification and before the listener is added, so that loading the stored
    // value does not count as an edit.
    probabilityKnob.setValue (copyRecord().fallProbability * 100.0, juce::dontSendNotification);
    probabilityKnob.setDoubleClickReturnValue (true, 65.0);
    probabilityKnob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    probabilityKnob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    probabilityKnob.setPopupDisplayEnabled (false, false, nullptr);
    probabilityKnob.addListener (this);
    probabilityKnobLook.useDarkDisc = true;
    probabilityKnob.setLookAndFeel (&probabilityKnobLook);
    // Added hidden, like the other controls of the module page; refreshState shows them when that
    // page is up. The note sliders are made visible at once.
    addChildComponent (probabilityKnob);

    // A range stored for a wider destination comes into this one's; the module
    // records that as a step of its own only when it changed something.
    module.limitRange (limit);

    const auto setUpLabel = [this] (juce::Label& label, const char* text)
    {
        label.setText (text, juce::dontSendNotification);
        label.setJustificationType (juce::Justification::centred);
        label.setColour (juce::Label::textColourId, colors.colour4);
        addChildComponent (label);
    };

    rangeBottomRocker.displayValue = [this] { return rangeText (copyRecord().rangeLow, clientType, module.getSummary().role, chainPitch); };
    // The pair enables the decrease and the increase button. With a limit of 7, a minimum of -7
    // gives false and true, and a minimum of 0 gives true and false, so the buttons keep the
    // minimum between -limit and the root.
    rangeBottomRocker.buttonsEnabled = [this]
    {
        const auto low = copyRecord().rangeLow;
        return std::make_pair (low > -limit, low < 0);
    };
    rangeBottomRocker.onChange = [this] (int delta)
    {
        editAtOnce ("Brownian range", [this, delta] (ModuleData::Brownian& d) { d.setRangeLow (d.rangeLow + delta, limit); });
    };
    addChildComponent (rangeBottomRocker);
    setUpLabel (rangeBottomLabel, "Minimum");

    rangeTopRocker.displayValue = [this] { return rangeText (copyRecord().rangeHigh, clientType, module.getSummary().role, chainPitch); };
    rangeTopRocker.buttonsEnabled = [this]
    {
        const auto high = copyRecord().rangeHigh;
        return std::make_pair (high > 0, high < limit);
    };
    rangeTopRocker.onChange = [this] (int delta)
    {
        editAtOnce ("Brownian range", [this, delta] (ModuleData::Brownian& d) { d.setRangeHigh (d.rangeHigh + delta, limit); });
    };
    addChildComponent (rangeTopRocker);
    setUpLabel (rangeTopLabel, "Maximum");

    downStepRocker.displayValue = [this] { return getIntervalName (copyRecord().stepDown); };
    downStepRocker.buttonsEnabled = [this]
    {
        // A step runs from 1 to 7, shown as "2nd" to "8va". "Root" would be a step of 0, which the
        // buttons do not reach.
        const auto steps = copyRecord().stepDown;
        return std::make_pair (steps > 1, steps < 7);
    };
    downStepRocker.onChange = [this] (int delta)
    {
        editAtOnce ("Brownian down step", [delta] (ModuleData::Brownian& d) { d.stepDown = ModuleData::Brownian::limitStep (d.stepDown + delta); });
    };
    addChildComponent (downStepRocker);
    setUpLabel (downStepLabel, "Down step");

    upStepRocker.displayValue = [this] { return getIntervalName (copyRecord().stepUp); };
    upStepRocker.buttonsEnabled = [this]
    {
        const auto steps = copyRecord().stepUp;
        return std::make_pair (steps > 1, steps < 7);
    };
    upStepRocker.onChange = [this] (int delta)
    {
        editAtOnce ("Brownian up step", [delta] (ModuleData::Brownian& d) { d.stepUp = ModuleData::Brownian::limitStep (d.stepUp + delta); });
    };
    addChildComponent (upStepRocker);
    setUpLabel (upStepLabel, "Up step");

    // A linked sibling learns the boundary mode with the next update this editor sends.
    boundaryModeButton.setLookAndFeel (&boundaryModeButtonLook);
    boundaryModeButton.onClick = [this]
    {
        module.toggleBoundaryMode();
        refreshState();
    };
    addChildComponent (boundaryModeButton);

    // Read after limitRange, so that the row starts with the bounds that fit this destination.
    const auto range = noteRowRange (copyRecord().rangeLow, copyRecord().rangeHigh);

    for (size_t i = 0; i < (size_t) numNoteSliders; ++i)
    {
        auto& slider = recentNoteSliders[i];
        talusSliders.add (&slider);
        // One rendering entry for each slider, added together so that both lists keep the same
        // indices.
        talusRenderings.add (UiCommon::Inactive);
        recentNoteSliderLooks[i].showCentreDot = true;
        slider.setLookAndFeel (&recentNoteSliderLooks[i]);
        // An interval of 0 leaves the values unsnapped, as pitches need not fall on whole slider
        // steps.
        slider.setRange (range, 0.0);
        slider.setSliderStyle (juce::Slider::LinearVertical);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        slider.setPopupDisplayEnabled (true, true, this, 2000);
        // Disabled so that the mouse cannot move a note; the values come from updateLastNotes.
        slider.setEnabled (false);
        addAndMakeVisible (slider);
    }

    updateLastNotes();
    keepClicksFromTakingFocus();
    // chainPitch still holds its defaults here. The chain's settings are fetched later, from the
    // message loop.
    triggerAsyncUpdate();
}

BrownianSequencerComponent::~BrownianSequencerComponent()
{
    // A pending callback must not reach an editor that is being destroyed.
    cancelPendingUpdate();
    probabilityKnob.setLookAndFeel (nullptr);

    for (auto& slider : recentNoteSliders)
        slider.setLookAndFeel (nullptr);

    boundaryModeButton.setLookAndFeel (nullptr);
}

//==============================================================================
juce::String BrownianSequencerComponent::getIntervalName (int steps)
{
    static const char* const names[] { "Root", "2nd", "3rd", "4th", "5th", "6th", "7th", "8va" };
    // The number of steps is the index, so 2 gives "3rd" and 7 gives "8va". Outside 0 to 7 the
    // number itself is shown, such as "9".
    return steps >= 0 && steps <= 7 ? juce::String (names[steps]) : juce::String (steps);
}

int BrownianSequencerComponent::rangeLimit (UiCommon::ClientType destination) noexcept
{
    return destination == UiCommon::midiOutput ? 15 : 7;
}

juce::String BrownianSequencerComponent::rangeText (int degree, UiCommon::ClientType destination, MidiModule::MidiModuleType role,
                                                    const PitchSequencerManager::PitchSettings& settings)
{
    const auto pitch = ModuleData::Brownian::degreeToPitch (degree);

    if (destination != UiCommon::midiOutput)
        return juce::String (VireonCommon::quantizeNote (pitch, settings.quantizerPitches));

    if (role == MidiModule::generate)
    {
        // Root and octave are added before quantising, so the scale is applied to the note as it
        // sounds and not to the distance from the root.
        const auto base = settings.rootNote + MidiModule::getOctaveTerm (settings.octave);
        return VireonCommon::midiNoteToName (VireonCommon::quantizeNote (pitch + base, settings.quantizerPitches));
    }

    // A role other than generate has no fixed base note here, so the degree's name is shown and
    // the chain's settings are not used.
    return VireonCommon::getScalarToneName (degree, true);
}

juce::Range<double> BrownianSequencerComponent::noteRowRange (int rangeLow, int rangeHigh)
{
    // Bounds in the wrong order fail the same test as equal ones and also give a range of one
    // either side of the low pitch.
    const auto low = ModuleData::Brownian::degreeToPitch (rangeLow);
    const auto high = ModuleData::Brownian::degreeToPitch (rangeHigh);

    // A range of one degree (both bounds on the root) still needs room to draw.
    if (! (high > low))
        return { low - 1.0, low + 1.0 };

    return { low, high };
}

BrownianSequencerComponent::Layout BrownianSequencerComponent::layoutFor (int width, int height, const Dimensions& d)
{
    Layout layout;
    const auto inset = d.bodyTextHeight;
    const auto rowBottom = d.miniEditorHeight - inset;
    // Whole pixels only: a width of 605 gives ten columns of 60 and leaves 5 pixels free at the
    // right.
    const auto s = width / numNoteSliders;

    for (int k = 0; k < numNoteSliders; ++k)
        layout.columns[(size_t) k] = { k * s, inset, s, rowBottom - inset };

    const auto rockerWidth = d.headerControlWidth;
    const auto rockerHeight = d.headerControlHeight;
    const auto dial = d.buttonSizeLarge;
    // Two rocker columns with a margin beside each, and the dial between them, centred as one
    // block. With rockers of 80, margins of 10 and a dial of 100 the block is 280 wide, so in a
    // width of 600 it starts at 160.
    const auto blockWidth = 2 * (d.margin + rockerWidth) + dial;
    const auto x0 = (width - blockWidth) / 2;
    // Labels start 8 pixels above the bottom of their rocker's box, so the two overlap on purpose
    // of the arithmetic; the second row is spaced from the full rocker height.
    const auto labelY = rowBottom + rockerHeight - 8;
    const auto secondRow = rowBottom + rockerHeight + d.smallTextHeight;

    const auto column = [&] (int x, juce::Rectangle<int>& step, juce::Rectangle<int>& stepLabel, juce::Rectangle<int>& range,
                             juce::Rectangle<int>& rangeLabel)
    {
        step = { x, rowBottom, rockerWidth, rockerHeight };
        stepLabel = { x, labelY, rockerWidth, d.smallTextHeight };
        range = { x, secondRow, rockerWidth, rockerHeight };
        rangeLabel = { x, secondRow + rockerHeight - 8, rockerWidth, d.smallTextHeight };
    };

    column (x0, layout.downStepRocker, layout.downStepLabel, layout.rangeBottomRocker, layout.rangeBottomLabel);
    const auto dialX = x0 + rockerWidth + d.margin;
    // Centred between the note row and the bottom edge, then raised by 8. With a height of 400, a
    // row ending at 200 and a dial of 100, the top is at 300 - 50 - 8 = 242.
    layout.probabilityKnob = { dialX, (height + rowBottom) / 2 - dial / 2 - 8, dial, dial };
    column (dialX + dial + d.margin, layout.upStepRocker, layout.upStepLabel, layout.rangeTopRocker, layout.rangeTopLabel);

    const auto buttonHeight = 2 * d.margin;
    // Placed from the up step rocker's right edge, so the second column call has to come first.
    layout.boundaryModeButton = { layout.upStepRocker.getRight(), rowBottom + (rockerHeight - buttonHeight) / 2, 6 * d.margin, buttonHeight };
    return layout;
}

//==============================================================================
ModuleData::Brownian BrownianSequencerComponent::copyRecord()
{
    // Returns a copy, so callers can use the values after the lock is released. Two calls may see
    // different states if an edit falls between them.
    return module.copyUnderLock ([] (MidiModule& m) { return brownianRecordOf (m); });
}

void BrownianSequencerComponent::issueUpdate()
{
    PitchLinkUpdate::send (communicationManager, sequencerManager, module, 7);
}

// The refresh comes last and reads the record back, so a rocker shows the value as limited and
// stored, not the one asked for. write is captured by reference, so it must have run by the time
// edit returns.
template <typename Write>
void BrownianSequencerComponent::editAtOnce (const juce::String& name, Write&& write)
{
    module.edit (name, MidiModule::StateChange::atOnce, [&write] (MidiModule& m) { write (brownianRecordOf (m)); });
    issueUpdate();
    refreshState();
}

// Brings the controls in line with the module. The rockers fetch their values through their own
// callbacks, while the dial, the boundary text and the note row use the one record copied here.
void BrownianSequencerComponent::refreshState()
{
    const auto record = copyRecord();
    const auto summary = module.getSummary();
    // Display mode 0 shows the note row alone.
    const auto page = displayMode != 0;

    for (auto* rocker : { &rangeBottomRocker, &downStepRocker, &upStepRocker, &rangeTopRocker })
    {
        rocker->updateState();
        rocker->setVisible (page);
    }

    for (auto* label : { &rangeBottomLabel, &downStepLabel, &upStepLabel, &rangeTopLabel })
        label->setVisible (page);

    // With a notification, sliderValueChanged would write the value back as a new edit.
    probabilityKnob.setValue (record.fallProbability * 100.0, juce::dontSendNotification);
    probabilityKnob.setVisible (page);

    const juce::String boundaryText (record.boundaryMode == ModuleData::Brownian::wrap ? "Wrap" : "Cascade");

    setTextIfChanged (boundaryModeButton, boundaryText);

    boundaryModeButton.setVisible (page);

    const auto range = noteRowRange (record.rangeLow, record.rangeHigh);
    const auto showNoteNames = summary.role == MidiModule::generate;
    const auto showScaleDegrees = summary.role == MidiModule::modify && summary.modifyMode == MidiModule::scalar;

    for (auto& slider : recentNoteSliders)
    {
        // JUCE moves a slider's value inside a changed range, so a note beyond narrower bounds
        // then sits at the edge until it is overwritten.
        if (slider.getRange() != range)
            slider.setRange (range, 0.0);

        // The two flags are fixed as of this refresh, while chainPitch is read when the text is
        // made. A change of role or modify mode therefore needs another refresh to show.
        slider.textFromValueFunction = [this, showNoteNames, showScaleDegrees] (double value)
        {
            return StagePitchText::make (value, clientType, showNoteNames, showScaleDegrees, chainPitch);
        };
    }
}

void BrownianSequencerComponent::updateUiState()
{
    if (! isModuleInChain (module))
        return;

    updateLastNotes();

    // Reads and clears the flag in one step before refreshing, so a request that arrives during
    // the refresh stays set for the next tick.
    if (module.refreshRequested.exchange (false))
    {
        refreshState();
        stateReloaded = true;
    }

    // The chain's pitch settings are copied once the chain's locks are released.
    triggerAsyncUpdate();
}

void BrownianSequencerComponent::handleAsyncUpdate()
{
    auto settings = sequencerManager.getPitchSettings();

    // Ticks on which the settings have not changed end here, without touching the controls.
    if (sameBrownianPitchSettings (settings, chainPitch) || ! isModuleInChain (module))
        return;

    // Stored before the refresh, because the rockers' texts read chainPitch while it runs.
    chainPitch = std::move (settings);
    refreshState();
}

void BrownianSequencerComponent::updateLastNotes()
{
    const auto taken = module.takeNewNotes();

    if (taken.count <= 0)
        return;

    // More new notes than the row holds: the ring moves on past the ones that no
    // longer show.
    auto count = taken.count;

    if (count > numNoteSliders)
    {
        // With 13 new notes and the next slider at 4, the position moves on by 3 to 7 and ten
        // notes are written. The ring then comes round to 7 again, where the oldest of them is.
        nextRecentNoteSlider = (nextRecentNoteSlider + (count - numNoteSliders) % numNoteSliders) % numNoteSliders;
        count = numNoteSliders;
    }

    // Takes the last count entries, the newest at the end: 3 new notes are read from indices 7, 8
    // and 9. Each one overwrites the oldest slider in the ring.
    for (int i = numNoteSliders - count; i < numNoteSliders; ++i)
    {
        recentNoteSliders[(size_t) nextRecentNoteSlider].setValue (ModuleData::Brownian::degreeToPitch (taken.recentNotes[(size_t) i]),
                                                                   juce::dontSendNotification);
        nextRecentNoteSlider = (nextRecentNoteSlider + 1) % numNoteSliders;
    }

    // The ring's start has moved, so the sliders change columns. This spares copying every value
    // one place to the left.
    resized();
}

int BrownianSequencerComponent::getTalusSliderCount()
{
    return numNoteSliders;
}

void BrownianSequencerComponent::resized()
{
    const auto layout = layoutFor (getWidth(), getHeight(), dimensions);

    // Starts at the oldest slider: with the next one at 7, slider 7 goes to the first column and
    // slider 6 to the last.
    for (int k = 0; k < numNoteSliders; ++k)
        recentNoteSliders[(size_t) ((nextRecentNoteSlider + k) % numNoteSliders)].setBounds (layout.columns[(size_t) k]);

    for (auto* rocker : { &rangeBottomRocker, &downStepRocker, &upStepRocker, &rangeTopRocker })
        rocker->largeText = true;

    downStepRocker.setBounds (layout.downStepRocker);
    downStepLabel.setBounds (layout.downStepLabel);
    rangeBottomRocker.setBounds (layout.rangeBottomRocker);
    rangeBottomLabel.setBounds (layout.rangeBottomLabel);
    probabilityKnob.setBounds (layout.probabilityKnob);
    upStepRocker.setBounds (layout.upStepRocker);
    upStepLabel.setBounds (layout.upStepLabel);
    rangeTopRocker.setBounds (layout.rangeTopRocker);
    rangeTopLabel.setBounds (layout.rangeTopLabel);
    boundaryModeButton.setBounds (layout.boundaryModeButton);

    for (auto* label : { &rangeBottomLabel, &downStepLabel, &upStepLabel, &rangeTopLabel })
        label->setFont (dimensions.smallFont);
}

void BrownianSequencerComponent::sliderValueChanged (juce::Slider* slider)
{
    if (slider == &probabilityKnob)
    {
        // The dial counts in percent and the record in 0 to 1, so 65 is stored as 0.65.
        const auto probability = juce::jlimit (0.0, 1.0, slider->getValue() / 100.0);
        // A drag brings a run of values, so this edit is declared as debounced, where a rocker's
        // click is declared at once.
        module.edit ("Brownian probability", MidiModule::StateChange::debounced,
                     [probability] (MidiModule& m) { brownianRecordOf (m).fallProbability = probability; });
    }

    // No refresh follows, since the dial already shows the value the user gave it.
    issueUpdate();
}
