// An LV2 host that frees the plug-in on a worker thread while its UI thread waits
// for that worker (pthread_join), as some hosts tear instances down. While any
// editor of the plug-in is open, the framework dispatches the plug-in's messages
// from the host's UI thread (in the UI's idle callback): a free that waits for
// the message thread would never return there.
//
// With --beside-vst3 VST3_MODULE, the host holds the plug-in's LV2 and its VST3 in
// one process, as a DAW with a track of each does: an instance and an editor of
// each, the editors destroyed in the order Ardour closes a session (the LV2's, then
// the VST3's), then the instances freed and both binaries let go; neither may
// remain in the process's map.
//
// With --import-browser, "Import presets" opens the product's own browser, which
// is cancelled, answered with Open, closed by its window or left open before the
// editor closes and the last instance is freed: the framework shuts down then, and
// nothing of the browser may outlive its X connection.
//
// With --bare-server, on an X server without a window manager, the program opens
// an editor alone, serves it and closes it, never having set an X error handler:
// an X error that reaches Xlib's default handler ends it. With --keyboard, it clicks
// through the editor, its own window taking the keyboard at every click, and
// presses keys: a name typed in the preset name field stays in the editor, as does
// Escape in the presets sheet, and the space bar after a click on a button reaches
// the host's window.
//
// With --display-only-with-editor VST3_MODULE, the host makes an instance of the
// LV2 and of the VST3 and runs them, with DISPLAY set and with it unset, and counts
// every connection the process asks for to an X server: the audio parts ask for
// none; the editors, opened afterwards, connect.
//
// With --crafted-names, the host opens the LV2's editor with HOME, and then with
// its working folder, named by bytes that are not UTF-8 text (an overlong NUL and a
// long tail), which the framework's font scan would decode: the host goes on.
//
// Each case runs in a child process of its own, given a time limit: a child that
// has not ended by then hung, and is killed. In the child, the UI thread is the
// program's main thread; it opens editors in X windows of its own through the
// plug-in's UI descriptor (with instance access, as JUCE's UI needs), calls their
// idle function as hosts do, frees one instance on a worker thread while it joins
// that worker, then keeps serving the other editor, closes it, frees the other
// instance and ends.
//
//     lumivane_lv2_unload_test LV2_BUNDLE PLUGIN_URI [--bare-server | --keyboard | --import-browser | --beside-vst3 VST3_MODULE
//                                                   | --display-only-with-editor VST3_MODULE | --crafted-names]
#include "support/Lv2UridMap.h"

// The VST3 SDK's interfaces, before the X headers, whose macros take names they use.
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <pthread.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The identifiers of the editor view's frame and run loop, which the SDK's files
// the test is built with do not define.
namespace Steinberg
{
DEF_CLASS_IID (IPlugFrame)
DEF_CLASS_IID (Linux::IRunLoop)
} // namespace Steinberg

// Connections the process asked for to an X server's socket (a local one, named
// or abstract, or TCP ports 6000 to 6063), whether or not a server answered:
// libxcb connects through this function (the test exports it).
std::atomic<int> xServerConnections { 0 };

extern "C" int connect (int socket, const sockaddr* address, socklen_t length)
{
    using Connect = int (*) (int, const sockaddr*, socklen_t);
    static const auto next = reinterpret_cast<Connect> (dlsym (RTLD_NEXT, "connect"));

    if (address != nullptr && address->sa_family == AF_UNIX && length > offsetof (sockaddr_un, sun_path))
    {
        const auto* local = reinterpret_cast<const sockaddr_un*> (address);
        const std::string path (local->sun_path, length - offsetof (sockaddr_un, sun_path));

        if (path.find ("/.X11-unix/") != std::string::npos)
            ++xServerConnections;
    }
    else if (address != nullptr && (address->sa_family == AF_INET || address->sa_family == AF_INET6))
    {
        const auto port = ntohs (address->sa_family == AF_INET ? reinterpret_cast<const sockaddr_in*> (address)->sin_port
                                                               : reinterpret_cast<const sockaddr_in6*> (address)->sin6_port);

        if (port >= 6000 && port < 6064)
            ++xServerConnections;
    }

    return next (socket, address, length);
}

