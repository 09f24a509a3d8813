// The plug-in's editor in JUCE's own plug-in hosting, as a host shows it. The
// plug-in first restores a state saved by the headless host with the chain playing
// to MIDI output, which it gives back unchanged; its editor then opens on the home
// page (read from the screen), is put in a window on this X server's desktop,
// resized by dragging its corner with the system's pointer through every scale step
// (the snapped size comes back to the host's window) and closed, ten times over for
// each format. Built with LeakSanitizer: anything the rounds leave behind fails the
// run when the program ends.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace
{
// The X server as a user meets it: the system's pointer, moved and pressed through
// the XTest extension (the server delivers the events to whichever window is under
// it, here the plug-in's own window inside the host's), and the screen's pixels.
class XServerAccess
{
public:
    XServerAccess()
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
        defaultRootWindow = (DefaultRootWindow) x11.getFunction ("XDefaultRootWindow");
        translateCoordinates = (TranslateCoordinates) x11.getFunction ("XTranslateCoordinates");
        getImage = (GetImage) x11.getFunction ("XGetImage");
        getPixel = (GetPixel) x11.getFunction ("XGetPixel");
        destroyImage = (DestroyImage) x11.getFunction ("XDestroyImage");

        if (openDisplay != nullptr && closeDisplay != nullptr && flush != nullptr && fakeMotion != nullptr
            && fakeButton != nullptr && queryTree != nullptr && getGeometry != nullptr && freeMemory != nullptr
            && defaultRootWindow != nullptr && translateCoordinates != nullptr && getImage != nullptr
            && getPixel != nullptr && destroyImage != nullptr)
            display = openDisplay (nullptr);
    }

    ~XServerAccess()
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

    // The colour on the screen at a point of a window, read from the root window (a
    // window's own contents are undefined where it is covered). Transparent black
    // where the point is off the screen.
    juce::Colour pixelAt (unsigned long window, juce::Point<int> point)
    {
        const auto root = defaultRootWindow (display);
        unsigned long rootOfRoot = 0;
        int rootX = 0, rootY = 0;
        unsigned int screenWidth = 0, screenHeight = 0, border = 0, bits = 0;

        if (getGeometry (display, root, &rootOfRoot, &rootX, &rootY, &screenWidth, &screenHeight, &border, &bits) == 0)
            return {};

        int x = 0, y = 0;
        unsigned long child = 0;

        if (translateCoordinates (display, window, root, point.x, point.y, &x, &y, &child) == 0)
            return {};

        // Outside the screen the server refuses the request, and the X library's
        // default answer to a refusal ends the program.
        if (x < 0 || y < 0 || x >= (int) screenWidth || y >= (int) screenHeight)
            return {};

        constexpr auto zPixmap = 2;
        auto* image = getImage (display, root, x, y, 1, 1, ~0UL, zPixmap);

        if (image == nullptr)
            return {};

        const auto pixel = getPixel (image, 0, 0);
        destroyImage (image);
        return juce::Colour ((juce::uint8) (pixel >> 16), (juce::uint8) (pixel >> 8), (juce::uint8) pixel);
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
    using DefaultRootWindow = unsigned long (*) (void*);
    using TranslateCoordinates = int (*) (void*, unsigned long, unsigned long, int, int, int*, int*, unsigned long*);
    using GetImage = void* (*) (void*, unsigned long, int, int, unsigned int, unsigned int, unsigned long, int);
    using GetPixel = unsigned long (*) (void*, int, int);
    using DestroyImage = int (*) (void*);

    juce::DynamicLibrary x11, xtest;
    OpenDisplay openDisplay = nullptr;
    CloseDisplay closeDisplay = nullptr;
    Flush flush = nullptr;
    FakeMotion fakeMotion = nullptr;
    FakeButton fakeButton = nullptr;
    QueryTree queryTree = nullptr;
    GetGeometry getGeometry = nullptr;
    Free freeMemory = nullptr;
    DefaultRootWindow defaultRootWindow = nullptr;
    TranslateCoordinates translateCoordinates = nullptr;
    GetImage getImage = nullptr;
    GetPixel getPixel = nullptr;
    DestroyImage destroyImage = nullptr;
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

//==============================================================================
// Saved states.

// The state the headless host saves after playing a factory preset to MIDI output:
// made once, by the built headless host.
const juce::MemoryBlock& savedMidiOutputState()
{
    static const juce::MemoryBlock state = []
    {
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("lumivane-saved-state", {}, false);
        folder.createDirectory();
        const auto file = folder.getChildFile ("state.bin");

        juce::ChildProcess headless;
        juce::MemoryBlock saved;

        if (headless.start (juce::StringArray { LUMIVANE_HEADLESS, "--preset", "Implied Chord Progression", "--bars", "1",
                                                "--output", folder.getChildFile ("played.mid").getFullPathName(),
                                                "--save-state", file.getFullPathName() },
                            0)
            && headless.waitForProcessToFinish (30000) && headless.getExitCode() == 0)
            file.loadFileAsData (saved);

        folder.deleteRecursively();
        return saved;
    }();

    return state;
}

std::unique_ptr<juce::XmlElement> stateXml (const juce::MemoryBlock& state)
{
    return juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
}

// What a saved state holds besides the host parameters' values: the destination,
// the link, the chain's settings and its modules.
juce::String chainOf (const juce::XmlElement& state)
{
    juce::StringArray parts;

    for (const auto* child : state.getChildIterator())
        if (child->getTagName() != "PARAM")
            parts.add (child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));

    return parts.joinIntoString ("\n");
}

// How a format carries the plug-in's own saved state inside the host's.
struct StateWrapping
{
    std::function<juce::MemoryBlock (juce::AudioPluginInstance&, const juce::MemoryBlock&)> wrap;
    std::function<juce::MemoryBlock (const juce::MemoryBlock&)> unwrap;
};

// The framework's VST3 hosting keeps the component's state, in base 64, in a small
// XML document; the plug-in's state leads the component's, which the framework's
// VST3 wrapper follows with private data of its own.
StateWrapping vst3Wrapping()
{
    return {
        [] (juce::AudioPluginInstance&, const juce::MemoryBlock& pluginState)
        {
            juce::XmlElement state ("VST3PluginState");
            state.createNewChildElement ("IComponent")->addTextElement (pluginState.toBase64Encoding());
            juce::MemoryBlock hostState;
            juce::AudioProcessor::copyXmlToBinary (state, hostState);
            return hostState;
        },
        [] (const juce::MemoryBlock& hostState)
        {
            juce::MemoryBlock pluginState;

            if (const auto state = stateXml (hostState))
                if (const auto* component = state->getChildByName ("IComponent"))
                    pluginState.fromBase64Encoding (component->getAllSubText());

            return pluginState;
        }
    };
}

// The framework's LV2 hosting keeps an LV2 state as Turtle text, in which the
// framework's LV2 wrapper stores the plug-in's state as one string property, in
// base 64. The text of the instance's own state is kept with that string replaced.
juce::Range<int> lv2StateString (const juce::String& turtle)
{
    const auto property = turtle.indexOf ("StateString");
    const auto open = property < 0 ? -1 : turtle.indexOfChar (property, '"');
    const auto close = open < 0 ? -1 : turtle.indexOfChar (open + 1, '"');
    return close < 0 ? juce::Range<int>() : juce::Range<int> (open + 1, close);
}

StateWrapping lv2Wrapping()
{
    return {
        [] (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& pluginState)
        {
            juce::MemoryBlock own;
            plugin.getStateInformation (own);
            const auto turtle = own.toString();
            const auto value = lv2StateString (turtle);
            EXPECT_FALSE (value.isEmpty()) << turtle;
            const auto replaced = turtle.replaceSection (value.getStart(), value.getLength(), pluginState.toBase64Encoding());
            return juce::MemoryBlock (replaced.toRawUTF8(), replaced.getNumBytesAsUTF8());
        },
        [] (const juce::MemoryBlock& hostState)
        {
            const auto turtle = hostState.toString();
            const auto value = lv2StateString (turtle);
            juce::MemoryBlock pluginState;
            pluginState.fromBase64Encoding (turtle.substring (value.getStart(), value.getEnd()));
            return pluginState;
        }
    };
}

// The plug-in restores the saved MIDI-output state through the host and gives the
// same chain back when the host saves it again.
void restoreMidiOutputState (juce::AudioPluginInstance& plugin, const StateWrapping& wrapping)
{
    const auto& saved = savedMidiOutputState();
    const auto savedXml = stateXml (saved);
    ASSERT_NE (savedXml, nullptr) << "the headless host saved no state";

    // Saved with the chain playing to MIDI output, linked to no sibling.
    const auto* destination = savedXml->getChildByAttribute ("id", "saveStateCurrentDestination");
    const auto* linked = savedXml->getChildByAttribute ("id", "saveStateConnectedToClient");
    ASSERT_TRUE (destination != nullptr && linked != nullptr);
    ASSERT_EQ (destination->getIntAttribute ("value"), 1);
    ASSERT_EQ (linked->getIntAttribute ("value"), 0);

    const auto hostState = wrapping.wrap (plugin, saved);
    plugin.setStateInformation (hostState.getData(), (int) hostState.getSize());

    juce::MemoryBlock savedAgain;
    plugin.getStateInformation (savedAgain);
    const auto returned = stateXml (wrapping.unwrap (savedAgain));
    ASSERT_NE (returned, nullptr);
    EXPECT_EQ (chainOf (*returned).toStdString(), chainOf (*savedXml).toStdString());
}

//==============================================================================
// The editor on the screen.

// Where the home page is told from the start page, in the editor's own coordinates
// (784 x 580): the play and stop icons of its top bar, the sky between the play and
// pause icons, and the settings gear, which only the home page shows (the module
// editor's own view lies under the chain box, so that box's colours vary).
const juce::Point<int> homePageSamples[] { { 18, 18 }, { 97, 18 }, { 36, 18 }, { 760, 12 } };

juce::Colour sampleAt (XServerAccess& server, unsigned long window, float scale, juce::Point<int> point)
{
    return server.pixelAt (window, { (int) ((float) point.x * scale), (int) ((float) point.y * scale) });
}

juce::String describeSamples (XServerAccess& server, unsigned long window, float scale)
{
    juce::String text;

    for (const auto point : homePageSamples)
        text << point.toString() << ": " << sampleAt (server, window, scale, point).toDisplayString (false) << "; ";

    return text;
}

// The home page, read from the screen at the scale shown: the icons are light on the
// sky, the gear too where the start page shows the sky. The sky itself must be there
// too, so a window not yet drawn (black) does not pass.
bool showsHomePage (XServerAccess& server, unsigned long window, float scale)
{
    const auto at = [&] (int x, int y)
    { return sampleAt (server, window, scale, { x, y }); };
    const auto near = [] (juce::Colour colour, int red, int green, int blue)
    {
        return std::abs (colour.getRed() - red) <= 30 && std::abs (colour.getGreen() - green) <= 30
               && std::abs (colour.getBlue() - blue) <= 30;
    };

    return at (homePageSamples[0].x, homePageSamples[0].y).getGreen() > 200
           && at (homePageSamples[1].x, homePageSamples[1].y).getGreen() > 200
           && near (at (homePageSamples[2].x, homePageSamples[2].y), 238, 154, 133)
           && at (homePageSamples[3].x, homePageSamples[3].y).getGreen() > 200;
}

// The framework's LV2 hosting on Linux embeds the plug-in's window in a window of
// its own, which sits in a desktop component of its own, itself embedded in the
// editor's window. The outer embedding takes the X server's notices about that
// component's window, so the component never learns the size the editor gives it,
// and the plug-in's window stays clipped to the size before (to one pixel when it
// opens). The test does what the framework misses: it gives that component the
// editor's size.
void bringLv2EmbeddingTo (juce::Rectangle<int> size)
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* embedding = dynamic_cast<juce::XEmbedComponent*> (desktop.getComponent (i)))
            if (embedding->getWidth() != size.getWidth() || embedding->getHeight() != size.getHeight())
                embedding->setSize (size.getWidth(), size.getHeight());
}

