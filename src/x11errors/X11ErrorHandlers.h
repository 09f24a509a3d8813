#pragma once

// The plug-in's X error filter, in a small library of its own that stays loaded
// once opened (the plug-in opens it with RTLD_NODELETE from beside its own
// binary): a handler the host installs later may pass errors on to the filter at
// any time, also after the plug-in itself was unloaded. The library holds no
// pointer into the plug-in, so the plug-in's binary unloads as any other.
//
// The C interface is what the plug-in finds with dlsym. Message thread only.
typedef struct _XDisplay Display;

#ifdef __cplusplus
extern "C"
{
#endif

// Marks display as a connection of the plug-in's framework: its errors are answered
// by the filter and never reach the host's handler. Puts the filter in front of the
// process's X error handler unless a filter (of this library or another copy of it)
// is there. Returns whether a filter is in front afterwards; 0 where Xlib cannot be
// reached.
int lumivane_x11_errors_join (Display* display);

// Whether a filter (of this library or another copy of it) is the process's X error
// handler now.
int lumivane_x11_errors_in_front (void);

#ifdef __cplusplus
}
#endif