namespace
{
constexpr double sampleRate = 48000.0;
constexpr uint32_t blockSize = 256;
constexpr size_t atomCapacity = 8192;

// Long enough for a loaded machine to load, open, free and close; a free that
// waits for the message thread never ends.
constexpr int caseLimitSeconds = 60;

[[noreturn]] void fail (const std::string& message)
{
    std::fprintf (stderr, "lumivane_lv2_unload_test: %s\n", message.c_str());
    std::fflush (stderr);
    std::_Exit (1);
}

// One instance, activated and run a few blocks with empty MIDI, as a host that
// has just put it on a track.
class Instance
{
public:
    Instance (LilvWorld* world, const LilvPlugin* lv2Plugin, UridMap& ids) : plugin (lv2Plugin)
    {
        const auto intType = ids.toUrid (LV2_ATOM__Int);
        options = {
            { LV2_OPTIONS_INSTANCE, 0, ids.toUrid (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &blockLength },
            { LV2_OPTIONS_INSTANCE, 0, ids.toUrid (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), intType, &blockLength },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        mapFeature = { LV2_URID__map, &ids.map };
        unmapFeature = { LV2_URID__unmap, &ids.unmap };
        optionsFeature = { LV2_OPTIONS__options, options.data() };
        boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const LV2_Feature* features[] = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

        instance = lilv_plugin_instantiate (plugin, sampleRate, features);

        if (instance == nullptr)
            fail ("the plug-in did not instantiate");

        auto* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
        auto* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
        auto* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
        const auto ports = lilv_plugin_get_num_ports (plugin);
        audio.assign (ports, std::vector<float> (blockSize, 0.0f));
        controls.assign (ports, 0.0f);
        atoms.assign (ports, std::vector<uint64_t> (atomCapacity / sizeof (uint64_t), 0));
        atomInputs.assign (ports, false);

        for (uint32_t index = 0; index < ports; ++index)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, index);

            if (lilv_port_is_a (plugin, port, audioClass))
            {
                lilv_instance_connect_port (instance, index, audio[index].data());
            }
            else if (lilv_port_is_a (plugin, port, atomClass))
            {
                atomInputs[index] = lilv_port_is_a (plugin, port, inputClass);
                lilv_instance_connect_port (instance, index, atoms[index].data());
            }
            else
            {
                LilvNode* defaultValue = nullptr;
                lilv_port_get_range (plugin, port, &defaultValue, nullptr, nullptr);
                controls[index] = defaultValue != nullptr ? lilv_node_as_float (defaultValue) : 0.0f;
                lilv_node_free (defaultValue);
                lilv_instance_connect_port (instance, index, &controls[index]);
            }
        }

        for (auto* node : { audioClass, atomClass, inputClass })
            lilv_node_free (node);

        sequenceType = ids.toUrid (LV2_ATOM__Sequence);
        chunkType = ids.toUrid (LV2_ATOM__Chunk);
        lilv_instance_activate (instance);

        for (int block = 0; block < 8; ++block)
            run();
    }

    void run()
    {
        for (size_t index = 0; index < atoms.size(); ++index)
        {
            auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (atoms[index].data());

            if (atomInputs[index])
                *sequence = { { sizeof (LV2_Atom_Sequence_Body), sequenceType }, { 0, 0 } };
            else
                sequence->atom = { (uint32_t) (atomCapacity - sizeof (LV2_Atom)), chunkType };
        }

        lilv_instance_run (instance, blockSize);
    }

    void free()
    {
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
        instance = nullptr;
    }

    LV2_Handle handle() const { return lilv_instance_get_handle (instance); }

private:
    const LilvPlugin* plugin;
    LilvInstance* instance = nullptr;
    int32_t blockLength = (int32_t) blockSize;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature {}, unmapFeature {}, optionsFeature {}, boundedFeature {};
    std::vector<std::vector<float>> audio;
    std::vector<float> controls;
    std::vector<std::vector<uint64_t>> atoms;
    std::vector<bool> atomInputs;
    LV2_URID sequenceType = 0, chunkType = 0;
};

// The plug-in's UI, found through lilv and opened in an X window of the host's.
class Editor
{
public:
    Editor (const LilvPlugin* plugin, const Instance& instance, Display* display, UridMap& ids)
    {
        auto* uis = lilv_plugin_get_uis (plugin);

        LILV_FOREACH (uis, i, uis)
        {
            const auto* ui = lilv_uis_get (uis, i);
            auto* path = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (ui)), nullptr);
            library = dlopen (path, RTLD_NOW);
            lilv_free (path);

            if (library == nullptr)
                fail (std::string ("the UI library does not load: ") + dlerror());

            const auto entry = reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor"));
            const std::string uri = lilv_node_as_uri (lilv_ui_get_uri (ui));

            for (uint32_t index = 0; entry != nullptr && (descriptor = entry (index)) != nullptr; ++index)
                if (uri == descriptor->URI)
                    break;

            break;
        }

        if (descriptor == nullptr)
            fail ("the plug-in has no UI descriptor for its UI");

        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 784, 580, 0, 0, 0);
        // The host's shortcuts: keys that reach its window.
        XSelectInput (display, window, KeyPressMask);
        XMapWindow (display, window);
        XFlush (display);

        resize = { this, [] (LV2UI_Feature_Handle, int, int) { return 0; } };
        mapFeature = { LV2_URID__map, &ids.map };
        parentFeature = { LV2_UI__parent, reinterpret_cast<void*> (window) };
        instanceFeature = { LV2_INSTANCE_ACCESS_URI, instance.handle() };
        resizeFeature = { LV2_UI__resize, &resize };
        const LV2_Feature* features[] = { &mapFeature, &parentFeature, &instanceFeature, &resizeFeature, nullptr };

        LV2UI_Widget widget = nullptr;
        handle = descriptor->instantiate (descriptor, lilv_node_as_uri (lilv_plugin_get_uri (plugin)), "",
                                          [] (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}, nullptr,
                                          &widget, features);

        if (handle == nullptr)
            fail ("the UI did not open");

        idle = descriptor->extension_data != nullptr
                   ? static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface))
                   : nullptr;

        if (idle == nullptr)
            fail ("the UI has no idle interface");
    }

    void serve() { idle->idle (handle); }

    // The host's window the editor's is made in, at the screen's top-left corner.
    Window hostWindow() const { return window; }

    void close (Display* display)
    {
        descriptor->cleanup (handle);
        XDestroyWindow (display, window);
        XFlush (display);
        dlclose (library);
        library = nullptr;
    }

