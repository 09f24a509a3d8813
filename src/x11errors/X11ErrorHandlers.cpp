#include "x11errors/X11ErrorHandlers.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

// A host may hold several copies of this library, each beside a copy of the
// plug-in (the plug-in's LV2 and its VST3 in one process, or two versions of it),
// while Xlib's error handler is one for the process. Every copy keeps to the same
// rules, so that the process has one chain of handlers whatever number it holds:
//
// - A copy marks a framework connection as such on the connection itself (an Xlib
//   extension record with a number of ours), so every copy's filter knows every
//   copy's connections. The mark goes with the connection when it closes.
// - A filter is exported under one name (filterName), so a copy knows any filter
//   of ours by its address alone (dladdr), however its library was loaded. A copy
//   never takes another copy's filter for a handler to pass errors on to; finding
//   one in front, it leaves it there: that one answers for every copy.
//
// Each time a copy's filter is put in front it takes a new place in the chain,
// before the handler it found there (the places it had before stay, as handlers
// installed since may pass errors on to it). An error that one of them hands back
// to the filter goes on from the filter's next earlier place, and never back around.
// The filter knows an error handed back by its fields, and by being called deeper
// on the stack than where that error entered: nothing is left counting when a
// handler leaves by longjmp.

#ifndef LUMIVANE_X11_ERRORS_BUILD
 #error "LUMIVANE_X11_ERRORS_BUILD names the build the library is"
#endif

namespace
{
using Handler = int (*) (Display*, XErrorEvent*);

// An extension record's number, far above the extension numbers Xlib hands out.
constexpr int frameworkConnectionMark = 0x4c4d5631;
constexpr const char* filterName = "lumivane_x11_error_filter_1";
} // namespace

extern "C"
{
// Hidden, so that this copy's references bind to its own (and named as in C, which
// both g++ and clang give an alias to).
__attribute__ ((visibility ("hidden"))) int lumivaneX11ErrorFilter (Display*, XErrorEvent*);

// The filter under the name every copy knows it by. The name is an alias: this
// copy's own references stay its own, whatever another copy exports.
__attribute__ ((visibility ("default"))) int lumivane_x11_error_filter_1 (Display*, XErrorEvent*)
    __attribute__ ((alias ("lumivaneX11ErrorFilter")));
}

namespace
{
// Xlib through the library itself, opened once and never closed: the filter may be
// called for as long as the process runs.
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

// The handlers the filter was put in front of, the latest first; never a filter.
// Each change makes a new list; the ones it replaced stay, reachable from it, as a
// filter on another thread may still be going through one.
struct Places
{
    std::vector<Handler> handlers;
    const Places* replaced = nullptr;
};

// The error this thread's filter is passing along the chain: its fields, where on
// the stack it entered the filter, and the places it has gone through.
struct Passing
{
    bool sameError (Display* display, const XErrorEvent& event) const
    {
        return display == errorDisplay && event.type == error.type && event.serial == error.serial
               && event.error_code == error.error_code && event.request_code == error.request_code
               && event.minor_code == error.minor_code && event.resourceid == error.resourceid;
    }

    Display* errorDisplay = nullptr;
    XErrorEvent error {};
    std::uintptr_t entered = 0;
    size_t passed = 0;
};

// Trivially destroyed: nothing runs for it when a thread ends.
thread_local Passing passing;

class Chain
{
public:
    bool join (Display* display)
    {
        const std::lock_guard<std::mutex> guard (lock);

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

        takePlaceBefore (current);
        return true;
    }

    bool isInFront()
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (xlib.library == nullptr)
            return false;

        const auto current = xlib.setErrorHandler (lumivaneX11ErrorFilter);

        if (current != lumivaneX11ErrorFilter)
            xlib.setErrorHandler (current);

        return isFilter (current);
    }

    int answer (Display* display, XErrorEvent* event, std::uintptr_t frame) const
    {
        if (xlib.isFrameworkConnection (display))
            return 0;

        // Called deeper than where this error entered: a handler the filter passed it
        // to hands it back. Anything else is an error of its own, whatever an earlier
        // one's handler left by longjmp.
        const auto handedBack = passing.entered != 0 && frame < passing.entered && passing.sameError (display, *event);

        if (! handedBack)
        {
            passing.errorDisplay = display;
            passing.error = *event;
            passing.entered = frame;
            passing.passed = 0;
        }

        const auto* places = latestPlaces.load();
        const auto place = passing.passed;

        if (places == nullptr || place >= places->handlers.size())
            return 0;

        passing.passed = place + 1;
        const auto result = places->handlers[place] (display, event);
        passing.passed = place;
        return result;
    }

private:
    // A handler the filter already stands before hands errors back to it from there
    // alone: that earlier place goes.
    void takePlaceBefore (Handler handler)
    {
        const auto* replaced = latestPlaces.load();
        auto* places = new Places();
        places->handlers.push_back (handler);
        places->replaced = replaced;

        if (replaced != nullptr)
            for (const auto earlier : replaced->handlers)
                if (earlier != handler)
                    places->handlers.push_back (earlier);

        latestPlaces = places;
    }

    std::mutex lock;
    Xlib xlib;
    std::atomic<const Places*> latestPlaces { nullptr };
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
    return chain().answer (display, event, reinterpret_cast<std::uintptr_t> (__builtin_frame_address (0)));
}

extern "C" __attribute__ ((visibility ("default"))) int lumivane_x11_errors_join (Display* display)
{
    return chain().join (display) ? 1 : 0;
}

extern "C" __attribute__ ((visibility ("default"))) int lumivane_x11_errors_in_front (void)
{
    return chain().isInFront() ? 1 : 0;
}

extern "C" __attribute__ ((visibility ("default"))) const char* lumivane_x11_errors_build (void)
{
    return LUMIVANE_X11_ERRORS_BUILD;
}
