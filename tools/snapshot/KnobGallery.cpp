/*
 * Lays out a fixed sheet of knobs in the constructor, from top to bottom: two rows of dials, a row
 * of rollers and lane knobs, and a row of vertical sliders over a rendered cone image. addKnob
 * builds each knob, records its caption and keeps ownership, while paint draws the background, the
 * cone image and the captions beneath the child components. The looks are members lent to the
 * knobs, so the destructor detaches them first.
 */
#include "KnobGallery.h"

namespace
{
constexpr int knobCaptionHeight = 16;

// A small tile of faint diagonal grain, for the cones' texture.
juce::Image makeTexture()
{
    juce::Image image (juce::Image::RGB, 16, 16, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::grey);
    g.setColour (juce::Colours::white);

    // The step of 4 divides the side of 16, so the lines carry on across tiles laid side by side:
    // i = 12 leaves the right edge at y = 12, where i = -4 enters on the left.
    for (int i = -16; i < 16; i += 4)
        g.drawLine ((float) i, 16.0f, (float) i + 16.0f, 0.0f, 1.0f);

    return image;
}
} // namespace

KnobGallery::KnobGallery()
{
    // An opaque component must cover its whole area, so the fillAll in paint has to stay.
    setOpaque (true);
    setSize (galleryWidth, galleryHeight);

    // Dials: the plain looks, then each text.
    darkDialLook.useDarkDisc = true;
    lowerHalfLook.arcEndProportion = 0.5f;
    upperHalfLook.arcStartProportion = 0.5f;
    intLook.singularSuffix = " step";
    intLook.pluralSuffix = " steps";
    relativeLook.displayMode = PitchDialKnobLookAndFeel::Relative;
    playedLook.displayMode = PitchDialKnobLookAndFeel::PlayedNoteName;
    // The caption "mode 4, oct 3" further down names this octave, so the two change together.
    chain.setOctave (3);

    const auto rotary = juce::Slider::RotaryVerticalDrag;
    // Starts at 20, which leaves the first row's captions the band from 4 to 20.
    auto y = knobCaptionHeight + 4;
    auto x = 8;
    const auto nextDial = [&] (juce::LookAndFeel& look, juce::Range<double> range, double value,
                               const juce::String& caption) -> StandardKnob&
    {
        // Nine dials fill a row: the last starts at 8 + 8 * 86 = 696 and ends at 776, 8 short of
        // the gallery's width. The knob is returned by reference, so a call can go on to disable
        // it.
        auto& knob = addKnob (look, rotary, { x, y, 80, 80 }, range, value, caption);
        x += 86;
        return knob;
    };

    nextDial (dialLook, { 0.0, 1.0 }, 0.0, "dial at 0");
    nextDial (dialLook, { 0.0, 1.0 }, 0.6, "dial at 0.6");
    nextDial (darkDialLook, { 0.0, 1.0 }, 1.0, "dark disc at 1");
    nextDial (lowerHalfLook, { 0.0, 1.0 }, 0.7, "lower half");
    nextDial (upperHalfLook, { 0.0, 1.0 }, 0.3, "upper half");
    nextDial (dialLook, { 0.0, 1.0 }, 0.6, "disabled").setEnabled (false);
    nextDial (intLook, { 0.0, 16.0 }, 1.0, "int, 1");
    nextDial (intLook, { 0.0, 16.0 }, 8.0, "int disabled").setEnabled (false);
    nextDial (percentLook, { 0.0, 100.0 }, 0.5, "percent");

    y += 80 + knobCaptionHeight + 8;
    x = 8;
    nextDial (secondsLook, { 0.0, 10.0 }, 0.25, "seconds");
    nextDial (secondsLook, { 0.0, 10.0 }, 2.5, "seconds");
    nextDial (clockLook, { 0.0, 22.0 }, 8.0, "clock");
    nextDial (clockLook, { 0.0, 22.0 }, 22.0, "clock");
    nextDial (channelLook, { 0.0, 16.0 }, 0.0, "channel");
    nextDial (scalarLook, { -14.0, 14.0 }, -2.0, "scalar");
    nextDial (relativeLook, { -12.0, 12.0 }, 0.0, "pitch mode 0");
    nextDial (relativeLook, { -12.0, 12.0 }, -5.0, "pitch mode 0");
    nextDial (playedLook, { -12.0, 12.0 }, 4.0, "mode 4, oct 3");

    // Rollers and lane knobs.
    y += 80 + knobCaptionHeight + 8;
    percentRollerLook.showPercentSign = true;
    // The rollers share a centre line at y + 40: 25 + 30 / 2 for the small ones, 20 + 40 / 2 for
    // the large one.
    addKnob (rollerLook, rotary, { 8, y + 25, 40, 30 }, { 0.0, 100.0 }, 3.0, "roller");
    addKnob (percentRollerLook, rotary, { 78, y + 25, 40, 30 }, { 0.0, 100.0 }, 3.0, "with %");
    addKnob (rollerLook, rotary, { 148, y + 20, 80, 40 }, { 0.0, 1.0 }, 0.25, "roller 80 x 40");
    addKnob (laneLook, rotary, { 260, y, 90, 90 }, { 0.0, 1.0 }, 0.0, "lane 90, at 0");
    addKnob (laneLook, rotary, { 362, y, 89, 89 }, { 0.0, 1.0 }, 0.5, "lane 89, at 0.5");
    addKnob (laneLook, rotary, { 463, y + 15, 59, 59 }, { 0.0, 1.0 }, 1.0, "lane 59, at 1");
    addKnob (laneLook, rotary, { 560, y + 15, 64, 64 }, { 0.0, 1.0 }, 0.3, "lane disabled").setEnabled (false);

    // Stage sliders in front of their talus cones: values falling and rising,
    // the stages under the play position lighter.
    y += 90 + knobCaptionHeight + 8;
    // By now y is 342, so the row takes the remaining 218 pixels of the 560.
    talusRow.setBounds (0, y, galleryWidth, galleryHeight - y);
    addAndMakeVisible (talusRow);
    const double values[] = { 0.9, 0.7, 0.45, 0.3, 0.2, 0.35, 0.6, 0.8, 0.55, 0.25 };
    const UiCommon::TalusRendering renderings[] = { UiCommon::Inactive, UiCommon::Inactive, UiCommon::PlayingMuted,
                                                    UiCommon::Playing, UiCommon::Playing, UiCommon::Inactive,
                                                    UiCommon::Inactive, UiCommon::Inactive, UiCommon::Inactive,
                                                    UiCommon::Inactive };
    juce::Array<juce::Slider*> stageSliders;
    juce::Array<UiCommon::TalusRendering> stageRenderings;

    // The loop is bounded by values alone, so renderings needs an entry for each of its ten.
    for (int i = 0; i < (int) std::size (values); ++i)
    {
        auto look = std::make_unique<SimpleSliderLookAndFeel>();
        look->showCentreDot = i == 3;
        look->markerValue = 0.5;
        // Stages 0, 3, 6 and 9 get the marker. Stage 3 has the dot as well, and its caption says
        // "dot"; stages with neither pass an empty text and get no caption.
        look->showMarker = i % 3 == 0;
        const juce::Rectangle<int> bounds (40 + 74 * i, y + 16, 40, talusRow.getHeight() - 40);
        auto& slider = addKnob (*look, juce::Slider::LinearVertical, bounds, { 0.0, 1.0 }, values[i],
                                i == 3 ? "dot" : (look->showMarker ? "marker" : ""));
        // addKnob made the slider a child of the gallery and placed its caption in gallery
        // coordinates. Adding it to the row changes its parent, so its bounds are then moved up by
        // y: a top of 358 becomes 16.
        talusRow.addAndMakeVisible (slider);
        slider.setBounds (bounds.translated (0, -y));
        stageSliders.add (&slider);
        stageRenderings.add (renderings[i]);
        // Moving the pointer leaves the look itself where it is, so the address the slider was
        // given stays good.
        stageLooks.push_back (std::move (look));
    }

    texture = makeTexture();
    // Runs once, after the sliders have their final bounds and values; a later change to them
    // would need another call before the cones matched.
    talus.computeTalusCones (stageSliders, stageRenderings, &talusRow, stageSliders.size(), talusRow.getLocalBounds(),
                             texture, 1.0f);
}