private:
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle handle = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    Window window = 0;
    LV2UI_Resize resize {};
    LV2_Feature mapFeature {}, parentFeature {}, instanceFeature {}, resizeFeature {};
};

// The frame a Linux VST3 host gives an editor's view, with the run loop the SDK
// asks every such host for: the plug-in's file descriptors and timers are served
// on the host's UI thread, which its framework then takes as its message thread
// (without it, the framework's own message thread would run beside the host's
// calls into the editor).
class Vst3Frame : public Steinberg::IPlugFrame, public Steinberg::Linux::IRunLoop
{
public:
    Vst3Frame() { open().push_back (this); }
    ~Vst3Frame() { open().erase (std::find (open().begin(), open().end(), this)); }

    // What every open frame's plug-in waits for: its readable descriptors, its
    // timers that are due.
    static void serveAll()
    {
        for (auto* frame : open())
            frame->serve();
    }

    Steinberg::tresult PLUGIN_API resizeView (Steinberg::IPlugView* view, Steinberg::ViewRect* size) override
    {
        return view != nullptr && size != nullptr ? view->onSize (size) : Steinberg::kInvalidArgument;
    }

    Steinberg::tresult PLUGIN_API registerEventHandler (Steinberg::Linux::IEventHandler* handler, Steinberg::Linux::FileDescriptor fd) override
    {
        handlers.emplace_back (handler, fd);
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API unregisterEventHandler (Steinberg::Linux::IEventHandler* handler) override
    {
        handlers.erase (std::remove_if (handlers.begin(), handlers.end(), [handler] (const auto& h) { return h.first == handler; }), handlers.end());
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API registerTimer (Steinberg::Linux::ITimerHandler* handler, Steinberg::Linux::TimerInterval milliseconds) override
    {
        const std::chrono::milliseconds interval ((int64_t) milliseconds);
        timers.push_back ({ handler, interval, std::chrono::steady_clock::now() + interval });
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API unregisterTimer (Steinberg::Linux::ITimerHandler* handler) override
    {
        timers.erase (std::remove_if (timers.begin(), timers.end(), [handler] (const auto& t) { return t.handler == handler; }), timers.end());
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** object) override
    {
        using Steinberg::FUnknownPrivate::iidEqual;

        if (iidEqual (queried, Steinberg::FUnknown::iid) || iidEqual (queried, Steinberg::IPlugFrame::iid))
            *object = static_cast<Steinberg::IPlugFrame*> (this);
        else if (iidEqual (queried, Steinberg::Linux::IRunLoop::iid))
            *object = static_cast<Steinberg::Linux::IRunLoop*> (this);
        else
            *object = nullptr;

        return *object != nullptr ? Steinberg::kResultOk : Steinberg::kNoInterface;
    }

    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    struct Timer
    {
        Steinberg::Linux::ITimerHandler* handler;
        std::chrono::milliseconds interval;
        std::chrono::steady_clock::time_point due;
    };

    static std::vector<Vst3Frame*>& open()
    {
        static std::vector<Vst3Frame*> frames;
        return frames;
    }

    // A handler may register or unregister others as it is called: each is
    // served from a copy of the lists, and only while it is still registered.
    void serve()
    {
        for (const auto& [handler, fd] : std::vector (handlers))
        {
            pollfd ready { fd, POLLIN, 0 };
            const auto stillRegistered = std::find (handlers.begin(), handlers.end(), std::pair (handler, fd)) != handlers.end();

            if (stillRegistered && poll (&ready, 1, 0) > 0 && (ready.revents & (POLLIN | POLLHUP | POLLERR)) != 0)
                handler->onFDIsSet (fd);
        }

        const auto now = std::chrono::steady_clock::now();

        for (auto& timer : timers)
        {
            if (now < timer.due)
                continue;

            timer.due = now + timer.interval;
            const auto handler = timer.handler;
            handler->onTimer();
            break; // the list may have changed: the rest wait for the next turn
        }
    }

    std::vector<std::pair<Steinberg::Linux::IEventHandler*, Steinberg::Linux::FileDescriptor>> handlers;
    std::vector<Timer> timers;
};

// The keys that reached the host's windows, in order.
std::vector<KeySym> keysInHostWindows;

// Serves the open editors for a while, as the host's UI thread does between its
// own events.
void serveEditors (Display* display, const std::vector<Editor*>& editors, int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);

    while (std::chrono::steady_clock::now() < end)
    {
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);

            if (event.type == KeyPress)
                keysInHostWindows.push_back (XLookupKeysym (&event.xkey, 0));
        }

        for (auto* editor : editors)
            editor->serve();

        Vst3Frame::serveAll();
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

// Frees an instance on a new thread while the calling thread joins it.
void freeOnWorkerWhileJoining (Instance& instance)
{
    pthread_t worker;
    const auto started = pthread_create (&worker, nullptr, [] (void* target) -> void*
    {
        static_cast<Instance*> (target)->free();
        return nullptr;
    }, &instance);

    if (started != 0)
        fail ("no worker thread");

    pthread_join (worker, nullptr);
}

// The host's X connection, on which it makes its editors' windows, and the plug-in
// as lilv finds it in the bundle.
class Host
{
public:
    Host (const char* bundle, const char* pluginUri) : display (XOpenDisplay (nullptr)), world (lilv_world_new())
    {
        if (display == nullptr)
            fail ("no X display");

        lilv_world_load_specifications (world);
        auto* bundleUri = lilv_new_file_uri (world, nullptr, (std::string (bundle) + "/").c_str());
        lilv_world_load_bundle (world, bundleUri);
        lilv_node_free (bundleUri);
        auto* uri = lilv_new_uri (world, pluginUri);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);

        if (plugin == nullptr)
            fail (std::string ("no plug-in ") + pluginUri + " in " + bundle);
    }

    ~Host()
    {
        lilv_world_free (world);
        XCloseDisplay (display);
    }

    Display* const display;
    LilvWorld* const world;
    const LilvPlugin* plugin = nullptr;
    UridMap ids;
};

struct Case
{
    const char* name;
    void (*run) (const Case&, Host&);
    // Whether the freed instance's own editor is open until its unload begins; the
    // host closes it on the UI thread first, as a UI needs its instance.
    bool ownEditorOpen = false;
    // Whether the instances are made with DISPLAY unset.
    bool withoutDisplay = false;
    // Whether the working folder, rather than HOME, is the one named by bytes that are not text.
    bool craftedWorkingFolder = false;
};

void freeOnWorkerWithEditorsOpen (const Case& unloadCase, Host& host)
{
    auto* display = host.display;
    Instance freed (host.world, host.plugin, host.ids);
    Instance other (host.world, host.plugin, host.ids);
    Editor otherEditor (host.plugin, other, display, host.ids);
    std::unique_ptr<Editor> ownEditor;

    if (unloadCase.ownEditorOpen)
        ownEditor = std::make_unique<Editor> (host.plugin, freed, display, host.ids);

    serveEditors (display, ownEditor != nullptr ? std::vector<Editor*> { &otherEditor, ownEditor.get() } : std::vector<Editor*> { &otherEditor }, 1500);

    if (ownEditor != nullptr)
        ownEditor->close (display);

    const auto freeStarted = std::chrono::steady_clock::now();
    freeOnWorkerWhileJoining (freed);
    std::printf ("        %s: the free returned in %.0f ms\n", unloadCase.name,
                 std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - freeStarted).count());
    std::fflush (stdout);

