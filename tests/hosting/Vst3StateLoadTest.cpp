// A VST3 host of its own, on the SDK's interfaces alone, whose component handler
// records every restart request, edit and dirty mark, the thread it came on, and
// whether the thread loading a state made it from inside the load. Some hosts hold
// a lock for the whole load that their answer to a restart takes (Ardour 7.3
// loading a preset does, and freezes); any of them takes an edit or a dirty mark
// after a load for a change of the session it just opened.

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

// The host's side of a plug-in: every restart request, edit and dirty mark it
// hears, on which thread, and whether the thread loading a state made it from
// inside the load.
struct RecordingHandler : Vst::IComponentHandler, Vst::IComponentHandler2
{
    enum class Kind
    {
        restart,
        edit,
        dirty
    };

    struct Call
    {
        Kind kind;
        int32 flags;
        bool insideLoad;
        std::thread::id thread;
    };

    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return record (Kind::edit, 0); }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return record (Kind::edit, 0); }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return record (Kind::edit, 0); }
    tresult PLUGIN_API restartComponent (int32 flags) override { return record (Kind::restart, flags); }
    tresult PLUGIN_API setDirty (TBool state) override { return state ? record (Kind::dirty, 0) : kResultOk; }
    tresult PLUGIN_API requestOpenEditor (FIDString) override { return kResultFalse; }
    tresult PLUGIN_API startGroupEdit() override { return kResultOk; }
    tresult PLUGIN_API finishGroupEdit() override { return kResultOk; }

    tresult PLUGIN_API queryInterface (const TUID queried, void** object) override
    {
        if (FUnknownPrivate::iidEqual (queried, Vst::IComponentHandler2::iid))
        {
            *object = static_cast<Vst::IComponentHandler2*> (this);
            return kResultOk;
        }

        return offer<Vst::IComponentHandler> (this, queried, object);
    }

    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult record (Kind kind, int32 flags)
    {
        const std::lock_guard<std::mutex> guard (mutex);
        const auto thread = std::this_thread::get_id();
        calls.push_back ({ kind, flags, loading && thread == loadingThread, thread });
        changed.notify_all();
        return kResultOk;
    }

    void setLoading (bool isLoading)
    {
        const std::lock_guard<std::mutex> guard (mutex);
        loading = isLoading;
        loadingThread = std::this_thread::get_id();
    }

    std::vector<Call> recorded()
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return calls;
    }

    std::vector<Call> recorded (Kind kind)
    {
        std::vector<Call> ofKind;

        for (const auto& call : recorded())
            if (call.kind == kind)
                ofKind.push_back (call);

        return ofKind;
    }

    void forget()
    {
        const std::lock_guard<std::mutex> guard (mutex);
        calls.clear();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Call> calls;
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

        if (componentEndsFirst)
            end (component);

        end (controller);
        end (component);
    }

    template <typename Part>
    static void end (Part*& part)
    {
        if (part != nullptr)
        {
            part->terminate();
            part->release();
            part = nullptr;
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

    // Hosts end the two in either order.
    bool componentEndsFirst = false;
};

int restartsInsideLoads (RecordingHandler& handler)
{
    int count = 0;

    for (const auto& restart : handler.recorded (RecordingHandler::Kind::restart))
        count += restart.insideLoad ? 1 : 0;

    return count;
}

juce::MemoryBlock blobOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (xml, blob);
    return blob;
}

std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& blob)
{
    return juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
}

// A state as the plug-in saves it with MIDI output, its default chain and the glide
// time bound to the third assignable parameter, which shows the glide time (0).
std::unique_ptr<juce::XmlElement> boundState (Instance& lumivane, RecordingHandler& handler)
{
    lumivane.load (blobOf (*juce::parseXML (R"(<QZVOstrelle><GLOBAL id="saveStateCurrentDestination" value="1"/></QZVOstrelle>)")), handler);
    auto state = xmlOf (lumivane.save());

    if (state == nullptr)
        return nullptr;

    if (auto* parameter = state->getChildByAttribute ("id", "assignableParameterId3"))
        parameter->setAttribute ("value", 0.0);

    auto* binding = state->createNewChildElement ("ASSIGNMENT");
    binding->setAttribute ("id", 2);
    binding->setAttribute ("destination", 1);
    binding->setAttribute ("name", "Glide time");
    return state;
}

