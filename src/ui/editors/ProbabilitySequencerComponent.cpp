/*
 * Shows a module's step probabilities as dials and its latest incoming notes as a strip of
 * sliders. Module settings reach the editor through copySettings, which takes one consistent copy
 * under the module's lock, and dial moves go back through sliderValueChanged. updateUiState polls
 * for the current step, new notes and refresh requests. The strip is a ring: updateLastNotes
 * overwrites slots from nextNoteSlot on, and resized turns slot order into left-to-right age.
 * refreshState must run after the step count changes, because layout and painting use the count it
 * stores.
 */
#include "ui/editors/ProbabilitySequencerComponent.h"

#include "common/VireonCommon.h"

#include <algorithm>

ProbabilitySequencerComponent::ProbabilitySequencerComponent (CommunicationManager& link, PitchSequencerManager& chain,
                                                              ProbabilityMidiModule& m)
    : SequencerComponent (link, chain), module (m)
{
    const auto settings = copySettings();
    percentDialLookAndFeel.useDarkDisc = true;

    for (int i = 0; i < numStages; ++i)
    {
        auto& knob = probabilityKnobs[(size_t) i];
        knob.setRange (0.0, 100.0, 1.0);
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        knob.setPopupDisplayEnabled (false, false, nullptr);
        // The module stores 0..1 and the dial shows 0..100, so 0.25 appears as 25. Setting it
        // without notification keeps the value from being written straight back to the module.
        knob.setValue (settings.probabilities[(size_t) i] * 100.0, juce::dontSendNotification);
        knob.setLookAndFeel (&percentDialLookAndFeel);
        knob.addListener (this);
        addChildComponent (knob);
        knob.setVisible (i < settings.stageCount);
    }

    stageRocker.largeText = true;
    // The rocker's callbacks copy the settings anew on each call, so they follow the module's
    // count and not the one captured at construction.
    stageRocker.displayValue = [this] { return stepCountText (copySettings().stageCount); };
    stageRocker.buttonsEnabled = [this]
    {
        const auto count = copySettings().stageCount;
        // Stepping down is off at one step, and stepping up is off at numStages.
        return std::make_pair (count >= 2, count < numStages);
    };
    stageRocker.onChange = [this] (int step)
    {
        module.setStepCount (copySettings().stageCount + step);
        // The dials' size, places and visibility all depend on the count, so they are brought up
        // to date at once.
        refreshState();
    };
    addChildComponent (stageRocker);

    for (int i = 0; i < numNoteSliders; ++i)
    {
        auto& slider = noteSliders[(size_t) i];
        auto& look = noteSliderLookAndFeels[(size_t) i];
        look.showMarker = false;
        slider.setSliderStyle (juce::Slider::LinearVertical);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        slider.setRange (0.0, 36.0, 1.0);
        slider.setValue (0.0, juce::dontSendNotification);
        slider.setEnabled (false);
        slider.setPopupDisplayEnabled (true, true, this, 2000);
        slider.textFromValueFunction = [] (double value) { return VireonCommon::midiNoteToName ((int) value); };
        slider.setLookAndFeel (&look);
        addAndMakeVisible (slider);
        // A slider and its rendering are added together, so both lists share the same index.
        talusSliders.add (&slider);
        talusRenderings.add (UiCommon::Inactive);
    }

    hasTalus = true;
    keepClicksFromTakingFocus();
    updateLastNotes();
}

// Detaches the look-and-feels while they still exist, since a JUCE component must not be left
// pointing at a destroyed one.
ProbabilitySequencerComponent::~ProbabilitySequencerComponent()
{
    for (auto& knob : probabilityKnobs)
        knob.setLookAndFeel (nullptr);

    for (auto& slider : noteSliders)
        slider.setLookAndFeel (nullptr);
}

//==============================================================================
juce::String ProbabilitySequencerComponent::stepCountText (int count)
{
    return juce::String (count) + (count == 1 ? " Step" : " Steps");
}

int ProbabilitySequencerComponent::knobSize (int stageCount, const Dimensions& d)
{
    if (stageCount <= 4)
        return d.buttonSizeLarge;

    return stageCount <= 6 ? d.buttonSizeSmall : d.smallKnobSize;
}

