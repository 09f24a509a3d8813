#pragma once

// The scale a chain's pitch classes were chosen from.
enum ScaleOption : int
{
    scaleNone = 1,
    scaleOctaves = 2,
    scaleOctavesAndFifths = 3,
    scaleMajor = 4,
    scaleMinor = 5,
    scaleMajorPentatonic = 6,
    scaleMinorPentatonic = 7,
    scaleCustom = 8
};