// The same, made by an instance of its own.
std::unique_ptr<juce::XmlElement> boundStateOfAnInstance()
{
    Module module (LUMIVANE_VST3_MODULE);
    EXPECT_NE (module.factory, nullptr) << dlerror();
    RecordingHandler handler;

    if (module.factory == nullptr)
        return nullptr;

    Instance lumivane (*module.factory, handler);
    return lumivane.isReady() ? boundState (lumivane, handler) : nullptr;
}

// What the host hears from a fresh instance in the time after it loaded state (the
// first passes that follow a load run meanwhile), and the value the controller then
// gives the third assignable parameter.
struct AfterALoad
{
    std::vector<RecordingHandler::Call> calls;
    double thirdAssignableValue = -1.0;
};

AfterALoad afterALoad (const juce::XmlElement& state, int milliseconds = 1500)
{
    Module module (LUMIVANE_VST3_MODULE);
    EXPECT_NE (module.factory, nullptr) << dlerror();
    RecordingHandler handler;
    AfterALoad after;

    if (module.factory == nullptr)
        return after;

    Instance lumivane (*module.factory, handler);
    EXPECT_TRUE (lumivane.isReady());
    handler.forget();
    lumivane.load (blobOf (state), handler);
    std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
    after.calls = handler.recorded();

    // In host order: the play switch, then the assignable parameters.
    Vst::ParameterInfo info {};

    if (lumivane.controller->getParameterInfo (3, info) == kResultOk)
        after.thirdAssignableValue = lumivane.controller->getParamNormalized (info.id);

    return after;
}

// Whether the second of the passes that follow a load has run, waiting ten seconds
// at most: it marks the last assignable parameter's name with "_". The first two
// passes are the ones that could move a bound parameter.
bool secondPassRan (Instance& lumivane)
{
    for (int waited = 0; waited < 10000; waited += 10)
    {
        Vst::ParameterInfo info {};

        if (lumivane.controller->getParameterInfo (32, info) == kResultOk
            && juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (info.title))).endsWith ("_"))
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    return false;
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

    ASSERT_EQ (restartsInsideLoads (handler), 1);

    for (const auto& restart : handler.recorded (RecordingHandler::Kind::restart))
    {
        if (restart.insideLoad)
        {
            EXPECT_EQ (restart.flags, Vst::kParamValuesChanged);
        }
    }
}

// The plug-in's controller makes none, and the state is restored.
TEST (Vst3StateLoadTest, NoRestartIsAskedForFromInsideAStateLoadAndTheStateIsRestored)
{
    Module module (LUMIVANE_VST3_MODULE);
    ASSERT_NE (module.factory, nullptr) << dlerror();
    RecordingHandler handler;

    {
        Instance lumivane (*module.factory, handler);
        ASSERT_TRUE (lumivane.isReady());
        const auto state = boundState (lumivane, handler);
        ASSERT_NE (state, nullptr);

        for (int round = 0; round < 3; ++round)
            lumivane.load (blobOf (*state), handler);

        const auto saved = xmlOf (lumivane.save());
        ASSERT_NE (saved, nullptr);
        const auto* restored = saved->getChildByName ("ASSIGNMENT");
        ASSERT_NE (restored, nullptr);
        EXPECT_EQ (restored->getStringAttribute ("name"), "Glide time");
        EXPECT_NE (saved->getChildByName ("MODULE"), nullptr);
    }

    EXPECT_EQ (restartsInsideLoads (handler), 0);
}

// Opening a session or loading a preset must leave the host's session unmodified:
// after the load the plug-in reports no edit of a parameter and no change of its
// state, while the bindings it loaded settle.
TEST (Vst3StateLoadTest, ALoadedStateMakesNoEditAndMarksNothingModified)
{
    const auto state = boundStateOfAnInstance();
    ASSERT_NE (state, nullptr);

    for (const auto& call : afterALoad (*state).calls)
    {
        EXPECT_NE (call.kind, RecordingHandler::Kind::edit) << "flags " << call.flags;
        EXPECT_NE (call.kind, RecordingHandler::Kind::dirty);
    }
}

