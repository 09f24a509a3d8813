// The framework shows its X declarations only on request, before its header is
// first read: this file is compiled on its own, never batched.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "ui/toolkit/XConnectionOnDemand.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD

#include <atomic>

namespace
{
// The framework reads X's functions from two libraries it keeps private: an
// explicit instantiation may name private members, and hands them out here.
using XLibrary = juce::DynamicLibrary juce::X11Symbols::*;

struct XLibraries
{
    XLibrary x, xext;
};

XLibraries xLibraries();

template <XLibrary x, XLibrary xext>
struct XLibrariesOf
{
    friend XLibraries xLibraries() { return { x, xext }; }
};

template struct XLibrariesOf<&juce::X11Symbols::xLib, &juce::X11Symbols::xextLib>;

std::atomic<bool> heldBack { false };
} // namespace

void XConnectionOnDemand::holdBack()
{
    if (juce::XWindowSystem::getInstanceWithoutCreating() != nullptr || juce::X11Symbols::getInstanceWithoutCreating() != nullptr)
        return;

    // With both libraries closed before any function is read from them, the
    // framework's window system finds no X function, takes X as absent and
    // connects to nothing; it keeps these symbols until it is let go.
    auto* symbols = juce::X11Symbols::getInstance();
    (symbols->*xLibraries().x).close();
    (symbols->*xLibraries().xext).close();
    heldBack = true;
}

void XConnectionOnDemand::connectNow()
{
    if (! heldBack.exchange (false))
        return;

    // The window system made without X goes (and with it the symbols read from
    // nothing); the next request makes it anew, connected.
    if (juce::XWindowSystem::getInstanceWithoutCreating() != nullptr)
        juce::XWindowSystem::deleteInstance();
    else
        juce::X11Symbols::deleteInstance();

    const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays()).refresh();
}

#else

void XConnectionOnDemand::holdBack() {}
void XConnectionOnDemand::connectNow() {}

#endif
