#pragma once

#include "engine/MidiModule.h"
#include "ui/editors/CentredColumnLayout.h"
#include "ui/toolkit/SimpleSliderLookAndFeel.h"
#include "ui/toolkit/StandardKnob.h"

#include <array>
#include <optional>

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

    enum class Control
    {
        pitch,
        dial,
        noteLength,
        velocity
    };

    struct Hit
    {
        int stage;
        Control control;
    };

    // Which stage's control the slider is, if any of the columns'.
    template <size_t N>
    static std::optional<Hit> find (const juce::Slider* slider, const std::array<StandardKnob, N>& sliders,
                                    const std::array<StandardKnob, N>& dials, const std::array<StandardKnob, N>& noteLengthKnobs,
                                    const std::array<StandardKnob, N>& velocityKnobs)
    {
        for (size_t i = 0; i < N; ++i)
        {
            const auto stage = (int) i;

            if (slider == &sliders[i])
                return Hit { stage, Control::pitch };
            if (slider == &dials[i])
                return Hit { stage, Control::dial };
            if (slider == &noteLengthKnobs[i])
                return Hit { stage, Control::noteLength };
            if (slider == &velocityKnobs[i])
                return Hit { stage, Control::velocity };
        }

        return std::nullopt;
    }

    // One field of a stage set as a debounced undo step named by the prefix and the
    // stage's number ("Sum pitch #" and stage 0 make "Sum pitch #1").
    template <typename Module, typename Stage, typename Field, typename Value>
    static void editStage (Module& module, const char* prefix, int stage, Field Stage::*field, Value value)
    {
        const auto index = (size_t) stage;
        module.edit (prefix + juce::String (stage + 1), MidiModule::StateChange::debounced,
                     [index, field, value] (MidiModule& m) { static_cast<Module&> (m).data.stages[index].*field = value; });
    }

private:
    template <size_t N>
    static void releaseLooksOf (std::array<StandardKnob, N>& controls)
    {
        for (auto& control : controls)
            control.setLookAndFeel (nullptr);
    }
};
