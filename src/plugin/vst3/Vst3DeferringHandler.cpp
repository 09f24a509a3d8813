#include "plugin/vst3/Vst3DeferringHandler.h"

#include <juce_events/juce_events.h>

#include <utility>

using namespace Steinberg;

Vst3DeferringHandler::Vst3DeferringHandler (Vst::IComponentHandler* hostHandler) : host (hostHandler)
{
    if (host != nullptr)
        host->addRef();
}

Vst3DeferringHandler::~Vst3DeferringHandler()
{
    detach();
}

void Vst3DeferringHandler::beginLoad()
{
    const juce::ScopedLock sl (lock);
    ++loads;
}

void Vst3DeferringHandler::endLoad()
{
    {
        const juce::ScopedLock sl (lock);

        if (--loads > 0 || heldFlags == 0)
            return;
    }

    // The host is still inside its load here: the requests go once it has returned.
    addRef();

    if (! juce::MessageManager::callAsync ([this]
                                          {
                                              sendHeldRestarts();
                                              release();
                                          }))
        release();
}

void Vst3DeferringHandler::sendHeldRestarts()
{
    Vst::IComponentHandler* target = nullptr;
    int32 flags = 0;

    {
        const juce::ScopedLock sl (lock);

        // A load begun since sends them when it ends.
        if (loads > 0 || host == nullptr)
            return;

        flags = std::exchange (heldFlags, 0);
        target = host;
        target->addRef();
    }

    if (flags != 0)
        target->restartComponent (flags);

    target->release();
}

void Vst3DeferringHandler::detach()
{
    Vst::IComponentHandler* old = nullptr;

    {
        const juce::ScopedLock sl (lock);
        old = std::exchange (host, nullptr);
        heldFlags = 0;
    }

    if (old != nullptr)
        old->release();
}

Vst::IComponentHandler* Vst3DeferringHandler::takeHost()
{
    const juce::ScopedLock sl (lock);

    if (host != nullptr)
        host->addRef();

    return host;
}

tresult PLUGIN_API Vst3DeferringHandler::restartComponent (int32 flags)
{
    {
        const juce::ScopedLock sl (lock);

        if (loads > 0)
        {
            heldFlags |= flags;
            return kResultOk;
        }
    }

    auto* target = takeHost();

    if (target == nullptr)
        return kResultFalse;

    const auto result = target->restartComponent (flags);
    target->release();
    return result;
}

tresult PLUGIN_API Vst3DeferringHandler::beginEdit (Vst::ParamID id)
{
    auto* target = takeHost();
    const auto result = target != nullptr ? target->beginEdit (id) : kResultFalse;

    if (target != nullptr)
        target->release();

    return result;
}

tresult PLUGIN_API Vst3DeferringHandler::performEdit (Vst::ParamID id, Vst::ParamValue valueNormalized)
{
    auto* target = takeHost();
    const auto result = target != nullptr ? target->performEdit (id, valueNormalized) : kResultFalse;

    if (target != nullptr)
        target->release();

    return result;
}

tresult PLUGIN_API Vst3DeferringHandler::endEdit (Vst::ParamID id)
{
    auto* target = takeHost();
    const auto result = target != nullptr ? target->endEdit (id) : kResultFalse;

    if (target != nullptr)
        target->release();

    return result;
}

tresult PLUGIN_API Vst3DeferringHandler::queryInterface (const TUID queried, void** object)
{
    if (FUnknownPrivate::iidEqual (queried, FUnknown::iid) || FUnknownPrivate::iidEqual (queried, Vst::IComponentHandler::iid))
    {
        addRef();
        *object = static_cast<Vst::IComponentHandler*> (this);
        return kResultOk;
    }

    // The host's further interfaces (the dirty flag, editor requests) are its own.
    auto* target = takeHost();

    if (target == nullptr)
    {
        *object = nullptr;
        return kNoInterface;
    }

    const auto result = target->queryInterface (queried, object);
    target->release();
    return result;
}

uint32 PLUGIN_API Vst3DeferringHandler::addRef()
{
    return ++references;
}

uint32 PLUGIN_API Vst3DeferringHandler::release()
{
    const auto left = --references;

    if (left == 0)
        delete this;

    return left;
}