    // The other editor goes on, and whatever the unload left for the UI thread runs.
    serveEditors (display, { &otherEditor }, 1000);
    otherEditor.close (display);
    serveEditors (display, {}, 100);
    other.free();
}

// On an X server without a window manager, none of the atoms one makes exists (the
// framework's window protocols among them); the host never set an X error handler,
// so Xlib's default one ends the program at the first error that reaches it.
void openOnABareServer (const Case&, Host& host)
{
    if (XInternAtom (host.display, "WM_PROTOCOLS", True) != None)
        fail ("the X server has a window manager's atoms: run it with LUMIVANE_XVFB_BARE=1");

    Instance instance (host.world, host.plugin, host.ids);
    Editor editor (host.plugin, instance, host.display, host.ids);
    serveEditors (host.display, { &editor }, 1000);
    editor.close (host.display);
    serveEditors (host.display, {}, 100);
    instance.free();
}

// The system's pointer and keyboard, through the XTest extension: the server sends
// the events where a user's would go. A click's press and release go out together,
// as a quick click reaches a host that serves the editor a moment later.
struct Input
{
    Display* display;

    void click (int x, int y) const
    {
        XTestFakeMotionEvent (display, -1, x, y, 0);
        XTestFakeButtonEvent (display, 1, True, 0);
        XTestFakeButtonEvent (display, 1, False, 0);
        XFlush (display);
    }

    void type (const std::string& text) const
    {
        for (const auto c : text)
            key (c == '\n' ? XK_Return : (KeySym) (unsigned char) c, std::isupper ((unsigned char) c) != 0);

        XFlush (display);
    }

    void key (KeySym symbol, bool shifted) const
    {
        const auto shift = XKeysymToKeycode (display, XK_Shift_L);
        const auto code = XKeysymToKeycode (display, symbol);

        if (shifted)
            XTestFakeKeyEvent (display, shift, True, 0);

        XTestFakeKeyEvent (display, code, True, 0);
        XTestFakeKeyEvent (display, code, False, 0);

        if (shifted)
            XTestFakeKeyEvent (display, shift, False, 0);
    }
};

// Whether a file of that name is anywhere under the folder.
bool holdsFile (const std::string& folder, const std::string& name)
{
    const auto command = "PATH=/usr/bin:/bin; find '" + folder + "' -name '" + name + "' | grep -q .";
    return std::system (command.c_str()) == 0;
}

