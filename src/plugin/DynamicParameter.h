#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// A float parameter whose host-visible name follows its binding.
template <typename Base>
class DynamicParameter : public Base
{
public:
    DynamicParameter (const juce::String& initialDisplayName, const juce::ParameterID& id, const juce::String& baseName,
                      float minimum, float maximum, float defaultValue)
        : Base (id, baseName, juce::NormalisableRange<float> (minimum, maximum, 0.01f), defaultValue),
          displayName (initialDisplayName)
    {
    }

    juce::String getName (int maximumStringLength) const override
    {
        if (maximumStringLength <= 0)
            return {};

        const juce::SpinLock::ScopedLockType lock (nameLock);
        return displayName.substring (0, maximumStringLength);
    }

    // Hosts read the name on their own threads while the editor rebinds: the
    // name is swapped under a lock.
    void setDisplayName (const juce::String& newName)
    {
        const juce::SpinLock::ScopedLockType lock (nameLock);
        displayName = newName;
    }

    juce::String getDisplayName() const
    {
        const juce::SpinLock::ScopedLockType lock (nameLock);
        return displayName;
    }

private:
    juce::String displayName;
    mutable juce::SpinLock nameLock;
};
