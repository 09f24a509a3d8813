// The framework shows its X declarations (its display connection) only on request,
// before its header is first read: this file is compiled on its own, never batched.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "ui/toolkit/EmbeddedWindowFocus.h"

#include "ui/toolkit/KeyConsumer.h"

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

// The top-level window (the window manager's frame, where there is one) that holds
// the window; None where the server does not say.
::Window topLevelOf (::Display* display, ::Window window)
{
    auto& x11 = *juce::X11Symbols::getInstance();
    auto topLevel = window;

    for (;;)
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;

        if (x11.xQueryTree (display, topLevel, &root, &parent, &children, &count) == 0)
            return None;

        if (children != nullptr)
            x11.xFree (children);

        if (parent == root || parent == 0)
            return topLevel;

        topLevel = parent;
    }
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

    const auto topLevel = topLevelOf (display, window);
    return topLevel != None && topLevel != window && windowSystem->isParentWindowOf (topLevel, focus);
}

// Whether the peer's window is a child of another than the root window: a host's.
bool isEmbedded (juce::ComponentPeer& peer)
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();

    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return false;

    auto& x11 = *juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;

    if (x11.xQueryTree (windowSystem->getDisplay(), (::Window) peer.getNativeHandle(), &root, &parent, &children, &count) == 0)
        return false;

    if (children != nullptr)
        x11.xFree (children);

    return parent != 0 && parent != root;
}

// The window that has the X focus, when it is outside the peer's window: None when
// the peer's window or one inside it has it.
::Window focusOutside (juce::ComponentPeer& peer)
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();

    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return None;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    ::Window focus = None;
    int revert = 0;
    juce::X11Symbols::getInstance()->xGetInputFocus (windowSystem->getDisplay(), &focus, &revert);
    return focus == PointerRoot || ! windowSystem->isParentWindowOf ((::Window) peer.getNativeHandle(), focus) ? focus : None;
}

// Has the peer's window select key events, or none, keeping the rest of its events.
void selectKeys (juce::ComponentPeer& peer, bool selected)
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();

    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return;

    auto* display = windowSystem->getDisplay();
    auto& x11 = *juce::X11Symbols::getInstance();
    const auto window = (::Window) peer.getNativeHandle();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    XWindowAttributes attributes {};

    if (x11.xGetWindowAttributes (display, window, &attributes) == 0)
        return;

    constexpr long keyEvents = KeyPressMask | KeyReleaseMask;
    const auto mask = selected ? (attributes.your_event_mask | keyEvents) : (attributes.your_event_mask & ~keyEvents);

    if (mask != attributes.your_event_mask)
    {
        x11.xSelectInput (display, window, mask);
        x11.xFlush (display);
    }
}
} // namespace

void EmbeddedWindowFocus::passKeysOn()
{
    auto* peer = editor.getPeer();

    if (peer == nullptr || juce::JUCEApplicationBase::isStandaloneApp())
        return;

    if (peer->getNativeHandle() != keysWindow)
    {
        // A new window selects key events until it is seen to be a host's child.
        keysWindow = peer->getNativeHandle();
        windowTakesKeys = true;
        embedded = isEmbedded (*peer);
        hostFocus = None;
    }

    if (! embedded)
        return;

    const auto takesKeys = usesKeys (editor);

    if (takesKeys == windowTakesKeys)
        return;

    selectKeys (*peer, takesKeys);
    windowTakesKeys = takesKeys;

    if (! takesKeys)
        giveBackFocus();
}

void EmbeddedWindowFocus::noteHostFocus()
{
    passKeysOn();
    auto* peer = editor.getPeer();

    if (peer == nullptr || ! embedded || peer->getNativeHandle() != keysWindow)
        return;

    if (const auto focus = focusOutside (*peer); focus != None)
        hostFocus = (uint64_t) focus;
}

void EmbeddedWindowFocus::giveBackFocus()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* peer = editor.getPeer();

    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr || peer == nullptr || ! embedded || windowTakesKeys
        || focusOutside (*peer) != None)
        return;

    auto* display = windowSystem->getDisplay();
    juce::XWindowSystemUtilities::ScopedXLock lock;

    // Only to a window of the host's top-level window that holds the editor's: the
    // focus may have been in another program's as the pointer came in, and the
    // click was the host's.
    const auto topLevel = topLevelOf (display, (::Window) peer->getNativeHandle());
    auto target = (::Window) hostFocus;

    if (target != PointerRoot && ! windowSystem->isParentWindowOf (topLevel, target))
        target = topLevel;

    if (target == None)
        return;

    juce::X11Symbols::getInstance()->xSetInputFocus (display, target, RevertToParent, CurrentTime);
    juce::X11Symbols::getInstance()->xFlush (display);
}

void EmbeddedWindowFocus::takeBackFocus()
{
    constexpr uint32_t clickMilliseconds = 500;
    auto* peer = editor.getPeer();

    if (peer == nullptr || lastClick == 0 || juce::Time::getMillisecondCounter() - lastClick > clickMilliseconds
        || ! editor.isMouseOver (true) || ! usesKeys (editor) || peer->isFocused() || ! focusInHostWindow (*peer))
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
void EmbeddedWindowFocus::passKeysOn() {}
void EmbeddedWindowFocus::noteHostFocus() {}
void EmbeddedWindowFocus::giveBackFocus() {}

#endif

namespace
{
bool showsKeyConsumer (const juce::Component& component)
{
    for (const auto* child : component.getChildren())
        if (child->isVisible() && (dynamic_cast<const KeyConsumer*> (child) != nullptr || showsKeyConsumer (*child)))
            return true;

    return false;
}
} // namespace

bool EmbeddedWindowFocus::usesKeys (juce::Component& editor)
{
    const auto inEditor = [&] (const juce::Component* component)
    { return component != nullptr && (component == &editor || editor.isParentOf (component)); };

    const auto* focused = juce::Component::getCurrentlyFocusedComponent();

    return (inEditor (focused) && dynamic_cast<const juce::TextEditor*> (focused) != nullptr)
           || inEditor (juce::Component::getCurrentlyModalComponent()) || showsKeyConsumer (editor);
}

EmbeddedWindowFocus::EmbeddedWindowFocus (juce::Component& e) : editor (e)
{
    editor.addMouseListener (this, true);
    juce::Desktop::getInstance().addFocusChangeListener (this);
    startTimer (100);
}

EmbeddedWindowFocus::~EmbeddedWindowFocus()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    editor.removeMouseListener (this);
}

void EmbeddedWindowFocus::mouseEnter (const juce::MouseEvent&)
{
    noteHostFocus();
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
    passKeysOn();
    giveBackFocus();
}

void EmbeddedWindowFocus::timerCallback()
{
    passKeysOn();
}

void EmbeddedWindowFocus::globalFocusChanged (juce::Component* focused)
{
    passKeysOn();
    auto* peer = editor.getPeer();

    // The editor's window lost the focus.
    if (focused == nullptr || peer == nullptr || ! peer->getComponent().isParentOf (focused))
        takeBackFocus();
}
