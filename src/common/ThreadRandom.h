#pragma once

#include <juce_core/juce_core.h>

// One random generator per thread, seeded randomly on its first use on that
// thread, so the audio thread never shares a generator with another thread.
// Tests seed the generator of their own thread for repeatable draws.
class ThreadRandom
{
public:
    static juce::Random& get() noexcept;

    // A uniform integer 0..99999, used for module and note ids.
    static int nextId() noexcept;
};
