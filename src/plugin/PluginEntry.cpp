#include "common/FrameworkInputs.h"
#include "plugin/PluginProcessor.h"
#include "ui/toolkit/Colors.h"
#include "ui/toolkit/PluginEditor.h"
#include "ui/toolkit/XConnectionOnDemand.h"

#include <atomic>
#include <cstdio>

namespace
{
// The editor's place when the framework's font scan cannot run (its first
// typeface, the embedded one too, would make it): the backdrop alone, with no
// text, so that no font is made.
class TextlessEditor : public juce::AudioProcessorEditor
{
public:
    explicit TextlessEditor (juce::AudioProcessor& owner) : juce::AudioProcessorEditor (owner) { setSize (784, 580); }

    void paint (juce::Graphics& g) override { g.fillAll (Colors().colour0); }
};

// Whether the font scan's names were found to be text: the framework scans once,
// with the first typeface, and never again.
std::atomic<bool> fontScanChecked { false };
} // namespace

// The plug-in wrappers create the processor through this factory function. The
// plug-in shows its own editor; the model alone keeps the generic one.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    LumivaneAudioProcessor::setEditorFactory ([] (LumivaneAudioProcessor& processor) -> juce::AudioProcessorEditor*
                                              {
                                                  // The first editor is what the X connection was held back for.
                                                  XConnectionOnDemand::connectNow();

                                                  if (! fontScanChecked)
                                                  {
                                                      if (const auto why = FrameworkInputs::whyTheFontScanCannotRun(); why.isNotEmpty())
                                                      {
                                                          std::fprintf (stderr, "Lumivane: the editor shows no controls: %s is not UTF-8 text, "
                                                                                "and the framework reads it to list the fonts.\n",
                                                                        why.toRawUTF8());
                                                          return new TextlessEditor (processor);
                                                      }

                                                      fontScanChecked = true;
                                                  }

                                                  return new LumivaneAudioProcessorEditor (processor);
                                              });
    return new LumivaneAudioProcessor();
}
