#pragma once

#include "plugin/vst3/Vst3Sdk.h"

#include <atomic>
#include <thread>

// The host's component handler as the framework's edit controller is given it.
// A restart request reaches the host only on the thread the host calls the
// controller from (its UI thread) and never inside a state load; one made
// elsewhere is held until a request comes on that thread:
//  - a host may hold a lock for the whole load that its answer to a restart
//    takes (Ardour 7.3 does, and the framework's controller asks for a restart
//    from inside every state load). The values a load changed are not asked for
//    again afterwards: the host made the load and reads them back itself.
//  - while no editor is open the framework's message thread, where its requests
//    come from, is a thread of the plug-in's own, which no host expects them on.
// Everything else goes straight to the host.
class Vst3DeferringHandler final : public Steinberg::Vst::IComponentHandler
{
public:
    // Holds a reference to the host's handler until detached or destroyed.
    explicit Vst3DeferringHandler (Steinberg::Vst::IComponentHandler* hostHandler);

    // Brackets a state load (loads may nest) on the thread the host calls the
    // controller from.
    void beginLoad();
    void endLoad();

    // Lets go of the host's handler: nothing more reaches the host.
    void detach();

    Steinberg::tresult PLUGIN_API beginEdit (Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API performEdit (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::tresult PLUGIN_API endEdit (Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32 flags) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

private:
    ~Vst3DeferringHandler();

    // call (the host's handler) with a reference held meanwhile, and what it
    // returns; orElse once detached.
    template <typename Call>
    Steinberg::tresult withHost (Call&& call, Steinberg::tresult orElse);

    std::atomic<Steinberg::uint32> references { 1 };
    juce::CriticalSection lock;
    Steinberg::Vst::IComponentHandler* host = nullptr;
    int loads = 0;
    Steinberg::int32 heldFlags = 0;
    std::thread::id hostThread = std::this_thread::get_id();

    JUCE_DECLARE_NON_COPYABLE (Vst3DeferringHandler)
};
