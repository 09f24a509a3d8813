#include "SettingsSnapshots.h"
#include "support/DrawnText.h"
#include "support/ShellFixture.h"
#include "ui/shell/ResizableComponent.h"

#include <gtest/gtest.h>

namespace
{
struct SettingsSnapshotsTest : ShellFixture
{
};
} // namespace

// The gallery's pictures of the settings panel show its list at rest: a line of
// text at the panel's scroll edges is whole, or out of sight, never cut in two.
TEST_F (SettingsSnapshotsTest, NoLineIsCutAtThePanelsScrollEdges)
{
    juce::StringArray pictures;

    renderSettingsSnapshots (
        [&pictures] (juce::Component& view, const juce::String& name)
        {
            pictures.add (name);
            auto* shell = dynamic_cast<ResizableComponent*> (&view);
            ASSERT_NE (shell, nullptr) << name;
            auto& viewport = shell->homePage.overflowMenu.viewport;
            const auto shown = viewport.getViewArea();

            for (const auto& glyph : DrawnText (viewport).glyphs)
            {
                // A sliver under a quarter of a logical pixel shows as nothing at the editor's scales.
                if (glyph.ink.getIntersection (glyph.clip).getHeight() >= 0.25f)
                {
                    EXPECT_TRUE (glyph.isWhole()) << name << ": \"" << juce::String::charToString (glyph.character) << "\" at "
                                                  << glyph.ink.toString() << " cut at " << glyph.clip.toString() << " (the list from "
                                                  << shown.getY() << " to " << shown.getBottom() << ")";
                }
            }
        });

    EXPECT_EQ (pictures.size(), 4);
}
