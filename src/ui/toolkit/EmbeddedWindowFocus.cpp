// The framework shows its X declarations (its display connection) only on request,
// before its header is first read: this file is compiled on its own, never batched.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "ui/toolkit/EmbeddedWindowFocus.h"

#if JUCE_LINUX || JUCE_BSD
 #include <dlfcn.h>

namespace
{
using EventPredicate = Bool (*) (::Display*, XEvent*, XPointer);
using CheckIfEvent = Bool (*) (::Display*, XEvent*, EventPredicate, XPointer);

// Xlib's queue search, which the framework's table of Xlib functions leaves out.
CheckIfEvent checkIfEvent()
{
    static const auto function = []
    {
        auto* library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        return library != nullptr ? reinterpret_cast<CheckIfEvent> (dlsym (library, "XCheckIfEvent")) : nullptr;
    }();

    return function;
}

struct FocusSearch
{
    ::Window window;
    Atom xembed;
    bool found = false;
};

// Notes an event that tells the window it has the focus (an X FocusIn, or an XEmbed
// focus-in from an embedding host) and takes none from the queue.
Bool notesFocusIn (::Display*, XEvent* event, XPointer argument)
{
    auto& search = *reinterpret_cast<FocusSearch*> (argument);
    constexpr long xembedFocusIn = 4;

    if (event->xany.window == search.window
        && (event->type == FocusIn
            || (event->type == ClientMessage && event->xclient.message_type == search.xembed && event->xclient.format == 32
                && event->xclient.data.l[1] == xembedFocusIn)))
        search.found = true;

    return False;
}

// Whether the framework has yet to hear that the peer's window has the focus.
bool focusInQueued (juce::ComponentPeer& peer)
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    const auto check = checkIfEvent();

    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr || check == nullptr)
        return false;

    FocusSearch search { (::Window) peer.getNativeHandle(), windowSystem->getAtoms().XembedMsgType };
    XEvent unused;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    check (windowSystem->getDisplay(), &unused, notesFocusIn, reinterpret_cast<XPointer> (&search));
    return search.found;
}
} // namespace

void EmbeddedWindowFocus::keepFocus()
{
    auto* peer = editor.getPeer();
    auto* focused = juce::Component::getCurrentlyFocusedComponent();

    if (peer == nullptr || focused == nullptr || ! peer->getComponent().isParentOf (focused) || ! focused->getWantsKeyboardFocus())
        return;

    // What the framework gives the focus back to when it hears of the window's.
    auto* restored = peer->getLastFocusedSubcomponent();

    if (restored == focused || restored == &peer->getComponent() || ! restored->getWantsKeyboardFocus() || ! focusInQueued (*peer))
        return;

    // The only way to set it: the peer keeps what has the focus as it loses it.
    peer->handleFocusLoss();
    peer->handleFocusGain();
}

#else

void EmbeddedWindowFocus::keepFocus() {}

#endif

EmbeddedWindowFocus::EmbeddedWindowFocus (juce::Component& e) : editor (e)
{
    editor.addMouseListener (this, true);
}

EmbeddedWindowFocus::~EmbeddedWindowFocus()
{
    editor.removeMouseListener (this);
}

void EmbeddedWindowFocus::mouseDown (const juce::MouseEvent&)
{
    keepFocus();
}

void EmbeddedWindowFocus::mouseUp (const juce::MouseEvent&)
{
    keepFocus();
}
