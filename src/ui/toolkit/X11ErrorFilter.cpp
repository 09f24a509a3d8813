// The framework shows its X declarations (its display connection) only on request,
// before its header is first read: this file is compiled on its own, never batched.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "ui/toolkit/X11ErrorFilter.h"

#include "ui/toolkit/X11ErrorChain.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD

void X11ErrorFilter::install()
{
    // Opens the framework's connection if nothing did yet, as the editor's first
    // window would: no request of the framework's for it comes before the filter.
    X11ErrorChain::join (juce::XWindowSystem::getInstance()->getDisplay());
}

bool X11ErrorFilter::isInstalled()
{
    return X11ErrorChain::isInFront();
}

#else

void X11ErrorFilter::install() {}

bool X11ErrorFilter::isInstalled()
{
    return false;
}

#endif
