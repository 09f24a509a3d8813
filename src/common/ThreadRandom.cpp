#include "common/ThreadRandom.h"

juce::Random& ThreadRandom::get() noexcept
{
    // juce::Random's default constructor seeds itself randomly.
    thread_local juce::Random generator;
    return generator;
}

int ThreadRandom::nextId() noexcept
{
    return get().nextInt (100000);
}
