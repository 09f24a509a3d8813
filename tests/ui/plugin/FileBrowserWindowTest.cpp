#include "plugin/FileBrowserWindow.h"
#include "plugin/FileChooserService.h"
#include "support/OnDesktop.h"
#include "support/OverlongName.h"

#include <gtest/gtest.h>

namespace
{
using Browser = juce::FileBrowserComponent;

// A folder of the test's own, deleted with it.
struct Folder
{
    Folder() { EXPECT_TRUE (path.createDirectory()); }
    ~Folder() { path.deleteRecursively(); }

    const juce::TemporaryFile temporary;
    const juce::File path = temporary.getFile();
};

// The entry of that name in the folder, by its path's bytes.
juce::File entry (const juce::File& folder, const juce::String& name)
{
    return juce::File (folder.getFullPathName() + "/" + name);
}

juce::StringArray pathsOf (const juce::Array<juce::File>& files)
{
    juce::StringArray paths;

    for (const auto& file : files)
        paths.add (file.getFullPathName());

    return paths;
}

// The buttons of a window, by their texts.
juce::Array<juce::Button*> buttonsOf (juce::Component& window, const juce::StringArray& texts)
{
    juce::Array<juce::Button*> found;

    for (auto* child : window.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && texts.contains (button->getButtonText()))
            found.add (button);

        found.addArray (buttonsOf (*child, texts));
    }

    return found;
}
} // namespace

// A name in the folder shown is a name in that folder, whatever it starts with: a
// "~" reaches no home folder, in what the browser lists, opens or saves.
TEST (FileBrowserWindow, NamesStartingWithATildeAreNamesInTheFolderShown)
{
    const Folder folder;
    ASSERT_TRUE (entry (folder.path, "~x.lumivane").replaceWithText ("x"));
    ASSERT_TRUE (entry (folder.path, "~").replaceWithText ("home?"));
    ASSERT_TRUE (entry (folder.path, "~root").createDirectory());
    ASSERT_TRUE (entry (entry (folder.path, "~root"), "inside.lumivane").replaceWithText ("in"));

    juce::Array<juce::File> answer;
    const auto record = [&answer] (juce::Array<juce::File> files)
    { answer = files; };

    {
        FileBrowserWindow opening ("Open", folder.path, "*", Browser::openMode | Browser::canSelectFiles | Browser::canSelectMultipleItems,
                                   record);
        EXPECT_EQ (opening.getShownNames(), juce::StringArray ("~root/", "~", "~x.lumivane"));

        opening.selectNames ({ "~x.lumivane", "~" });
        opening.confirm();
        EXPECT_EQ (pathsOf (answer), pathsOf ({ entry (folder.path, "~"), entry (folder.path, "~x.lumivane") }));
    }

    {
        FileBrowserWindow opening ("Open", folder.path, "*", Browser::openMode | Browser::canSelectFiles, record);
        opening.selectNames ({ "~root" });
        opening.confirm();
        EXPECT_EQ (opening.getFolder().getFullPathName(), entry (folder.path, "~root").getFullPathName());
        EXPECT_EQ (opening.getShownNames(), juce::StringArray ("inside.lumivane"));
    }

    const struct
    {
        juce::String typed;
        juce::File saved;     // invalid when nothing is saved
        juce::File shownThen; // the folder shown after the typing
    } saves[] = {
        { "~mystate", entry (folder.path, "~mystate"), folder.path },
        { "~", entry (folder.path, "~"), folder.path },
        { "~root/", {}, entry (folder.path, "~root") },
        { "~nobody/", {}, folder.path },
    };

    for (const auto& save : saves)
    {
        answer.clear();
        FileBrowserWindow saving ("Save", folder.path, "*", Browser::saveMode | Browser::canSelectFiles, record);
        saving.setFileName (save.typed);
        saving.confirm();

        EXPECT_EQ (pathsOf (answer), save.saved == juce::File() ? juce::StringArray() : juce::StringArray (save.saved.getFullPathName()))
            << save.typed;
        EXPECT_EQ (saving.getFolder().getFullPathName(), save.shownThen.getFullPathName()) << save.typed;
    }
}

