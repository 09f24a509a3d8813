#pragma once

#include "engine/TimingMidiModule.h"
#include "ui/editors/SequencerComponent.h"
#include "ui/toolkit/Colors.h"
#include "ui/toolkit/Countdown.h"
#include "ui/toolkit/Dimensions.h"
#include "ui/toolkit/StandardComboBox.h"
#include "ui/toolkit/StandardComboBoxLookAndFeel.h"
#include "ui/toolkit/StandardKnob.h"
#include "ui/toolkit/StandardRockerControl.h"

#include <array>
#include <optional>

// The Timing module's editor: the timing mode, and the swing, the largest random
// delay or a sequence of up to 16 step delays. Behind the knobs it draws pairs of
// overlapping discs that show the mode's settings: the swing's second disc slides
// away from the first, a delayed note flashes the humanize figure, and the custom
// step the module uses next is ringed.
class TimingSequencerComponent : public SequencerComponent,
                                 private juce::Slider::Listener
{
public:
    static constexpr int numSteps = TimingMidiModule::numSteps;

    // Draws no dial: the value with its suffix at the bottom and two chevrons at
    // its right; the editor paints the discs behind it.
    class VennDiagramKnob : public juce::LookAndFeel_V4
    {
    public:
        VennDiagramKnob();
        ~VennDiagramKnob() override;

        void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float startAngle,
                               float endAngle, juce::Slider&) override;

        // The value without fixed decimals, then the suffix: "70%", "25ms".
        static juce::String valueText (double value, const juce::String& suffix);

        // Where a value and its chevrons go on a knob of this size: the wide knobs keep
        // the chevrons at their right edge and the value centred; the narrow step knobs,
        // which stand side by side, centre the value and its chevrons together as one
        // unit, clear of the knob's edges and so of the neighbours' values.
        struct ValueLayout
        {
            juce::Rectangle<float> text; // the room the value is centred in
            float chevronRight = 0.0f;   // the right end of the chevrons' paths
            float chevronLength = 0.0f, chevronThickness = 0.0f;
        };

        static ValueLayout layOutValue (int x, int y, int width, int height, float textWidth);

        // The font of a knob's values: its widest value fits the room the layout gives.
        juce::Font valueFont (const juce::Slider&, int width) const;

        // How far the value's text keeps from the chevrons' strokes, and (on the narrow
        // knobs) the unit from the knob's edges.
        static constexpr float chevronGap = 6.0f;
        static constexpr float narrowGap = 5.0f;
        static constexpr float narrowMargin = 6.0f;

        juce::String suffix;
        Colors palette;
        Dimensions metrics;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VennDiagramKnob)
    };

    TimingSequencerComponent (CommunicationManager&, PitchSequencerManager&, TimingMidiModule&);
    ~TimingSequencerComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void refreshState() override;
    void updateUiState() override;
    bool isSimpleSequencer() override;

    // One figure of two discs in the area of a knob: a faint disc that shrinks and
    // a solid one that moves right as the value grows, ringed by the highlight.
    void paintCircle (juce::Graphics&, float value, juce::Rectangle<int> bounds, float highlight, bool large) const;

    //==============================================================================
    // What the editor shows, worked out from a copy of the module.

    // The settings the editor shows, copied under the module's lock: the audio
    // thread moves the custom step.
    struct Record
    {
        int mode = TimingMidiModule::swing;
        int division = TimingMidiModule::sixteenth;
        double swingAmount = 0.0;
        int maxDelayMs = 25;
        std::array<int, numSteps> stepDelaysMs {};
        int length = 8;
        int position = 0;
        int progressionStyle = 0;
    };

    // The steps shown for a stored count: 1..16.
    static int clampedLength (int storedLength) noexcept;

    // The mini view's caption, or none for a mode or division it does not know.
    static std::optional<juce::String> captionFor (int mode, int division);

    struct Visibility
    {
        bool caption = false;
        bool mode = false;
        bool division = false;
        bool swing = false;
        bool maxDelay = false;
        bool lengthRocker = false;
        int steps = 0; // step knobs shown, from the first
    };

    static Visibility visibilityFor (int displayMode, int mode, int length) noexcept;

    // The swing knob's 50..90 for a stored amount, and the second disc's value.
    static double swingKnobValue (double swingAmount) noexcept;
    static float swingDiscValue (double swingAmount) noexcept;

    // A delay's figure: its place on the knob's skewed range.
    static float stepCircleValue (int milliseconds);
    static float delayCircleValue (int milliseconds);

    // "1 Steps", "16 Steps", and whether "-" and "+" may be used.
    static juce::String lengthText (int length);
    static std::pair<bool, bool> lengthButtons (int length) noexcept;

    struct Layout
    {
        juce::Rectangle<int> modeLabel, modeCombo, divisionLabel, divisionCombo, swingKnob, maxDelayKnob, maxDelayLabel,
            lengthRocker, caption;
        std::array<juce::Rectangle<int>, numSteps> stepKnobs;
    };

    // Step knobs beyond the length keep empty bounds.
    static Layout layoutFor (int width, int height, int length);

    static juce::NormalisableRange<double> makeSkewedRange (int end, int centre);

    //==============================================================================
    TimingMidiModule& module;
    // Declared before the controls that use them, so that they outlive the controls
    // and the value bubbles and menus the controls show with them.
    VennDiagramKnob swingKnobLookAndFeel;
    VennDiagramKnob delayKnobLookAndFeel;
    StandardComboBoxLookAndFeel comboBoxLookAndFeel;
    StandardComboBox modeComboBox;
    juce::Label modeLabel;
    juce::Label captionLabel;
    StandardComboBox divisionComboBox;
    juce::Label divisionLabel;
    StandardKnob swingKnob;
    static constexpr double swingRangeStart = 50.0, swingRangeEnd = 90.0;
    StandardKnob maxDelayKnob;
    static constexpr int maxDelayRangeEnd = TimingMidiModule::maxRandomDelayLimitMs, maxDelaySkewCentre = 50;
    const juce::NormalisableRange<double> maxDelayRange = makeSkewedRange (maxDelayRangeEnd, maxDelaySkewCentre);
    juce::Label maxDelayLabel;
    std::array<StandardKnob, numSteps> stepKnobs;
    StandardRockerControl lengthRocker;
    int shownLength = 8;
    static constexpr int stepRangeEnd = TimingMidiModule::maxStepDelayMs, stepSkewCentre = 50;
    const juce::NormalisableRange<double> stepRange = makeSkewedRange (stepRangeEnd, stepSkewCentre);
    int displayedMode = 0;
    std::array<float, numSteps> circleValues {};
    int highlightedStep = 0;
    // A delayed note's flash of the humanize figure fades out over half a second; its
    // brightness at the last refresh tick, 1 down to 0.
    static constexpr double flashSeconds = 0.5;
    Countdown flash { flashSeconds };
    float flashLevel = 0.0f;
    int lastProgressionStyle = 0;
    Colors colors;
    Dimensions dimensions;

    // The module as last copied.
    Record record;

private:
    void sliderValueChanged (juce::Slider*) override;

    Record copyRecord();
    void modeChanged();
    void divisionChanged();

    // Set while the controls are made to show the model, so that no handler writes
    // it back.
    bool reflecting = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimingSequencerComponent)
};
