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

    // A generator for an object to keep as its own: seeded randomly, or from the
    // fixed sequence while one is set.
    static juce::Random makeGenerator();

    // For a run that must repeat exactly (the headless host's --seed): seeds the
    // calling thread's generator and starts a fixed sequence of seeds from which
    // each generator made afterwards takes its own, a thread's on its first use
    // and those of makeGenerator(). The plug-in never sets one.
    static void setFixedSeed (juce::int64 seed) noexcept;

    // Generators made afterwards seed themselves randomly again.
    static void clearFixedSeed() noexcept;
};
