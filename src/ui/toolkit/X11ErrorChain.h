#pragma once

typedef struct _XDisplay Display;

// The X error handler that keeps the errors of the framework's display connection
// away from the host's handler (see X11ErrorFilter.h), apart from the framework
// itself: it knows a connection only as an Xlib display. The filter lives in a
// small library of its own beside the plug-in's binary (src/x11errors), which alone
// stays loaded once its filter was in front; a process holding several copies of
// the plug-in has one chain of handlers for them all. Each binary takes only the
// library of its own build, named for it, never one a host kept from another.
//
// join() marks `display` as a framework connection and puts the filter in front of
// the process's X error handler when no filter of any copy is there. Whether a
// filter is in front after it: false where Xlib or the filter's library cannot be
// found. Message thread only.
namespace X11ErrorChain
{
bool join (Display* display);

// Whether a filter (this copy's or another's) is the process's X error handler now.
bool isInFront();
} // namespace X11ErrorChain
