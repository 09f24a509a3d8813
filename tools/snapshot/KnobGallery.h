#pragma once

#include "chain/PitchSequencerManager.h"
#include "ui/toolkit/ClockOptionsDialKnobLookAndFeel.h"
#include "ui/toolkit/Colors.h"
#include "ui/toolkit/DialKnobLookAndFeel.h"
#include "ui/toolkit/Dimensions.h"
#include "ui/toolkit/IntDialKnobLookAndFeel.h"
#include "ui/toolkit/MidiChannelDialKnobLookAndFeel.h"
#include "ui/toolkit/PercentDialKnobLookAndFeel.h"
#include "ui/toolkit/PitchDialKnobLookAndFeel.h"
#include "ui/toolkit/RollerKnobLookAndFeel.h"
#include "ui/toolkit/ScalarDialKnobLookAndFeel.h"
#include "ui/toolkit/SecondsDialKnobLookAndFeel.h"
#include "ui/toolkit/SimpleRotaryKnobLookAndFeel.h"
#include "ui/toolkit/SimpleSliderLookAndFeel.h"
#include "ui/toolkit/StandardKnob.h"
#include "ui/toolkit/UiCommon.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// The gallery's knobs: the dial family with its texts, rollers, lane knobs, and a
// row of stage sliders standing in their talus cones, each with a caption.
class KnobGallery : public juce::Component
{
public:
    KnobGallery();
    ~KnobGallery() override;

    void paint (juce::Graphics&) override;

    static constexpr int galleryWidth = 784;
    static constexpr int galleryHeight = 560;

private:
    struct Caption
    {
        juce::String text;
        juce::Rectangle<int> area;
    };

    StandardKnob& addKnob (juce::LookAndFeel&, juce::Slider::SliderStyle, juce::Rectangle<int> bounds,
                           juce::Range<double> range, double value, const juce::String& caption);

    Colors palette;
    Dimensions metrics;
    PitchSequencerManager chain;

    DialKnobLookAndFeel dialLook;
    DialKnobLookAndFeel darkDialLook;
    DialKnobLookAndFeel lowerHalfLook;
    DialKnobLookAndFeel upperHalfLook;
    IntDialKnobLookAndFeel intLook;
    PercentDialKnobLookAndFeel percentLook;
    SecondsDialKnobLookAndFeel secondsLook;
    ClockOptionsDialKnobLookAndFeel clockLook;
    MidiChannelDialKnobLookAndFeel channelLook;
    ScalarDialKnobLookAndFeel scalarLook;
    PitchDialKnobLookAndFeel relativeLook { chain };
    PitchDialKnobLookAndFeel playedLook { chain };
    RollerKnobLookAndFeel rollerLook;
    RollerKnobLookAndFeel percentRollerLook;
    SimpleRotaryKnobLookAndFeel laneLook;
    std::vector<std::unique_ptr<SimpleSliderLookAndFeel>> stageLooks;

    std::vector<std::unique_ptr<StandardKnob>> knobs;
    std::vector<Caption> captions;

    // The talus row: stage sliders in front of the cones rendered for them, in a
    // plain component of their own as the cones' ancestor (the picture's origin).
    juce::Component talusRow;
    UiCommon talus;
    juce::Image texture;

    JUCE_DECLARE_NON_COPYABLE (KnobGallery)
};
