/*
 * Checks that holding a DefaultLookAndFeel makes one shared look the framework's default, that
 * fonts then resolve to its embedded face, and that the default reverts when the last holder goes.
 * Each test keeps its holders as locals, so the process-wide default is released before the next
 * test starts.
 */
#include "ui/toolkit/DefaultLookAndFeel.h"
#include "ui/toolkit/Dimensions.h"

#include <gtest/gtest.h>

// The framework caches every font's face process-wide by name and style. A font
// resolved before the editor's look-and-feel is installed (a host's own window)
// must not keep later fonts in the system face.
TEST (DefaultLookAndFeelTest, FontsResolvedAfterInstallingUseTheEmbeddedFaceEvenWhenTheDefaultWasCachedBefore)
{
    const juce::Font earlier (20.0f, juce::Font::plain);
    // Asking for the typeface forces the lookup, so the system face is resolved before the look is
    // installed.
    const auto systemFace = earlier.getTypefacePtr();
    ASSERT_NE (systemFace, nullptr);

    const DefaultLookAndFeel installed;
    const auto embedded = installed.get().getEmbeddedTypeface();
    ASSERT_NE (embedded, nullptr);
    // Without two distinct faces the comparisons below would pass even if installing changed
    // nothing.
    ASSERT_NE (embedded, systemFace);
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &installed.get());

    const Dimensions d;
    for (const auto* font : { &d.headingFont, &d.largeFont, &d.mediumFont, &d.titleFont,
                              &d.smallFont, &d.captionFont, &d.tinyFont, &d.displayFont })
        EXPECT_EQ (font->getTypefacePtr(), embedded) << "font of height " << font->getHeight();

    const juce::Label label;
    EXPECT_EQ (label.getFont().getTypefacePtr(), embedded);
}

TEST (DefaultLookAndFeelTest, TheEmbeddedFaceDrawsPlusMinusAndTheLooperTriangle)
{
    const DefaultLookAndFeel installed;
    const auto face = installed.get().getEmbeddedTypeface();
    ASSERT_NE (face, nullptr);

    for (const auto* symbol : { "\xc2\xb1", "\xe2\x96\xb4" })
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        face->getGlyphPositions (juce::String::fromUTF8 (symbol), glyphs, offsets);
        ASSERT_EQ (glyphs.size(), 1) << symbol;
        // Glyph 0 is by convention the missing-glyph slot, so a count of one is not proof enough.
        // A real glyph may also be blank, hence the outline check.
        EXPECT_GT (glyphs[0], 0) << symbol << " has no glyph of its own";

        juce::Path outline;
        EXPECT_TRUE (face->getOutlineForGlyph (glyphs[0], outline)) << symbol;
        EXPECT_FALSE (outline.isEmpty()) << symbol;
    }
}

TEST (DefaultLookAndFeelTest, OneInstanceWhileAnyHolderExistsThenTheFrameworkDefaultAgain)
{
    juce::LookAndFeel* shared = nullptr;
    {
        const DefaultLookAndFeel first;
        {
            const DefaultLookAndFeel second;
            EXPECT_EQ (&first.get(), &second.get());
            // Kept as a bare address for comparing only; it must not be dereferenced once the
            // outer block has ended.
            shared = &first.get();
        }
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), shared);
    }
    EXPECT_NE (&juce::LookAndFeel::getDefaultLookAndFeel(), shared);
    // A different address could still be a second AppLookAndFeel, so the type is checked as well.
    EXPECT_EQ (dynamic_cast<AppLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}
