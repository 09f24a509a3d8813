// Linked into the programs the tests start (the headless host, the test sibling)
// in the sanitizer build. There a JUCE assertion, the leak detector's at exit
// included, ends the program with a failure status and the stack that hit it,
// where it would otherwise only be printed, since no test runner watches them.
#include <juce_core/juce_core.h>

#include <cstdlib>

#if JUCE_LOG_ASSERTIONS
 #if defined (__SANITIZE_ADDRESS__)
  #include <sanitizer/common_interface_defs.h>
 #endif

namespace
{
struct AbortingLogger final : juce::Logger
{
    void logMessage (const juce::String& message) override
    {
        juce::Logger::outputDebugString (message);

        if (! message.startsWith ("JUCE Assertion failure"))
            return;

 #if defined (__SANITIZE_ADDRESS__)
        __sanitizer_print_stack_trace();
 #endif
        std::abort();
    }
};

// Never deleted: the leak detector reports while static objects are destroyed.
[[maybe_unused]] const bool installed = []
{
    juce::Logger::setCurrentLogger (new AbortingLogger());
    return true;
}();
} // namespace
#endif
