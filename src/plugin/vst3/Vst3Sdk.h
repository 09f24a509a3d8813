#pragma once

// The VST3 SDK's interfaces, as the framework's VST3 wrapper compiles them (their
// identifiers are defined there, in the same plug-in module). Included only by
// the VST3 plug-in's own sources.
#include <juce_core/juce_core.h>

#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

// What the framework's edit controller answers with the object holding the plug-in
// it controls (a reference for the caller); its identifier as the wrapper declares it.
inline const Steinberg::TUID frameworkProcessorIid = INLINE_UID (0x0101ABAB, 0xABCDEF01, JucePlugin_ManufacturerCode, JucePlugin_PluginCode);