// A host that takes the keyboard for its own window at every click in the editor's,
// as a host's top-level window has it from the window manager: at the press, before
// the framework handles the click, and again after the framework took the X focus
// for its own window in handling it (the host takes it at the click's own time, in
// its own time). Its window has the host's shortcuts: the keys that reach it.
class KeyboardHost
{
public:
    explicit KeyboardHost (Host& h) : host (h), instance (h.world, h.plugin, h.ids), editor (h.plugin, instance, h.display, h.ids)
    {
        serve (1500);
        keysInHostWindows.clear();
    }

    ~KeyboardHost()
    {
        editor.close (host.display);
        serveEditors (host.display, {}, 100);
        instance.free();
    }

    void click (int x, int y)
    {
        hostTakesKeyboard();
        input.click (x, y);
        serve (100);
        hostTakesKeyboard();
        serve (900);
    }

    void key (KeySym symbol)
    {
        input.key (symbol, false);
        XFlush (host.display);
        serve (500);
    }

    void type (const std::string& text)
    {
        input.type (text);
        serve (1000);
    }

    void serve (int milliseconds) { serveEditors (host.display, { &editor }, milliseconds); }

private:
    void hostTakesKeyboard() { XSetInputFocus (host.display, editor.hostWindow(), RevertToParent, CurrentTime); }

    Host& host;
    Instance instance;
    Editor editor;
    const Input input { host.display };
};

// Typed after "Create new preset", a preset's name and Return store the preset
// under that name, and none of the keys reaches the host.
void typeAPresetName (const Case&, Host& host)
{
    {
        KeyboardHost keyboard (host);
        keyboard.click (588, 255); // "Connect to MIDI"
        keyboard.click (765, 19);  // the settings panel
        keyboard.click (588, 96);  // "Presets"
        keyboard.click (640, 45);  // "Create new preset"
        keyboard.type ("TypedName\n");
    }

    if (! holdsFile (getenv ("HOME"), "TypedName.lumivane"))
        fail ("the name typed after \"Create new preset\" stored no preset of that name");

    if (! keysInHostWindows.empty())
        fail ("keys typed in the preset name field reached the host's window");
}

// After a click on a button, the space bar reaches the host's window, as it does
// after a click in the host's own window: the editor uses no keys.
void spaceBarAfterAClickOnAButton (const Case&, Host& host)
{
    KeyboardHost keyboard (host);
    keyboard.click (588, 255); // "Connect to MIDI"
    keyboard.key (XK_space);

    if (keysInHostWindows != std::vector<KeySym> { XK_space })
        fail ("the space bar pressed after a click on a button did not reach the host's window");
}

// Escape closes the presets sheet, opened through the settings panel, and stays
// in the editor; the space bar after it reaches the host's window.
void escapeClosesThePresetsSheet (const Case&, Host& host)
{
    KeyboardHost keyboard (host);
    keyboard.click (588, 255); // "Connect to MIDI"
    keyboard.click (765, 19);  // the settings panel
    keyboard.click (588, 96);  // "Presets"
    keyboard.key (XK_Escape);
    keyboard.key (XK_space);

    if (keysInHostWindows != std::vector<KeySym> { XK_space })
        fail ("after Escape in the presets sheet, " + std::to_string (keysInHostWindows.size())
              + " keys reached the host's window, not the space bar alone");
}

