#include "plugin/PluginProcessor.h"
#include "ui/toolkit/PluginEditor.h"
#include "ui/toolkit/XConnectionOnDemand.h"

// The plug-in wrappers create the processor through this factory function. The
// plug-in shows its own editor; the model alone keeps the generic one.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    LumivaneAudioProcessor::setEditorFactory ([] (LumivaneAudioProcessor& processor) -> juce::AudioProcessorEditor*
                                              {
                                                  // The first editor is what the X connection was held back for.
                                                  XConnectionOnDemand::connectNow();
                                                  return new LumivaneAudioProcessorEditor (processor);
                                              });
    return new LumivaneAudioProcessor();
}
