// The plug-in's editor in JUCE's own plug-in hosting, as a host shows it: created,
// put in a window on this X server's desktop, resized by dragging its corner with
// the system's pointer (the snapped size comes back to the host's window) and
// closed, ten times over for each format. Built with LeakSanitizer: anything the
// rounds leave behind fails the run when the program ends.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <memory>

namespace
{
// The system's pointer, moved and pressed through the XTest extension as a user
// would: the X server delivers the events to whichever window is under it, here
// the plug-in's own window inside the host's.
class SystemPointer
{
public:
    SystemPointer()
    {
        if (! x11.open ("libX11.so.6") || ! xtest.open ("libXtst.so.6"))
            return;

        openDisplay = (OpenDisplay) x11.getFunction ("XOpenDisplay");
        closeDisplay = (CloseDisplay) x11.getFunction ("XCloseDisplay");
        flush = (Flush) x11.getFunction ("XFlush");
        fakeMotion = (FakeMotion) xtest.getFunction ("XTestFakeMotionEvent");
        fakeButton = (FakeButton) xtest.getFunction ("XTestFakeButtonEvent");
        queryTree = (QueryTree) x11.getFunction ("XQueryTree");
        getGeometry = (GetGeometry) x11.getFunction ("XGetGeometry");
        freeMemory = (Free) x11.getFunction ("XFree");

        if (openDisplay != nullptr && closeDisplay != nullptr && flush != nullptr && fakeMotion != nullptr
            && fakeButton != nullptr && queryTree != nullptr && getGeometry != nullptr && freeMemory != nullptr)
            display = openDisplay (nullptr);
    }

    ~SystemPointer()
    {
        if (display != nullptr)
            closeDisplay (display);
    }

    bool isAvailable() const { return display != nullptr; }

    // Presses the left button at from, moves in a few steps to to and releases it there.
    void drag (juce::Point<int> from, juce::Point<int> to)
    {
        fakeMotion (display, -1, from.x, from.y, 0);
        fakeButton (display, 1, 1, 0);

        for (int step = 1; step <= 4; ++step)
        {
            const auto point = from + (to - from) * step / 4;
            fakeMotion (display, -1, point.x, point.y, 0);
        }

        fakeButton (display, 1, 0, 0);
        // Away from the window, so the next round starts without a hover.
        fakeMotion (display, -1, 0, 0, 0);
        flush (display);
    }

    // The size of the innermost window (more than a pixel wide and high) inside a
    // top-level one: the plug-in's own window, as the X server has it.
    juce::Rectangle<int> innermostSize (unsigned long window)
    {
        juce::Rectangle<int> found;
        int foundDepth = -1;
        visit (window, 0, found, foundDepth);
        return found;
    }

private:
    void visit (unsigned long window, int depth, juce::Rectangle<int>& found, int& foundDepth)
    {
        unsigned long root = 0;
        int x = 0, y = 0;
        unsigned int width = 0, height = 0, border = 0, bits = 0;

        if (getGeometry (display, window, &root, &x, &y, &width, &height, &border, &bits) == 0)
            return;

        if (width > 1 && height > 1 && depth > foundDepth)
        {
            found = { (int) width, (int) height };
            foundDepth = depth;
        }

        unsigned long parent = 0, *children = nullptr;
        unsigned int count = 0;

        if (queryTree (display, window, &root, &parent, &children, &count) == 0)
            return;

        const juce::Array<unsigned long> childWindows (children, (int) count);

        if (children != nullptr)
            freeMemory (children);

        for (const auto child : childWindows)
            visit (child, depth + 1, found, foundDepth);
    }

    using OpenDisplay = void* (*) (const char*);
    using CloseDisplay = int (*) (void*);
    using Flush = int (*) (void*);
    using FakeMotion = int (*) (void*, int, int, int, unsigned long);
    using FakeButton = int (*) (void*, unsigned int, int, unsigned long);
    using QueryTree = int (*) (void*, unsigned long, unsigned long*, unsigned long*, unsigned long**, unsigned int*);
    using GetGeometry = int (*) (void*, unsigned long, unsigned long*, int*, int*, unsigned int*, unsigned int*,
                                 unsigned int*, unsigned int*);
    using Free = int (*) (void*);

    juce::DynamicLibrary x11, xtest;
    OpenDisplay openDisplay = nullptr;
    CloseDisplay closeDisplay = nullptr;
    Flush flush = nullptr;
    FakeMotion fakeMotion = nullptr;
    FakeButton fakeButton = nullptr;
    QueryTree queryTree = nullptr;
    GetGeometry getGeometry = nullptr;
    Free freeMemory = nullptr;
    void* display = nullptr;
};

// The host's window: the editor as its only content, following the editor's size.
class HostWindow : public juce::Component
{
public:
    HostWindow (std::unique_ptr<juce::AudioProcessorEditor> editorToShow, juce::Point<int> position)
        : editor (std::move (editorToShow))
    {
        addAndMakeVisible (*editor);
        setBounds ({ position.x, position.y, editor->getWidth(), editor->getHeight() });
        addToDesktop (0);
        setVisible (true);
    }

    ~HostWindow() override
    {
        // The editor goes while its window is still on the screen: the hosted view
        // takes its own window down before the host's is destroyed around it.
        editor.reset();
        removeFromDesktop();
    }