// The product's own file browser, shown where no chooser program is in PATH: the
// top-level window of that title, once it is shown.
Window findShownWindow (Display* display, const std::string& title)
{
    Window root = 0, parent = 0, found = 0;
    Window* children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
        return 0;

    for (unsigned int i = 0; i < count && found == 0; ++i)
    {
        XTextProperty name {};
        XWindowAttributes attributes {};

        if (XGetWMName (display, children[i], &name) != 0 && name.value != nullptr)
        {
            if (std::string (reinterpret_cast<const char*> (name.value), name.nitems) == title
                && XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
                found = children[i];

            XFree (name.value);
        }
    }

    XFree (children);
    return found;
}

// Asks the window to close, as a window manager's close button does.
void closeAsAWindowManagerDoes (Display* display, Window window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent (display, window, False, NoEventMask, &event);
    XFlush (display);
}

enum class Dismissal
{
    cancel,
    open,
    windowClose,
    leftOpen
};

// "Import presets" opens the product's own browser (no chooser program in PATH);
// the user dismisses it one way or leaves it open; the editor closes and the
// instance is freed, the last, so the framework shuts down. Under Xlib's default
// handler, an X request the browser's window makes once the framework's X
// connection is gone ends the host.
void importBrowserThenFree (Host& host, Dismissal dismissal)
{
    const std::string home = getenv ("HOME");
    std::ofstream (home + "/Picked.lumivane")
        << R"(<Lumivane><Data><PSM id="saveStateOctave" value="4"/></Data><ValidProduct value="1"/></Lumivane>)";

    {
        KeyboardHost keyboard (host);
        keyboard.click (588, 255); // "Connect to MIDI"
        keyboard.click (765, 19);  // the settings panel
        keyboard.click (588, 96);  // "Presets"
        keyboard.click (588, 476); // "Import presets"

        Window browser = 0;

        for (int turn = 0; turn < 400 && (browser = findShownWindow (host.display, "Import presets")) == 0; ++turn)
            keyboard.serve (50);

        if (browser == 0)
            fail ("\"Import presets\" showed no browser window");

        XWindowAttributes at {};
        XGetWindowAttributes (host.display, browser, &at);
        // Its layout at scale 1 (560 x 420), as it is drawn at the window's scale.
        const auto scale = at.width / 560.0;
        const auto point = [&] (int x, int y) { return std::make_pair (at.x + (int) (x * scale), at.y + (int) (y * scale)); };
        const Input input { host.display };

        if (dismissal == Dismissal::cancel)
        {
            const auto [x, y] = point (560 - 8 - 90 - 6 - 45, 420 - 8 - 14);
            input.click (x, y);
        }
        else if (dismissal == Dismissal::open)
        {
            const auto [rowX, rowY] = point (100, 8 + 26 + 6 + 11);
            input.click (rowX, rowY);
            keyboard.serve (500);
            const auto [x, y] = point (560 - 8 - 45, 420 - 8 - 14);
            input.click (x, y);
        }
        else if (dismissal == Dismissal::windowClose)
        {
            closeAsAWindowManagerDoes (host.display, browser);
        }

        keyboard.serve (1000);

        if (dismissal != Dismissal::leftOpen && findShownWindow (host.display, "Import presets") != 0)
            fail ("the browser is still shown after it was dismissed");
    }

    if (dismissal == Dismissal::open && ! holdsFile (home + "/.config", "Picked.lumivane"))
        fail ("the preset picked in the browser was not imported");
}

void importBrowserCancelled (const Case&, Host& host) { importBrowserThenFree (host, Dismissal::cancel); }
void importBrowserOpened (const Case&, Host& host) { importBrowserThenFree (host, Dismissal::open); }
void importBrowserClosedByItsWindow (const Case&, Host& host) { importBrowserThenFree (host, Dismissal::windowClose); }
void importBrowserLeftOpen (const Case&, Host& host) { importBrowserThenFree (host, Dismissal::leftOpen); }

// The plug-in's VST3, as a host loads it on the SDK's interfaces: the module
// entered, an instance (component and edit controller, connected), and its editor's
// view in an X window of the host's, in a frame with the host's run loop.
class Vst3Plugin
{
public:
    explicit Vst3Plugin (const char* path) : library (dlopen (path, RTLD_NOW | RTLD_LOCAL))
    {
        using namespace Steinberg;

        if (library == nullptr)
            fail (std::string ("the VST3 module does not load: ") + dlerror());

        const auto enter = reinterpret_cast<bool (*) (void*)> (dlsym (library, "ModuleEntry"));
        const auto getFactory = reinterpret_cast<GetFactoryProc> (dlsym (library, "GetPluginFactory"));

        if (enter == nullptr || getFactory == nullptr || ! enter (library) || (factory = getFactory()) == nullptr)
            fail ("the VST3 module has no factory");

        for (int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
        {
            PClassInfo info {};

            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component));
        }

        TUID controllerClass {};

        if (component == nullptr || component->initialize (&context) != kResultOk
            || component->getControllerClassId (controllerClass) != kResultOk
            || factory->createInstance (controllerClass, Vst::IEditController::iid, reinterpret_cast<void**> (&controller)) != kResultOk
            || controller->initialize (&context) != kResultOk)
            fail ("the VST3 instance did not initialise");

        component->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&componentPoint));
        controller->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&controllerPoint));

        if (componentPoint == nullptr || controllerPoint == nullptr)
            fail ("the VST3 instance has no connection points");

        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
        component->setActive (true);
    }

    void openEditor (Display* display)
    {
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 784, 580, 0, 0, 0);
        XMapWindow (display, window);
        XFlush (display);
        view = controller->createView (Steinberg::Vst::ViewType::kEditor);

        if (view == nullptr || view->setFrame (&frame) != Steinberg::kResultOk
            || view->attached (reinterpret_cast<void*> (window), Steinberg::kPlatformTypeX11EmbedWindowID) != Steinberg::kResultOk)
            fail ("the VST3 editor did not open");
    }

    void closeEditor (Display* display)
    {
        view->removed();
        view->setFrame (nullptr);
        view->release();
        view = nullptr;
        XDestroyWindow (display, window);
        XFlush (display);
    }

    // The instance ends, the module is left and let go.
    void unload()
    {
        component->setActive (false);
        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
        componentPoint->release();
        controllerPoint->release();
        controller->terminate();
        controller->release();
        component->terminate();
        component->release();
        factory->release();

        if (const auto leave = reinterpret_cast<bool (*)()> (dlsym (library, "ModuleExit")))
            leave();

        dlclose (library);
    }

private:
    // The host's name, all the plug-in asks of its host context.
    struct Context : Steinberg::Vst::IHostApplication
    {
        Steinberg::tresult PLUGIN_API getName (Steinberg::Vst::String128 name) override
        {
            const char text[] = "Lumivane test host";
            std::copy (std::begin (text), std::end (text), name);
            return Steinberg::kResultOk;
        }

        Steinberg::tresult PLUGIN_API createInstance (Steinberg::TUID, Steinberg::TUID, void** object) override
        {
            *object = nullptr;
            return Steinberg::kNotImplemented;
        }

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** object) override
        {
            const auto offered = Steinberg::FUnknownPrivate::iidEqual (queried, Steinberg::FUnknown::iid)
                                 || Steinberg::FUnknownPrivate::iidEqual (queried, Steinberg::Vst::IHostApplication::iid);
            *object = offered ? this : nullptr;
            return offered ? Steinberg::kResultOk : Steinberg::kNoInterface;
        }

        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }
    };

    void* library;
    Context context;
    Steinberg::IPluginFactory* factory = nullptr;
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    Steinberg::Vst::IConnectionPoint* componentPoint = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerPoint = nullptr;
    Steinberg::IPlugView* view = nullptr;
    Vst3Frame frame;
    Window window = 0;
};

