#include "support/FakeEditorClock.h"

#include <algorithm>

class FakeEditorClock::Clock : public EditorClock
{
public:
    double getMilliseconds() const override { return milliseconds; }

    // Far from 0, as the framework's counter is some time after start-up.
    double milliseconds = 1.0e6;
};

FakeEditorClock::FakeEditorClock() : clock (std::make_shared<Clock>())
{
    // From where the clock in use stands: what views started by it is not undone.
    clock->milliseconds = std::max (clock->milliseconds, EditorClock::now());
    before = EditorClock::install (clock);
}

FakeEditorClock::~FakeEditorClock()
{
    EditorClock::install (before);
}

void FakeEditorClock::advance (double seconds)
{
    clock->milliseconds += seconds * 1000.0;
}
