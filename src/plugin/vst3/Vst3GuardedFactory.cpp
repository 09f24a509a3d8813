// The plug-in module's entry point is defined here; the framework's, renamed by
// the VST3 target's compile definitions, is called for its factory.
#undef GetPluginFactory

#include "plugin/vst3/Vst3GuardedFactory.h"

#include "plugin/vst3/Vst3GuardedController.h"
#include "ui/toolkit/XConnectionOnDemand.h"

#include <cstring>
#include <mutex>

using namespace Steinberg;

extern "C" IPluginFactory* PLUGIN_API lumivaneFrameworkPluginFactory();

namespace
{
std::mutex factoryLock;
// Counts no reference of its own: the last release clears it, and the next get builds a new
// factory.
Vst3GuardedFactory* theFactory = nullptr;
} // namespace

IPluginFactory* Vst3GuardedFactory::get()
{
    const std::lock_guard<std::mutex> guard (factoryLock);

    // A new factory already has the count of 1 that belongs to the caller, so only an existing one
    // needs addRef. If the framework gives no factory, null is returned and the next call tries
    // again.
    if (theFactory != nullptr)
        theFactory->addRef();
    else if (auto* framework = lumivaneFrameworkPluginFactory())
        theFactory = new Vst3GuardedFactory (framework);

    return theFactory;
}

Vst3GuardedFactory::Vst3GuardedFactory (IPluginFactory* frameworkFactory) : factory (frameworkFactory)
{
    // Each interface obtained adds a reference that the destructor releases. One the framework
    // lacks stays null, and the methods needing it answer kNotImplemented.
    factory->queryInterface (IPluginFactory2::iid, (void**) &factory2);
    factory->queryInterface (IPluginFactory3::iid, (void**) &factory3);
}

Vst3GuardedFactory::~Vst3GuardedFactory()
{
    for (auto* interface : { static_cast<FUnknown*> (factory3), static_cast<FUnknown*> (factory2), static_cast<FUnknown*> (factory) })
        if (interface != nullptr)
            interface->release();
}

bool Vst3GuardedFactory::isControllerClass (FIDString cid)
{
    // Finds the class by its id and judges it by its category; an unknown id counts as no
    // controller. The id is 16 raw bytes that may include zeros, hence memcmp, while the category
    // is text.
    for (int32 i = 0; i < factory->countClasses(); ++i)
    {
        PClassInfo info {};

        if (factory->getClassInfo (i, &info) == kResultOk && std::memcmp (info.cid, cid, sizeof (TUID)) == 0)
            return std::strcmp (info.category, kVstComponentControllerClass) == 0;
    }

    return false;
}

tresult PLUGIN_API Vst3GuardedFactory::createInstance (FIDString cid, FIDString interfaceId, void** object)
{
    // The framework's message thread, started with its first instance, would
    // connect to the X server: only the editor does.
    XConnectionOnDemand::holdBack();

    // The null checks come first because isControllerClass reads through cid. These cases and the
    // other classes are left to the framework's factory to answer.
    if (cid == nullptr || object == nullptr || ! isControllerClass (cid))
        return factory->createInstance (cid, interfaceId, object);

    *object = nullptr;
    Vst::IEditController* controller = nullptr;
    // Made as IEditController whatever the host asked for, since that is what the wrapper takes;
    // the host's own interfaceId is put to the wrapper afterwards.
    const auto made = factory->createInstance (cid, Vst::IEditController::iid, (void**) &controller);

    if (made != kResultOk || controller == nullptr)
        return made != kResultOk ? made : kResultFalse;

    auto* guarded = new Vst3GuardedController (controller);
    const auto result = guarded->queryInterface (interfaceId, object);
    // Gives up the creator's reference. Asked for IEditController, the count goes 1, 2, 1 and the
    // host holds the last one; if the interface is refused it goes 1, 0, and the wrapper is
    // deleted, releasing the framework's controller with it.
    guarded->release();
    return result;
}

tresult PLUGIN_API Vst3GuardedFactory::getFactoryInfo (PFactoryInfo* info) { return factory->getFactoryInfo (info); }
int32 PLUGIN_API Vst3GuardedFactory::countClasses() { return factory->countClasses(); }
tresult PLUGIN_API Vst3GuardedFactory::getClassInfo (int32 index, PClassInfo* info) { return factory->getClassInfo (index, info); }

tresult PLUGIN_API Vst3GuardedFactory::getClassInfo2 (int32 index, PClassInfo2* info)
{
    return factory2 != nullptr ? factory2->getClassInfo2 (index, info) : kNotImplemented;
}

tresult PLUGIN_API Vst3GuardedFactory::getClassInfoUnicode (int32 index, PClassInfoW* info)
{
    return factory3 != nullptr ? factory3->getClassInfoUnicode (index, info) : kNotImplemented;
}

tresult PLUGIN_API Vst3GuardedFactory::setHostContext (FUnknown* context)
{
    return factory3 != nullptr ? factory3->setHostContext (context) : kNotImplemented;
}

tresult PLUGIN_API Vst3GuardedFactory::queryInterface (const TUID queried, void** object)
{
    // The two later interfaces are offered only when the framework has them, so a host is not led
    // to methods that could only answer kNotImplemented.
    const auto offered = FUnknownPrivate::iidEqual (queried, FUnknown::iid) || FUnknownPrivate::iidEqual (queried, IPluginFactory::iid)
                         || (factory2 != nullptr && FUnknownPrivate::iidEqual (queried, IPluginFactory2::iid))
                         || (factory3 != nullptr && FUnknownPrivate::iidEqual (queried, IPluginFactory3::iid));

    if (! offered)
    {
        *object = nullptr;
        return kNoInterface;
    }

    // One pointer serves all four ids, because IPluginFactory3 derives in a single line from the
    // other three.
    addRef();
    *object = static_cast<IPluginFactory3*> (this);
    return kResultOk;
}

uint32 PLUGIN_API Vst3GuardedFactory::addRef()
{
    return ++references;
}

uint32 PLUGIN_API Vst3GuardedFactory::release()
{
    // The same lock as in get, so no caller can be handed the factory between its count reaching
    // zero and the pointer being cleared. The mutex is outside the object and can still be
    // unlocked after the delete.
    const std::lock_guard<std::mutex> guard (factoryLock);
    const auto left = --references;

    if (left == 0)
    {
        theFactory = nullptr;
        delete this;
    }

    return left;
}

// Exported unmangled, as hosts look it up by this name. Each call that returns a factory gives the
// host one reference to release.
extern "C" SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
{
    return Vst3GuardedFactory::get();
}
