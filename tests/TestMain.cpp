#include <gtest/gtest.h>
#include "plugin/FileManager.h"
#include "support/JuceAssertions.h"
#include "support/LocalHttpServer.h"

#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    failOnJuceAssertions();

    // The message manager exists for the whole run, so tests of timers and
    // change broadcasts can pump the message loop.
    juce::ScopedJuceInitialiser_GUI juce;

    // Nothing the tests write reaches the user's own application data.
    const juce::TemporaryFile appData;
    appData.getFile().createDirectory();
    FileManager::setApplicationDataFolder (appData.getFile());

#if LUMIVANE_TESTS_WITHOUT_UPDATE_CHECK
    // Thousands of instances, each ended straight after it played: none checks for
    // an update, whose end each would wait for.
    setenv ("LUMIVANE_UPDATE_HOST", "none", 1);
#else
    // The update check of every prepared processor goes to a port nobody listens on.
    setenv ("LUMIVANE_UPDATE_HOST", ("http://127.0.0.1:" + juce::String (LocalHttpServer::findClosedPort())).toRawUTF8(), 1);
#endif

    const auto result = RUN_ALL_TESTS();
    appData.getFile().deleteRecursively();
    return result;
}
