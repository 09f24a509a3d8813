#include "support/OnDesktop.h"

#include <gtest/gtest.h>

OnDesktop::OnDesktop (juce::Component& componentToShow, juce::Rectangle<int> bounds)
    : component (componentToShow),
      time (juce::Time::currentTimeMillis())
{
    component.setBounds (bounds);
    component.addToDesktop (0);
    component.setVisible (true);
    runDispatchLoop (1);
}

OnDesktop::~OnDesktop()
{
    leave();
    component.removeFromDesktop();
}

juce::ComponentPeer& OnDesktop::getPeer() const
{
    auto* peer = component.getPeer();
    jassert (peer != nullptr);
    return *peer;
}

void OnDesktop::send (juce::Point<int> position, juce::ModifierKeys buttons, int millisecondsSinceLast)
{
    // Events a little apart in time by default, so the framework sees no double clicks.
    time += millisecondsSinceLast;

    // The framework's record of the held buttons, as the native press and release
    // keep it: events the window system itself sends meanwhile (an enter when a
    // window appears under the pointer) then agree with the injected ones instead of
    // releasing the button.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutMouseButtons()
                                               .withFlags (buttons.getRawFlags() & juce::ModifierKeys::allMouseButtonModifiers);
    getPeer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position.toFloat(), buttons,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                time);
}

void OnDesktop::move (juce::Point<int> position)
{
    send (position, {});
}

void OnDesktop::press (juce::Point<int> position)
{
    send (position, juce::ModifierKeys::leftButtonModifier);
}

void OnDesktop::drag (juce::Point<int> position)
{
    send (position, juce::ModifierKeys::leftButtonModifier);
}

void OnDesktop::release (juce::Point<int> position)
{
    send (position, {});
}

void OnDesktop::click (juce::Point<int> position)
{
    press (position);
    release (position);
}

void OnDesktop::click (juce::Point<int> position, juce::ModifierKeys keys)
{
    // Events take their keys from the framework's record of them, as the window
    // system keeps it while the keys are held.
    juce::ModifierKeys::currentModifiers = keys.withoutMouseButtons();
    send (position, keys.withFlags (juce::ModifierKeys::leftButtonModifier));
    send (position, keys);
    juce::ModifierKeys::currentModifiers = {};
}

void OnDesktop::doubleClick (juce::Point<int> position)
{
    press (position);
    send (position, {}, 50);
    send (position, juce::ModifierKeys::leftButtonModifier, 50);
    send (position, {}, 50);
}

void OnDesktop::wheel (juce::Point<int> position, float deltaY)
{
    time += 500;
    juce::MouseWheelDetails details;
    details.deltaX = 0.0f;
    details.deltaY = deltaY;
    details.isReversed = false;
    details.isSmooth = false;
    details.isInertial = false;
    getPeer().handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, position.toFloat(), time, details);
}

void OnDesktop::leave()
{
    send ({ component.getWidth() + 50, component.getHeight() + 50 }, {});
}

void OnDesktop::pointAt (juce::Point<int> position)
{
    juce::Desktop::setMousePosition (component.localPointToGlobal (position));
    runDispatchLoop (50);
    move (position);
}

void OnDesktop::runDispatchLoop (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool OnDesktop::runDispatchLoopUntil (const std::function<bool()>& condition, int maximumMilliseconds)
{
    // The wait ends as soon as the condition holds; the time given is only how long
    // to wait on a machine that keeps up. A loaded one (the suite's shards side by
    // side on two cores) may take far longer to run the same timers and messages.
    constexpr int patienceOnALoadedMachine = 20000;
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (maximumMilliseconds, patienceOnALoadedMachine);

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return condition();

        runDispatchLoop (5);
    }

    return true;
}

juce::Image OnDesktop::snapshot() const
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}
