/*
 * Gives the processor one set of texts to create its parameters with and to look them up again.
 * The parameter layout registers each parameter under its text, and the constructor then fetches
 * parameters and adds listeners by the same text. The parameter tree stores the text in each
 * entry, so after a change of text an entry saved earlier no longer finds its parameter.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <array>

// Top-level ids of the plug-in: the parameter tree's type, the host parameter ids
// and the names of the processor's own saved-state elements. Each including file
// keeps its own copy; only the texts matter.
namespace
{
// Becomes the type of the tree's root when ParameterTreeState is built.
const juce::Identifier parameterIdentifier { "QZVOstrelle" };

// Changes of this switch take no undo record, so undoing an edit cannot start or stop the
// transport.
const juce::String externalPlayParameterId { "externalPlay" };
// Output 1 ranges from 1 to 16 and starts at 1; outputs 2 to 4 also accept 0 and start there. The
// constructor casts all four to AudioParameterInt, so another parameter type would leave a null
// pointer in its table.
const juce::String midiOutputChannel1ParameterId { "midiOutputChannel1" };
const juce::String midiOutputChannel2ParameterId { "midiOutputChannel2" };
const juce::String midiOutputChannel3ParameterId { "midiOutputChannel3" };
const juce::String midiOutputChannel4ParameterId { "midiOutputChannel4" };
// Not automatable, and the processor's constructor adds no listener for it, unlike the other
// parameters.
const juce::String max4LiveToggleTransport { "max4LiveToggleTransport" };

// The texts count from 1 but slots from 0: slot 9 has "assignableParameterId10". These strings
// must stay above the array that copies them, since objects in one source file are initialised in
// the order they are defined.
const juce::String assignableParameterId1 { "assignableParameterId1" };
const juce::String assignableParameterId2 { "assignableParameterId2" };
const juce::String assignableParameterId3 { "assignableParameterId3" };
const juce::String assignableParameterId4 { "assignableParameterId4" };
const juce::String assignableParameterId5 { "assignableParameterId5" };
const juce::String assignableParameterId6 { "assignableParameterId6" };
const juce::String assignableParameterId7 { "assignableParameterId7" };
const juce::String assignableParameterId8 { "assignableParameterId8" };
const juce::String assignableParameterId9 { "assignableParameterId9" };
const juce::String assignableParameterId10 { "assignableParameterId10" };
const juce::String assignableParameterId11 { "assignableParameterId11" };
const juce::String assignableParameterId12 { "assignableParameterId12" };
const juce::String assignableParameterId13 { "assignableParameterId13" };
const juce::String assignableParameterId14 { "assignableParameterId14" };
const juce::String assignableParameterId15 { "assignableParameterId15" };
const juce::String assignableParameterId16 { "assignableParameterId16" };
const juce::String assignableParameterId17 { "assignableParameterId17" };
const juce::String assignableParameterId18 { "assignableParameterId18" };
const juce::String assignableParameterId19 { "assignableParameterId19" };
const juce::String assignableParameterId20 { "assignableParameterId20" };
const juce::String assignableParameterId21 { "assignableParameterId21" };
const juce::String assignableParameterId22 { "assignableParameterId22" };
const juce::String assignableParameterId23 { "assignableParameterId23" };
const juce::String assignableParameterId24 { "assignableParameterId24" };
const juce::String assignableParameterId25 { "assignableParameterId25" };
const juce::String assignableParameterId26 { "assignableParameterId26" };
const juce::String assignableParameterId27 { "assignableParameterId27" };
const juce::String assignableParameterId28 { "assignableParameterId28" };
const juce::String assignableParameterId29 { "assignableParameterId29" };
const juce::String assignableParameterId30 { "assignableParameterId30" };
const juce::String assignableParameterId31 { "assignableParameterId31" };
const juce::String assignableParameterId32 { "assignableParameterId32" };

// Raising this without extending the array below still compiles: at 33, slot 32 would hold an
// empty id, and the layout would create a parameter with it.
constexpr int numAssignableParameters = 32;

// The same ids in slot order, slot 0 being "assignableParameterId1".
const std::array<juce::String, numAssignableParameters> assignableParameterIds {
    assignableParameterId1,  assignableParameterId2,  assignableParameterId3,  assignableParameterId4,
    assignableParameterId5,  assignableParameterId6,  assignableParameterId7,  assignableParameterId8,
    assignableParameterId9,  assignableParameterId10, assignableParameterId11, assignableParameterId12,
    assignableParameterId13, assignableParameterId14, assignableParameterId15, assignableParameterId16,
    assignableParameterId17, assignableParameterId18, assignableParameterId19, assignableParameterId20,
    assignableParameterId21, assignableParameterId22, assignableParameterId23, assignableParameterId24,
    assignableParameterId25, assignableParameterId26, assignableParameterId27, assignableParameterId28,
    assignableParameterId29, assignableParameterId30, assignableParameterId31, assignableParameterId32
};

// The layout creates no parameter from this text or the two below.
const juce::String globalChildElementName { "GLOBAL" };
const juce::String saveStateCurrentDestination { "saveStateCurrentDestination" };
const juce::String parameterAssignmentElementName { "ASSIGNMENT" };
} // namespace
