#pragma once

#include <juce_core/juce_core.h>

// What the plug-in tells the host's wrapper off the audio thread (a parameter's new
// value, new parameter names, a change of its state) reaches the wrapper through
// the framework's listener list, which calls each listener after letting go of its
// own lock. A wrapper that stops listening on the host's thread (a VST3 controller's
// terminate) may then tear itself down under a notice the message thread already
// has on its way to it.
//
// The notices the message thread makes are made inside a Notice; a wrapper stops
// listening inside an Ending, which waits for the notices under way and holds new
// ones back until it is done. Notices made on the host's thread need none (the host
// never ends a wrapper while calling it), and the audio thread never waits here.
// One lock serves every instance in the module: an Ending is short and rare.
namespace HostNotices
{
class Notice
{
public:
    Notice();
    ~Notice();

private:
    const bool held;

    JUCE_DECLARE_NON_COPYABLE (Notice)
};

// Wraps nothing that could end an instance of the plug-in: destroying one runs its
// message thread callbacks' ends, which may wait for a notice held back here.
class Ending
{
public:
    Ending();
    ~Ending();

    JUCE_DECLARE_NON_COPYABLE (Ending)
};
} // namespace HostNotices
