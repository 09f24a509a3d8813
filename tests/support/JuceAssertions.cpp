#include "support/JuceAssertions.h"

#include <juce_core/juce_core.h>

#if JUCE_LOG_ASSERTIONS
 #include <gtest/gtest.h>

 #include <atomic>
 #include <cstdio>
 #include <cstdlib>

 #if defined (__SANITIZE_ADDRESS__)
  #include <sanitizer/common_interface_defs.h>
  #define LUMIVANE_SANITIZER_STACKS 1
 #endif

namespace
{
std::atomic<int> hitsOutsideTests { 0 };

// The sanitizers' printer names the functions and lines of the program's own
// frames; the framework's backtrace has only addresses for them.
void printStack()
{
 #if LUMIVANE_SANITIZER_STACKS
    __sanitizer_print_stack_trace();
 #else
    std::fputs (juce::SystemStats::getStackBacktrace().toRawUTF8(), stderr);
 #endif
}

struct AssertionLogger final : juce::Logger
{
    void logMessage (const juce::String& message) override
    {
        juce::Logger::outputDebugString (message);

        if (! message.startsWith ("JUCE Assertion failure"))
            return;

        printStack();

        if (::testing::UnitTest::GetInstance()->current_test_info() != nullptr)
            ADD_FAILURE() << message << " (stack above)";
        else
            ++hitsOutsideTests;
    }
};

// Registered at the start of main, so it runs after the leak detector's counters,
// which come into being later, have been destroyed and reported.
void exitWithFailureAfterHits()
{
    if (const auto hits = hitsOutsideTests.load(); hits > 0)
    {
        std::fprintf (stderr, "%d JUCE assertion(s) hit outside any test\n", hits);
        std::fflush (stderr);
        std::_Exit (EXIT_FAILURE);
    }
}
} // namespace
#endif

void failOnJuceAssertions()
{
#if JUCE_LOG_ASSERTIONS
    // Never deleted: the leak detector reports while static objects are destroyed.
    juce::Logger::setCurrentLogger (new AssertionLogger());
    std::atexit (exitWithFailureAfterHits);
#endif
}