// A VST3 host expects restart requests on the thread it calls the controller from
// (its UI thread), which the framework's own message thread is not while no editor
// is open: whatever the host hears after a load comes on the thread that loaded.
// The values the load changed need no request: the host reads them back.
TEST (Vst3StateLoadTest, RestartRequestsAfterALoadComeOnTheThreadThatLoaded)
{
    const auto state = boundStateOfAnInstance();
    ASSERT_NE (state, nullptr);
    const auto loadingThread = std::this_thread::get_id();
    const auto after = afterALoad (*state);
    EXPECT_EQ (after.thirdAssignableValue, 0.0);

    for (const auto& call : after.calls)
    {
        if (call.kind == RecordingHandler::Kind::restart)
        {
            EXPECT_EQ (call.thread, loadingThread) << "flags " << call.flags;
            EXPECT_FALSE (call.insideLoad) << "flags " << call.flags;
        }
    }
}

// The host set a bound parameter, without automation, to another value than the
// setting the module stores shows: after a load the controller reads the value the
// state saved, the passes that follow the load leave it there without an edit, and
// the state saved again holds it.
TEST (Vst3StateLoadTest, ABoundParameterKeepsTheValueTheStateSaved)
{
    auto state = boundStateOfAnInstance();
    ASSERT_NE (state, nullptr);
    state->getChildByAttribute ("id", "assignableParameterId3")->setAttribute ("value", 0.6);

    Module module (LUMIVANE_VST3_MODULE);
    ASSERT_NE (module.factory, nullptr) << dlerror();
    RecordingHandler handler;
    Instance lumivane (*module.factory, handler);
    ASSERT_TRUE (lumivane.isReady());
    handler.forget();
    lumivane.load (blobOf (*state), handler);
    ASSERT_TRUE (secondPassRan (lumivane));

    Vst::ParameterInfo info {};
    ASSERT_EQ (lumivane.controller->getParameterInfo (3, info), kResultOk);
    EXPECT_NEAR (lumivane.controller->getParamNormalized (info.id), 0.6, 1.0e-6);
    EXPECT_TRUE (handler.recorded (RecordingHandler::Kind::edit).empty());

    const auto saved = xmlOf (lumivane.save());
    ASSERT_NE (saved, nullptr);
    ASSERT_NE (saved->getChildByAttribute ("id", "assignableParameterId3"), nullptr);
    EXPECT_NEAR (saved->getChildByAttribute ("id", "assignableParameterId3")->getDoubleAttribute ("value"), 0.6, 1.0e-6);
}

// A host may end an instance while the passes that follow its load still run on the
// framework's message thread (a session closed straight after it opened, a plug-in
// scanned): the instance ends cleanly every time, whichever of the two comes first.
TEST (Vst3StateLoadTest, AnInstanceEndedWhileItsLoadSettlesEndsCleanly)
{
    const auto state = boundStateOfAnInstance();
    ASSERT_NE (state, nullptr);
    const auto blob = blobOf (*state);

    Module module (LUMIVANE_VST3_MODULE);
    ASSERT_NE (module.factory, nullptr) << dlerror();
    RecordingHandler handler;

    // The framework's controller hands out the object holding the plug-in, which its
    // terminate may let go of last; ending it must keep hold of it meanwhile. Its
    // identifier is the wrapper's own, made of the plug-in's codes (Mrwv, Lmvn).
    const TUID frameworkProcessorIid = INLINE_UID (0x0101ABAB, 0xABCDEF01, 0x4d727776, 0x4c6d766e);

    for (int round = 0; round < 200; ++round)
    {
        Instance lumivane (*module.factory, handler);
        ASSERT_TRUE (lumivane.isReady());
        lumivane.componentEndsFirst = round % 10 == 9;

        if (round == 0)
        {
            FUnknown* plugin = nullptr;
            ASSERT_EQ (lumivane.controller->queryInterface (frameworkProcessorIid, (void**) &plugin), kResultOk);
            plugin->release();
        }

        lumivane.load (blob, handler);

        // Ended at once, or after the first pass had a moment to begin.
        if (round % 2 == 1)
            std::this_thread::yield();
    }
}
