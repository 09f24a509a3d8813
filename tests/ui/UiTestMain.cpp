#include <gtest/gtest.h>
#include "support/JuceAssertions.h"

#include <juce_gui_basics/juce_gui_basics.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    failOnJuceAssertions();

    // Components go on the desktop of the X server the test command started, and
    // timers, repaints and async updates run through this message manager.
    juce::ScopedJuceInitialiser_GUI juce;

    return RUN_ALL_TESTS();
}
