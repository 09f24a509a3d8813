#include <gtest/gtest.h>
#include "plugin/PluginProcessor.h"
#include "support/FakeEditorClock.h"
#include "support/JuceAssertions.h"
#include "ui/toolkit/PluginEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    failOnJuceAssertions();

    // Components go on the desktop of the X server the test command started, and
    // timers, repaints and async updates run through this message manager.
    juce::ScopedJuceInitialiser_GUI juce;

    // Processors show the plug-in's own editor, as in the plug-in.
    LumivaneAudioProcessor::setEditorFactory ([] (LumivaneAudioProcessor& processor) -> juce::AudioProcessorEditor*
                                              { return new LumivaneAudioProcessorEditor (processor); });

    // What the views show for a while is timed on a clock that stands still unless a
    // test moves it.
    const FakeEditorClock clock;

    return RUN_ALL_TESTS();
}
