#include "ui/toolkit/X11ErrorChain.h"

#if defined(__linux__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__)

 #include <X11/Xlib.h>
 #include <dlfcn.h>
 #if defined(__GLIBC__)
  #include <link.h>
 #endif

 #include <algorithm>
 #include <array>
 #include <atomic>
 #include <cstdlib>
 #include <cstring>

// A host may hold several copies of this code, each with a framework and a display
// connection of its own (the plug-in's LV2 and its VST3 in one process), while
// Xlib's error handler is one for the process. Every copy keeps to the same rules,
// so that the process has one chain of handlers whatever number of copies it holds:
//
// - A copy marks its framework's connection as such on the connection itself (an
//   Xlib extension record with a number of ours), so every copy's filter knows
//   every copy's connections. The mark holds no pointer into the copy and goes
//   with the connection when it closes.
// - A filter is exported under one name (filterName), so a copy knows any filter
//   of ours by its address alone (dladdr), however its library was loaded. A copy
//   never takes another copy's filter for a handler to pass errors on to; finding
//   one in front, it leaves it there: that one answers for every copy.
// - A copy whose filter was ever installed keeps its library loaded, as a handler
//   the host installs later may pass errors on to it at any time.
//
// Each time a copy's filter is put in front it takes a new place in the chain,
// before the handler it found there (the places it had before stay, as handlers
// installed since may pass errors on to it). An error that one of them hands back
// goes on from the filter's next earlier place, and never back around.

namespace
{
using Handler = int (*) (Display*, XErrorEvent*);

// An extension record's number, far above the extension numbers Xlib hands out.
constexpr int frameworkConnectionMark = 0x4c4d5631;
constexpr const char* filterName = "lumivane_x11_error_filter_1";

// The handlers the filter was put in front of, the latest first; never a filter.
constexpr size_t maxPlaces = 8;
} // namespace

extern "C"
{
static int lumivaneX11ErrorFilter (Display*, XErrorEvent*);

// The filter under the name every copy knows it by. The name is an alias: this
// copy's own references stay its own, whatever another copy exports.
__attribute__ ((visibility ("default"))) int lumivane_x11_error_filter_1 (Display*, XErrorEvent*)
    __attribute__ ((alias ("lumivaneX11ErrorFilter")));
}

namespace
{
// Xlib through the library itself: the plug-in does not link it, and the framework
// closes its own handle on it when it shuts down.
struct Xlib
{
    bool open()
    {
        if (library != nullptr)
            return true;

        auto* opened = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);

        if (opened == nullptr)
            return false;

        setErrorHandler = reinterpret_cast<decltype (setErrorHandler)> (dlsym (opened, "XSetErrorHandler"));
        headOfExtensionList = reinterpret_cast<decltype (headOfExtensionList)> (dlsym (opened, "XEHeadOfExtensionList"));
        findOnExtensionList = reinterpret_cast<decltype (findOnExtensionList)> (dlsym (opened, "XFindOnExtensionList"));
        addToExtensionList = reinterpret_cast<decltype (addToExtensionList)> (dlsym (opened, "XAddToExtensionList"));
        lockDisplay = reinterpret_cast<decltype (lockDisplay)> (dlsym (opened, "XLockDisplay"));
        unlockDisplay = reinterpret_cast<decltype (unlockDisplay)> (dlsym (opened, "XUnlockDisplay"));

        if (setErrorHandler == nullptr || headOfExtensionList == nullptr || findOnExtensionList == nullptr
            || addToExtensionList == nullptr || lockDisplay == nullptr || unlockDisplay == nullptr)
        {
            dlclose (opened);
            return false;
        }

        // Never closed: the filter may be called for as long as the process runs.
        library = opened;
        return true;
    }

    XExtData** extensionsOf (Display* display) const
    {
        XEDataObject object;
        object.display = display;
        return headOfExtensionList (object);
    }

    bool isFrameworkConnection (Display* display) const
    {
        return display != nullptr && findOnExtensionList (extensionsOf (display), frameworkConnectionMark) != nullptr;
    }

    void markFrameworkConnection (Display* display) const
    {
        if (isFrameworkConnection (display))
            return;

        // Xlib frees the record with its own allocator's free as the connection closes.
        auto* record = static_cast<XExtData*> (std::calloc (1, sizeof (XExtData)));

        if (record == nullptr)
            return;

        record->number = frameworkConnectionMark;
        lockDisplay (display);
        addToExtensionList (extensionsOf (display), record);
        unlockDisplay (display);
    }

