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

// The build this library is (the product's version and a hash of the filter's
// code), which its file name also holds: the plug-in takes only a library of the
// build it was made with, so that a bundle replaced while a host runs never has
// its new binary call the library the host kept from the old one.
const char* lumivane_x11_errors_build (void);

#ifdef __cplusplus
}
#endif
