/*
 * Passes the framework's edits straight to the host and sorts its restart requests: those that may
 * not go out now are merged as bits into heldFlags and leave with the next request that may.
 * Nothing else sends them, neither the end of a load nor a timer. The lock guards the host
 * pointer, load count, held flags and thread id, and is let go before the host is called, so the
 * host's answer cannot deadlock on it from another thread.
 */
#include "plugin/vst3/Vst3DeferringHandler.h"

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

template <typename Call>
tresult Vst3DeferringHandler::withHost (Call&& call, tresult orElse)
{
    Vst::IComponentHandler* target = nullptr;

    {
        const juce::ScopedLock sl (lock);
        target = host;

        if (target == nullptr)
            return orElse;

        // Taken while the lock is still held: a detach on another thread could otherwise drop the
        // last reference between the copy and the call.
        target->addRef();
    }

    const auto result = call (*target);
    target->release();
    return result;
}

void Vst3DeferringHandler::beginLoad()
{
    const juce::ScopedLock sl (lock);
    ++loads;
    hostThread = std::this_thread::get_id();
}

void Vst3DeferringHandler::endLoad()
{
    const juce::ScopedLock sl (lock);

    // Only the outermost load clears the bit: with two nested loads the count goes 2, 1, 0. Other
    // held bits stay for the next request that may pass.
    if (--loads == 0)
        heldFlags &= ~Vst::kParamValuesChanged;
}

void Vst3DeferringHandler::detach()
{
    Vst::IComponentHandler* old = nullptr;

    {
        const juce::ScopedLock sl (lock);
        // Leaves null behind, so the destructor's detach after an explicit one releases nothing
        // twice.
        old = std::exchange (host, nullptr);
        heldFlags = 0;
    }

    if (old != nullptr)
        old->release();
}

tresult PLUGIN_API Vst3DeferringHandler::restartComponent (int32 flags)
{
    {
        const juce::ScopedLock sl (lock);

        if (loads > 0 || std::this_thread::get_id() != hostThread)
        {
            // The caller is told the request succeeded although the host has not heard of it yet;
            // repeated requests merge into one.
            heldFlags |= flags;
            return kResultOk;
        }

        flags |= std::exchange (heldFlags, 0);
    }

    if (flags == 0)
        return kResultOk;

    return withHost ([=] (Vst::IComponentHandler& target) { return target.restartComponent (flags); }, kResultFalse);
}

tresult PLUGIN_API Vst3DeferringHandler::beginEdit (Vst::ParamID id)
{
    return withHost ([=] (Vst::IComponentHandler& target) { return target.beginEdit (id); }, kResultFalse);
}

tresult PLUGIN_API Vst3DeferringHandler::performEdit (Vst::ParamID id, Vst::ParamValue valueNormalized)
{
    return withHost ([=] (Vst::IComponentHandler& target) { return target.performEdit (id, valueNormalized); }, kResultFalse);
}

tresult PLUGIN_API Vst3DeferringHandler::endEdit (Vst::ParamID id)
{
    return withHost ([=] (Vst::IComponentHandler& target) { return target.endEdit (id); }, kResultFalse);
}

tresult PLUGIN_API Vst3DeferringHandler::queryInterface (const TUID queried, void** object)
{
    *object = nullptr;

    if (FUnknownPrivate::iidEqual (queried, FUnknown::iid) || FUnknownPrivate::iidEqual (queried, Vst::IComponentHandler::iid))
    {
        addRef();
        *object = static_cast<Vst::IComponentHandler*> (this);
        return kResultOk;
    }

    // The host's further interfaces (the dirty flag, editor requests) are its own.
    return withHost ([&] (Vst::IComponentHandler& target) { return target.queryInterface (queried, object); }, kNoInterface);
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
