#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Keeps the keyboard focus a click gives inside the editor when the framework's
// window for it is embedded in a host's (LV2 and VST3 hosts on X11).
//
// The host's top-level window has the keyboard from the window manager, at every
// click; the framework takes the X focus for its own window only as it handles a
// click there, and hears of it from the FocusIn event that follows. A quick click's
// release is queued before that event, so what the click focuses (the name field
// that "Create new preset" shows, a field clicked into) is focused before the
// framework hears of the focus, and hearing of it the framework gives the focus back
// to whatever had it when the window last lost it (ComponentPeer::handleFocusGain):
// keys go there. After every press and release in the editor, while such an event
// is still to come, the window's peer is told which component has the focus now, so
// that the event gives back that one. Does nothing elsewhere. Message thread only.
class EmbeddedWindowFocus : private juce::MouseListener
{
public:
    explicit EmbeddedWindowFocus (juce::Component& editor);
    ~EmbeddedWindowFocus() override;

private:
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void keepFocus();

    juce::Component& editor;

    JUCE_DECLARE_NON_COPYABLE (EmbeddedWindowFocus)
};
