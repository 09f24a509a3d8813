#pragma once

#include "ui/toolkit/Dimensions.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

// The stage columns of the Weight and Sum editors: an eighth of the width each,
// one per stage in use, centred, with gaps that widen as fewer stages are shown
// (eight touch). A column holds a pitch slider with a dial below it, or the stage
// lane's note-length knob above its velocity knob; the stage-count rocker sits
// centred in the band between the first dial and the bottom edge.
struct CentredColumnLayout
{
    static constexpr int maxColumns = 8;

    struct Column
    {
        juce::Rectangle<int> slider, noteLengthKnob, velocityKnob, dial;
    };

    // Columns at or beyond the count are left empty.
    std::array<Column, maxColumns> columns {};
    int count = 0;
    juce::Rectangle<int> rocker;

    // stageCount is brought into 1..8 first, whatever stored data says.
    static CentredColumnLayout make (int width, int height, int stageCount, const Dimensions&);
};
