#pragma once

#include "ui/toolkit/TalusPictureCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// What the home page shares with the module editors: the kind of destination the
// editor serves, and the landscape of talus cones drawn behind the shown editor,
// one cone per talus slider with its apex at the slider's thumb and its base on
// the home page's bottom edge.
//
// The cones are rendered into an image at the window's physical resolution. A
// render whose inputs equal the previous one's does nothing, so the editor's
// timer may ask many times a second. Message thread only.
class UiCommon
{
public:
    enum ClientType
    {
        notConnected = 0,
        saltmere = 1,
        kelpfold = 2,
        midiOutput = 3
    };

    enum TalusRendering
    {
        Inactive = 0,     // not under a play position
        PlayingMuted = 1, // under the play position, switched off
        Playing = 2       // under a play position and sounding
    };

    // One entry of the drawing order.
    struct TalusSliderIndex
    {
        int index = 0;
        double value = 0.0;
        int sliderCount = 0;
    };

    // Higher values first; among (approximately) equal values the entry nearer
    // the middle of the row first.
    struct SliderComparator
    {
        static int compareElements (const TalusSliderIndex& first, const TalusSliderIndex& second);
    };

    // A cone's jittered outline in logical coordinates and the thumb point it was
    // built for.
    struct PaintedPath
    {
        int x = 0;
        int y = 0;
        juce::Path path;
    };

    static constexpr int maxSliders = 16;
    static const std::array<juce::Colour, maxSliders> talusColors;

    // The fill of the cone of slider index at drawing position i of n: the
    // slider's colour darkened by its rendering, greyed, and tinted towards light
    // blue the more the further back it stands.
    static juce::Colour getConeColour (int index, TalusRendering, int position, int count);

    UiCommon();
    ~UiCommon();

    // Renders the cones of the first count sliders into rendered, unless nothing
    // changed since the last render. The cones are built in the ancestor's
    // coordinates; bounds is the home page's area there; texture tiles over them.
    void computeTalusCones (juce::Array<juce::Slider*> sliders, juce::Array<TalusRendering> renderings,
                            juce::Component* ancestor, int count, juce::Rectangle<int> bounds,
                            juce::Image& texture, float scale);

    // The cached outlines, by slider index.
    static const juce::OwnedArray<PaintedPath>& getPaintedPaths();

    // The inputs of the last render.
    std::array<double, maxSliders> sliderValues;
    std::array<TalusRendering, maxSliders> sliderRenderings;
    int sliderCount = 1;
    std::array<juce::Slider*, maxSliders> sliders;
    float scale = 1.0f;

    // The picture the editor shell draws; never shares pixels with work.
    juce::Image rendered;
    juce::Image work;

    // Where work differs from rendered, in pixels.
    juce::RectangleList<int> workChanged;

    // Where the pictures rendered since this was last cleared differ from the one
    // before them, in the ancestor's coordinates: a render in which only renderings
    // changed redraws the area of the cones whose rendering changed, and nothing
    // else, and tells of the tiles of it in which pixels changed. The editor shell
    // clears it once it has shown the picture.
    juce::RectangleList<int> changedArea;

private:
    static_assert (maxSliders == TalusPictureCache::maxCones);

    TalusPictureCache pictureCache;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UiCommon)
};
