/*
 * Drives the plugin's editor window through its constructor, its constrainer, plain setSize calls,
 * mouse drags and key presses, and checks the result in bounds, transforms, pixels, the
 * processor's windowScale and the settings file. A size proposed by the corner is snapped to a
 * scale step and saved; a size set directly, as a host does, is kept and the content is fitted
 * inside it. Settings are read when a processor is built, so tests of the opening size write the
 * file first, then build a processor, then open its editor. The last tests cover the space bar
 * under different host identities and the state-restored flag.
 */
#include "ui/toolkit/PluginEditor.h"
#include "support/FakeHostIdentity.h"
#include "support/OnDesktop.h"
#include "support/Pixels.h"
#include "support/ShellFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <tuple>

namespace
{
class EditorWindowTest : public ShellFixture
{
protected:
    // Hands over the editor as its concrete type, so tests can reach its content, corner and
    // constrainer. If the processor built some other type, a failure is recorded and null comes
    // back, which is why callers assert on the result before using it.
    static std::unique_ptr<LumivaneAudioProcessorEditor> open (LumivaneAudioProcessor& owner)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (owner.createEditor());
        auto* ours = dynamic_cast<LumivaneAudioProcessorEditor*> (editor.get());

        if (ours == nullptr)
        {
            ADD_FAILURE() << "the processor built another editor";
            return nullptr;
        }

        // Released only once the cast has succeeded: until then the first pointer still owns the
        // editor and deletes it on the early return. From here the returned pointer is the single
        // owner.
        editor.release();
        return std::unique_ptr<LumivaneAudioProcessorEditor> (ours);
    }

    // A processor built now, reading the settings file as it is now.
    std::unique_ptr<LumivaneAudioProcessor> freshProcessor() const
    {
        auto fresh = std::make_unique<LumivaneAudioProcessor>();
        configure (fresh->communicationManager.ipcManager);
        return fresh;
    }

    juce::File configFile() const { return processor.fileManager.getUserDataConfigFile(); }

    // The assertion leaves only this helper when the write fails: the test is marked failed but
    // runs on with the old file.
    void writeConfig (const juce::String& text) const { ASSERT_TRUE (configFile().replaceWithText (text)); }

    // The "windowSize" children of the settings file, in any letter case.
    juce::Array<const juce::XmlElement*> windowSizes (const juce::XmlElement& config) const
    {
        // The pointers belong to the config tree and are valid only as long as it lives.
        juce::Array<const juce::XmlElement*> found;

        for (const auto* child : config.getChildIterator())
            if (child->getTagName().equalsIgnoreCase ("windowSize"))
                found.add (child);

        return found;
    }

    // A size proposed as the resize corner does, through the editor's constrainer.
    static void proposeByCorner (LumivaneAudioProcessorEditor& editor, int width, int height)
    {
        // The four flags name the edges being dragged: not top, not left, but bottom and right.
        // The window's top left corner therefore stays where it is.
        editor.constrainer.setBoundsForComponent (&editor, editor.getBounds().withSize (width, height), false, false, true, true);
    }

    juce::AudioProcessorParameter& transportToggle() const
    {
        return *processor.parameters.getParameter ("max4LiveToggleTransport");
    }
};

// The handle is a 16 px square flush with the window's bottom right corner, unscaled at each step:
// in a 784 x 580 window it starts at (768, 564).
juce::Rectangle<int> expectedCorner (int width, int height)
{
    return { width - 16, height - 16, 16, 16 };
}
} // namespace

TEST_F (EditorWindowTest, ProposedSizesSnapToTheNearestStep)
{
    struct Case
    {
        float width, height, scale;
    };

    // The steps are quarters of the base size 784 x 580, so 1.25 is 980 x 725, the nearest to 1000
    // x 740. A width of 882 is exactly midway between 784 and 980. The last two rows show that
    // neither side decides alone: 784 is the width of step 1.0 and 580 its height, yet 0.75 and
    // 1.5 are expected.
    const Case cases[] = {
        { 800, 600, 1.0f },
        { 1000, 740, 1.25f },
        { 100, 100, 0.5f },
        { 4000, 3000, 2.0f },
        // Halfway between two steps: the smaller one.
        { 882, 652, 1.0f },
        { 1470, 1087, 1.75f },
        { 490, 362, 0.5f },
        // Out of proportion: the width distance decides once the height is close too.
        { 784, 800, 0.75f },
        { 1568, 580, 1.5f },
    };

    // Exact comparison works here because multiples of a quarter have exact float values.
    for (const auto& c : cases)
        EXPECT_EQ (LumivaneAudioProcessorEditor::snapScale (c.width, c.height, 784.0f, 580.0f), c.scale) << c.width << " x " << c.height;
}