// Whether the process maps any part of the file.
bool isMapped (const std::string& path)
{
    char* resolved = realpath (path.c_str(), nullptr);
    const std::string file = resolved != nullptr ? resolved : path;
    std::free (resolved);
    std::ifstream maps ("/proc/self/maps");

    for (std::string line; std::getline (maps, line);)
        if (line.size() >= file.size() && line.compare (line.size() - file.size(), file.size(), file) == 0)
            return true;

    return false;
}

const char* vst3Module = nullptr;

// The LV2 and the VST3 side by side, as in a session with a track of each: each
// copy of the plug-in builds and destroys its own editor's objects, whichever
// copy's editor goes first, and each binary is let go with its last instance.
void besideTheVst3 (const Case&, Host& host)
{
    const auto lv2Binary = [&host]
    {
        auto* path = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_library_uri (host.plugin)), nullptr);
        const std::string binary = path;
        lilv_free (path);
        return binary;
    }();

    Instance lv2 (host.world, host.plugin, host.ids);
    Vst3Plugin vst3 (vst3Module);
    auto lv2Editor = std::make_unique<Editor> (host.plugin, lv2, host.display, host.ids);
    serveEditors (host.display, { lv2Editor.get() }, 1000);
    vst3.openEditor (host.display);
    serveEditors (host.display, { lv2Editor.get() }, 1000);

    // Ardour closing the session: the LV2's editor first, the VST3's last.
    lv2Editor->close (host.display);
    lv2Editor.reset();
    serveEditors (host.display, {}, 200);
    vst3.closeEditor (host.display);
    serveEditors (host.display, {}, 200);

    lv2.free();
    vst3.unload();

    for (const auto& binary : { lv2Binary, std::string (vst3Module) })
        if (isMapped (binary))
            fail (binary + " is still mapped after the host let go of every instance");
}

// A host without an editor, such as jalv on a console, needs no X server: the
// audio parts of both formats connect to none (with DISPLAY unset the framework
// would try :0), so an X server that ends leaves them playing. An editor opened
// afterwards connects to the server DISPLAY names.
void displayOnlyWithEditor (const Case& displayCase, Host& host)
{
    const std::string displayName = DisplayString (host.display);
    const auto before = xServerConnections.load();

    if (displayCase.withoutDisplay)
        unsetenv ("DISPLAY");

    Instance lv2 (host.world, host.plugin, host.ids);
    Vst3Plugin vst3 (vst3Module);

    for (int block = 0; block < 8; ++block)
        lv2.run();

    // Each format's framework starts its message thread while it makes the instance.
    if (const auto made = xServerConnections.load() - before; made != 0)
        fail ("the audio parts asked for " + std::to_string (made) + " connection(s) to an X server");

    setenv ("DISPLAY", displayName.c_str(), 1);
    auto lv2Editor = std::make_unique<Editor> (host.plugin, lv2, host.display, host.ids);
    serveEditors (host.display, { lv2Editor.get() }, 500);
    vst3.openEditor (host.display);
    serveEditors (host.display, { lv2Editor.get() }, 500);

    if (xServerConnections.load() == before)
        fail ("the editors opened without a connection to the X server");

    lv2Editor->close (host.display);
    lv2Editor.reset();
    serveEditors (host.display, {}, 200);
    vst3.closeEditor (host.display);
    serveEditors (host.display, {}, 200);
    lv2.free();
    vst3.unload();
}

// A name of bytes that are not text under the host's temporary home folder: an
// overlong NUL (C0 80) and a long tail, which the framework's decoding writes past
// its buffer on.
std::string craftedFolder()
{
    const std::string folder = std::string (std::getenv ("HOME")) + "/nul\xc0\x80" + std::string (200, 'x');

    if (mkdir (folder.c_str(), 0700) != 0 && errno != EEXIST)
        fail ("cannot make the crafted folder");

    return folder;
}

// The editor opened and closed, its instance run, in a host whose HOME (behind
// fonts.conf's ~/.fonts) or working folder the font scan cannot decode.
void editorBesideCraftedNames (const Case& namesCase, Host& host)
{
    const auto crafted = craftedFolder();
    unsetenv ("JUCE_FONT_PATH");
    unsetenv ("XDG_DATA_HOME");

    if (namesCase.craftedWorkingFolder)
    {
        if (chdir (crafted.c_str()) != 0)
            fail ("cannot work in the crafted folder");
    }
    else
    {
        setenv ("HOME", crafted.c_str(), 1);
    }

    Instance instance (host.world, host.plugin, host.ids);
    Editor editor (host.plugin, instance, host.display, host.ids);
    serveEditors (host.display, { &editor }, 500);
    instance.run();
    editor.close (host.display);
    serveEditors (host.display, {}, 100);
    instance.free();
}

