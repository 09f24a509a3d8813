#pragma once

#include "chain/PitchSequencerManager.h"
#include "engine/BrownianMidiModule.h"
#include "ui/editors/SequencerComponent.h"
#include "ui/toolkit/Colors.h"
#include "ui/toolkit/DialKnobLookAndFeel.h"
#include "ui/toolkit/Dimensions.h"
#include "ui/toolkit/NestledButtonLookAndFeel.h"
#include "ui/toolkit/SimpleSliderLookAndFeel.h"
#include "ui/toolkit/StandardButton.h"
#include "ui/toolkit/StandardKnob.h"
#include "ui/toolkit/StandardRockerControl.h"

#include <array>

// The Brownian module's editor: the ten latest degrees of lane 0 as a row of
// read-only sliders (oldest at the left, drawn as talus cones by the home page),
// and on the module page the range and step rockers, the chance-of-falling dial
// and the wrap/cascade switch.
//
// Chain-wide settings (scale, root, octave) are copied outside the chain's locks
// once per tick, as the refresh runs under the module-list lock, which may not be
// held while the main lock is taken.
class BrownianSequencerComponent : public SequencerComponent,
                                   private juce::Slider::Listener,
                                   private juce::AsyncUpdater
{
public:
    static constexpr int numNoteSliders = ModuleData::Brownian::numRecentNotes;

    // The dial of the chance of falling: the percentage, and "chance of falling"
    // below it.
    class BrownianPercentDialKnobLookAndFeel : public DialKnobLookAndFeel
    {
    public:
        void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                               float startAngle, float endAngle, juce::Slider&) override;

        // "65", or one decimal place for a fraction below 0.999.
        static juce::String valueText (double value);

        Colors colors;
        Dimensions dimensions;
    };

    BrownianSequencerComponent (CommunicationManager&, PitchSequencerManager&, BrownianMidiModule&, UiCommon::ClientType);
    ~BrownianSequencerComponent() override;

    void refreshState() override;
    void updateUiState() override;
    int getTalusSliderCount() override;
    void resized() override;

    // Moves the notes the module took since the last call into the row.
    void updateLastNotes();

    //==============================================================================
    // What the editor shows, worked out from copies.

    // "Root", "2nd" ... "8va"; other values as numbers.
    static juce::String getIntervalName (int steps);

    // The widest range in degrees either side of the root: 15 with MIDI output, else 7.
    static int rangeLimit (UiCommon::ClientType) noexcept;

    // A range bound's text: with a sibling its pitch quantised to the scale; with
    // MIDI output the note a generating walk plays there, or the degree's name.
    static juce::String rangeText (int degree, UiCommon::ClientType, MidiModule::MidiModuleType role,
                                   const PitchSequencerManager::PitchSettings&);

    // The note row's range in pitch values for a range of degrees; never empty.
    static juce::Range<double> noteRowRange (int rangeLow, int rangeHigh);

    struct Layout
    {
        // By column, oldest note at the left.
        std::array<juce::Rectangle<int>, numNoteSliders> columns;
        juce::Rectangle<int> downStepRocker, downStepLabel, rangeBottomRocker, rangeBottomLabel;
        juce::Rectangle<int> upStepRocker, upStepLabel, rangeTopRocker, rangeTopLabel;
        juce::Rectangle<int> probabilityKnob, boundaryModeButton;
    };

    static Layout layoutFor (int width, int height, const Dimensions&);

    //==============================================================================
    BrownianMidiModule& module;
    const UiCommon::ClientType clientType;
    const int limit;
    // Declared before the controls that use them, so that they outlive the controls
    // and the value bubbles and menus the controls show with them.
    NestledButtonLookAndFeel boundaryModeButtonLook { 6.0f, false, true, false, true };
    std::array<SimpleSliderLookAndFeel, numNoteSliders> recentNoteSliderLooks;
    BrownianPercentDialKnobLookAndFeel probabilityKnobLook;
    StandardKnob probabilityKnob;
    StandardRockerControl rangeBottomRocker;
    juce::Label rangeBottomLabel;
    StandardRockerControl rangeTopRocker;
    juce::Label rangeTopLabel;
    StandardRockerControl downStepRocker;
    juce::Label downStepLabel;
    StandardRockerControl upStepRocker;
    juce::Label upStepLabel;
    StandardButton boundaryModeButton;
    std::array<StandardKnob, numNoteSliders> recentNoteSliders;
    int nextRecentNoteSlider = 0;
    Colors colors;
    Dimensions dimensions;

    // The chain's pitch settings as last copied, which the texts use.
    PitchSequencerManager::PitchSettings chainPitch;

private:
    void sliderValueChanged (juce::Slider*) override;
    void handleAsyncUpdate() override;
    ModuleData::Brownian copyRecord();
    void issueUpdate();

    // Applies write to the module's record under its lock and declares name at once,
    // then sends the update and refreshes.
    template <typename Write>
    void editAtOnce (const juce::String& name, Write&& write);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrownianSequencerComponent)
};
