/*
 * Forwards a host's calls to the framework's view and steps in only for the frame, the attachment,
 * the identity and the reference count. setFrame keeps the host's pointer in the member frame and
 * hands the framework that member instead. attached and removed track isAttached, which decides
 * when the framework learns that the host's frame is gone. The last release deletes the object,
 * and its destructor detaches and releases the framework's view.
 */
#include "plugin/vst3/Vst3GuardedView.h"

using namespace Steinberg;

Vst3GuardedView::Vst3GuardedView (IPlugView* frameworkView) : view (frameworkView) {}

Vst3GuardedView::~Vst3GuardedView()
{
    // The framework's view may outlive this one (a host may still hold one of its
    // other interfaces): it must not keep a frame that goes now.
    if (isAttached)
        view->removed();

    // Must come before the members go: frame is one of them, and the framework would be left with
    // a pointer to it.
    view->setFrame (nullptr);
    view->release();
}

tresult PLUGIN_API Vst3GuardedView::attached (void* parent, FIDString type)
{
    const auto result = view->attached (parent, type);
    // A refused second attach must not clear the flag, because the first one still stands until
    // removed.
    isAttached = isAttached || result == kResultTrue;
    return result;
}

tresult PLUGIN_API Vst3GuardedView::removed()
{
    const auto result = view->removed();
    isAttached = false;

    // Passes on the null that setFrame held back while the view was attached.
    if (! frame.hasHostFrame())
        view->setFrame (nullptr);

    return result;
}

tresult PLUGIN_API Vst3GuardedView::setFrame (IPlugFrame* hostFrame)
{
    frame.setHostFrame (hostFrame);

    if (hostFrame != nullptr)
        return view->setFrame (&frame);

    // While attached, the null goes no further than frame, and removed delivers it later.
    return isAttached ? kResultTrue : view->setFrame (nullptr);
}

tresult PLUGIN_API Vst3GuardedView::isPlatformTypeSupported (FIDString type) { return view->isPlatformTypeSupported (type); }
tresult PLUGIN_API Vst3GuardedView::onWheel (float distance) { return view->onWheel (distance); }

tresult PLUGIN_API Vst3GuardedView::onKeyDown (char16 key, int16 keyCode, int16 modifiers)
{
    return view->onKeyDown (key, keyCode, modifiers);
}

tresult PLUGIN_API Vst3GuardedView::onKeyUp (char16 key, int16 keyCode, int16 modifiers)
{
    return view->onKeyUp (key, keyCode, modifiers);
}

tresult PLUGIN_API Vst3GuardedView::getSize (ViewRect* size) { return view->getSize (size); }
tresult PLUGIN_API Vst3GuardedView::onSize (ViewRect* newSize) { return view->onSize (newSize); }
tresult PLUGIN_API Vst3GuardedView::onFocus (TBool state) { return view->onFocus (state); }
tresult PLUGIN_API Vst3GuardedView::canResize() { return view->canResize(); }
tresult PLUGIN_API Vst3GuardedView::checkSizeConstraint (ViewRect* rect) { return view->checkSizeConstraint (rect); }

tresult PLUGIN_API Vst3GuardedView::queryInterface (const TUID queried, void** object)
{
    if (FUnknownPrivate::iidEqual (queried, FUnknown::iid) || FUnknownPrivate::iidEqual (queried, IPlugView::iid))
    {
        addRef();
        *object = static_cast<IPlugView*> (this);
        return kResultOk;
    }

    return view->queryInterface (queried, object);
}

uint32 PLUGIN_API Vst3GuardedView::addRef()
{
    return ++references;
}

uint32 PLUGIN_API Vst3GuardedView::release()
{
    // Kept in a local, as no member may be read after the delete.
    const auto left = --references;

    if (left == 0)
        delete this;

    return left;
}
