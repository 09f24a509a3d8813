/*
 * Stands between one framework view and the host, passing resizes to the host's frame and, on
 * Linux and BSD, handler and timer calls to the host's run loop. setHostFrame supplies both. Only
 * the run loop is held by reference, and it survives a null frame, so late unregister calls still
 * reach it. A call whose target is absent answers kResultFalse.
 */
#include "plugin/vst3/Vst3ViewFrame.h"

using namespace Steinberg;

Vst3ViewFrame::Vst3ViewFrame (IPlugView& viewTheHostKnows) : view (viewTheHostKnows) {}

Vst3ViewFrame::~Vst3ViewFrame()
{
#if JUCE_LINUX || JUCE_BSD
    // Gives back the reference that queryInterface handed over in setHostFrame.
    if (hostRunLoop != nullptr)
        hostRunLoop->release();
#endif
}

void Vst3ViewFrame::setHostFrame (IPlugFrame* frame)
{
    host = frame;

#if JUCE_LINUX || JUCE_BSD
    Linux::IRunLoop* loop = nullptr;

    // A successful query brings a reference of its own, so the old loop is released only once the
    // new one is held. Getting the same loop twice therefore leaves its count unchanged.
    if (host != nullptr && host->queryInterface (Linux::IRunLoop::iid, (void**) &loop) == kResultOk && loop != nullptr)
    {
        if (hostRunLoop != nullptr)
            hostRunLoop->release();

        hostRunLoop = loop;
    }
#endif
}

tresult PLUGIN_API Vst3ViewFrame::resizeView (IPlugView*, ViewRect* newSize)
{
    return host != nullptr ? host->resizeView (&view, newSize) : kResultFalse;
}

#if JUCE_LINUX || JUCE_BSD
tresult PLUGIN_API Vst3ViewFrame::registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    return hostRunLoop != nullptr ? hostRunLoop->registerEventHandler (handler, fd) : kResultFalse;
}

tresult PLUGIN_API Vst3ViewFrame::unregisterEventHandler (Linux::IEventHandler* handler)
{
    return hostRunLoop != nullptr ? hostRunLoop->unregisterEventHandler (handler) : kResultFalse;
}

tresult PLUGIN_API Vst3ViewFrame::registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    return hostRunLoop != nullptr ? hostRunLoop->registerTimer (handler, milliseconds) : kResultFalse;
}

tresult PLUGIN_API Vst3ViewFrame::unregisterTimer (Linux::ITimerHandler* handler)
{
    return hostRunLoop != nullptr ? hostRunLoop->unregisterTimer (handler) : kResultFalse;
}
#endif

tresult PLUGIN_API Vst3ViewFrame::queryInterface (const TUID queried, void** object)
{
    // No addRef goes with the pointer, since the count is fixed at 1.
    if (FUnknownPrivate::iidEqual (queried, FUnknown::iid) || FUnknownPrivate::iidEqual (queried, IPlugFrame::iid))
    {
        *object = static_cast<IPlugFrame*> (this);
        return kResultOk;
    }

#if JUCE_LINUX || JUCE_BSD
    if (FUnknownPrivate::iidEqual (queried, Linux::IRunLoop::iid))
    {
        *object = hostRunLoop != nullptr ? static_cast<Linux::IRunLoop*> (this) : nullptr;
        return hostRunLoop != nullptr ? kResultOk : kNoInterface;
    }
#endif

    // From here on the answer is the host's own object, not this one.
    if (host != nullptr)
        return host->queryInterface (queried, object);

    *object = nullptr;
    return kNoInterface;
}
