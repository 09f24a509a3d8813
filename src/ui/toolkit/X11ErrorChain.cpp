#include "ui/toolkit/X11ErrorChain.h"

#if defined(__linux__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__)

 #include <X11/Xlib.h>
 #include <dlfcn.h>

 #include <atomic>

namespace
{
using Handler = int (*) (Display*, XErrorEvent*);
using SetHandler = Handler (*) (Handler);

int answer (Display*, XErrorEvent*);

// Xlib's handler is set through the library itself, held open for as long as the
// filter may be called: the framework closes its own handle on the library when it
// shuts down, which may be before this library is unloaded.
class Filter
{
public:
    ~Filter()
    {
        if (library == nullptr)
            return;

        // Only when nothing took its place since: a handler installed after the
        // filter may hand errors on to it.
        if (const auto current = setHandler (previous.load()); current != answer)
            setHandler (current);

        dlclose (library);
    }

    bool open()
    {
        if (library != nullptr)
            return true;

        library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);

        if (library == nullptr)
            return false;

        setHandler = reinterpret_cast<SetHandler> (dlsym (library, "XSetErrorHandler"));

        if (setHandler != nullptr)
            return true;

        dlclose (library);
        library = nullptr;
        return false;
    }

    void install (Display* display)
    {
        frameworkDisplay = display;

        if (const auto current = setHandler (answer); current != answer)
            previous = current;
    }

    bool isInstalled() const
    {
        if (library == nullptr)
            return false;

        const auto current = setHandler (answer);

        if (current != answer)
            setHandler (current);

        return current == answer;
    }

    int handle (Display* display, XErrorEvent* event) const
    {
        if (display == frameworkDisplay.load())
            return 0;

        // Xlib hands out its default handler as the one before any other was set.
        const auto next = previous.load();
        return next != nullptr ? next (display, event) : 0;
    }

private:
    void* library = nullptr;
    SetHandler setHandler = nullptr;
    std::atomic<Handler> previous { nullptr };
    std::atomic<Display*> frameworkDisplay { nullptr };
};

Filter& filter()
{
    static Filter instance;
    return instance;
}

int answer (Display* display, XErrorEvent* event)
{
    return filter().handle (display, event);
}
} // namespace

bool X11ErrorChain::join (Display* display)
{
    if (display == nullptr || ! filter().open())
        return false;

    filter().install (display);
    return true;
}

bool X11ErrorChain::isInFront()
{
    return filter().isInstalled();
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