TEST_F (EditorWindowTest, TheCornersSizeSnapsTheWindowToAStep)
{
    struct Case
    {
        int width, height;
        int snappedWidth, snappedHeight;
        float scale;
    };

    // For 1300 x 962 the neighbours are 1176 x 870 and 1372 x 1015. The width is 124 from the
    // first and 72 from the second, the height 92 and 53, so the window grows to 1.75.
    const Case cases[] = {
        { 800, 592, 784, 580, 1.0f },
        { 1000, 740, 980, 725, 1.25f },
        { 100, 100, 392, 290, 0.5f },
        { 4000, 3000, 1568, 1160, 2.0f },
        { 1300, 962, 1372, 1015, 1.75f },
    };

    // One editor serves all the cases, so each proposal starts from the size the last one left,
    // both growing and shrinking.
    auto editor = open (processor);
    ASSERT_NE (editor, nullptr);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        proposeByCorner (*editor, c.width, c.height);

        EXPECT_EQ (editor->getWidth(), c.snappedWidth);
        EXPECT_EQ (editor->getHeight(), c.snappedHeight);
        EXPECT_EQ (processor.windowScale, (double) c.scale);

        // The content keeps its logical size; its transform scales it to the window.
        EXPECT_EQ (editor->content.getBounds(), juce::Rectangle<int> (0, 0, 784, 580));
        EXPECT_EQ (editor->content.getTransform(), juce::AffineTransform::scale (c.scale));
        EXPECT_EQ (editor->corner.getBounds(), expectedCorner (c.snappedWidth, c.snappedHeight));
    }
}

TEST_F (EditorWindowTest, AWindowTheHostSizesShowsTheWholeEditorOnItsBackdrop)
{
    // In 1000 x 700 the step 1.25 is too tall at 725, so 1.0 is shown, with margins of (1000 -
    // 784) / 2 = 108 and (700 - 580) / 2 = 60. Half pixels are dropped: 600 x 450 leaves 15 px
    // below and above 0.75, giving a top of 7. In 300 x 200 even 0.5 does not fit, so it starts at
    // the origin and is cut off.
    struct Case
    {
        int width, height;
        // The step shown, centred in the window unless it is smaller than every step.
        float scale;
        int left, top;
    };

    // Chosen by the corner: 1.25. A host's window between the steps, or larger, shows
    // the largest step up to 1.25 that fits.
    const Case cases[] = {
        { 1000, 700, 1.0f, 108, 60 },
        { 900, 600, 1.0f, 58, 10 },
        { 600, 450, 0.75f, 6, 7 },
        { 980, 725, 1.25f, 0, 0 },
        { 1600, 1200, 1.25f, 310, 237 },
        { 300, 200, 0.5f, 0, 0 },
    };

    const Colors palette;
    auto editor = open (processor);
    ASSERT_NE (editor, nullptr);
    proposeByCorner (*editor, 980, 725);
    // Written after the corner's own save and without a windowSize element, so a save caused by
    // the host's sizes below would change the text.
    const juce::String untouched (R"(<config Version="1.0"><marker/></config>)");
    writeConfig (untouched);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        // Set directly on the component, past the constrainer, so nothing snaps the size. This is
        // what separates a host's resize from the corner's.
        editor->setSize (c.width, c.height);

        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);
        EXPECT_EQ (editor->content.getTransform(), juce::AffineTransform::scale (c.scale).translated ((float) c.left, (float) c.top));
        EXPECT_EQ (editor->corner.getBounds(), expectedCorner (c.width, c.height));

        // The chosen scale stays, in the processor and in the settings file.
        EXPECT_EQ (processor.windowScale, 1.25);
        EXPECT_EQ (configFile().loadFileAsString(), untouched);

        // Around the content, the editor's own backdrop (colour 0), never black.
        const juce::Rectangle<int> shown (c.left, c.top, (int) (784.0f * c.scale), (int) (580.0f * c.scale));
        const auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds());

        // One point in the middle of each margin: left, top, right, bottom. For 1000 x 700 the
        // left one is (54, 350), halfway across the 108 px margin.
        for (const auto& point : { juce::Point<int> (c.left / 2, c.height / 2), juce::Point<int> (c.width / 2, c.top / 2),
                                   juce::Point<int> ((shown.getRight() + c.width) / 2, c.height / 2),
                                   juce::Point<int> (c.width / 2, (shown.getBottom() + c.height) / 2) })
        {
            // A margin of no width puts its point on the content or just outside the window. At
            // 980 x 725 the right point has x = 980, one past the last column, so it is skipped.
            if (! shown.contains (point) && editor->getLocalBounds().contains (point))
            {
                EXPECT_TRUE (Pixels::near (snapshot.getPixelAt (point.x, point.y), palette.colour0)) << point.toString();
            }
        }
    }
}

