// Two copies of the X error filter's library in one host, as a host holding the
// plug-in's LV2 and its VST3 loads one beside each: each library is built from the
// filter's code (src/x11errors), loaded as the plug-in loads it (RTLD_LOCAL, to stay
// loaded), and has an X connection of its own, as each copy's framework does.
// Editors of both open in turn, the copies let go, and the host's own X errors
// must still reach the host's handler once each while its copies' errors never do;
// also under many handlers of the host's chained over the filter, and after the
// host's handler left one error by longjmp.
//
// Each case runs in a child process: a loop between handlers ends it with a stack
// overflow or, where each passes the error on as its last call, with the alarm
// that bounds it.
#include "support/Require.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <setjmp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Every X error a handler of the host's was given.
struct Seen
{
    std::vector<Display*> displays;

    size_t from (Display* display) const { return (size_t) std::count (displays.begin(), displays.end(), display); }
};

Seen hostSeen, laterSeen;
XErrorHandler laterPrevious = nullptr;

// Where the host's handler leaves to when it leaves by longjmp: the host's request.
sigjmp_buf hostRequest;
bool hostHandlerJumps = false, inHostRequest = false;

int hostHandler (Display* display, XErrorEvent*)
{
    hostSeen.displays.push_back (display);

    if (hostHandlerJumps && inHostRequest)
        siglongjmp (hostRequest, 1);

    return 0;
}

// Handlers the host chains over the filter one after another, each handing every
// error on to the one it found.
constexpr size_t maxChained = 9;
std::array<XErrorHandler, maxChained> chainedPrevious {};

template <size_t index>
int chainedHandler (Display* display, XErrorEvent* event)
{
    return chainedPrevious[index] != nullptr ? chainedPrevious[index] (display, event) : 0;
}

template <size_t... indices>
constexpr std::array<XErrorHandler, maxChained> makeChained (std::index_sequence<indices...>)
{
    return { chainedHandler<indices>... };
}

constexpr auto chained = makeChained (std::make_index_sequence<maxChained>());

// A handler the host puts in later that hands every error on to the one it found.
int laterHandler (Display* display, XErrorEvent* event)
{
    laterSeen.displays.push_back (display);
    return laterPrevious != nullptr ? laterPrevious (display, event) : 0;
}

// One copy of the plug-in: the filter's library beside it and its framework's
// connection.
class Copy
{
public:
    explicit Copy (const char* path)
    {
        library = dlopen (path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);

        if (library == nullptr)
            require (false, std::string ("cannot load ") + path + ": " + dlerror());

        join = reinterpret_cast<Join> (dlsym (library, "lumivane_x11_errors_join"));
        require (join != nullptr, std::string ("no entry point in ") + path);
        display = XOpenDisplay (nullptr);
        require (display != nullptr, "no X display");
    }

    // An editor of this copy opens.
    void openEditor() const { require (join (display) != 0, "the chain did not join"); }

    // The framework closes its connection when its last instance ends, then the
    // plug-in is unloaded and lets go of the library.
    void unload()
    {
        XCloseDisplay (display);
        display = nullptr;
        dlclose (library);
        library = nullptr;
    }

    Display* display = nullptr;

private:
    using Join = int (*) (Display*);
    void* library = nullptr;
    Join join = nullptr;
};

// A window that is gone: any request about it fails with BadWindow on whichever
// connection makes it, as a window manager's frame the framework still asks about.
Window goneWindow (Display* display)
{
    XSetWindowAttributes attributes {};
    const auto window = XCreateWindow (display, DefaultRootWindow (display), 0, 0, 10, 10, 0, CopyFromParent, InputOutput,
                                       nullptr, 0, &attributes);
    XDestroyWindow (display, window);
    XSync (display, False);
    return window;
}

// One failed request on a connection: its error is handled before this returns. A
// single request, so that nothing of it is left when a handler leaves by longjmp.
void failRequest (Display* display, Window gone)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (display, gone, &root, &parent, &children, &count) != 0 && children != nullptr)
        XFree (children);
}

// A host on its own connection: its own errors reach its handler once each, its
// copies' never.
struct Host
{
    Host() : display (XOpenDisplay (nullptr))
    {
        require (display != nullptr, "no X display");
        gone = goneWindow (display);
        XSetErrorHandler (hostHandler);
    }

