#pragma once

// Keeps the X errors of the framework's own display connection away from the host.
//
// Inside a plug-in the framework opens a display connection of its own and installs
// no X error handler, while Xlib's handler is one for the whole process: the host's.
// Some of the framework's requests name windows that other programs own and may
// destroy at any moment (on every ConfigureNotify of a top-level window it walks up
// from the editor's window to the root with XQueryTree, through the frame a window
// manager destroys when the host hides the editor's window). A BadWindow from such a
// request reaches the host's handler, and GTK's ends the host. The filter answers
// errors of the framework's connection itself (the framework treats a failed request
// as a failed call, as its own handler in a standalone program does) and hands every
// other error to the handler that was installed before it.
//
// install() puts the filter in front when it is not already: the editor calls it
// before it is built (its first X requests may fail on a server without a window
// manager) and again as it is put on the screen, after whatever handler the host
// set up. It stays, and the small library that
// holds it (beside the plug-in's binary) stays loaded, as a handler the host
// installs later may pass errors on to it, and the framework's connection may
// report a late error (a destroyed window's) after the editor is gone. A host holding other copies of the plug-in's code has
// one filter in front for them all (X11ErrorChain.h). Does nothing where there is
// no X display. Message thread only.
namespace X11ErrorFilter
{
void install();

// Whether a filter of the plug-in's is the process's X error handler now.
bool isInstalled();
} // namespace X11ErrorFilter
