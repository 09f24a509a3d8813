#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

// Keeps the keyboard on what a click focuses inside the editor when the framework's
// window for it is embedded in a host's (LV2 and VST3 hosts on X11).
//
// At every click the window manager gives the keyboard to the host's top-level
// window (it sets the X focus there and asks the host to take it, which the host
// does in its own time); the framework takes the X focus for its own window as it
// handles the click, and hears of it from the FocusIn event that follows.
//
// - A quick click's release is queued before that event, so what the click focuses
//   (the name field that "Create new preset" shows, a field clicked into) is focused
//   before the framework hears of the focus; hearing of it, the framework gives the
//   focus back to whatever had it when the window last lost it
//   (ComponentPeer::handleFocusGain). After every press and release in the editor,
//   while such an event is still to come, the window's peer is told which component
//   has the focus now, so that the event gives back that one.
// - A host that takes the X focus for its top-level window after the framework took
//   it for the same click (at the click's own time) keeps the keys. When the editor's
//   window loses the focus that way, to the host's top-level window it is in, just
//   after a click and with the pointer still on it, it takes the focus back, and the
//   framework gives it back to what the click focused.
//
// Does nothing elsewhere. Message thread only.
class EmbeddedWindowFocus : private juce::MouseListener,
                            private juce::FocusChangeListener
{
public:
    explicit EmbeddedWindowFocus (juce::Component& editor);
    ~EmbeddedWindowFocus() override;

private:
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void globalFocusChanged (juce::Component*) override;

    void keepFocus();
    void takeBackFocus();

    juce::Component& editor;
    // When the last press or release in the editor came, on the framework's clock;
    // 0 once the focus was taken back after it.
    uint32_t lastClick = 0;

    JUCE_DECLARE_NON_COPYABLE (EmbeddedWindowFocus)
};
