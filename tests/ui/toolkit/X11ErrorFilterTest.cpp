// The framework's X declarations are shown only on request, before its header is
// first read: this file is compiled on its own.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

// Before the X headers, whose macros take some of its names.
#include <gtest/gtest.h>

#include "ui/toolkit/X11ErrorFilter.h"
#include "support/OnDesktop.h"
#include "support/ShellFixture.h"
#include "ui/toolkit/PluginEditor.h"

#include <X11/Xproto.h>

#include <memory>
#include <vector>

namespace
{
// The host's handler, installed before the editor opens as a GTK host's is. GTK's
// ends the program on an error it does not expect; this one notes it.
struct HostHandler
{
    struct Error
    {
        ::Display* display;
        int code;
        int request;
    };

    static int note (::Display* display, XErrorEvent* event)
    {
        errors.push_back ({ display, event->error_code, event->request_code });
        return 0;
    }

    static inline std::vector<Error> errors;
};

class X11ErrorFilterTest : public ShellFixture
{
protected:
    juce::X11Symbols& x11() const { return *juce::X11Symbols::getInstance(); }
};

TEST_F (X11ErrorFilterTest, AnErrorOfTheFrameworksConnectionNeverReachesTheHostsHandlerWhileTheHostsOwnStillDo)
{
    auto* windowSystem = juce::XWindowSystem::getInstance();
    ASSERT_NE (windowSystem->getDisplay(), nullptr) << "run under an X server";

    // The host's own connection, and a window it makes and destroys: as a window
    // manager's frame around the editor's window, gone while the framework still
    // asks about it.
    auto* host = x11().xOpenDisplay (nullptr);
    ASSERT_NE (host, nullptr);
    const auto screenRoot = x11().xDefaultRootWindow (host);
    XSetWindowAttributes attributes {};
    const auto frame = x11().xCreateWindow (host, screenRoot, 0, 0, 10, 10, 0, CopyFromParent, InputOutput, nullptr, 0, &attributes);
    x11().xDestroyWindow (host, frame);
    x11().xSync (host, False);

    HostHandler::errors.clear();
    const auto before = x11().xSetErrorHandler (HostHandler::note);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    {
        OnDesktop desktop (*editor, { 100, 100, editor->getWidth(), editor->getHeight() });
        EXPECT_TRUE (X11ErrorFilter::isInstalled());

        // What the framework does on every ConfigureNotify of a top-level window:
        // walks up from the editor's window, here through the vanished frame.
        const auto editorWindow = (::Window) editor->getPeer()->getNativeHandle();
        EXPECT_FALSE (windowSystem->isParentWindowOf (editorWindow, frame));

        // The host asking about the same window on its own connection.
        ::Window parent = 0, rootOut = 0, *children = nullptr;
        unsigned int count = 0;
        EXPECT_EQ (x11().xQueryTree (host, frame, &rootOut, &parent, &children, &count), 0);
    }
    editor.reset();

    x11().xSetErrorHandler (before);
    x11().xCloseDisplay (host);

    ASSERT_EQ (HostHandler::errors.size(), 1u) << "the host's handler saw an error of the framework's connection";
    EXPECT_EQ (HostHandler::errors[0].display, host);
    EXPECT_EQ (HostHandler::errors[0].code, BadWindow);
    EXPECT_EQ (HostHandler::errors[0].request, X_QueryTree);
}
} // namespace
