#include "plugin/PluginProcessor.h"

// The plug-in wrappers create the processor through this factory function.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new LumivaneAudioProcessor();
}
