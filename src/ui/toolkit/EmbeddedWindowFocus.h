#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

// Gives the keys to the editor while it uses them and leaves them to the host
// otherwise, when the framework's window for the editor is embedded in a host's (LV2
// and VST3 hosts on X11).
//
// The editor uses keys while a text field in it has the focus, while a KeyConsumer
// in it shows (a panel or sheet that Escape closes) and while a modal component of
// its own (a menu) is up. The framework takes the X focus for its window at every
// press in it and drops there every key that no component takes, the host's
// shortcuts among them (its space bar, Ctrl+S). So while the editor uses no keys,
// its window selects no key events and gives the X focus back, after a click or as
// the editor stops using keys, to where the host had it as the pointer came in (in
// the host's top-level window that holds the editor's, or to that window): the
// X server then passes each key to the host's windows (up from the editor's window
// where the host's focus holds it), and the host handles it as any key of its own.
//
// At every click the window manager gives the keyboard to the host's top-level
// window (it sets the X focus there and asks the host to take it, which the host
// does in its own time); the framework takes the X focus for its own window as it
// handles the click, and hears of it from the FocusIn event that follows. While the
// editor uses keys:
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
                            private juce::FocusChangeListener,
                            private juce::Timer
{
public:
    explicit EmbeddedWindowFocus (juce::Component& editor);
    ~EmbeddedWindowFocus() override;

    // Whether the editor uses keys now.
    static bool usesKeys (juce::Component& editor);

private:
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void globalFocusChanged (juce::Component*) override;
    // Follows what shows: a panel that opens or closes with no click or focus change.
    void timerCallback() override;

    void keepFocus();
    void takeBackFocus();
    // Lets the editor's window select key events while the editor uses keys.
    void passKeysOn();
    // Notes where the X focus is as the pointer comes in, when it is the host's.
    void noteHostFocus();
    // Gives the X focus back to where it was before a click took it for the
    // editor's window (or, where that was outside the host's top-level window that
    // holds the editor's, to that top-level window), while the editor uses no keys.
    void giveBackFocus();

    juce::Component& editor;
    // When the last press or release in the editor came, on the framework's clock;
    // 0 once the focus was taken back after it.
    uint32_t lastClick = 0;
    // The embedded window whose key events were last set, and whether it selects them.
    void* keysWindow = nullptr;
    bool windowTakesKeys = true;
    bool embedded = false;
    // Where the host had the X focus when the pointer last came in (an X window, or
    // PointerRoot); None until then.
    uint64_t hostFocus = 0;

    JUCE_DECLARE_NON_COPYABLE (EmbeddedWindowFocus)
};
