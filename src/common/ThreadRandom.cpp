#include "common/ThreadRandom.h"

#include <atomic>

namespace
{
std::atomic<bool> fixedSeedSet { false };
std::atomic<juce::uint64> fixedSeed { 0 };
std::atomic<juce::uint64> seedsDrawn { 0 };

// The next seed of the fixed sequence, well mixed (splitmix64), so that
// neighbouring seeds start generators far apart.
juce::int64 nextFixedSeed() noexcept
{
    auto z = fixedSeed.load() + 0x9e3779b97f4a7c15ull * ++seedsDrawn;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return (juce::int64) (z ^ (z >> 31));
}
} // namespace

juce::Random& ThreadRandom::get() noexcept
{
    thread_local juce::Random generator = makeGenerator();
    return generator;
}

int ThreadRandom::nextId() noexcept
{
    return get().nextInt (100000);
}

juce::Random ThreadRandom::makeGenerator()
{
    // juce::Random's default constructor seeds itself randomly.
    return fixedSeedSet.load() ? juce::Random (nextFixedSeed()) : juce::Random();
}

void ThreadRandom::setFixedSeed (juce::int64 seed) noexcept
{
    // Made now, randomly, if this thread never drew, so that the sequence starts
    // here whether or not it had.
    fixedSeedSet = false;
    auto& generator = get();

    fixedSeed = (juce::uint64) seed;
    seedsDrawn = 0;
    fixedSeedSet = true;
    generator.setSeed (nextFixedSeed());
}

void ThreadRandom::clearFixedSeed() noexcept
{
    fixedSeedSet = false;
}
