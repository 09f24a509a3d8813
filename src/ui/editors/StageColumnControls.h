#pragma once

#include "ui/editors/CentredColumnLayout.h"
#include "ui/toolkit/SimpleSliderLookAndFeel.h"
#include "ui/toolkit/StandardKnob.h"

#include <array>

// The set-up the stage columns of the Weight and Sum editors share: a pitch slider
// over a dial, or the stage lane's note-length and velocity knobs in their place.
// Each editor sets the range and value of its own slider and dial.
struct StageColumnControls
{
    // A vertical pitch slider of ±range, centred on 0, with a popup of its value.
    static void setUpPitchSlider (juce::Slider&, SimpleSliderLookAndFeel&, double range, double pitch, juce::Component& owner,
                                  juce::Slider::Listener&, bool visible);

    // A rotary dial with no text, added to the owner; its range and value set beforehand.
    static void setUpDial (juce::Slider&, juce::LookAndFeel&, juce::Component& owner, juce::Slider::Listener&, bool visible);

    // The stage lane's knobs: factors from 0.01 to 10 with 1 in the middle, reading
    // "Gate length: 100%" and "Velocity: 100%"; added hidden.
    static void setUpLevelKnobs (juce::Slider& noteLength, juce::Slider& velocity, juce::LookAndFeel&, double gate, double level,
                                 juce::Component& owner, juce::Slider::Listener&);

    // Every control of the columns let go of its look, before the looks go.
    template <typename... Columns>
    static void releaseLooks (Columns&... columns)
    {
        (releaseLooksOf (columns), ...);
    }

    // The columns' controls put in the layout's columns; those beyond its count keep their bounds.
    template <size_t N>
    static void place (const CentredColumnLayout& layout, std::array<StandardKnob, N>& sliders, std::array<StandardKnob, N>& dials,
                       std::array<StandardKnob, N>& noteLengthKnobs, std::array<StandardKnob, N>& velocityKnobs)
    {
        for (size_t i = 0; i < (size_t) layout.count && i < N; ++i)
        {
            const auto& column = layout.columns[i];
            sliders[i].setBounds (column.slider);
            dials[i].setBounds (column.dial);
            noteLengthKnobs[i].setBounds (column.noteLengthKnob);
            velocityKnobs[i].setBounds (column.velocityKnob);
        }
    }

private:
    template <size_t N>
    static void releaseLooksOf (std::array<StandardKnob, N>& controls)
    {
        for (auto& control : controls)
            control.setLookAndFeel (nullptr);
    }
};