TEST_F (EditorWindowTest, TheCornerShrinksTheEditorInAHostThatKeepsItsLargerWindow)
{
    auto editor = open (processor);
    ASSERT_NE (editor, nullptr);
    proposeByCorner (*editor, 980, 725);

    // The corner asks for a smaller step; the host gives its old window back.
    for (const auto& [width, height, scale] : { std::tuple (784, 580, 1.0f), std::tuple (392, 290, 0.5f) })
    {
        SCOPED_TRACE (scale);
        // The proposal passes through the constrainer and changes the scale; the setSize after it
        // plays the host restoring its window, which must leave that scale alone.
        proposeByCorner (*editor, width, height);
        EXPECT_EQ (editor->getWidth(), width);
        editor->setSize (980, 725);

        EXPECT_EQ (processor.windowScale, (double) scale);
        // Only the horizontal factor is compared, because the content is now centred in a larger
        // window and its transform also holds an offset: 98 px at step 1.0, from (980 - 784) / 2.
        EXPECT_EQ (editor->content.getTransform().mat00, scale);

        const auto config = juce::parseXML (configFile());
        ASSERT_NE (config, nullptr);
        ASSERT_EQ (windowSizes (*config).size(), 1);
        EXPECT_EQ (windowSizes (*config)[0]->getDoubleAttribute ("attr"), (double) scale);

        // The next editor opens at the smaller step.
        auto fresh = freshProcessor();
        // The new editor takes the saved step, 784 or 392 wide, and not the 980 px the host's
        // window had last.
        auto next = open (*fresh);
        ASSERT_NE (next, nullptr);
        EXPECT_EQ (next->getWidth(), width);
    }

    // From the host's window the corner still grows it.
    proposeByCorner (*editor, 1176, 870);
    EXPECT_EQ (editor->getWidth(), 1176);
    // The window matches step 1.5 exactly again, so the transform is a pure scale with no offset.
    EXPECT_EQ (editor->content.getTransform(), juce::AffineTransform::scale (1.5f));
}

TEST_F (EditorWindowTest, EachOfTheSevenSizesStaysAndKeepsItsCornerAndTheContentOnTop)
{
    auto editor = open (processor);
    ASSERT_NE (editor, nullptr);

    for (const auto scale : LumivaneAudioProcessorEditor::scaleSteps)
    {
        SCOPED_TRACE (scale);
        // The casts lose nothing: a quarter of the base size is 196 x 145, so each step has whole
        // pixels.
        const auto width = (int) (784.0f * scale);
        const auto height = (int) (580.0f * scale);
        proposeByCorner (*editor, width, height);

        EXPECT_EQ (editor->getBounds().getWidth(), width);
        EXPECT_EQ (editor->getBounds().getHeight(), height);
        EXPECT_EQ (editor->corner.getBounds(), expectedCorner (width, height));
        // The last child is painted last and gets the mouse first, so the content cannot cover the
        // handle or take its drags.
        EXPECT_EQ (editor->getChildComponent (editor->getNumChildComponents() - 1), &editor->corner);
        EXPECT_EQ (editor->content.getTransform(), juce::AffineTransform::scale (scale));
        // The scale is applied once, in the content. A transform on the editor as well would scale
        // it a second time and pull the window's bounds away from its real size.
        EXPECT_EQ (editor->getTransform(), juce::AffineTransform());
    }

    EXPECT_TRUE (editor->corner.isVisible());
    EXPECT_EQ (&editor->corner.getLookAndFeel(), &editor->cornerLook);
    // Resizing runs through the editor's own corner and constrainer, while the framework's
    // resizable flag stays off.
    EXPECT_FALSE (editor->isResizable());
}