KnobGallery::~KnobGallery()
{
    // setLookAndFeel takes no ownership, so each knob lets go of its look while the looks still
    // exist.
    for (auto& knob : knobs)
        knob->setLookAndFeel (nullptr);
}

StandardKnob& KnobGallery::addKnob (juce::LookAndFeel& look, juce::Slider::SliderStyle style,
                                    juce::Rectangle<int> bounds, juce::Range<double> range, double value,
                                    const juce::String& caption)
{
    auto knob = std::make_unique<StandardKnob>();
    knob->setSliderStyle (style);
    knob->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The range must come before the value, because a slider clips its value to the range it has:
    // with the default of 0 to 10, the clock's 22 would end as 10. The interval of 0 leaves the
    // value unstepped.
    knob->setRange (range, 0.0);
    knob->setValue (value, juce::dontSendNotification);
    knob->setLookAndFeel (&look);
    knob->setBounds (bounds);
    addAndMakeVisible (*knob);

    // The caption sits directly above the knob and is at least 80 wide, so a roller of 40 still
    // has room for its text.
    if (caption.isNotEmpty())
        captions.push_back ({ caption, { bounds.getX(), bounds.getY() - knobCaptionHeight, juce::jmax (bounds.getWidth(), 80),
                                         knobCaptionHeight } });

    knobs.push_back (std::move (knob));
    // The knob lives on the heap, so this reference holds even when the vector grows.
    return *knobs.back();
}

void KnobGallery::paint (juce::Graphics& g)
{
    g.fillAll (palette.colour0);

    // The cones were computed relative to talusRow, so its top left corner is where the image
    // belongs.
    if (talus.rendered.isValid())
        g.drawImageAt (talus.rendered, talusRow.getX(), talusRow.getY());

    g.setFont (metrics.tinyFont.withHeight (13.0f));
    g.setColour (palette.colour9.withAlpha (0.7f));

    for (const auto& caption : captions)
        g.drawText (caption.text, caption.area, juce::Justification::bottomLeft, false);
}
