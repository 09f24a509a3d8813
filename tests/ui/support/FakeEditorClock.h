#pragma once

#include "ui/toolkit/EditorClock.h"

#include <juce_core/juce_core.h>

#include <memory>

// Makes the editor's views measure time by a clock the test moves, for as long as it
// exists: it stands still in between, so what a view shows for a while depends only
// on the time the test lets pass, at whatever rate it ticks. The clock installed
// before is back afterwards. The test program installs one for its whole run (a
// test's own one starts where that one stands), so that no test depends on how fast
// it runs.
class FakeEditorClock
{
public:
    FakeEditorClock();
    ~FakeEditorClock();

    void advance (double seconds);

private:
    class Clock;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<EditorClock> before;

    JUCE_DECLARE_NON_COPYABLE (FakeEditorClock)
};