std::pair<int, int> ProbabilitySequencerComponent::noteRangeFor (const ProbabilityMidiModule::RecentNotes& taken)
{
    const auto filled = juce::jlimit (0, numNoteSliders, taken.filled);

    // Returning here keeps the search below from dereferencing an end iterator. Otherwise the
    // range spans at least 24 notes: notes 48, 55 and 60 give 36..72.
    if (filled == 0)
        return { 0, 36 };

    const auto first = taken.notes.begin();
    const auto [lowest, highest] = std::minmax_element (first, first + filled, [] (const auto& a, const auto& b) { return a.note < b.note; });
    return { lowest->note - 12, highest->note + 12 };
}

ProbabilitySequencerComponent::Layout ProbabilitySequencerComponent::layoutFor (int width, int height, int stageCount, bool fullPage,
                                                                                const Dimensions& d)
{
    Layout layout;
    const auto m = d.margin;
    // Whole-pixel division leaves any remainder at the right: with a margin of 10, widths 420 and
    // 425 both give columns of 40.
    const auto w = (width - 2 * m) / numNoteSliders;
    const auto h = (height - 2 * m) / 2;

    for (int j = 0; j < numNoteSliders; ++j)
        layout.columns[(size_t) j] = { m + j * w, m, w, h };

    const auto n = juce::jlimit (1, numStages, stageCount);
    const auto s = knobSize (n, d);
    const auto half = height / 2;
    // Centres the dials in the lower half. With height 300 and size 80 that is 150 + 35 = 185, and
    // the full page lifts them by two margins, towards the strip and away from the rocker.
    const auto y = half + (half - s) / 2 - (fullPage ? 2 * m : 0);
    // Centres n dials with n - 1 gaps. Width 420, three dials of 100 and a margin of 10 start at
    // 50 and end at 370. Places past n are still filled in, but refreshState hides those dials.
    const auto x = (width - n * s - m * (n - 1)) / 2;

    for (int i = 0; i < numStages; ++i)
        layout.knobs[(size_t) i] = { x + i * (s + m), y, s, s };

    const auto rockerWidth = d.headerControlWidth + m;
    layout.rocker = { (width - rockerWidth) / 2, height - d.headerControlHeight - m, rockerWidth, d.headerControlHeight };
    return layout;
}

//==============================================================================
ProbabilitySequencerComponent::Settings ProbabilitySequencerComponent::copySettings()
{
    return module.copyUnderLock ([] (MidiModule& m)
    {
        const auto& probability = static_cast<ProbabilityMidiModule&> (m);
        // Keeps the count at 1 or more, so callers can use count - 1 as an upper limit. The
        // current step is passed on unclamped, and callers limit it themselves.
        const auto count = juce::jlimit (1, numStages, probability.stepCount);
        return Settings { count, probability.probabilities, probability.currentStep };
    });
}

void ProbabilitySequencerComponent::refreshState()
{
    const auto settings = copySettings();
    shownStageCount = settings.stageCount;
    highlightedStage = juce::jlimit (0, shownStageCount - 1, settings.currentStage);

    for (int i = 0; i < numStages; ++i)
    {
        auto& knob = probabilityKnobs[(size_t) i];
        knob.setValue (settings.probabilities[(size_t) i] * 100.0, juce::dontSendNotification);
        knob.setVisible (i < shownStageCount);
    }

    stageRocker.updateState();
    stageRocker.setVisible (displayMode == 1);
    // Called directly because a new step count moves the dials without changing this component's
    // own size.
    resized();
    repaint();
}

void ProbabilitySequencerComponent::updateUiState()
{
    if (! isModuleInChain (module))
        return;

    const auto settings = copySettings();
    const auto stage = juce::jlimit (0, settings.stageCount - 1, settings.currentStage);

    // Repaints only when the dot moves, so polling an unchanged step costs no drawing.
    if (stage != highlightedStage)
    {
        highlightedStage = stage;
        repaint();
    }

    updateLastNotes();

    if (module.refreshRequested.exchange (false))
        refreshState();
}

