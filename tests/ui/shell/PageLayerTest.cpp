#include "support/ClipProbe.h"
#include "support/HomeFixture.h"
#include "support/OnDesktop.h"
#include "ui/shell/PageLayer.h"
#include "ui/shell/ResizableComponent.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace
{
using PageLayerTest = HomeFixture;

// The combo boxes inside the parent that a click can reach now (not under a sheet),
// in the order of the component tree.
std::vector<juce::ComboBox*> reachableComboBoxes (juce::Component& window, juce::Component& parent)
{
    std::vector<juce::ComboBox*> found;

    for (auto* child : parent.getChildren())
    {
        if (! child->isShowing())
            continue;

        if (auto* box = dynamic_cast<juce::ComboBox*> (child))
        {
            const auto* hit = window.getComponentAt (window.getLocalArea (box, box->getLocalBounds()).getCentre());

            if (hit == box || box->isParentOf (hit))
                found.push_back (box);
        }
        else
        {
            for (auto* inner : reachableComboBoxes (window, *child))
                found.push_back (inner);
        }
    }

    return found;
}

// The picture's most frequent colour and the share of its pixels that have it.
std::pair<juce::uint32, double> mostFrequentColour (const juce::Image& picture)
{
    std::map<juce::uint32, int> counts;
    auto most = 0;
    juce::uint32 colour = 0;

    for (int y = 0; y < picture.getHeight(); ++y)
    {
        for (int x = 0; x < picture.getWidth(); ++x)
        {
            const auto argb = picture.getPixelAt (x, y).getARGB();

            if (++counts[argb] > most)
            {
                most = counts[argb];
                colour = argb;
            }
        }
    }

    const auto pixels = picture.getWidth() * picture.getHeight();
    return { colour, pixels > 0 ? (double) most / pixels : 1.0 };
}

struct Scene
{
    const char* name;
    std::function<std::unique_ptr<ResizableComponent>()> open;
    // Rows of one list are the same box: only the first of them is opened.
    bool firstBoxOnly = false;
};

// Each menu opened by a click on its box, and drawn as the window draws
// the editor under it: a menu that the shell's painting leaves out shows as one
// flat colour (black on screen, clear here) instead of its rows and texts.
TEST_F (PageLayerTest, EveryComboBoxMenuOfTheEditorIsDrawnOverItsPage)
{
    const auto modulePage = [this] (ModuleTypes::SequencerType type) { return [this, type] { return makeMidiPage (type); }; };

    const auto withSheet = [this] (ModuleTypes::SequencerType type, void (HomePage::*open)())
    {
        return [this, type, open]
        {
            auto shell = makeMidiPage (type);
            (shell->homePage.*open)();
            return shell;
        };
    };

    const Scene scenes[] = {
        { "scale page", [this]
          {
              auto shell = makeMidiHome ({ ModuleTypes::stepType });
              shell->homePage.openScalePage();
              return shell;
          } },
        { "Timing", modulePage (ModuleTypes::timingType) },
        { "Beat", modulePage (ModuleTypes::beatType) },
        { "Limiter", modulePage (ModuleTypes::limiterType) },
        { "Channel", modulePage (ModuleTypes::channelType) },
        { "Step's role sheet", withSheet (ModuleTypes::stepType, &HomePage::openModuleTypeSheet) },
        { "Beat's role sheet", withSheet (ModuleTypes::beatType, &HomePage::openModuleTypeSheet) },
        { "Beat's role sheet, transposing", [this]
          {
              auto shell = makeMidiPage (ModuleTypes::beatType);
              moduleAt (0).setModuleType (MidiModule::modify, false, true);
              shell->homePage.openModuleTypeSheet();
              return shell;
          } },
        { "progression sheet", withSheet (ModuleTypes::stepType, &HomePage::openProgressionSheet) },
        { "assignable parameters sheet", [this]
          {
              auto shell = makeMidiPage (ModuleTypes::stepType);
              shell->homePage.parametersComponent.open (0, UiCommon::midiOutput);
              return shell;
          },
          true },
    };

    for (const auto& scene : scenes)
    {
        const auto shell = scene.open();
        OnDesktop desktop (*shell, { 100, 100, 784, 580 });
        OnDesktop::runDispatchLoop (50);
        auto boxes = reachableComboBoxes (*shell, *shell);
        ASSERT_FALSE (boxes.empty()) << scene.name;

        if (scene.firstBoxOnly)
            boxes.resize (1);

        for (auto* box : boxes)
        {
            const auto what = std::string (scene.name) + ", the box showing \"" + box->getText().toStdString() + "\"";
            desktop.click (shell->getLocalArea (box, box->getLocalBounds()).getCentre());
            ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return juce::Component::getCurrentlyModalComponent() != nullptr; }, 2000))
                << what;

            juce::Component::SafePointer<juce::Component> menu (juce::Component::getCurrentlyModalComponent());
            ASSERT_TRUE (shell->isParentOf (menu)) << what << ": the menu is not placed in the editor";
            OnDesktop::runDispatchLoop (30);
            ASSERT_NE (menu, nullptr) << what << ": the menu closed by itself";

            const auto area = shell->getLocalArea (menu, menu->getLocalBounds()).getIntersection (shell->getLocalBounds());
            // The whole window, as a repaint of more than the menu draws it.
            const auto [colour, share] = mostFrequentColour (shell->createComponentSnapshot (shell->getLocalBounds()).getClippedImage (area));
            // A menu left out is all one colour. A drawn one has its texts, and a lit row
            // where the pointer lies once the menu has seen it move: the scale menu's eight
            // rows are 92 % background unlit and 80 % lit.
            EXPECT_LT (share, 0.97) << what << ": " << juce::roundToInt (share * 100.0) << " % of the menu is one colour";

            // In the menu's own colours: its background, as it draws itself alone, is
            // the colour seen most where it lies in the window.
            const auto alone = mostFrequentColour (menu->createComponentSnapshot (menu->getLocalBounds())).first;
            EXPECT_EQ (juce::String::toHexString ((int) colour), juce::String::toHexString ((int) alone)) << what;

            juce::PopupMenu::dismissAllActiveMenus();
            ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return juce::Component::getCurrentlyModalComponent() == nullptr; }, 2000))
                << what;
        }
    }

}
} // namespace


