#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Puts a component on the desktop in a window of its own and drives it as a user
// does: mouse and wheel events go in through the window's peer, so hover, cursors,
// held buttons and drags run the framework's own event handling. Positions are in
// the component's own coordinates. Taken off the desktop again when destroyed.
class OnDesktop
{
public:
    OnDesktop (juce::Component& component, juce::Rectangle<int> bounds);
    ~OnDesktop();

    juce::ComponentPeer& getPeer() const;

    void move (juce::Point<int> position);
    void press (juce::Point<int> position);
    void drag (juce::Point<int> position);
    void release (juce::Point<int> position);
    void click (juce::Point<int> position);
    // A click with keyboard modifiers held (alt, shift, command...).
    void click (juce::Point<int> position, juce::ModifierKeys keys);
    // Two clicks close enough in time to count as a double-click.
    void doubleClick (juce::Point<int> position);
    void wheel (juce::Point<int> position, float deltaY);
    // Moves the mouse out of the component, onto the desktop beside it.
    void leave();

    // Moves the system's own pointer there too, and lets its events arrive. Needed
    // where the framework asks for the live pointer position instead of the last
    // event's (a held button's auto-repeat checks the pointer is still over it).
    void pointAt (juce::Point<int> position);

    // Runs the message loop for this long: timers, async updates and repaints run.
    static void runDispatchLoop (int milliseconds);

    // Runs the message loop until the condition holds or the time is up (never less
    // than 20 s, whatever is given); whether it held.
    static bool runDispatchLoopUntil (const std::function<bool()>& condition, int maximumMilliseconds);

    // The component drawn as it is now, at one pixel per logical pixel.
    juce::Image snapshot() const;

private:
    void send (juce::Point<int> position, juce::ModifierKeys buttons, int millisecondsSinceLast = 500);

    juce::Component& component;
    juce::int64 time = 0;
};
