#include "support/FakeEditorClock.h"

class FakeEditorClock::Clock : public EditorClock
{
public:
    double getMilliseconds() const override { return milliseconds; }

    // Far from 0, as the framework's counter is some time after start-up.
    double milliseconds = 1.0e6;
};

FakeEditorClock::FakeEditorClock() : clock (std::make_shared<Clock>())
{
    EditorClock::install (clock);
}

FakeEditorClock::~FakeEditorClock()
{
    EditorClock::install (nullptr);
}

void FakeEditorClock::advance (double seconds)
{
    clock->milliseconds += seconds * 1000.0;
}
