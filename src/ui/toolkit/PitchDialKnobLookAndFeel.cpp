/*
 * Turns a slider value into an offset or note name and paints it over a dial. The display mode
 * picks both the wording and the drawing: Relative gets an arc from the top, the other modes the
 * base class's dial. Each paint asks the manager for the pitch settings once, so root, octave and
 * scale in one text belong together.
 */
#include "ui/toolkit/PitchDialKnobLookAndFeel.h"

#include "common/VireonCommon.h"

namespace
{
juce::String signedText (int n)
{
    if (n > 0)
        return "+" + juce::String (n);

    // The literal is split before "0" because a hex escape would otherwise take that digit as part
    // of itself. Negative numbers bring their own minus sign.
    return n == 0 ? juce::String (juce::CharPointer_UTF8 ("\xc2\xb1" "0")) : juce::String (n);
}
} // namespace

// Keeps a reference, so the manager must outlive this object.
PitchDialKnobLookAndFeel::PitchDialKnobLookAndFeel (PitchSequencerManager& chain) : manager (chain) {}
PitchDialKnobLookAndFeel::~PitchDialKnobLookAndFeel() = default;

juce::String PitchDialKnobLookAndFeel::getText (double value, int mode,
                                                const PitchSequencerManager::PitchSettings& settings)
{
    const auto n = truncatedValue (value);
    const auto& scale = settings.quantizerPitches;

    switch (mode)
    {
        case Relative:
            return signedText (n);
        case RelativeInScale:
            // Quantizes the bare offset; root and octave play no part.
            return signedText (VireonCommon::quantizeNote (n, scale));
        case NoteName:
            return VireonCommon::midiNoteToName (n);
        case NoteNameInScale:
            return VireonCommon::midiNoteToName (VireonCommon::quantizeNote (n, scale));
        case PlayedNoteName:
        {
            // The pitch rule a module plays a stage's offset by: octave 0 sits two
            // octaves above octave -1.
            const auto pitch = (juce::int64) n + settings.rootNote + 12 * (juce::int64) settings.octave
                             + (settings.octave >= 0 ? 24 : 12);
            // The scale is applied last, to the whole sum. For n 3 and root 2, octave 0 gives 29
            // and octave -1 gives 5. The 64-bit sum keeps large values from overflowing an int.
            return VireonCommon::midiNoteToName (VireonCommon::quantizeNote ((double) pitch, scale));
        }
        default:
            return {};
    }
}

void PitchDialKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                                 float sliderPos, float, float, juce::Slider& slider)
{
    const auto value = slider.getValue();

    if (displayMode == Relative)
    {
        // From the top: clockwise above the middle of the range, anticlockwise
        // below it, a thin wedge for 0.
        const auto n = truncatedValue (value);
        // Tests the same number the text states, so the wedge appears exactly when the text reads
        // as zero.
        const auto from = n != 0 ? juce::MathConstants<float>::twoPi : -0.05f;
        const auto to = n != 0 ? sweepStart + sweepLength * sliderPos : 0.05f;
        drawDisc (g, x, y, width, height, palette.colour0, getArcColour (slider), from, to);
    }
    else
    {
        drawDial (g, x, y, width, height, sliderPos, slider);
    }

    drawValueText (g, getText (value, displayMode, manager.getPitchSettings()), metrics.captionFont,
                   palette.colour4, { x + 8, y + 8, width - 16, height - 16 }, 1, 0.0f);
}
