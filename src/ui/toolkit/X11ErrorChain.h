#pragma once

typedef struct _XDisplay Display;

// The X error handler that keeps the errors of the framework's display connection
// away from the host's handler (see X11ErrorFilter.h), apart from the framework
// itself: it knows a connection only as an Xlib display. A process holding several
// copies of this code (the plug-in's LV2 and its VST3 in one host) has one chain
// of handlers for them all (X11ErrorChain.cpp says how).
//
// join() marks `display` as a framework connection and puts the filter in front of
// the process's X error handler when no filter of any copy is there; from then on
// the library that holds it stays loaded. Whether a filter is in front after it:
// false where Xlib cannot be reached or the library cannot be kept loaded.
// Message thread only.
namespace X11ErrorChain
{
bool join (Display* display);

// Whether a filter (this copy's or another's) is the process's X error handler now.
bool isInFront();
} // namespace X11ErrorChain
