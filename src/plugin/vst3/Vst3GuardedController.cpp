/*
 * Wraps the framework's edit controller, forwarding calls to it while keeping its own handler
 * between that controller and the host. A handler set by the host is wrapped first, and both ways
 * of loading state run between that wrapper's beginLoad and endLoad. The lock covers just the
 * handler pointer; framework and host code run outside it. Terminating or destroying the
 * controller detaches the handler, after which no request reaches the host through it.
 */
#include "plugin/vst3/Vst3GuardedController.h"

#include "plugin/HostNotices.h"
#include "plugin/vst3/Vst3GuardedView.h"

#include <utility>

using namespace Steinberg;

Vst3GuardedController::Vst3GuardedController (Vst::IEditController* frameworkController) : controller (frameworkController) {}

Vst3GuardedController::~Vst3GuardedController()
{
    // The framework's controller may still hold a reference to the handler, so the handler is cut
    // off from the host before that controller is released.
    replaceHandler (nullptr);
    controller->release();
}

Vst3DeferringHandler* Vst3GuardedController::takeHandler()
{
    const juce::ScopedLock sl (lock);

    // Counted under the lock, or replaceHandler on another thread could free the handler before
    // the caller has its reference.
    if (handler != nullptr)
        handler->addRef();

    return handler;
}

void Vst3GuardedController::replaceHandler (Vst3DeferringHandler* newHandler)
{
    Vst3DeferringHandler* old = nullptr;

    {
        const juce::ScopedLock sl (lock);
        // The new handler's first reference moves into the field without another addRef. The old
        // one is let go outside the lock, since its detach releases the host's object and may run
        // host code.
        old = std::exchange (handler, newHandler);
    }

    if (old != nullptr)
    {
        old->detach();
        old->release();
    }
}

template <typename Load>
tresult Vst3GuardedController::loading (Load&& load)
{
    // Kept in a local so that beginLoad and endLoad reach the same object even when the host sets
    // another handler during the load; otherwise one handler would stay in its loading state and
    // another's count would go below zero.
    auto* current = takeHandler();

    if (current == nullptr)
        return load();

    current->beginLoad();
    const auto result = load();
    current->endLoad();
    current->release();
    return result;
}

tresult PLUGIN_API Vst3GuardedController::setComponentState (IBStream* state)
{
    return loading ([&] { return controller->setComponentState (state); });
}

tresult PLUGIN_API Vst3GuardedController::setState (IBStream* state)
{
    return loading ([&] { return controller->setState (state); });
}

tresult PLUGIN_API Vst3GuardedController::setComponentHandler (Vst::IComponentHandler* hostHandler)
{
    // Starts with one reference, which replaceHandler takes over below. A null from the host is
    // passed on as null, so the framework is left without a handler too.
    auto* newHandler = hostHandler != nullptr ? new Vst3DeferringHandler (hostHandler) : nullptr;
    const auto result = controller->setComponentHandler (newHandler);
    // Comes after the framework has been given the new handler, so the old one is not detached
    // while still the framework's current one. It happens whatever the framework returned.
    replaceHandler (newHandler);
    return result;
}

tresult PLUGIN_API Vst3GuardedController::terminate()
{
    // The framework's controller stops listening to the plug-in and takes its
    // parameters down in one call: no notice from the message thread may be on its
    // way to it meanwhile. The plug-in it lets go of may be its last holder, and
    // must not end inside that wait: it is held here until the wait is over.
    FUnknown* plugin = nullptr;

    // Asked before terminate, while the controller still has its plug-in to give; a successful
    // query adds the reference released further down.
    if (controller->queryInterface (frameworkProcessorIid, (void**) &plugin) != kResultOk)
        plugin = nullptr;

    tresult result = kResultOk;

    {
        const HostNotices::Ending ending;
        result = controller->terminate();
    }

    if (plugin != nullptr)
        plugin->release();

    // Dropped last, so a request the framework makes while terminating still finds a handler that
    // is attached.
    replaceHandler (nullptr);
    return result;
}

tresult PLUGIN_API Vst3GuardedController::initialize (FUnknown* context) { return controller->initialize (context); }
tresult PLUGIN_API Vst3GuardedController::getState (IBStream* state) { return controller->getState (state); }
int32 PLUGIN_API Vst3GuardedController::getParameterCount() { return controller->getParameterCount(); }

tresult PLUGIN_API Vst3GuardedController::getParameterInfo (int32 paramIndex, Vst::ParameterInfo& info)
{
    return controller->getParameterInfo (paramIndex, info);
}

tresult PLUGIN_API Vst3GuardedController::getParamStringByValue (Vst::ParamID id, Vst::ParamValue valueNormalized, Vst::String128 string)
{
    return controller->getParamStringByValue (id, valueNormalized, string);
}

tresult PLUGIN_API Vst3GuardedController::getParamValueByString (Vst::ParamID id, Vst::TChar* string, Vst::ParamValue& valueNormalized)
{
    return controller->getParamValueByString (id, string, valueNormalized);
}

Vst::ParamValue PLUGIN_API Vst3GuardedController::normalizedParamToPlain (Vst::ParamID id, Vst::ParamValue valueNormalized)
{
    return controller->normalizedParamToPlain (id, valueNormalized);
}

Vst::ParamValue PLUGIN_API Vst3GuardedController::plainParamToNormalized (Vst::ParamID id, Vst::ParamValue plainValue)
{
    return controller->plainParamToNormalized (id, plainValue);
}

Vst::ParamValue PLUGIN_API Vst3GuardedController::getParamNormalized (Vst::ParamID id) { return controller->getParamNormalized (id); }

tresult PLUGIN_API Vst3GuardedController::setParamNormalized (Vst::ParamID id, Vst::ParamValue value)
{
    return controller->setParamNormalized (id, value);
}

IPlugView* PLUGIN_API Vst3GuardedController::createView (FIDString name)
{
    auto* view = controller->createView (name);
    // No view from the framework stays no view: the host must see null, not a wrapper around
    // nothing.
    return view != nullptr ? new Vst3GuardedView (view) : nullptr;
}

tresult PLUGIN_API Vst3GuardedController::queryInterface (const TUID queried, void** object)
{
    // These three must be answered with this object: a host given the framework's own controller
    // here would set its handler there directly, and restart requests would no longer be held.
    if (FUnknownPrivate::iidEqual (queried, FUnknown::iid) || FUnknownPrivate::iidEqual (queried, IPluginBase::iid)
        || FUnknownPrivate::iidEqual (queried, Vst::IEditController::iid))
    {
        addRef();
        *object = static_cast<Vst::IEditController*> (this);
        return kResultOk;
    }

    return controller->queryInterface (queried, object);
}

uint32 PLUGIN_API Vst3GuardedController::addRef()
{
    return ++references;
}

uint32 PLUGIN_API Vst3GuardedController::release()
{
    // The count is kept in a local because the member no longer exists after the delete.
    const auto left = --references;

    if (left == 0)
        delete this;

    return left;
}
