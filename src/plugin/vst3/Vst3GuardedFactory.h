#pragma once

#include "plugin/vst3/Vst3Sdk.h"

#include <atomic>

// The plug-in module's factory as hosts are given it: the framework's factory,
// except that an edit controller it makes is handed out behind a
// Vst3GuardedController. The module's entry point (GetPluginFactory, defined with
// this class) returns it; the framework's own entry point is renamed for it.
class Vst3GuardedFactory final : public Steinberg::IPluginFactory3
{
public:
    // The one factory of the module, with a reference for the caller.
    static Steinberg::IPluginFactory* get();

    Steinberg::tresult PLUGIN_API getFactoryInfo (Steinberg::PFactoryInfo* info) override;
    Steinberg::int32 PLUGIN_API countClasses() override;
    Steinberg::tresult PLUGIN_API getClassInfo (Steinberg::int32 index, Steinberg::PClassInfo* info) override;
    Steinberg::tresult PLUGIN_API createInstance (Steinberg::FIDString cid, Steinberg::FIDString interfaceId, void** object) override;
    Steinberg::tresult PLUGIN_API getClassInfo2 (Steinberg::int32 index, Steinberg::PClassInfo2* info) override;
    Steinberg::tresult PLUGIN_API getClassInfoUnicode (Steinberg::int32 index, Steinberg::PClassInfoW* info) override;
    Steinberg::tresult PLUGIN_API setHostContext (Steinberg::FUnknown* context) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

private:
    // Takes over the caller's reference to the framework's factory.
    explicit Vst3GuardedFactory (Steinberg::IPluginFactory* frameworkFactory);
    ~Vst3GuardedFactory();

    bool isControllerClass (Steinberg::FIDString cid);

    std::atomic<Steinberg::uint32> references { 1 };
    Steinberg::IPluginFactory* const factory;
    Steinberg::IPluginFactory2* factory2 = nullptr;
    Steinberg::IPluginFactory3* factory3 = nullptr;

    JUCE_DECLARE_NON_COPYABLE (Vst3GuardedFactory)
};
