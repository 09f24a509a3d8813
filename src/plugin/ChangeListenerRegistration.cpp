#include "plugin/ChangeListenerRegistration.h"

ChangeListenerRegistration::ChangeListenerRegistration (juce::ChangeBroadcaster& b, juce::ChangeListener& l)
    : broadcaster (b), listener (l), state (std::make_shared<std::atomic<State>> (State::pending))
{
    if (juce::MessageManager::existsAndIsLockedByCurrentThread())
    {
        broadcaster.addChangeListener (&listener);
        *state = State::registered;
        return;
    }

    // The broadcaster and the listener are touched only once the registration is
    // claimed here; a destructor that finds it claimed waits for this message to end.
    juce::MessageManager::callAsync ([s = state, &b, &l]
                                     {
                                         auto expected = State::pending;

                                         if (s->compare_exchange_strong (expected, State::registered))
                                             b.addChangeListener (&l);
                                     });
}

ChangeListenerRegistration::~ChangeListenerRegistration()
{
    auto expected = State::pending;

    if (state->compare_exchange_strong (expected, State::cancelled))
        return;

    // Immediate on the message thread; elsewhere it waits for the message thread to
    // finish what it runs, a change callback or the registering message included.
    const juce::MessageManagerLock lock;
    broadcaster.removeChangeListener (&listener);
}
