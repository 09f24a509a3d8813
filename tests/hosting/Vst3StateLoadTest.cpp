// A VST3 host of its own, on the SDK's interfaces alone, whose component handler
// records every restart request and whether the thread loading a state made it
// from inside the load. Some hosts hold a lock for the whole load that their
// answer to a restart takes (Ardour 7.3 loading a preset does, and freezes).

#include <juce_audio_processors/juce_audio_processors.h>

#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using namespace Steinberg;

// What the test host's objects answer to a query: themselves as FUnknown or as
// their one interface, nothing else. They live as long as the test.
template <typename Interface>
tresult offer (Interface* self, const TUID queried, void** object)
{
    const auto offered = FUnknownPrivate::iidEqual (queried, FUnknown::iid) || FUnknownPrivate::iidEqual (queried, Interface::iid);
    *object = offered ? self : nullptr;
    return offered ? kResultOk : kNoInterface;
}

struct RecordingHandler : Vst::IComponentHandler
{
    struct Restart
    {
        int32 flags;
        bool insideLoad;
    };

    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }

    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        const std::lock_guard<std::mutex> guard (mutex);
        restarts.push_back ({ flags, loading && std::this_thread::get_id() == loadingThread });
        changed.notify_all();
        return kResultOk;
    }

    tresult PLUGIN_API queryInterface (const TUID queried, void** object) override { return offer<Vst::IComponentHandler> (this, queried, object); }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    void setLoading (bool isLoading)
    {
        const std::lock_guard<std::mutex> guard (mutex);
        loading = isLoading;
        loadingThread = std::this_thread::get_id();
    }

    std::vector<Restart> recorded()
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return restarts;
    }

    bool awaitRestart (int32 flag)
    {
        std::unique_lock<std::mutex> guard (mutex);
        return changed.wait_for (guard, std::chrono::seconds (20), [&]
        {
            for (const auto& restart : restarts)
                if (! restart.insideLoad && (restart.flags & flag) != 0)
                    return true;

            return false;
        });
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Restart> restarts;
    bool loading = false;
    std::thread::id loadingThread;
};

// The host's name, all a plug-in asks of its host context here.
struct HostContext : Vst::IHostApplication
{
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        Steinberg::String ("Lumivane test host").copyTo16 (name, 0, 127);
        return kResultOk;
    }

    tresult PLUGIN_API createInstance (TUID, TUID, void** object) override
    {
        *object = nullptr;
        return kNotImplemented;
    }

    tresult PLUGIN_API queryInterface (const TUID queried, void** object) override { return offer<Vst::IHostApplication> (this, queried, object); }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

// A plug-in module, entered and its factory taken as a host does. It stays mapped:
// the framework's statics inside it outlive its exit.
struct Module
{
    explicit Module (const char* path) : handle (dlopen (path, RTLD_NOW | RTLD_LOCAL))
    {
        if (handle == nullptr)
            return;

        if (auto* enter = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry")))
            entered = enter (handle);

        if (auto* get = reinterpret_cast<GetFactoryProc> (dlsym (handle, "GetPluginFactory")); get != nullptr && entered)
            factory = get();
    }

    ~Module()
    {
        if (factory != nullptr)
            factory->release();

        if (auto* leave = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")); leave != nullptr && entered)
            leave();
    }

    void* handle = nullptr;
    bool entered = false;
    IPluginFactory* factory = nullptr;
};

// The plug-in's component and edit controller, made, initialised, given the
// handler and connected as a host does; terminated at the end.
struct Instance
{
    Instance (IPluginFactory& factory, Vst::IComponentHandler& handler)
    {
        for (int32 i = 0; i < factory.countClasses(); ++i)
        {
            PClassInfo info {};

            if (factory.getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                factory.createInstance (info.cid, Vst::IComponent::iid, (void**) &component);
        }

        if (component == nullptr || component->initialize (&host) != kResultOk)
            return;

        TUID controllerClass {};

        if (component->getControllerClassId (controllerClass) != kResultOk
            || factory.createInstance (controllerClass, Vst::IEditController::iid, (void**) &controller) != kResultOk
            || controller->initialize (&host) != kResultOk)
            return;

        controller->setComponentHandler (&handler);
        componentPoint = FUnknownPtr<Vst::IConnectionPoint> (component);
        controllerPoint = FUnknownPtr<Vst::IConnectionPoint> (controller);

        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->connect (controllerPoint);
            controllerPoint->connect (componentPoint);
        }
    }

    ~Instance()
    {
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }

        componentPoint = nullptr;
        controllerPoint = nullptr;

        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }

        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    bool isReady() const { return controller != nullptr; }

    // What a host does to load a state or preset: the component reads it, then the
    // controller reads the component's state.
    void load (const juce::MemoryBlock& state, RecordingHandler& handler)
    {
        MemoryStream stream (const_cast<void*> (state.getData()), (TSize) state.getSize());
        handler.setLoading (true);
        component->setState (&stream);
        stream.seek (0, IBStream::kIBSeekSet, nullptr);
        controller->setComponentState (&stream);
        handler.setLoading (false);
    }

    juce::MemoryBlock save()
    {
        MemoryStream stream;
        component->getState (&stream);
        return { stream.getData(), (size_t) stream.getSize() };
    }

    HostContext host;
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    IPtr<Vst::IConnectionPoint> componentPoint, controllerPoint;
};

int restartsInsideLoads (RecordingHandler& handler)
{
    int count = 0;

    for (const auto& restart : handler.recorded())
        count += restart.insideLoad ? 1 : 0;

    return count;
}
} // namespace