// Pieces of the page that went stale all over it (a tick's many small repaints) are
// redrawn through clips of one rectangle each, at every scale, and the picture is
// then the page as a full redraw draws it.
TEST_F (PageLayerTest, APageIsRedrawnThroughClipsOfOneRectangleEach)
{
    for (const auto scale : { 1.0f, 1.25f, 1.75f, 2.0f })
    {
        ClipProbe page;
        page.setSize (300, 200);
        page.setVisible (true);
        auto& layer = *new PageLayer (page, [] (juce::Rectangle<int>) {});
        page.setCachedComponentImage (&layer); // the page owns it
        layer.render (scale);

        for (int y = 2; y < 200; y += 13)
            for (int x = (y / 13) % 3 * 7; x < 300; x += 19)
                page.repaint (x, y, 3, 4);

        page.paints = 0;
        const auto redrawn = layer.render (scale).createCopy();
        EXPECT_GT (page.paints, 0) << scale;
        EXPECT_EQ (page.cutClips, 0) << scale;

        ClipProbe fresh;
        fresh.setSize (300, 200);
        PageLayer whole (fresh, [] (juce::Rectangle<int>) {});
        const auto& expected = whole.render (scale);
        ASSERT_EQ (redrawn.getBounds(), expected.getBounds());
        auto differing = 0;

        for (int y = 0; y < expected.getHeight(); ++y)
            for (int x = 0; x < expected.getWidth(); ++x)
                differing += redrawn.getPixelAt (x, y) == expected.getPixelAt (x, y) ? 0 : 1;

        EXPECT_EQ (differing, 0) << scale;
    }
}