// Ten rounds of open, resize and close. Each editor opens at the scale the one
// before it was left at, which the plug-in keeps, on the home page of the restored
// state. The first round goes through every step, from the smallest to the largest;
// the others make one step each.
void openResizeAndClose (juce::AudioPluginInstance& plugin, bool mendsLv2Embedding)
{
    XServerAccess server;
    ASSERT_TRUE (server.isAvailable()) << "no XTest on this X server";

    const juce::Point<int> origin (40, 40);
    const std::vector<std::vector<float>> rounds { { 0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f },
                                                   { 0.5f },
                                                   { 1.0f },
                                                   { 0.75f },
                                                   { 0.5f },
                                                   { 1.25f },
                                                   { 0.75f },
                                                   { 0.5f },
                                                   { 1.0f },
                                                   { 0.75f } };
    auto shown = 1.0f;

    for (size_t round = 0; round < rounds.size(); ++round)
    {
        SCOPED_TRACE ("round " + juce::String ((int) round));
        std::unique_ptr<juce::AudioProcessorEditor> created (plugin.createEditorIfNeeded());
        ASSERT_NE (created, nullptr);

        {
            HostWindow window (std::move (created), origin);
            auto* editor = &window.getEditor();
            const auto handle = (unsigned long) (juce::pointer_sized_uint) window.getWindowHandle();
            const auto hasSize = [&] (juce::Rectangle<int> size)
            { return editor->getWidth() == size.getWidth() && editor->getHeight() == size.getHeight(); };

            ASSERT_TRUE (runUntil ([&]
                                   { return hasSize (stepSize (shown)); },
                                   5000))
                << editor->getWidth() << " x " << editor->getHeight();

            // Waits up to five seconds for the home page at the scale shown.
            const auto waitForHomePage = [&]
            {
                for (int attempt = 0; attempt < 50; ++attempt)
                {
                    if (mendsLv2Embedding)
                        bringLv2EmbeddingTo (stepSize (shown));

                    if (runUntil ([&]
                                  { return showsHomePage (server, handle, shown); },
                                  100))
                        return true;
                }

                return false;
            };

            settle();
            ASSERT_TRUE (waitForHomePage()) << "opened at scale " << shown << ": " << describeSamples (server, handle, shown);

            for (const auto scale : rounds[round])
            {
                SCOPED_TRACE ("to scale " + juce::String (scale));
                const auto from = stepSize (shown);
                const auto target = stepSize (scale);
                const auto corner = origin + juce::Point<int> (from.getWidth() - 5, from.getHeight() - 5);
                const auto reached = [&]
                { return hasSize (target); };

                // The plug-in's window may still be on its way to the screen: a drag
                // that missed it is made again.
                for (int attempt = 0; attempt < 20 && ! reached(); ++attempt)
                {
                    runUntil ([]
                              { return false; },
                              attempt == 0 ? 0 : 50);
                    server.drag (corner, corner + juce::Point<int> (target.getWidth() - from.getWidth(), target.getHeight() - from.getHeight()));
                    runUntil (reached, 1000);
                }

                ASSERT_TRUE (reached()) << editor->getWidth() << " x " << editor->getHeight();
                EXPECT_EQ (window.getWidth(), target.getWidth());
                EXPECT_EQ (window.getHeight(), target.getHeight());
                shown = scale;

                EXPECT_TRUE (runUntil ([&]
                                       { return server.innermostSize (handle) == target; },
                                       5000))
                    << server.innermostSize (handle).toString();
                ASSERT_TRUE (waitForHomePage()) << describeSamples (server, handle, shown);
                settle();
            }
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

TEST_F (HostedEditorTest, Vst3EditorOpensOnTheRestoredHomePageResizesThroughEveryStepAndClosesTenTimes)
{
    juce::VST3PluginFormat format;
    const auto bundle = juce::File (LUMIVANE_VST3_MODULE).getParentDirectory().getParentDirectory().getParentDirectory();
    auto plugin = load (format, bundle.getFullPathName());
    ASSERT_NE (plugin, nullptr);
    ASSERT_NO_FATAL_FAILURE (restoreMidiOutputState (*plugin, vst3Wrapping()));
    openResizeAndClose (*plugin, false);
}

TEST_F (HostedEditorTest, Lv2EditorOpensOnTheRestoredHomePageResizesThroughEveryStepAndClosesTenTimes)
{
    juce::LV2PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.searchPathsForPlugins (juce::FileSearchPath (juce::File (LUMIVANE_LV2_PATH).getParentDirectory().getFullPathName()),
                                  false, false);
    auto plugin = load (format, LUMIVANE_LV2_URI);
    ASSERT_NE (plugin, nullptr);
    ASSERT_NO_FATAL_FAILURE (restoreMidiOutputState (*plugin, lv2Wrapping()));
    openResizeAndClose (*plugin, true);
}

// Two instances of the VST3, each on the restored state, share the host's one run
// loop, as every plug-in in Ardour or in the framework's hosting does. The second
// instance's editor opens over the lower right of the first's, then the editor and
// the instance go. The first editor shows again whole where the second covered it,
// and a click on its gear opens the settings panel there: it still hears of its
// window's events.
TEST_F (HostedEditorTest, Vst3EditorKeepsAnsweringAfterASecondInstanceWithItsEditorOpenIsRemoved)
{
    XServerAccess server;
    ASSERT_TRUE (server.isAvailable()) << "no XTest on this X server";

    // How long a window may take to show what it draws: seconds on a loaded
    // machine, where the X server's exposures and the editors' repaints queue up.
    constexpr int shownWithin = 20000;

    juce::VST3PluginFormat format;
    const auto bundle = juce::File (LUMIVANE_VST3_MODULE).getParentDirectory().getParentDirectory().getParentDirectory();
    auto first = load (format, bundle.getFullPathName());
    auto second = load (format, bundle.getFullPathName());
    ASSERT_TRUE (first != nullptr && second != nullptr);
    ASSERT_NO_FATAL_FAILURE (restoreMidiOutputState (*first, vst3Wrapping()));
    ASSERT_NO_FATAL_FAILURE (restoreMidiOutputState (*second, vst3Wrapping()));

    const auto base = stepSize (1.0f);
    const juce::Point<int> origin (40, 40);
    const auto covered = juce::Rectangle<int> (base.getWidth() / 2, base.getHeight() / 2, base.getWidth() / 2, base.getHeight() / 2);

    const auto open = [&] (juce::AudioPluginInstance& plugin, juce::Point<int> position)
    {
        auto window = std::make_unique<HostWindow> (std::unique_ptr<juce::AudioProcessorEditor> (plugin.createEditorIfNeeded()), position);
        const auto handle = (unsigned long) (juce::pointer_sized_uint) window->getWindowHandle();
        EXPECT_TRUE (runUntil ([&]
                               { return window->getEditor().getWidth() == base.getWidth(); },
                               shownWithin));
        settle();
        EXPECT_TRUE (runUntil ([&]
                               { return showsHomePage (server, handle, 1.0f); },
                               shownWithin))
            << describeSamples (server, handle, 1.0f);
        return window;
    };

    // What the first editor shows where the second covers it.
    const auto coveredPart = [&] (unsigned long window)
    {
        juce::Array<juce::Colour> colours;

        for (int row = 0; row < 8; ++row)
            for (int column = 0; column < 8; ++column)
                colours.add (server.pixelAt (window, { covered.getX() + 8 + column * (covered.getWidth() - 16) / 7,
                                                       covered.getY() + 8 + row * (covered.getHeight() - 16) / 7 }));

        return colours;
    };

    const auto firstWindow = open (*first, origin);
    const auto firstHandle = (unsigned long) (juce::pointer_sized_uint) firstWindow->getWindowHandle();
    const auto homePage = coveredPart (firstHandle);

    {
        const auto secondWindow = open (*second, origin + covered.getPosition());
        ASSERT_NE (coveredPart (firstHandle), homePage) << "the second editor does not cover the first";
    }

    second.reset();
    EXPECT_TRUE (runUntil ([&]
                           { return coveredPart (firstHandle) == homePage; },
                           shownWithin));

    const auto gear = origin + homePageSamples[3];
    server.drag (gear, gear);
    EXPECT_TRUE (runUntil ([&]
                           { return coveredPart (firstHandle) != homePage; },
                           shownWithin))
        << "the settings panel did not open";
    settle();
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