// The framework's VST3 wrapper itself asks for a restart (parameter values changed)
// from inside every state load, whatever the plug-in: the smallest plug-in it builds
// does it.
TEST (Vst3StateLoadTest, TheFrameworksControllerAsksForARestartFromInsideAStateLoad)
{
    Module module (FRAMEWORK_PROBE_VST3_MODULE);
    ASSERT_NE (module.factory, nullptr) << dlerror();
    RecordingHandler handler;

    {
        Instance probe (*module.factory, handler);
        ASSERT_TRUE (probe.isReady());
        probe.load (probe.save(), handler);
    }

    const auto restarts = handler.recorded();
    ASSERT_EQ (restartsInsideLoads (handler), 1);

    for (const auto& restart : restarts)
    {
        if (restart.insideLoad)
        {
            EXPECT_EQ (restart.flags, Vst::kParamValuesChanged);
        }
    }
}

// The plug-in's controller makes none: the framework's request, and any of the
// plug-in's own, reach the host once the load has returned.
TEST (Vst3StateLoadTest, NoRestartIsAskedForFromInsideAStateLoadAndTheStateIsRestored)
{
    Module module (LUMIVANE_VST3_MODULE);
    ASSERT_NE (module.factory, nullptr) << dlerror();
    RecordingHandler handler;

    const auto blobOf = [] (const juce::XmlElement& xml)
    {
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (xml, blob);
        return blob;
    };

    const auto xmlOf = [] (const juce::MemoryBlock& blob) { return juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize()); };

    {
        Instance lumivane (*module.factory, handler);
        ASSERT_TRUE (lumivane.isReady());

        // MIDI output with no chain gives the default chain; with it, a binding.
        lumivane.load (blobOf (*juce::parseXML (R"(<QZVOstrelle><GLOBAL id="saveStateCurrentDestination" value="1"/></QZVOstrelle>)")), handler);
        auto state = xmlOf (lumivane.save());
        ASSERT_NE (state, nullptr);
        auto* binding = state->createNewChildElement ("ASSIGNMENT");
        binding->setAttribute ("id", 2);
        binding->setAttribute ("destination", 1);
        binding->setAttribute ("name", "Glide time");

        for (int round = 0; round < 3; ++round)
            lumivane.load (blobOf (*state), handler);

        EXPECT_TRUE (handler.awaitRestart (Vst::kParamValuesChanged));

        const auto saved = xmlOf (lumivane.save());
        ASSERT_NE (saved, nullptr);
        const auto* restored = saved->getChildByName ("ASSIGNMENT");
        ASSERT_NE (restored, nullptr);
        EXPECT_EQ (restored->getStringAttribute ("name"), "Glide time");
        EXPECT_NE (saved->getChildByName ("MODULE"), nullptr);
    }

    EXPECT_EQ (restartsInsideLoads (handler), 0);
}
