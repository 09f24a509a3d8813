#pragma once

// The framework's plug-in wrappers start a message thread with their first
// instance, and on Linux that thread connects to the X server at once (to :0 when
// DISPLAY is unset), though only an editor draws: a host with no editor open would
// hold a connection it never asked for, and end with the server. The format entry
// points hold that connection back before the framework makes an instance; the
// editor has it made when it is built.
namespace XConnectionOnDemand
{
// Before the framework's wrapper makes an instance: when the framework holds no X
// connection yet and never tried one, it finds X absent (as on a machine without
// it) until connectNow.
void holdBack();

// On the message thread, before an editor is built: when the connection was held
// back, the framework connects now, and lists the screens again.
void connectNow();
} // namespace XConnectionOnDemand
