#pragma once

#include <memory>

// The time by which the editor's views measure what they show for a while (a note's
// flash, a notice that fades, a delay before a search). The host decides how often
// the editor's refresh tick really runs (jalv runs the 24 Hz timer at about 16 Hz),
// so these are measured on this clock, never counted in ticks. The framework's
// high-resolution millisecond counter unless another clock was installed, as tests
// do. Message thread only.
class EditorClock
{
public:
    virtual ~EditorClock() = default;

    // Milliseconds from an arbitrary start, never going back.
    virtual double getMilliseconds() const = 0;

    // The time now on the clock in use.
    static double now();

    // The clock in use: the framework's unless another one was installed. Installing
    // none brings the framework's back; the clock installed before is returned.
    static EditorClock& get();
    static std::shared_ptr<EditorClock> install (std::shared_ptr<EditorClock> clock);
};