TEST_F (EditorWindowTest, TheCornerHandleIsColourFourAtAQuarterOverColourZero)
{
    const Colors palette;
    LumivaneAudioProcessorEditor::ResizableCornerLookAndFeel look;

    // Drawn large, so whole pixels lie inside the strokes.
    juce::Image image (juce::Image::ARGB, 200, 200, true);
    {
        // The graphics context ends with this block, so the drawing is complete before pixels are
        // read.
        juce::Graphics g (image);
        g.fillAll (palette.colour0);
        look.drawCornerResizer (g, 200, 200, true, true);
    }

    const auto handle = Pixels::over (palette.colour0, { palette.colour4.withAlpha ((juce::uint8) 0x40) });

    // On the strokes from (200 i, 201) to (201, 200 i), i = 0, 0.3, 0.6, 0.9.
    for (const auto i : { 0.0f, 0.3f, 0.6f, 0.9f })
    {
        // Each stroke runs at 45 degrees and crosses the image's diagonal at its midpoint, so one
        // number serves as x and y: 100, 130, 160 and 190 for the four values.
        const auto middle = (int) ((200.0f * i + 201.0f) / 2.0f);
        EXPECT_TRUE (Pixels::near (image.getPixelAt (middle, middle), handle)) << i << " " << Pixels::describe (image.getPixelAt (middle, middle));
    }

    // Between the strokes and above the first, the background alone.
    EXPECT_TRUE (Pixels::near (image.getPixelAt (20, 20), palette.colour0));
    // On the diagonal, 120 lies between the crossings at 100 and 130.
    EXPECT_TRUE (Pixels::near (image.getPixelAt (120, 120), palette.colour0));

    // In the window, the handle lightens the bottom bar's colour 0 in the corner.
    auto editor = open (processor);
    ASSERT_NE (editor, nullptr);
    const auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds());
    const auto lightest = Pixels::brightest (snapshot, expectedCorner (784, 580));
    const auto full = Pixels::over (palette.colour0, { palette.colour4.withAlpha ((juce::uint8) 0x40) });
    // At 16 px the strokes are thin and blend with the background, so no exact colour can be
    // expected. The brightest pixel must differ from colour 0 and stay at or below the full blend,
    // with 2 levels allowed for rounding.
    EXPECT_FALSE (Pixels::near (lightest, palette.colour0)) << Pixels::describe (lightest);
    EXPECT_LE (lightest.getRed(), full.getRed() + 2);
    EXPECT_LE (lightest.getGreen(), full.getGreen() + 2);
    EXPECT_LE (lightest.getBlue(), full.getBlue() + 2);
}

TEST_F (EditorWindowTest, DraggingTheCornerSnapsTheWindowToAStep)
{
    auto editor = open (processor);
    ASSERT_NE (editor, nullptr);
    OnDesktop desktop (*editor, { 20, 20, 784, 580 });

    // The press lands in the middle of the handle. The whole drag goes 204 right and 150 down,
    // proposing 988 x 730, whose nearest step is 980 x 725.
    desktop.press ({ 776, 572 });
    desktop.drag ({ 876, 650 });
    desktop.drag ({ 980, 722 });
    desktop.release ({ 980, 722 });

    EXPECT_EQ (editor->getWidth(), 980);
    EXPECT_EQ (editor->getHeight(), 725);
    EXPECT_EQ (processor.windowScale, 1.25);
    EXPECT_EQ (editor->corner.getBounds(), expectedCorner (980, 725));
}