    void* library = nullptr;
    Handler (*setErrorHandler) (Handler) = nullptr;
    XExtData** (*headOfExtensionList) (XEDataObject) = nullptr;
    XExtData* (*findOnExtensionList) (XExtData**, int) = nullptr;
    int (*addToExtensionList) (XExtData**, XExtData*) = nullptr;
    void (*lockDisplay) (Display*) = nullptr;
    void (*unlockDisplay) (Display*) = nullptr;
};

// Whether a handler is a filter of ours, this copy's or another's.
bool isFilter (Handler handler)
{
    Dl_info info {};

    return handler == lumivaneX11ErrorFilter
           || (dladdr (reinterpret_cast<void*> (handler), &info) != 0 && info.dli_sname != nullptr
               && std::strcmp (info.dli_sname, filterName) == 0 && info.dli_saddr == reinterpret_cast<void*> (handler));
}

// Keeps the code holding the filter loaded for as long as the process runs: the
// program itself is never unloaded, a library is held by a handle never closed.
bool keepLoaded()
{
    auto* address = reinterpret_cast<void*> (lumivaneX11ErrorFilter);
    Dl_info info {};

 #if defined(__GLIBC__)
    link_map* object = nullptr;

    if (dladdr1 (address, &info, reinterpret_cast<void**> (&object), RTLD_DL_LINKMAP) == 0 || object == nullptr)
        return false;

    if (object->l_name == nullptr || object->l_name[0] == '\0')
        return true;

    return dlopen (object->l_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
 #else
    return dladdr (address, &info) != 0 && info.dli_fname != nullptr
           && dlopen (info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
 #endif
}

class Chain
{
public:
    bool join (Display* display)
    {
        if (display == nullptr || ! xlib.open())
            return false;

        xlib.markFrameworkConnection (display);

        const auto current = xlib.setErrorHandler (lumivaneX11ErrorFilter);

        if (current == lumivaneX11ErrorFilter)
            return true;

        // Another copy's filter answers for every copy's connections.
        if (isFilter (current))
        {
            xlib.setErrorHandler (current);
            return true;
        }

        if (! keptLoaded)
            keptLoaded = keepLoaded();

        if (! keptLoaded)
        {
            xlib.setErrorHandler (current);
            return false;
        }

        takePlaceBefore (current);
        return true;
    }

    bool isInFront() const
    {
        if (xlib.library == nullptr)
            return false;

        const auto current = xlib.setErrorHandler (lumivaneX11ErrorFilter);

        if (current != lumivaneX11ErrorFilter)
            xlib.setErrorHandler (current);

        return isFilter (current);
    }

    int answer (Display* display, XErrorEvent* event) const
    {
        if (xlib.isFrameworkConnection (display))
            return 0;

        // How many of the filter's places this thread's error has passed through.
        thread_local size_t passed = 0;

        if (passed >= count.load())
            return 0;

        const auto next = places[passed].load();
        ++passed;
        const auto result = next (display, event);
        --passed;
        return result;
    }

private:
    // Xlib hands out its default handler as the one before any other was set.
    void takePlaceBefore (Handler handler)
    {
        // A handler the filter already stands before hands errors back to it from
        // there alone: that earlier place goes. With every place taken, the
        // earliest goes.
        const auto used = count.load();
        auto moved = used;

        for (size_t i = 0; i < used; ++i)
        {
            if (places[i].load() == handler)
            {
                moved = i;
                break;
            }
        }

        moved = std::min (moved, maxPlaces - 1);

        for (auto i = moved; i > 0; --i)
            places[i] = places[i - 1].load();

        places[0] = handler;
        count = std::max (used, moved + 1);
    }

    Xlib xlib;
    bool keptLoaded = false;
    std::array<std::atomic<Handler>, maxPlaces> places {};
    std::atomic<size_t> count { 0 };
};

// Never destroyed: a handler installed later may pass errors on to the filter
// while the process ends.
Chain& chain()
{
    static auto* instance = new Chain();
    return *instance;
}
} // namespace

extern "C" int lumivaneX11ErrorFilter (Display* display, XErrorEvent* event)
{
    return chain().answer (display, event);
}

bool X11ErrorChain::join (Display* display)
{
    return chain().join (display);
}

bool X11ErrorChain::isInFront()
{
    return chain().isInFront();
}

#else

bool X11ErrorChain::join (Display*)
{
    return false;
}

bool X11ErrorChain::isInFront()
{
    return false;
}

#endif
