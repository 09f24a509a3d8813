#pragma once

#include "chain/PitchSequencerManager.h"
#include "ui/toolkit/DialKnobLookAndFeel.h"
#include "ui/toolkit/Dimensions.h"

// A dial stating a pitch: a signed offset (drawn as an arc from the top, clockwise
// for raised and anticlockwise for lowered pitches), or a note name, optionally in
// the chain's scale, or the note the module would actually play.
//
// Root, octave and scale are copied from the chain under its lock for every paint:
// the audio thread rewrites them when it applies a loaded preset.
class PitchDialKnobLookAndFeel : public DialKnobLookAndFeel
{
public:
    enum DisplayMode
    {
        Relative = 0,
        RelativeInScale,
        NoteName,
        NoteNameInScale,
        PlayedNoteName
    };

    explicit PitchDialKnobLookAndFeel (PitchSequencerManager&);
    ~PitchDialKnobLookAndFeel() override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float startAngle, float endAngle, juce::Slider&) override;

    // The text for a value in a display mode; empty for an unknown mode.
    static juce::String getText (double value, int displayMode, const PitchSequencerManager::PitchSettings&);

    Dimensions metrics;
    PitchSequencerManager& manager;
    int displayMode = Relative;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PitchDialKnobLookAndFeel)
};
