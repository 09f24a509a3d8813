#include "plugin/HostNotices.h"

#include <juce_events/juce_events.h>

namespace HostNotices
{
namespace
{
// Reentrant both ways: a notice may make another, and a thread that ends a wrapper
// may make notices of its own meanwhile.
juce::ReadWriteLock& noticeLock()
{
    static juce::ReadWriteLock lock;
    return lock;
}
} // namespace

Notice::Notice() : held (juce::MessageManager::existsAndIsCurrentThread())
{
    if (held)
        noticeLock().enterRead();
}

Notice::~Notice()
{
    if (held)
        noticeLock().exitRead();
}

Ending::Ending()
{
    noticeLock().enterWrite();
}

Ending::~Ending()
{
    noticeLock().exitWrite();
}
} // namespace HostNotices