TEST_F (EditorWindowTest, AChangeOfScaleReplacesEveryWindowSizeAndTheSameStepWritesNothing)
{
    // Two size elements in different letter case, with different values and another setting
    // between them: both must go, and the setting must stay.
    writeConfig (R"(<config Version="1.0"><WINDOWSIZE attr="0.5"/><transportSyncing attr="2"/><windowsize attr="2"/></config>)");

    auto editor = open (processor);
    ASSERT_NE (editor, nullptr);
    proposeByCorner (*editor, 1000, 740);

    auto config = juce::parseXML (configFile());
    ASSERT_NE (config, nullptr);
    const auto sizes = windowSizes (*config);
    ASSERT_EQ (sizes.size(), 1);
    EXPECT_EQ (sizes[0]->getTagName(), "windowSize");
    EXPECT_EQ (sizes[0]->getStringAttribute ("attr"), "1.25");
    EXPECT_EQ (config->getChildByName ("transportSyncing")->getStringAttribute ("attr"), "2");
    EXPECT_EQ (config->getChildElement (config->getNumChildElements() - 1), sizes[0]);

    // Sizes that snap back to 1.25 leave the file alone.
    const juce::String untouched (R"(<config Version="1.0"><marker/></config>)");
    writeConfig (untouched);
    // Both proposals lie within 20 px of 980 x 725, so the scale does not change and no save is
    // due.
    proposeByCorner (*editor, 990, 730);
    proposeByCorner (*editor, 960, 712);
    EXPECT_EQ (editor->getWidth(), 980);
    EXPECT_EQ (configFile().loadFileAsString(), untouched);

    proposeByCorner (*editor, 1372, 1015);
    // This frees the tree that sizes points into, so sizes must not be read from here on.
    config = juce::parseXML (configFile());
    ASSERT_NE (config, nullptr);
    ASSERT_EQ (windowSizes (*config).size(), 1);
    EXPECT_EQ (windowSizes (*config)[0]->getDoubleAttribute ("attr"), 1.75);
    // The marker was put in the file after the first save, so its survival shows that a save edits
    // the file as it stands and does not write back an older copy.
    EXPECT_NE (config->getChildByName ("marker"), nullptr);
}

TEST_F (EditorWindowTest, TheStoredScaleDecidesTheOpeningSize)
{
    struct Case
    {
        const char* stored;
        int width, height;
        double scale;
        // The scale saved as the editor opens; 0 when nothing is saved.
        double saved;
    };

    // A save happens only when the stored number is usable but not a step: 1.3 means 1019 x 754,
    // which snaps to 1.25 and is written back. A stored 1.25 needs no save, and an unusable value
    // gives 1.0 while the file stays as it was. 1e300 is beyond the range of a float and must
    // still end at the largest step.
    const Case cases[] = {
        { R"(<windowSize attr="1.25"/>)", 980, 725, 1.25, 0.0 },
        { R"(<windowSize attr="0.75"/>)", 588, 435, 0.75, 0.0 },
        { R"(<windowSize attr="1.3"/>)", 980, 725, 1.25, 1.25 },
        { R"(<windowSize attr="0.3"/>)", 392, 290, 0.5, 0.5 },
        { R"(<windowSize attr="5.0"/>)", 1568, 1160, 2.0, 2.0 },
        { R"(<windowSize attr="1e300"/>)", 1568, 1160, 2.0, 2.0 },
        // Too small for one pixel: snapped all the same.
        { R"(<windowSize attr="0.0001"/>)", 392, 290, 0.5, 0.5 },
        // No usable number: the base size.
        { R"(<windowSize attr="0"/>)", 784, 580, 1.0, 0.0 },
        { R"(<windowSize attr="nan"/>)", 784, 580, 1.0, 0.0 },
        { R"(<windowSize attr="-inf"/>)", 784, 580, 1.0, 0.0 },
        { R"(<windowSize attr="-1.25"/>)", 784, 580, 1.0, 0.0 },
        { R"(<windowSize/>)", 784, 580, 1.0, 0.0 },
        { "", 784, 580, 1.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        const auto text = juce::String (R"(<config Version="1.0">)") + c.stored + "</config>";
        writeConfig (text);

        // Built after the file is written, since it reads the settings then. Declared before the
        // editor, so the editor is destroyed first.
        auto fresh = freshProcessor();
        auto editor = open (*fresh);
        ASSERT_NE (editor, nullptr);

        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);
        EXPECT_EQ (fresh->windowScale, c.scale);
        EXPECT_EQ (editor->content.getTransform(), juce::AffineTransform::scale ((float) c.scale));

        if (c.saved == 0.0)
        {
            EXPECT_EQ (configFile().loadFileAsString(), text);
        }
        else
        {
            const auto config = juce::parseXML (configFile());
            ASSERT_NE (config, nullptr);
            ASSERT_EQ (windowSizes (*config).size(), 1);
            EXPECT_EQ (windowSizes (*config)[0]->getDoubleAttribute ("attr"), c.saved);
        }
    }
}