// The folder's path shows its end, cut at its start when it is too long for the
// window: the folder's own name stays in sight. The file types listed are named.
TEST (FileBrowserWindow, ADeepPathShowsItsEndAndTheFileTypesAreNamed)
{
    const Folder folder;
    auto deep = folder.path;

    for (int level = 0; level < 12; ++level)
        deep = entry (deep, "a-rather-long-folder-name-" + juce::String (level));

    deep = entry (deep, "Presets here");
    ASSERT_TRUE (deep.createDirectory());

    FileBrowserWindow browser ("Import presets", deep, "*.lumivane", Browser::openMode | Browser::canSelectFiles, [] (auto) {});
    const auto shown = browser.getShownPath();
    EXPECT_TRUE (shown.startsWith (juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6")))) << shown;
    EXPECT_TRUE (shown.endsWith ("/a-rather-long-folder-name-11/Presets here")) << shown;
    EXPECT_EQ (browser.getFileTypes(), "Supported filetypes: .lumivane");

    FileBrowserWindow shallow ("Import presets", folder.path, "*", Browser::openMode | Browser::canSelectFiles, [] (auto) {});
    EXPECT_EQ (shallow.getShownPath(), folder.path.getFullPathName());
    EXPECT_EQ (shallow.getFileTypes(), juce::String());
}

// The browser opens whole on the screen it is given, whatever scale its opener
// draws at: centred, at its opener's scale and its own size where that fits, less
// tall or less wide where it does not, and at a smaller scale only where even its
// smallest size would not fit. Room is left above it for the window manager's
// title bar; Up, Cancel and Open are on the screen.
TEST (FileBrowserWindow, ItOpensWholeOnItsScreenAtEveryScale)
{
    const struct
    {
        juce::Rectangle<int> screen;
        float scale;
        juce::Point<int> size; // on the screen, title bar aside; none where it is smaller than asked
    } cases[] = {
        { { 0, 0, 1800, 1300 }, 2.0f, { 1120, 840 } },
        { { 0, 0, 1800, 1300 }, 1.75f, { 980, 735 } },
        { { 0, 0, 1800, 1300 }, 1.5f, { 840, 630 } },
        { { 0, 0, 1800, 1300 }, 1.0f, { 560, 420 } },
        { { 0, 0, 1800, 1300 }, 0.5f, { 280, 210 } },
        { { 0, 0, 1920, 1080 }, 2.0f, { 1120, 840 } },
        { { 0, 0, 1920, 1080 }, 1.25f, { 700, 525 } },
        { { 0, 0, 1920, 1080 }, 0.75f, { 420, 315 } },
        { { 0, 0, 1280, 800 }, 2.0f, {} },
        { { 0, 0, 1280, 800 }, 1.75f, {} },
        { { 0, 0, 1280, 800 }, 1.5f, { 840, 630 } },
        { { 0, 0, 1280, 800 }, 1.0f, { 560, 420 } },
        { { 0, 0, 1280, 800 }, 0.5f, { 280, 210 } },
        { { 1920, 0, 1280, 800 }, 2.0f, {} },
        { { 0, 0, 640, 480 }, 2.0f, {} },
        { { 0, 28, 1280, 772 }, 2.0f, {} },
    };

    for (const auto& c : cases)
    {
        const auto name = c.screen.toString() + " at " + juce::String (c.scale);
        FileBrowserWindow browser (
            "Import presets", {}, "*.lumivane", Browser::openMode | Browser::canSelectFiles, [] (auto) {},
            c.scale, c.screen);
        ASSERT_NE (browser.getPeer(), nullptr);
        const auto onScreen = browser.getPeer()->getBounds();

        EXPECT_TRUE (c.screen.contains (onScreen.withTop (onScreen.getY() - 30))) << name << ": " << onScreen.toString();
        EXPECT_NEAR (onScreen.getCentreX(), c.screen.getCentreX(), 1) << name << ": " << onScreen.toString();
        EXPECT_NEAR (onScreen.getCentreY(), c.screen.getCentreY(), 32) << name << ": " << onScreen.toString();

        if (c.size != juce::Point<int>())
        {
            EXPECT_EQ (onScreen.getWidth(), c.size.x) << name;
            EXPECT_EQ (onScreen.getHeight(), c.size.y) << name;
        }

        // Drawn at its opener's scale unless even its smallest size would not fit.
        if (c.screen.getHeight() >= 600)
        {
            EXPECT_FLOAT_EQ (browser.getDesktopScaleFactor(), c.scale) << name;
        }

        const auto buttons = buttonsOf (browser, { "Up", "Cancel", "Open" });
        EXPECT_EQ (buttons.size(), 3) << name;

        for (auto* button : buttons)
            EXPECT_TRUE (c.screen.contains (button->getScreenBounds())) << name << ": " << button->getButtonText() << " at "
                                                                        << button->getScreenBounds().toString();
    }
}

// The product's browser, shown where no chooser program is in PATH, is drawn at the
// scale of the component that opened it (an editor's content at its scale), on the
// screen that component is on, carries the title it was opened with, and is gone
// once answered.
TEST (FileBrowserWindow, ItIsDrawnAtItsOpenersScaleTitledAsAskedAndGoesOnceAnswered)
{
    FileChooserService::install (nullptr);
    const Folder noPrograms;
    const ScopedEnvironmentVariable path ("PATH", noPrograms.path.getFullPathName().toStdString());

    juce::Component editor, content, opener;
    editor.addAndMakeVisible (content);
    content.addAndMakeVisible (opener);
    content.setTransform (juce::AffineTransform::scale (2.0f));

    auto answered = false;
    auto dialog = FileChooserService::open (
        "Import presets", noPrograms.path, "*.lumivane", Browser::openMode | Browser::canSelectFiles,
        [&answered] (auto)
        { answered = true; },
        &opener);
    ASSERT_EQ (FileBrowserWindow::getOpenWindows().size(), 1);
    auto* browser = FileBrowserWindow::getOpenWindows()[0];
    EXPECT_EQ (browser->getName(), "Import presets");
    EXPECT_FLOAT_EQ (browser->getDesktopScaleFactor(), 2.0f * juce::Desktop::getInstance().getGlobalScaleFactor());
    ASSERT_NE (browser->getPeer(), nullptr);
    EXPECT_EQ (browser->getPeer()->getBounds().getWidth(), juce::roundToInt (browser->getWidth() * browser->getDesktopScaleFactor()));
    const auto screen = juce::Desktop::getInstance().getDisplays().getDisplayForRect (opener.getScreenBounds())->userArea;
    EXPECT_TRUE (screen.contains (browser->getScreenBounds())) << browser->getScreenBounds().toString() << " on " << screen.toString();

    browser->cancel();
    EXPECT_TRUE (answered);
    EXPECT_TRUE (OnDesktop::runDispatchLoopUntil ([]
                                                  { return FileBrowserWindow::getOpenWindows().isEmpty(); },
                                                  5000));

    // Let go of on another thread, an open one goes too.
    dialog = FileChooserService::open ("Import presets", noPrograms.path, "*.lumivane", Browser::openMode | Browser::canSelectFiles,
                                       [] (auto) {});
    ASSERT_EQ (FileBrowserWindow::getOpenWindows().size(), 1);
    std::thread ([&dialog]
                 { dialog.reset(); })
        .join();
    EXPECT_TRUE (OnDesktop::runDispatchLoopUntil ([]
                                                  { return FileBrowserWindow::getOpenWindows().isEmpty(); },
                                                  5000));
}
