#pragma once

// In a Debug build every JUCE assertion, the leak detector's included, goes
// through juce::Logger (JUCE_LOG_ASSERTIONS). Once installed, each one is printed
// with the stack that hit it and fails the running test; one hit outside any test
// (the leak detector asserts while the program ends) makes the program exit with
// a failure status. In other builds the framework's assertions are compiled out
// and this does nothing.
void failOnJuceAssertions();