TEST_F (EditorWindowTest, InAbletonLiveAPlainSpaceSetsTheTransportToggleAndStillReachesTheHost)
{
    using Host = juce::PluginHostType;
    const Host::HostType live[] = { Host::AbletonLive6, Host::AbletonLive7, Host::AbletonLive8, Host::AbletonLive9,
                                    Host::AbletonLive10, Host::AbletonLive11, Host::AbletonLiveGeneric };

    for (const auto type : live)
    {
        SCOPED_TRACE ((int) type);
        // In place before the editor is built and, as locals die in reverse order, until after it
        // is gone.
        const FakeHostIdentity host (type);
        auto editor = open (processor);
        ASSERT_NE (editor, nullptr);

        for (int press = 0; press < 2; ++press)
        {
            transportToggle().setValueNotifyingHost (0.0f);
            // False means the key was not consumed, so it travels on to the host even though the
            // toggle was set.
            EXPECT_FALSE (editor->keyPressed (juce::KeyPress (' ')));
            EXPECT_EQ (transportToggle().getValue(), 1.0f);
        }

        transportToggle().setValueNotifyingHost (0.0f);

        // On Windows and Linux the command modifier is the same as ctrl, so the two differ only on
        // macOS.
        for (const auto modifier : { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier,
                                     juce::ModifierKeys::altModifier, juce::ModifierKeys::commandModifier })
            EXPECT_FALSE (editor->keyPressed (juce::KeyPress (' ', juce::ModifierKeys (modifier), ' ')));

        EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('a')));
        EXPECT_FALSE (editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
        // One check covers all six keys above: had one of them set the toggle, nothing would have
        // put it back to 0.
        EXPECT_EQ (transportToggle().getValue(), 0.0f);
    }
}

TEST_F (EditorWindowTest, InOtherHostsTheSpaceBarLeavesTheToggleAlone)
{
    using Host = juce::PluginHostType;

    for (const auto type : { Host::UnknownHost, Host::Reaper, Host::BitwigStudio, Host::SteinbergCubase10, Host::Ardour })
    {
        SCOPED_TRACE ((int) type);
        const FakeHostIdentity host (type);
        auto editor = open (processor);
        ASSERT_NE (editor, nullptr);

        transportToggle().setValueNotifyingHost (0.0f);
        EXPECT_FALSE (editor->keyPressed (juce::KeyPress (' ')));
        EXPECT_EQ (transportToggle().getValue(), 0.0f);
    }

    // The framework's own identity here: no Live.
    auto editor = open (processor);
    ASSERT_NE (editor, nullptr);
    EXPECT_FALSE (HostIdentity::isAbletonLive (editor->hostType));
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress (' ')));
    EXPECT_EQ (transportToggle().getValue(), 0.0f);
}

TEST_F (EditorWindowTest, ARestoredStateIsTakenByTheNewEditor)
{
    processor.stateRestoredFlag = true;
    auto editor = open (processor);
    ASSERT_NE (editor, nullptr);
    EXPECT_FALSE (processor.stateRestoredFlag.load());

    // A restore after the editor opened is left for its refresh tick.
    processor.stateRestoredFlag = true;
    // No message loop runs between these two lines, so a timer tick has no chance to take the
    // flag.
    EXPECT_TRUE (processor.stateRestoredFlag.load());
}
