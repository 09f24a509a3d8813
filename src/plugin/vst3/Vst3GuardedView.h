#pragma once

#include "plugin/vst3/Vst3ViewFrame.h"

// The framework's editor view as hosts are given it: the same view, given the
// host's frame through a Vst3ViewFrame of its own, so that whatever other views
// the host adds or removes, this one keeps being served by the host's run loop.
// Every other interface a host asks for is the framework view's own.
class Vst3GuardedView final : public Steinberg::IPlugView
{
public:
    // Takes over the caller's reference to the framework's view.
    explicit Vst3GuardedView (Steinberg::IPlugView* frameworkView);

    Steinberg::tresult PLUGIN_API isPlatformTypeSupported (Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API attached (void* parent, Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API removed() override;
    Steinberg::tresult PLUGIN_API onWheel (float distance) override;
    Steinberg::tresult PLUGIN_API onKeyDown (Steinberg::char16 key, Steinberg::int16 keyCode, Steinberg::int16 modifiers) override;
    Steinberg::tresult PLUGIN_API onKeyUp (Steinberg::char16 key, Steinberg::int16 keyCode, Steinberg::int16 modifiers) override;
    Steinberg::tresult PLUGIN_API getSize (Steinberg::ViewRect* size) override;
    Steinberg::tresult PLUGIN_API onSize (Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API onFocus (Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setFrame (Steinberg::IPlugFrame* frame) override;
    Steinberg::tresult PLUGIN_API canResize() override;
    Steinberg::tresult PLUGIN_API checkSizeConstraint (Steinberg::ViewRect* rect) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

private:
    ~Vst3GuardedView();

    std::atomic<Steinberg::uint32> references { 1 };
    Steinberg::IPlugView* const view;
    Vst3ViewFrame frame { *this };
    // Whether the framework's view is attached: until it is removed it keeps our
    // frame, whose run loop the framework leaves only then.
    bool isAttached = false;

    JUCE_DECLARE_NON_COPYABLE (Vst3GuardedView)
};
