#pragma once

#include "plugin/vst3/Vst3Sdk.h"

// The host's frame as one view of the framework's sees it: the host's frame and
// run loop behind an object of the view's own.
//
// The framework's VST3 wrapper keeps the run loop of every attached view in one
// multiset and, when a view is removed, erases that run loop by value, which takes
// out every entry with the same address. Hosts give all views the same run loop
// (Ardour and the framework's own hosting do), so removing one view left the
// others with none: their windows' events and the framework's messages were no
// longer served. Each view's frame here is its own run loop too, passing every
// call on to the host's, so each view's entry is its own.
//
// A resize request names the view the host knows (the Vst3GuardedView the frame
// belongs to), not the framework's. Lives exactly as long as its view: the
// framework takes references to the run loop it never gives back, so the count
// is not kept.
class Vst3ViewFrame final : public Steinberg::IPlugFrame
#if JUCE_LINUX || JUCE_BSD
    , public Steinberg::Linux::IRunLoop
#endif
{
public:
    explicit Vst3ViewFrame (Steinberg::IPlugView& viewTheHostKnows);
    ~Vst3ViewFrame();

    // The host's frame, or none. The host's run loop, once known, is kept until
    // the frame goes: the framework may leave it only after the host took its
    // frame away.
    void setHostFrame (Steinberg::IPlugFrame* frame);
    bool hasHostFrame() const { return host != nullptr; }

    Steinberg::tresult PLUGIN_API resizeView (Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;

#if JUCE_LINUX || JUCE_BSD
    Steinberg::tresult PLUGIN_API registerEventHandler (Steinberg::Linux::IEventHandler* handler,
                                                        Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler (Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult PLUGIN_API registerTimer (Steinberg::Linux::ITimerHandler* handler,
                                                 Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult PLUGIN_API unregisterTimer (Steinberg::Linux::ITimerHandler* handler) override;
#endif

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    Steinberg::IPlugView& view;
    Steinberg::IPlugFrame* host = nullptr;

#if JUCE_LINUX || JUCE_BSD
    Steinberg::Linux::IRunLoop* hostRunLoop = nullptr;
#endif

    JUCE_DECLARE_NON_COPYABLE (Vst3ViewFrame)
};
