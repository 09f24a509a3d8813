#pragma once

typedef struct _XDisplay Display;

// The X error handler that keeps the errors of the framework's display connection
// away from the host's handler (see X11ErrorFilter.h), apart from the framework
// itself: it knows a connection only as an Xlib display.
//
// join() makes `display` one of the connections whose errors the filter answers and
// puts the filter in front of the process's X error handler when it is not already.
// Whether the filter is in front after it: false where Xlib cannot be reached.
// Message thread only.
namespace X11ErrorChain
{
bool join (Display* display);

// Whether the filter is the process's X error handler now.
bool isInFront();
} // namespace X11ErrorChain
