#pragma once

#include "plugin/vst3/Vst3DeferringHandler.h"

// The framework's edit controller as hosts are given it: the same controller,
// whose component handler passes restart requests on only on the host's thread
// and outside the controller's state loads (Vst3DeferringHandler). Every other
// interface a host asks for is the framework controller's own.
class Vst3GuardedController final : public Steinberg::Vst::IEditController
{
public:
    // Takes over the caller's reference to the framework's controller.
    explicit Vst3GuardedController (Steinberg::Vst::IEditController* frameworkController);

    Steinberg::tresult PLUGIN_API initialize (Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API terminate() override;

    Steinberg::tresult PLUGIN_API setComponentState (Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API setState (Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API getState (Steinberg::IBStream* state) override;
    Steinberg::int32 PLUGIN_API getParameterCount() override;
    Steinberg::tresult PLUGIN_API getParameterInfo (Steinberg::int32 paramIndex, Steinberg::Vst::ParameterInfo& info) override;
    Steinberg::tresult PLUGIN_API getParamStringByValue (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue valueNormalized,
                                                         Steinberg::Vst::String128 string) override;
    Steinberg::tresult PLUGIN_API getParamValueByString (Steinberg::Vst::ParamID id, Steinberg::Vst::TChar* string,
                                                         Steinberg::Vst::ParamValue& valueNormalized) override;
    Steinberg::Vst::ParamValue PLUGIN_API normalizedParamToPlain (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::Vst::ParamValue PLUGIN_API plainParamToNormalized (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue plainValue) override;
    Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized (Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API setParamNormalized (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override;
    Steinberg::tresult PLUGIN_API setComponentHandler (Steinberg::Vst::IComponentHandler* handler) override;
    Steinberg::IPlugView* PLUGIN_API createView (Steinberg::FIDString name) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

private:
    ~Vst3GuardedController();

    // The handler given to the framework, with a reference for the caller; none
    // while the host has given none.
    Vst3DeferringHandler* takeHandler();
    void replaceHandler (Vst3DeferringHandler* newHandler);

    template <typename Load>
    Steinberg::tresult loading (Load&& load);

    std::atomic<Steinberg::uint32> references { 1 };
    Steinberg::Vst::IEditController* const controller;
    juce::CriticalSection lock;
    Vst3DeferringHandler* handler = nullptr;

    JUCE_DECLARE_NON_COPYABLE (Vst3GuardedController)
};
