#include "support/OnDesktop.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Writes down what reaches it, in the order it arrives.
struct Recorder : juce::Component
{
    void mouseEnter (const juce::MouseEvent&) override { events.push_back ("enter"); }
    void mouseExit (const juce::MouseEvent&) override { events.push_back ("exit"); }
    void mouseDown (const juce::MouseEvent& e) override { events.push_back ("down " + juce::String (e.x)); }
    void mouseDrag (const juce::MouseEvent& e) override { events.push_back ("drag " + juce::String (e.getDistanceFromDragStartX())); }
    void mouseUp (const juce::MouseEvent&) override { events.push_back ("up"); }
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel) override
    {
        events.push_back ("wheel " + juce::String (wheel.deltaY));
    }

    std::vector<juce::String> events;
};
} // namespace

// The helper's events go through the window's peer, so the framework's own mouse
// handling decides what the component receives.
TEST (OnDesktopTest, EventsReachTheComponentThroughItsPeer)
{
    Recorder recorder;
    OnDesktop desktop (recorder, { 100, 100, 200, 100 });
    ASSERT_NE (recorder.getPeer(), nullptr);

    desktop.move ({ 10, 10 });
    desktop.press ({ 10, 10 });
    desktop.drag ({ 60, 10 });
    desktop.release ({ 60, 10 });
    desktop.wheel ({ 60, 10 }, 0.5f);
    desktop.leave();

    EXPECT_EQ (recorder.events, (std::vector<juce::String> { "enter", "down 10", "drag 50", "up", "wheel 0.5", "exit" }));
}