    void expectOwnErrorsOnlyReachIt (const std::vector<const Copy*>& copies, const std::string& when)
    {
        hostSeen = {};

        for (const auto* copy : copies)
            failRequest (copy->display, gone);

        inHostRequest = true;

        if (sigsetjmp (hostRequest, 1) == 0)
            failRequest (display, gone);

        inHostRequest = false;

        require (hostSeen.displays.size() == 1 && hostSeen.from (display) == 1,
                 "after " + when + " the host's handler saw " + std::to_string (hostSeen.displays.size())
                     + " errors for its own one");
    }

    Display* display;
    Window gone;
};

void runInChild (const std::function<void()>& hostCase)
{
    EXPECT_EXIT ({ alarm (10); hostCase(); std::_Exit (0); }, ::testing::ExitedWithCode (0), "");
}

TEST (X11ErrorChainTest, TwoCopiesOpenedInTurnAndUnloadedKeepOneChainToTheHostsHandler)
{
    runInChild ([]
    {
        Host host;
        Copy a (LUMIVANE_X11_CHAIN_COPY_A), b (LUMIVANE_X11_CHAIN_COPY_B);

        a.openEditor();
        host.expectOwnErrorsOnlyReachIt ({ &a }, "A's editor opened");
        b.openEditor();
        host.expectOwnErrorsOnlyReachIt ({ &a, &b }, "B's editor opened");
        a.openEditor();
        host.expectOwnErrorsOnlyReachIt ({ &a, &b }, "A's editor opened again");
        a.unload();
        host.expectOwnErrorsOnlyReachIt ({ &b }, "A was unloaded");
        b.openEditor();
        host.expectOwnErrorsOnlyReachIt ({ &b }, "B's editor opened again");
        b.unload();
        host.expectOwnErrorsOnlyReachIt ({}, "both were unloaded");
    });
}

// A handler the host puts in front after a copy's and that hands errors on to the
// copy's filter, as it found it: the copy, put in front again by its next editor,
// passes each error to it, and takes it back from there to the host's first
// handler.
TEST (X11ErrorChainTest, AHandlerTheHostPutInFrontOfACopyAndThatPassesErrorsOnSeesEachOnce)
{
    runInChild ([]
    {
        Host host;
        Copy a (LUMIVANE_X11_CHAIN_COPY_A), b (LUMIVANE_X11_CHAIN_COPY_B);

        a.openEditor();
        laterPrevious = XSetErrorHandler (laterHandler);
        a.openEditor();
        b.openEditor();

        laterSeen = {};
        host.expectOwnErrorsOnlyReachIt ({ &a, &b }, "a handler of the host's came between A's editors");
        require (laterSeen.displays.size() == 1 && laterSeen.from (host.display) == 1,
                 "the host's later handler saw " + std::to_string (laterSeen.displays.size()) + " errors for one");
    });
}
} // namespace

namespace
{
// However the host's handler leaves, and however many handlers of the host's stand
// over the filter (each put in front while the editor was closed, the editor opened
// again after it), every error of the host's reaches the host's first handler.
TEST (X11ErrorChainTest, EveryErrorOfTheHostsReachesItsFirstHandlerHoweverItLeavesAndWhateverIsChainedOver)
{
    struct Case
    {
        const char* name;
        size_t chainedOver;
        bool hostHandlerJumps;
    };

    const Case cases[] {
        { "the host's handler leaving by longjmp", 0, true },
        { "nine handlers chained over the filter", maxChained, false },
        { "nine handlers chained over the filter, the host's handler leaving by longjmp", maxChained, true },
    };

    for (const auto& hostCase : cases)
    {
        SCOPED_TRACE (hostCase.name);
        runInChild ([&hostCase]
        {
            Host host;
            hostHandlerJumps = hostCase.hostHandlerJumps;
            Copy a (LUMIVANE_X11_CHAIN_COPY_A), b (LUMIVANE_X11_CHAIN_COPY_B);
            a.openEditor();
            b.openEditor();

            for (size_t i = 0; i < hostCase.chainedOver; ++i)
            {
                chainedPrevious[i] = XSetErrorHandler (chained[i]);
                a.openEditor();
            }

            for (const auto* error : { "first", "second", "third" })
                host.expectOwnErrorsOnlyReachIt ({ &a, &b }, std::string (hostCase.name) + ", its " + error + " error");
        });
    }
}
} // namespace