void runCase (const Case& hostCase, const char* bundle, const char* pluginUri)
{
    Host host (bundle, pluginUri);
    hostCase.run (hostCase, host);
}

// Runs the case in a child process; false when it failed or did not end in time.
bool runInChild (const Case& hostCase, const char* bundle, const char* pluginUri)
{
    std::fflush (nullptr);
    const auto child = fork();

    if (child < 0)
        fail ("cannot fork");

    if (child == 0)
    {
        runCase (hostCase, bundle, pluginUri);
        std::_Exit (0);
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (caseLimitSeconds);
    int status = 0;

    while (waitpid (child, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            kill (child, SIGKILL);
            waitpid (child, &status, 0);
            std::printf ("FAILED  %s: the host hung (no end within %d s)\n", hostCase.name, caseLimitSeconds);
            return false;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    const auto ended = WIFEXITED (status) && WEXITSTATUS (status) == 0;
    std::printf ("%s  %s", ended ? "ok     " : "FAILED ", hostCase.name);

    if (WIFSIGNALED (status))
        std::printf (": ended by signal %d", WTERMSIG (status));
    else if (! ended)
        std::printf (": exit status %d", WEXITSTATUS (status));

    std::printf ("\n");
    return ended;
}
} // namespace

int main (int argc, char** argv)
{
    const std::string mode = argc >= 4 ? argv[3] : "";

    const auto takesVst3 = mode == "--beside-vst3" || mode == "--display-only-with-editor";

    if (argc < 3 || argc > 5 || (argc == 5) != takesVst3
        || ! (mode.empty() || mode == "--bare-server" || mode == "--keyboard" || mode == "--import-browser" || mode == "--crafted-names"
              || takesVst3))
        fail ("usage: lumivane_lv2_unload_test LV2_BUNDLE PLUGIN_URI [--bare-server | --keyboard | --import-browser | --beside-vst3 VST3_MODULE\n"
              "                                                   | --display-only-with-editor VST3_MODULE | --crafted-names]");

    vst3Module = argc == 5 ? argv[4] : nullptr;

    // The framework keeps its settings and the plug-in its files in the home folder.
    char home[] = "/tmp/lumivane-lv2-unload-XXXXXX";

    if (mkdtemp (home) == nullptr)
        fail ("no temporary home folder");

    setenv ("HOME", home, 1);

    // No chooser program: the product's own browser shows.
    const auto programs = std::string (home) + "/.no-programs";

    if (mode == "--import-browser")
    {
        mkdir (programs.c_str(), 0700);
        setenv ("PATH", programs.c_str(), 1);
    }

    const std::vector<Case> unloads {
        { "freed on a worker joined by the UI thread, another instance's editor open", freeOnWorkerWithEditorsOpen, false },
        { "freed on a worker joined by the UI thread, its own editor open until the unload", freeOnWorkerWithEditorsOpen, true },
    };
    const std::vector<Case> onABareServer {
        { "the editor opened and closed on an X server without a window manager, under Xlib's default handler", openOnABareServer },
    };
    const std::vector<Case> keyboard {
        { "a preset name typed after \"Create new preset\", the host's window taking the keyboard at every click", typeAPresetName },
        { "the space bar after a click on a button reaches the host's window", spaceBarAfterAClickOnAButton },
        { "Escape closes the presets sheet and the space bar after it reaches the host's window", escapeClosesThePresetsSheet },
    };

    const std::vector<Case> importBrowser {
        { "the import browser cancelled, then the editor closed and the instance freed", importBrowserCancelled },
        { "the import browser's Open, then the editor closed and the instance freed", importBrowserOpened },
        { "the import browser closed by its window, then the editor closed and the instance freed", importBrowserClosedByItsWindow },
        { "the editor closed and the instance freed with the import browser open", importBrowserLeftOpen },
    };

    const std::vector<Case> besideVst3 {
        { "the LV2 and the VST3 in one host, the LV2's editor closed first, both binaries let go", besideTheVst3 },
    };

    const std::vector<Case> displayOnlyWithEditorCases {
        { "the audio parts made and run with DISPLAY set connect to no X server; their editors do", displayOnlyWithEditor },
        { "the audio parts made and run with DISPLAY unset connect to no X server; their editors do", displayOnlyWithEditor,
          false, true },
    };

    const std::vector<Case> craftedNames {
        { "the editor opened with HOME named by bytes that are not text", editorBesideCraftedNames },
        { "the editor opened in a working folder named by bytes that are not text", editorBesideCraftedNames, false, false, true },
    };

    auto passed = true;
    const auto& cases = mode == "--bare-server" ? onABareServer
                        : mode == "--keyboard"  ? keyboard
                        : mode == "--import-browser" ? importBrowser
                        : mode == "--beside-vst3" ? besideVst3
                        : mode == "--display-only-with-editor" ? displayOnlyWithEditorCases
                        : mode == "--crafted-names" ? craftedNames
                                                    : unloads;

    for (const auto& hostCase : cases)
        passed = runInChild (hostCase, argv[1], argv[2]) && passed;

    std::system ((std::string ("PATH=/usr/bin:/bin; rm -rf '") + home + "'").c_str());
    return passed ? 0 : 1;
}