    juce::AudioProcessorEditor& getEditor() const { return *editor; }

    void childBoundsChanged (juce::Component*) override { setSize (editor->getWidth(), editor->getHeight()); }

private:
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

bool runUntil (const std::function<bool()>& condition, int maximumMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) maximumMilliseconds;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    return true;
}

// Runs what is already queued on the message thread. The framework's X embedding
// answers a resize of the embedded window with a message that keeps a plain pointer
// to itself: it has to run before the editor goes, so the editor is closed only once
// the plug-in's window has its final size and the messages about it have run.
void settle()
{
    for (int pass = 0; pass < 3; ++pass)
    {
        auto done = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([done]
                                         { *done = true; });
        runUntil ([done]
                  { return *done; },
                  1000);
    }
}

std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormat& format, const juce::String& location)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, location);

    if (found.size() != 1)
        return nullptr;

    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

juce::Rectangle<int> stepSize (float scale)
{
    return { (int) (784.0f * scale), (int) (580.0f * scale) };
}

// Ten rounds of open, resize and close. Each editor opens at the scale the one
// before it was left at, which the plug-in keeps.
void openResizeAndClose (juce::AudioPluginInstance& plugin, bool moveToShow)
{
    SystemPointer pointer;
    ASSERT_TRUE (pointer.isAvailable()) << "no XTest on this X server";

    const juce::Point<int> origin (40, 40);
    // Steps whose window and corner fit the X server's 1280 x 1024 screen.
    const float targets[] = { 1.25f, 0.75f, 1.0f, 1.5f, 0.5f, 1.25f, 1.0f, 0.75f, 1.5f, 1.0f };
    auto shown = stepSize (1.0f);

    for (int round = 0; round < 10; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));
        std::unique_ptr<juce::AudioProcessorEditor> created (plugin.createEditorIfNeeded());
        ASSERT_NE (created, nullptr);

        {
            HostWindow window (std::move (created), origin);
            auto* editor = &window.getEditor();

            ASSERT_TRUE (runUntil ([&]
                                   { return editor->getWidth() == shown.getWidth() && editor->getHeight() == shown.getHeight(); },
                                   5000))
                << editor->getWidth() << " x " << editor->getHeight();

            // The framework's LV2 hosting can leave the plug-in's window clipped to
            // one pixel until its host window moves.
            if (moveToShow)
            {
                window.setTopLeftPosition (origin + juce::Point<int> (1, 0));
                window.setTopLeftPosition (origin);
            }

            settle();

            const auto target = stepSize (targets[round]);
            const auto corner = origin + juce::Point<int> (shown.getWidth() - 5, shown.getHeight() - 5);
            const auto reached = [&]
            { return editor->getWidth() == target.getWidth() && editor->getHeight() == target.getHeight(); };

            // The plug-in's window may still be on its way to the screen: a drag that
            // missed it is made again.
            for (int attempt = 0; attempt < 20 && ! reached(); ++attempt)
            {
                runUntil ([]
                          { return false; },
                          attempt == 0 ? 0 : 50);
                pointer.drag (corner, corner + juce::Point<int> (target.getWidth() - shown.getWidth(), target.getHeight() - shown.getHeight()));
                runUntil (reached, 1000);
            }

            ASSERT_TRUE (reached()) << editor->getWidth() << " x " << editor->getHeight();
            EXPECT_EQ (window.getWidth(), target.getWidth());
            EXPECT_EQ (window.getHeight(), target.getHeight());
            shown = target;

            const auto handle = (unsigned long) (juce::pointer_sized_uint) window.getWindowHandle();
            EXPECT_TRUE (runUntil ([&]
                                   { return pointer.innermostSize (handle) == target; },
                                   5000))
                << pointer.innermostSize (handle).toString();
            settle();
        }

        runUntil ([]
                  { return false; },
                  10);
    }
}

struct HostedEditorTest : ::testing::Test
{
    // Each test's plug-in opens at the base size: no scale kept from the one before.
    HostedEditorTest()
    {
        juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).deleteRecursively();
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
};
} // namespace

TEST_F (HostedEditorTest, Vst3EditorOpensResizesToAStepAndClosesTenTimes)
{
    juce::VST3PluginFormat format;
    const auto bundle = juce::File (LUMIVANE_VST3_MODULE).getParentDirectory().getParentDirectory().getParentDirectory();
    auto plugin = load (format, bundle.getFullPathName());
    ASSERT_NE (plugin, nullptr);
    openResizeAndClose (*plugin, false);
}

TEST_F (HostedEditorTest, Lv2EditorOpensResizesToAStepAndClosesTenTimes)
{
    juce::LV2PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.searchPathsForPlugins (juce::FileSearchPath (juce::File (LUMIVANE_LV2_PATH).getParentDirectory().getFullPathName()),
                                  false, false);
    auto plugin = load (format, LUMIVANE_LV2_URI);
    ASSERT_NE (plugin, nullptr);
    openResizeAndClose (*plugin, true);
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // The plug-in keeps its window scale in the user's settings: here in a folder
    // of this run's own. It checks for no updates.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("lumivane-hosted-editor", {}, false);
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("LUMIVANE_UPDATE_HOST", "none", 1);

    const auto result = RUN_ALL_TESTS();
    home.deleteRecursively();
    return result;
}
