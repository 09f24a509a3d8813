#include "plugin/PluginProcessor.h"
#include "ui/toolkit/PluginEditor.h"

// The plug-in wrappers create the processor through this factory function. The
// plug-in shows its own editor; the model alone keeps the generic one.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    LumivaneAudioProcessor::setEditorFactory ([] (LumivaneAudioProcessor& processor) -> juce::AudioProcessorEditor*
                                              { return new LumivaneAudioProcessorEditor (processor); });
    return new LumivaneAudioProcessor();
}