void ProbabilitySequencerComponent::updateLastNotes()
{
    // Nothing new: the count is read without taking the module's lock.
    if (module.newNoteCount.load() <= 0)
        return;

    const auto taken = module.takeRecentNotes();

    // The earlier count was read outside the lock, so the result of the take decides whether there
    // is anything to show.
    if (taken.added <= 0)
        return;

    const auto [lo, hi] = noteRangeFor (taken);

    // The range is set before the values, because a slider limits its value to its range. Sliders
    // that keep an older note get it too, so the whole strip shares one scale.
    for (auto& slider : noteSliders)
        slider.setRange ((double) lo, (double) hi, 1.0);

    // More new notes than the strip holds: the ring moves on by the ones that no
    // longer show, and the notes remembered fill it.
    const auto filled = juce::jlimit (0, numNoteSliders, taken.filled);
    const auto writes = juce::jmin (taken.added, filled);
    // With 10 slots, 13 new notes and 10 remembered, writes is 10 and the ring skips 3. Starting
    // from slot 4, writing begins at 7 and wraps round to end there again.
    nextNoteSlot = (nextNoteSlot + (taken.added - writes) % numNoteSliders) % numNoteSliders;

    // The new notes are the last ones in the filled part, newest at the end. With 2 new among 10,
    // entries 8 and 9 are written.
    for (int i = filled - writes; i < filled; ++i)
    {
        const auto& note = taken.notes[(size_t) i];
        auto& slider = noteSliders[(size_t) nextNoteSlot];
        slider.setValue ((double) note.note, juce::dontSendNotification);
        slider.setAlpha (note.passed ? 1.0f : 0.65f);
        noteSliderLookAndFeels[(size_t) nextNoteSlot].showCentreDot = note.passed;
        slider.repaint();
        nextNoteSlot = (nextNoteSlot + 1) % numNoteSliders;
    }

    // The next slot now holds the oldest entry, so the sliders have to change columns.
    resized();
}

bool ProbabilitySequencerComponent::isSimpleSequencer()
{
    return false;
}

int ProbabilitySequencerComponent::getTalusSliderCount()
{
    return numNoteSliders;
}

void ProbabilitySequencerComponent::resized()
{
    const auto layout = layoutFor (getWidth(), getHeight(), shownStageCount, displayMode == 1, metrics);

    for (int i = 0; i < numStages; ++i)
        probabilityKnobs[(size_t) i].setBounds (layout.knobs[(size_t) i]);

    // With nextNoteSlot at 3, slot 3 goes to the leftmost column and slot 2, the last written, to
    // the rightmost.
    for (int j = 0; j < numNoteSliders; ++j)
        noteSliders[(size_t) ((nextNoteSlot + j) % numNoteSliders)].setBounds (layout.columns[(size_t) j]);

    stageRocker.setBounds (layout.rocker);
}

void ProbabilitySequencerComponent::paintOverChildren (juce::Graphics& g)
{
    if (shownStageCount == 1)
        return;

    const auto stage = juce::jlimit (0, shownStageCount - 1, highlightedStage);
    const auto bounds = probabilityKnobs[(size_t) stage].getBounds();
    // Puts the dot three quarters of the way down the dial: 60 pixels below the top of one 80
    // high.
    const auto centre = juce::Point<int> (bounds.getX() + bounds.getWidth() / 2, bounds.getY() + bounds.getHeight() / 2 + bounds.getHeight() / 4);
    g.setColour (colours.colour4);
    g.fillEllipse ((float) centre.x - 4.0f, (float) centre.y - 4.0f, 8.0f, 8.0f);
}

void ProbabilitySequencerComponent::sliderValueChanged (juce::Slider* slider)
{
    for (int i = 0; i < numStages; ++i)
    {
        if (slider == &probabilityKnobs[(size_t) i])
        {
            // Turns the percentage back into the module's 0..1 scale. The index is the step
            // number, as knobs and probabilities share their order.
            module.setProbability (i, slider->getValue() / 100.0, false);
            return;
        }
    }
}
