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

// Whether the X focus is in the top-level window (the window manager's frame, where
// there is one) that holds the peer's window, and not in that window.
bool focusInHostWindow (juce::ComponentPeer& peer)
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();

    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return false;

    auto* display = windowSystem->getDisplay();
    auto& x11 = *juce::X11Symbols::getInstance();
    const auto window = (::Window) peer.getNativeHandle();
    juce::XWindowSystemUtilities::ScopedXLock lock;

    ::Window focus = 0;
    int revert = 0;
    x11.xGetInputFocus (display, &focus, &revert);

    if (focus == None || focus == PointerRoot || windowSystem->isParentWindowOf (window, focus))
        return false;

    auto topLevel = window;

    for (;;)
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;

        if (x11.xQueryTree (display, topLevel, &root, &parent, &children, &count) == 0)
            return false;

        if (children != nullptr)
            x11.xFree (children);

        if (parent == root || parent == 0)
            break;

        topLevel = parent;
    }

    return topLevel != window && windowSystem->isParentWindowOf (topLevel, focus);
}
} // namespace

void EmbeddedWindowFocus::takeBackFocus()
{
    constexpr uint32_t clickMilliseconds = 500;
    auto* peer = editor.getPeer();

    if (peer == nullptr || lastClick == 0 || juce::Time::getMillisecondCounter() - lastClick > clickMilliseconds
        || ! editor.isMouseOver (true) || peer->isFocused() || ! focusInHostWindow (*peer))
        return;

    lastClick = 0;
    peer->grabFocus();
}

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
void EmbeddedWindowFocus::takeBackFocus() {}

#endif

EmbeddedWindowFocus::EmbeddedWindowFocus (juce::Component& e) : editor (e)
{
    editor.addMouseListener (this, true);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

EmbeddedWindowFocus::~EmbeddedWindowFocus()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    editor.removeMouseListener (this);
}

void EmbeddedWindowFocus::mouseDown (const juce::MouseEvent&)
{
    lastClick = juce::jmax (1u, juce::Time::getMillisecondCounter());
    keepFocus();
}

void EmbeddedWindowFocus::mouseUp (const juce::MouseEvent&)
{
    lastClick = juce::jmax (1u, juce::Time::getMillisecondCounter());
    keepFocus();
}

void EmbeddedWindowFocus::globalFocusChanged (juce::Component* focused)
{
    auto* peer = editor.getPeer();

    // The editor's window lost the focus.
    if (focused == nullptr || peer == nullptr || ! peer->getComponent().isParentOf (focused))
        takeBackFocus();
}
