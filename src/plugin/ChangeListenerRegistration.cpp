/*
 * Hands a broadcaster's changes to a listener through a shared go-between, whose gate decides
 * whether a call still gets through. The constructor and destructor join and leave at once on the
 * message thread, and otherwise post a message that keeps the go-between alive until it has run.
 */
#include "plugin/ChangeListenerRegistration.h"

#include "common/CallbackGate.h"

class ChangeListenerRegistration::GoBetween : public juce::ChangeListener
{
public:
    GoBetween (std::shared_ptr<juce::ChangeBroadcaster> b, juce::ChangeListener& l) : broadcaster (std::move (b)), listener (l) {}

    ~GoBetween() override
    {
        // Reached away from the message thread only when it takes no more messages.
        if (registered)
            broadcaster->removeChangeListener (this);
    }

    void changeListenerCallback (juce::ChangeBroadcaster* source) override
    {
        gate.run ([this, source] { listener.changeListenerCallback (source); });
    }

    // On the message thread.
    void join()
    {
        // Behind the gate as well, so that a join message which runs after the destructor
        // registers nothing.
        gate.run ([this]
        {
            broadcaster->addChangeListener (this);
            registered = true;
        });
    }

    // On the message thread.
    void leave()
    {
        if (registered)
            broadcaster->removeChangeListener (this);

        registered = false;
    }

    CallbackGate gate;

private:
    const std::shared_ptr<juce::ChangeBroadcaster> broadcaster;
    juce::ChangeListener& listener;
    bool registered = false;
};

ChangeListenerRegistration::ChangeListenerRegistration (std::shared_ptr<juce::ChangeBroadcaster> broadcaster,
                                                        juce::ChangeListener& listener)
    : goBetween (std::make_shared<GoBetween> (std::move (broadcaster), listener))
{
    if (juce::MessageManager::existsAndIsLockedByCurrentThread())
        goBetween->join();
    else
        juce::MessageManager::callAsync ([shared = goBetween] { shared->join(); });
}

ChangeListenerRegistration::~ChangeListenerRegistration()
{
    // Closed before leaving, since a posted leave may run after the listener is gone; changes that
    // arrive until then stop at the gate.
    goBetween->gate.close();

    if (juce::MessageManager::existsAndIsLockedByCurrentThread())
        goBetween->leave();
    else
        juce::MessageManager::callAsync ([shared = goBetween] { shared->leave(); });
}
