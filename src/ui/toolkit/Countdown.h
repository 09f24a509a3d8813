#pragma once

// A stretch of the editor's time (EditorClock) that a view starts when something
// happens and that lasts a given number of seconds, however often the view is
// ticked: what is left of it tells how bright a flash still is, or whether a notice
// still shows. As a beat it restarts where it ended, so that it keeps its rate at any
// tick rate. Message thread only.
class Countdown
{
public:
    explicit Countdown (double seconds) noexcept;

    // Runs from now.
    void start() noexcept;

    // Runs once more from where it ended, or from now when it ended a whole length
    // ago or more (a stalled editor catches up in one step, not in a burst).
    void restart() noexcept;

    void stop() noexcept;

    // Whether it was started and has not run out.
    bool isRunning() const noexcept;

    // Whether it was started and has run out since.
    bool hasRunOut() const noexcept;

    // The seconds left; 0 when it is not running.
    double secondsLeft() const noexcept;

    // The share of its length left: 1 as it starts, down to 0 when it runs out or
    // is not running.
    float fractionLeft() const noexcept;

private:
    double millisecondsLeft() const noexcept;

    double lengthMs;
    double endMs = 0.0;
    bool started = false;
};
