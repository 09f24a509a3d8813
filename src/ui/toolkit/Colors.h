#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's fourteen-colour palette. Colour 0 is the background, colour 4 the
// cream of text, lines and chevrons, colours 1 and 3 fill the segmented buttons.
// Every component and look-and-feel holds its own copy, never changed.
class Colors
{
public:
    Colors();

    juce::Colour colour0;
    juce::Colour colour1;
    juce::Colour colour2;
    juce::Colour colour3;
    juce::Colour colour4;
    juce::Colour colour5;
    juce::Colour colour6;
    juce::Colour colour7;
    juce::Colour colour8;
    juce::Colour colour9;
    juce::Colour colour10;
    juce::Colour colour11;
    juce::Colour colour12;
    juce::Colour colour13;
};
