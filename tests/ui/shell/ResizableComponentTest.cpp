#include "LumivaneResources.h"
#include "common/ThreadRandom.h"
#include "engine/StepSequencerMidiModule.h"
#include "support/FakeEditorClock.h"
#include "support/HomeFixture.h"
#include "support/OnDesktop.h"
#include "support/Pixels.h"
#include "support/ShellFixture.h"
#include "ui/editors/ChannelsSequencerComponent.h"
#include "ui/editors/SequencerComponent.h"
#include "ui/toolkit/RepaintRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <cmath>
#include <vector>

namespace
{
using ShellTest = ShellFixture;
using HomeShellTest = HomeFixture;

// A module editor with nothing but the talus flag.
class TalusEditor : public SequencerComponent
{
public:
    TalusEditor (ResizableComponent& shell, bool talus) : SequencerComponent (shell.communicationManager, shell.sequencerManager)
    {
        hasTalus = talus;
    }

    void refreshState() override {}
    void updateUiState() override {}
};

juce::Image solid (int width, int height, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    image.clear (image.getBounds(), colour);
    return image;
}

// A clear layer over the whole shell that tells which of some areas the window
// repainted since they were last cleared.
struct RepaintProbe : juce::Component
{
    RepaintProbe (juce::Component& shell, std::vector<juce::Rectangle<int>> areas)
        : watched (std::move (areas)), repainted (watched.size())
    {
        setInterceptsMouseClicks (false, false);
        setBounds (shell.getLocalBounds());
        shell.addAndMakeVisible (this);
    }

    // What the window asked to repaint: it draws through the bounds of those areas.
    void paint (juce::Graphics& g) override
    {
        for (const auto& area : RepaintRenderer::areasToPaint (g))
            for (size_t i = 0; i < watched.size(); ++i)
                if (area.intersects (watched[i]))
                    repainted[i] = true;
    }

    void clear() { std::fill (repainted.begin(), repainted.end(), false); }

    std::vector<juce::Rectangle<int>> watched;
    std::vector<bool> repainted;
};

// Counts how often a component is shown or hidden.
struct VisibilityChanges : juce::ComponentListener
{
    explicit VisibilityChanges (juce::Component& c) : component (c) { component.addComponentListener (this); }
    ~VisibilityChanges() override { component.removeComponentListener (this); }
    void componentVisibilityChanged (juce::Component&) override { ++changes; }

    juce::Component& component;
    int changes = 0;
};
} // namespace

TEST_F (ShellTest, TheDestinationAndTheLinkDecideWhichPageShows)
{
    struct Case
    {
        int destination;
        bool linked;
        bool home;
        juce::String status;
        UiCommon::ClientType client;
    };

    const Case cases[] = {
        { destinationNone, false, false, {}, UiCommon::notConnected },
        { destinationMidiOutput, false, true, "Connected to MIDI", UiCommon::midiOutput },
        { destinationSaltmere, false, false, {}, UiCommon::notConnected },
        { destinationKelpfold, false, false, {}, UiCommon::notConnected },
        // Linked: destination 0 shows home without a connect call.
        { destinationNone, true, true, {}, UiCommon::notConnected },
        { destinationMidiOutput, true, true, "Connected to MIDI", UiCommon::midiOutput },
        { destinationSaltmere, true, true, "Connected to Saltmere", UiCommon::saltmere },
        { destinationKelpfold, true, true, "Connected to Kelpfold", UiCommon::kelpfold },
    };

    prepare();
    TestSiblingProcess sibling (pipeFolder, appData, 3);

    for (const auto& c : cases)
    {
        if (c.linked && ! processor.communicationManager.isConnected())
        {
            ASSERT_TRUE (link (sibling, 3));
        }

        processor.currentDestination = c.destination;
        const auto shell = makeStillShell();
        const auto where = "destination " + std::to_string (c.destination) + (c.linked ? " linked" : "");

        EXPECT_EQ (shell->homePage.isVisible(), c.home) << where;
        EXPECT_EQ (shell->splashPage.isVisible(), ! c.home) << where;
        EXPECT_FALSE (shell->modulatorPage.isVisible()) << where;
        EXPECT_EQ (shell->homePage.connectionLabel.getText(), c.status) << where;
        EXPECT_EQ (shell->homePage.clientType, c.client) << where;

        if (c.client != UiCommon::notConnected)
        {
            EXPECT_EQ (shell->homePage.quantizerPage.genericMidi, c.client == UiCommon::midiOutput) << where;
        }
    }
}

TEST_F (ShellTest, TheBottomBarHoldsTheProductNameAndTheWordmarkOverTheScenery)
{
    const auto shell = makeStillShell();
    EXPECT_EQ (shell->getBounds(), juce::Rectangle<int> (0, 0, 784, 580));
    EXPECT_EQ (shell->productLabel.getBounds(), juce::Rectangle<int> (14, 522, 392, 44));
    EXPECT_EQ (shell->productLabel.getText(), "Lumivane");
    EXPECT_FLOAT_EQ (shell->productLabel.getFont().getHeight(), 44.0f);
    EXPECT_FLOAT_EQ (shell->productLabel.getFont().getExtraKerningFactor(), -0.01f);
    EXPECT_EQ (shell->productLabel.getFont().getTypefacePtr(), shell->appLookAndFeel.get().getEmbeddedTypeface());

    for (auto* page : std::initializer_list<juce::Component*> { &shell->splashPage, &shell->homePage, &shell->modulatorPage })
    {
        EXPECT_EQ (page->getBounds(), juce::Rectangle<int> (0, 0, 784, 508));
    }

    // Every picture decoded at its size.
    EXPECT_EQ (shell->makerLogoSmall.getBounds(), juce::Rectangle<int> (289, 70));
    EXPECT_EQ (shell->makerLogo.getBounds(), juce::Rectangle<int> (3603, 873));
    EXPECT_EQ (shell->skyImage.getBounds(), juce::Rectangle<int> (1113, 632));
    EXPECT_EQ (shell->forestLeftImage.getBounds(), juce::Rectangle<int> (1350, 800));
    EXPECT_EQ (shell->forestRightImage.getBounds(), juce::Rectangle<int> (1350, 800));
    EXPECT_EQ (shell->cloudImages[0].getBounds(), juce::Rectangle<int> (932, 55));
    EXPECT_EQ (shell->cloudImages[1].getBounds(), juce::Rectangle<int> (1741, 55));
    EXPECT_EQ (shell->cloudImages[2].getBounds(), juce::Rectangle<int> (1665, 55));
    const int layerWidths[] = { 1400, 1000, 1300, 1100 };

    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (shell->backdropLayerImages[i].getBounds(), juce::Rectangle<int> (layerWidths[i], 800)) << i;
    }

    EXPECT_EQ (shell->homePage.talusTexture.getBounds(), juce::Rectangle<int> (1024, 1024));
    EXPECT_FALSE (shell->homePage.talusTexture.hasAlphaChannel());

    const auto image = shell->createComponentSnapshot (shell->getLocalBounds(), true, 1.0f);
    const auto colour0 = shell->colours.colour0;
    EXPECT_TRUE (Pixels::near (image.getPixelAt (5, 575), colour0)) << Pixels::describe (image.getPixelAt (5, 575));

    // The wordmark's cream lies inside its box; the bar beside and around it is plain.
    EXPECT_TRUE (Pixels::near (Pixels::brightest (image, { 487, 509, 289, 70 }), shell->colours.colour4, 24))
        << Pixels::describe (Pixels::brightest (image, { 487, 509, 289, 70 }));
    for (const auto area : { juce::Rectangle<int> (410, 508, 77, 72), juce::Rectangle<int> (776, 508, 8, 72) })
    {
        EXPECT_TRUE (Pixels::near (Pixels::brightest (image, area), colour0)) << area.toString().toStdString();
    }

    // The product name in cream at the left of the bar.
    EXPECT_TRUE (Pixels::near (Pixels::brightest (image, { 14, 522, 392, 44 }), shell->colours.colour4, 24));
}

// The streaks are a faint haze that fades out before every edge of its picture: no
// streak ends cut square, and none washes out what drifts behind the pages.
TEST_F (ShellTest, CloudStreaksAreFaintAndFadeOutBeforeEveryEdge)
{
    const auto shell = makeStillShell();

    for (size_t k = 0; k < shell->cloudImages.size(); ++k)
    {
        const juce::Image::BitmapData pixels (shell->cloudImages[k], juce::Image::BitmapData::readOnly);
        const auto w = pixels.width, h = pixels.height;
        const auto alpha = [&] (int x, int y) { return (int) pixels.getPixelColour (x, y).getAlpha(); };
        auto highest = 0, border = 0, steepest = 0;

        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                highest = juce::jmax (highest, alpha (x, y));

                if (x < 2 || y < 2 || x >= w - 2 || y >= h - 2)
                    border = juce::jmax (border, alpha (x, y));

                if (x > 0)
                    steepest = juce::jmax (steepest, std::abs (alpha (x, y) - alpha (x - 1, y)));

                if (y > 0)
                    steepest = juce::jmax (steepest, std::abs (alpha (x, y) - alpha (x, y - 1)));
            }

        EXPECT_GT (highest, 0x30) << k;
        EXPECT_LE (highest, 0x50) << k;
        EXPECT_EQ (border, 0) << k;
        EXPECT_LE (steepest, 16) << k;
    }
}

// Tall trees high on the ridge end in points below the top of the forest's picture,
// never cut flat by it.
TEST_F (ShellTest, TheForestsTreesStayInsideTheirPictures)
{
    const auto shell = makeStillShell();

    for (const auto* forest : { &shell->forestLeftImage, &shell->forestRightImage })
    {
        const juce::Image::BitmapData pixels (*forest, juce::Image::BitmapData::readOnly);
        auto top = 0;

        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < pixels.width; ++x)
                top = juce::jmax (top, (int) pixels.getPixelColour (x, y).getAlpha());

        EXPECT_EQ (top, 0) << (forest == &shell->forestLeftImage ? "left" : "right");
    }
}

namespace
{
using ShellOverCloudsTest = HomeFixture;

// WCAG's relative luminance of an sRGB colour.
float luminance (juce::Colour c)
{
    const auto linear = [] (juce::uint8 v)
    {
        const auto f = (float) v / 255.0f;
        return f <= 0.04045f ? f / 12.92f : std::pow ((f + 0.055f) / 1.055f, 2.4f);
    };

    return 0.2126f * linear (c.getRed()) + 0.7152f * linear (c.getGreen()) + 0.0722f * linear (c.getBlue());
}

// The contrast of a label's cream text with what lies around it: its brightest pixel
// against the middle one of the area, mostly ground between the letters.
float textContrast (juce::Component& shell, juce::Rectangle<int> area)
{
    const auto image = shell.createComponentSnapshot (shell.getLocalBounds(), true, 1.0f);
    std::vector<float> levels;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            levels.push_back (luminance (image.getPixelAt (x, y)));

    std::sort (levels.begin(), levels.end());
    return (levels.back() + 0.05f) / (levels[levels.size() / 2] + 0.05f);
}
} // namespace

// A streak drifting behind a caption leaves its cream text nearly the contrast it
// has on the bare sky: "MIDI channel outputs" lies in the band the clouds cross.
TEST_F (ShellOverCloudsTest, CreamTextStaysReadableOverADriftingCloud)
{
    const auto bare = makeMidiHome ({ ModuleTypes::channelType });
    auto* editor = dynamic_cast<ChannelsSequencerComponent*> (sequencerAt (bare->homePage, 0));
    ASSERT_NE (editor, nullptr);
    const auto label = bare->getLocalArea (editor, editor->outputsLabel.getBounds());
    ASSERT_TRUE (label.getY() >= 100 && label.getY() < 300) << label.toString();
    const auto onSky = textContrast (*bare, label);

    for (size_t k = 0; k < 3; ++k)
    {
        // The largest a cloud is born, its middle line on the text's.
        const auto shell = makeStillShell();
        const auto& source = shell->cloudImages[k];
        auto cloud = source.rescaled ((int) ((float) source.getWidth() * 0.8725f), (int) ((float) source.getHeight() * 0.8725f),
                                      juce::Graphics::mediumResamplingQuality);
        const auto x = label.getCentreX() - cloud.getWidth() / 2, y = label.getCentreY() - cloud.getHeight() / 2;
        shell->clouds.add ({ std::move (cloud), x, y, false });

        EXPECT_GE (textContrast (*shell, label), 0.85f * onSky) << k << ", on the sky " << onSky;
    }
}

TEST (ModulatorPageTest, DrawsOneBlackLineAtAQuarterOfTheWidth)
{
    ModulatorPage page;
    page.setBounds (0, 0, 784, 508);
    const auto image = page.createComponentSnapshot (page.getLocalBounds(), true, 1.0f);

    for (const auto y : { 0, 254, 507 })
    {
        EXPECT_GT (image.getPixelAt (196, y).getAlpha(), 0x70) << y;
        EXPECT_EQ (image.getPixelAt (196, y).getBrightness(), 0.0f) << y;
        EXPECT_EQ (image.getPixelAt (193, y).getAlpha(), 0) << y;
        EXPECT_EQ (image.getPixelAt (199, y).getAlpha(), 0) << y;
    }
}

TEST_F (ShellTest, OneBlotAndNoCloudAtFirstThenTheFirstPreparedTickBringsACloud)
{
    const auto shell = makeStillShell();
    ASSERT_EQ (shell->backdropLayers.size(), 1);
    EXPECT_EQ (shell->backdropLayers[0].image, &shell->backdropLayerImages[0]);
    EXPECT_EQ ((int) shell->backdropLayers[0].x, 258);
    EXPECT_TRUE (shell->clouds.isEmpty());

    prepare();
    shell->timerCallback();
    ASSERT_EQ (shell->clouds.size(), 1);
    EXPECT_EQ (shell->clouds[0].x, 794);
    EXPECT_FLOAT_EQ (shell->backdropLayers[0].x, 258.72f - 0.5f);
}

TEST_F (ShellTest, TheTalusShowsOnlyWithTheHomePageAndATalusEditorBetweenTheBackAndFrontClouds)
{
    struct Case
    {
        bool homeVisible;
        bool editorHasTalus;
        bool talus;
    };

    const Case cases[] = { { true, true, true }, { true, false, false }, { false, true, false } };
    const auto green = juce::Colour (0xFF00C000u), red = juce::Colour (0xFFC00000u), blue = juce::Colour (0xFF0000C0u);

    for (const auto& c : cases)
    {
        const auto shell = makeStillShell();
        shell->splashPage.setVisible (false);
        shell->homePage.setVisible (c.homeVisible);
        shell->homePage.sequencers.add (new TalusEditor (*shell, c.editorHasTalus));
        shell->homePage.uiCommon.rendered = solid (784, 508, green);
        shell->clouds.add ({ solid (40, 20, red), 100, 200, false });
        shell->clouds.add ({ solid (40, 20, blue), 300, 200, true });

        const auto image = shell->createComponentSnapshot (shell->getLocalBounds(), true, 1.0f);
        const auto where = juce::String (c.homeVisible ? "home" : "no home") + (c.editorHasTalus ? " talus" : " no talus");
        EXPECT_TRUE (Pixels::near (image.getPixelAt (110, 210), c.talus ? green : red)) << where << " "
                                                                                           << Pixels::describe (image.getPixelAt (110, 210));
        EXPECT_TRUE (Pixels::near (image.getPixelAt (310, 210), blue)) << where;
        EXPECT_EQ (Pixels::near (image.getPixelAt (500, 100), green), c.talus) << where;
    }
}

// The Standalone with no audio device never prepares the processor: the chain makes
// its edits all the same, and the tick, which leaves all else still until then,
// shows them.
TEST_F (ShellTest, BeforeThePluginIsPreparedTheTickStillShowsTheChainsEdits)
{
    processor.activateMidiOutput (false);
    const auto shell = makeStillShell();
    ASSERT_TRUE (shell->homePage.isVisible());
    auto& chain = processor.sequencerManager;

    chain.setSequencerType (0, ModuleTypes::channelType, false, true);
    ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return chain.getModuleType (0) == ModuleTypes::channelType; }, 5000));
    shell->timerCallback();

    const juce::ScopedLock lock (shell->homePage.sequencersLock);
    EXPECT_NE (dynamic_cast<ChannelsSequencerComponent*> (shell->homePage.sequencers[0]), nullptr);
    EXPECT_TRUE (shell->clouds.isEmpty());
}

TEST_F (ShellTest, BeforeThePluginIsPreparedTheTickDoesNothing)
{
    TestSiblingProcess sibling (pipeFolder, appData, 4);
    ASSERT_TRUE (link (sibling, 4));
    processor.currentDestination = destinationMidiOutput;
    const auto shell = makeStillShell();
    ASSERT_TRUE (shell->homePage.isVisible());

    for (auto* flag : { &processor.connectionLostFlag, &processor.reinitialiseEditorFlag, &processor.stateRestoredFlag })
        *flag = true;

    for (int i = 0; i < 8; ++i)
        shell->timerCallback();

    EXPECT_TRUE (processor.connectionLostFlag.load());
    EXPECT_TRUE (processor.reinitialiseEditorFlag.load());
    EXPECT_TRUE (processor.stateRestoredFlag.load());
    EXPECT_TRUE (shell->homePage.isVisible());
    EXPECT_TRUE (shell->clouds.isEmpty());
    EXPECT_FLOAT_EQ (shell->backdropLayers[0].x, 258.72f);

    // Prepared, the linked tick a sixth of a second after the first sends the first
    // request: none went before.
    processor.connectionLostFlag = false;
    prepare();
    FakeEditorClock clock;

    for (int i = 0; i < 5; ++i)
    {
        shell->timerCallback();
        clock.advance (1.0 / 24.0);
    }

    ASSERT_TRUE (sibling.waitForLine ("message 1"));
    EXPECT_EQ (sibling.countLines ("message 1"), 1);
}

// A view that takes a while to paint, on the editor's clock.
struct SlowPainter : juce::Component
{
    SlowPainter (FakeEditorClock& c) : clock (c) { setInterceptsMouseClicks (false, false); }

    void paint (juce::Graphics&) override { clock.advance (takes); }

    FakeEditorClock& clock;
    double takes = 0.0;
};

// A host that serves the editor's messages from its own idle gets it back only once
// the queue is empty: a tick due right after a tick and paints that took most of the
// period (the framework's timer then calls it at once) is skipped. The scenery moves
// by one tick when the next one runs, not by the ticks missed.
TEST_F (ShellTest, ATickDueRightAfterWorkThatTookMostOfThePeriodIsSkipped)
{
    prepare();
    const auto shell = makeStillShell();
    FakeEditorClock clock;
    SlowPainter painter (clock);
    painter.setBounds (0, 0, 10, 10);
    shell->addAndMakeVisible (painter);
    const auto period = 1.0 / 24.0;

    shell->timerCallback();
    ASSERT_EQ (shell->clouds.size(), 1);
    const auto cloudAt = [&] { return shell->clouds.getReference (0).x; };

    struct Step
    {
        const char* what;
        double paintTakes; // seconds the paint after the tick takes
        double thenWait;   // seconds from the paint's end to the next tick
        bool moves;
    };

    const Step steps[] = {
        { "a quick paint, the next tick on time", 0.002, period - 0.002, true },
        { "a paint of most of the period, the next tick at once", 0.035, 0.001, false },
        { "the tick after the skipped one", 0.0, period, true },
        { "a paint of most of the period, the next tick over a quarter period later", 0.035, period / 4.0 + 0.001, true },
        { "work longer than the period, the next tick at once", 0.060, 0.0, false },
        { "a quick tick right after a quick one", 0.0, 0.0, true },
    };

    auto expected = cloudAt();

    for (const auto& step : steps)
    {
        shell->timerCallback();
        expected -= 1;
        ASSERT_EQ (cloudAt(), expected) << step.what;

        painter.takes = step.paintTakes;
        (void) shell->createComponentSnapshot ({ 0, 0, 10, 10 });
        clock.advance (step.thenWait);

        shell->timerCallback();
        expected -= step.moves ? 1 : 0;
        EXPECT_EQ (cloudAt(), expected) << step.what;
        painter.takes = 0.0;
        clock.advance (period);
    }
}

TEST_F (ShellTest, ALostLinkEndsOnTheStartPageWithTheLostLabel)
{
    prepare();

    for (const auto homeShown : { true, false })
    {
        processor.currentDestination = homeShown ? destinationMidiOutput : destinationNone;
        processor.previousDestination = destinationNone;
        const auto shell = makeStillShell();
        ASSERT_EQ (shell->homePage.isVisible(), homeShown);

        processor.connectionLostFlag = true;
        shell->timerCallback();

        EXPECT_FALSE (processor.connectionLostFlag.load());
        EXPECT_FALSE (shell->homePage.isVisible());
        EXPECT_TRUE (shell->splashPage.isVisible());
        EXPECT_TRUE (shell->splashPage.connectionLostLabel.isVisible());
        EXPECT_EQ (processor.currentDestination.load(), destinationNone);
        EXPECT_EQ (processor.previousDestination.load(), homeShown ? destinationMidiOutput : destinationNone);
    }
}

TEST_F (ShellTest, BothReinitialiseFlagsRunInitializeTwiceInOneTick)
{
    prepare();
    const auto shell = makeStillShell();
    ASSERT_TRUE (shell->splashPage.isVisible());
    VisibilityChanges start (shell->splashPage);

    // Each run hides the start page and shows it again.
    processor.reinitialiseEditorFlag = true;
    processor.stateRestoredFlag = true;
    shell->timerCallback();
    EXPECT_EQ (start.changes, 4);
    EXPECT_FALSE (processor.reinitialiseEditorFlag.load());
    EXPECT_FALSE (processor.stateRestoredFlag.load());

    processor.stateRestoredFlag = true;
    shell->timerCallback();
    EXPECT_EQ (start.changes, 6);
}

TEST_F (ShellTest, LinkedTicksAskForTheStateSixTimesASecondAtAnyTickRateAndHandTheReplyToModuleZero)
{
    prepare();
    TestSiblingProcess sibling (pipeFolder, appData, 5, { "--final-value", "6" });
    ASSERT_TRUE (link (sibling, 5));
    processor.connectedToClient (destinationSaltmere);
    FakeEditorClock clock;
    std::unique_ptr<ResizableComponent> shell;
    auto sent = 0;

    // A second of linked ticks, at whatever rate the host gives the editor's timer.
    for (const auto rate : { 24.0, 16.0 })
    {
        SCOPED_TRACE (rate);
        shell = makeStillShell();
        ASSERT_TRUE (shell->homePage.isVisible());

        for (int n = 0; n <= (int) rate; ++n)
        {
            if (n > 0)
                clock.advance (1.0 / rate);

            shell->timerCallback();
        }

        sent += 6;
        ASSERT_TRUE (sibling.waitForLines ("message 1", sent));
        EXPECT_EQ (sibling.countLines ("message 1"), sent);
    }

    // A 448-byte reply: module 0's lanes move to its positions, the count follows.
    auto& chain = processor.sequencerManager;
    ASSERT_TRUE (waitUntil ([&] { return processor.getLastStateResponse().has_value(); }));
    chain.setSequencerTypeImpl ({ PitchSequencerManager::stepType, 0, true, {} });
    chain.withModule (0, [] (MidiModule& module) { dynamic_cast<StepSequencerMidiModule&> (module).data.position.fill (2); });
    chain.setActiveLooperCount (1);
    shell->timerCallback();

    const auto positions = chain.withModule (0, [] (MidiModule& module) { return dynamic_cast<StepSequencerMidiModule&> (module).data.position; });
    ASSERT_TRUE (positions.has_value());
    for (const auto position : *positions)
    {
        EXPECT_EQ (position, 0);
    }
    EXPECT_EQ (chain.getPlaybackInfo().activeOutputCount, 6);

    // With an empty chain only the count.
    chain.clearSequencers();
    chain.setActiveLooperCount (1);
    shell->timerCallback();
    EXPECT_EQ (chain.getPlaybackInfo().activeOutputCount, 6);
    EXPECT_EQ (chain.getNumModules(), 0);
}

TEST_F (ShellTest, TheSceneryDriftsAndIsBornWithinItsRangesOverTenThousandSeededTicks)
{
    prepare();
    const auto shell = makeStillShell();
    ASSERT_TRUE (shell->splashPage.isVisible());
    ThreadRandom::get().setSeed (20261213);

    const int sourceWidths[] = { 932, 1741, 1665 };
    auto bornInFrontAtHome = false;
    auto bornLowAtHome = false;

    for (int tick = 0; tick < 10000; ++tick)
    {
        if (tick == 5000)
        {
            processor.currentDestination = destinationMidiOutput;
            shell->initialize();
            ASSERT_TRUE (shell->homePage.isVisible());
        }

        // What the tick must leave: every streak 1 px left, every blot 0.5 px, those
        // past -10 gone, and at most one newborn at the end of each list.
        juce::Array<ResizableComponent::Cloud> clouds;
        for (auto cloud : shell->clouds)
            if (--cloud.x + cloud.image.getWidth() >= -10)
                clouds.add (cloud);

        juce::Array<ResizableComponent::BackdropLayer> layers;
        for (auto layer : shell->backdropLayers)
            if ((layer.x -= 0.5f) + (float) layer.image->getWidth() >= -10.0f)
                layers.add (layer);

        const auto startShown = shell->splashPage.isVisible();
        shell->timerCallback();

        ASSERT_FALSE (shell->clouds.isEmpty()) << tick;
        ASSERT_FALSE (shell->backdropLayers.isEmpty()) << tick;
        ASSERT_GE (shell->clouds.size(), clouds.size()) << tick;
        ASSERT_LE (shell->clouds.size(), clouds.size() + 1) << tick;
        ASSERT_GE (shell->backdropLayers.size(), layers.size()) << tick;
        ASSERT_LE (shell->backdropLayers.size(), layers.size() + 1) << tick;

        for (int i = 0; i < clouds.size(); ++i)
        {
            const auto& now = shell->clouds.getReference (i);
            ASSERT_EQ (now.x, clouds[i].x) << tick;
            ASSERT_EQ (now.y, clouds[i].y) << tick;
            ASSERT_EQ (now.image.getPixelData(), clouds[i].image.getPixelData()) << tick;
        }

        for (int i = 0; i < layers.size(); ++i)
        {
            ASSERT_EQ (shell->backdropLayers[i].x, layers[i].x) << tick;
            ASSERT_EQ (shell->backdropLayers[i].image, layers[i].image) << tick;
        }

        if (shell->backdropLayers.size() > layers.size())
        {
            ASSERT_EQ (shell->backdropLayers.getLast().x, 794.0f) << tick;
        }

        if (shell->clouds.size() > clouds.size())
        {
            const auto& born = shell->clouds.getReference (shell->clouds.size() - 1);
            ASSERT_EQ (born.x, 794) << tick;
            ASSERT_GE (born.y, 100) << tick;
            ASSERT_LE (born.y, 249) << tick;

            // Its size follows its height: scale 0.5 + 0.0025 per pixel below 100.
            const auto scale = (float) (born.y - 100) * 0.0025f + 0.5f;
            ASSERT_EQ (born.image.getHeight(), (int) (55.0f * scale)) << tick;
            ASSERT_TRUE (std::any_of (std::begin (sourceWidths), std::end (sourceWidths),
                                      [&] (int w) { return born.image.getWidth() == (int) ((float) w * scale); }))
                << tick;

            if (born.y < 150)
            {
                ASSERT_FALSE (born.inFront) << tick;
            }
            if (born.y > 200)
            {
                ASSERT_TRUE (born.inFront) << tick;
            }

            if (startShown)
            {
                ASSERT_LE (born.y, 150) << tick;
                ASSERT_LE (scale, 0.625f) << tick;
                ASSERT_FALSE (born.inFront) << tick;
            }
            else
            {
                bornInFrontAtHome = bornInFrontAtHome || born.inFront;
                bornLowAtHome = bornLowAtHome || born.y > 150;
            }
        }
    }

    EXPECT_TRUE (bornInFrontAtHome);
    EXPECT_TRUE (bornLowAtHome);
}

TEST_F (ShellTest, TheAppLookAndFeelStaysTheDefaultWhileAnyShellExists)
{
    auto first = makeStillShell();
    auto second = makeStillShell();
    auto& shared = first->appLookAndFeel.get();
    EXPECT_EQ (&second->appLookAndFeel.get(), &shared);
    EXPECT_EQ (&first->getLookAndFeel(), &shared);
    EXPECT_EQ (&second->homePage.connectionLabel.getLookAndFeel(), &shared);

    first.reset();
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &shared);
    EXPECT_EQ (&second->productLabel.getLookAndFeel(), &shared);
    EXPECT_EQ (second->productLabel.getFont().getTypefacePtr(), shared.getEmbeddedTypeface());
    EXPECT_EQ (juce::Font (30.0f, juce::Font::bold).getTypefacePtr(), shared.getEmbeddedTypeface());

    // A host that installs a default of its own leaves the shell's pages in its look.
    {
        juce::LookAndFeel_V4 hosts;
        juce::LookAndFeel::setDefaultLookAndFeel (&hosts);
        EXPECT_EQ (&second->splashPage.getLookAndFeel(), &shared);
        juce::LookAndFeel::setDefaultLookAndFeel (&shared);
    }

    second.reset();
    EXPECT_EQ (dynamic_cast<AppLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

TEST_F (ShellTest, ATickRepaintsOnlyAroundTheEdgesThatMovedAndNothingWhenNothingMoved)
{
    // A Chord module: no talus picture behind it, which a busy machine may draw a
    // few ticks late.
    prepare();
    processor.activateMidiOutput (false);
    processor.sequencerManager.setSequencerTypeImpl ({ ModuleTypes::chordType, 0, false, {} });
    const auto shell = makeStillShell();
    ASSERT_TRUE (shell->homePage.isVisible());
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });

    // One cloud, a bar 200 px wide at (300, 290) whose only edges are its ends, clear
    // of the dials (which hide what lies behind them); the blots out of sight. Neither list grows: the cloud reaches past the middle and
    // the blot lies far right.
    shell->clouds.clearQuick();
    shell->clouds.add ({ solid (200, 20, juce::Colours::white.withAlpha (0.5f)), 300, 290, false });
    shell->backdropLayers.clearQuick();
    shell->backdropLayers.add ({ &shell->backdropLayerImages[0], 2000.0f });

    enum Area { corner, leftEnd, rightEnd, middleOfTheBar, above, below };
    RepaintProbe probe (*shell, { { 0, 579, 1, 1 }, { 290, 295, 10, 10 }, { 490, 295, 10, 10 }, { 360, 290, 80, 20 },
                                  { 0, 0, 784, 120 }, { 0, 320, 784, 250 } });

    // Settled first: the model's state copied.
    for (int i = 0; i < 4; ++i)
        shell->timerCallback();

    ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return probe.repainted[corner]; }, 5000));

    // A slow build may have the window repainted whole once more, without a tick,
    // a while after it shows (the window system's own requests): settled once half
    // a second passes with nothing repainted.
    const auto quiet = [&]
    {
        probe.clear();
        OnDesktop::runDispatchLoop (500);
        return std::none_of (probe.repainted.begin(), probe.repainted.end(), [] (bool r) { return r; });
    };
    ASSERT_TRUE (OnDesktop::runDispatchLoopUntil (quiet, 15000));

    const auto tickAndWait = [&]
    {
        probe.clear();
        shell->timerCallback();

        // A corner repainted after the tick: once it shows, so has the tick's repaint.
        shell->repaint (probe.watched[corner]);
        EXPECT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return probe.repainted[corner]; }, 5000));
    };

    // Now and then, on a loaded machine, the window system has the whole window
    // repainted between two ticks. The tick repaints what the expectation says in at
    // least one of a few ticks; a tick that repainted the whole window every time
    // fails them all.
    const auto someTickRepaints = [&] (std::vector<std::pair<Area, bool>> expected)
    {
        for (int tries = 0; tries < 4; ++tries)
        {
            tickAndWait();

            if (std::all_of (expected.begin(), expected.end(), [&] (auto e) { return probe.repainted[(size_t) e.first] == e.second; }))
                break;
        }

        return probe.repainted;
    };

    // The cloud's ends moved (from where the settling ticks took them, back at 300,
    // in the tries' few pixels); its flat middle and the rest of the window did not.
    shell->clouds.getReference (0).x = 300;
    auto repainted = someTickRepaints ({ { leftEnd, true }, { rightEnd, true }, { middleOfTheBar, false }, { above, false }, { below, false } });
    EXPECT_TRUE (repainted[leftEnd]);
    EXPECT_TRUE (repainted[rightEnd]);
    EXPECT_FALSE (repainted[middleOfTheBar]);
    EXPECT_FALSE (repainted[above]);
    EXPECT_FALSE (repainted[below]);

    // Everything out of sight: the tick moves nothing on screen and repaints nothing.
    shell->clouds.getReference (0).x = 1000;
    repainted = someTickRepaints ({ { leftEnd, false }, { rightEnd, false }, { above, false }, { below, false } });
    EXPECT_FALSE (repainted[leftEnd]);
    EXPECT_FALSE (repainted[rightEnd]);
    EXPECT_FALSE (repainted[above]);
    EXPECT_FALSE (repainted[below]);
}

TEST_F (ShellTest, TheSceneryComposedTickByTickIsTheSceneryComposedAfresh)
{
    prepare();
    processor.currentDestination = destinationMidiOutput;

    // At whole and fractional device pixels per logical pixel.
    for (const auto scale : { 1.0f, 1.25f, 2.0f })
    {
        const auto shell = makeStillShell();
        ThreadRandom::get().setSeed (42);
        juce::Image ticked;

        // Long enough for clouds and blots to cross many pixels and new ones to come.
        for (int tick = 0; tick < 240; ++tick)
        {
            shell->timerCallback();
            ticked = shell->createComponentSnapshot (shell->getLocalBounds(), true, scale);
        }

        // Another scale composes everything again.
        (void) shell->createComponentSnapshot (shell->getLocalBounds(), true, 0.5f);
        const auto fresh = shell->createComponentSnapshot (shell->getLocalBounds(), true, scale);
        ASSERT_EQ (fresh.getBounds(), ticked.getBounds());
        auto differing = 0;

        for (int y = 0; y < fresh.getHeight(); ++y)
            for (int x = 0; x < fresh.getWidth(); ++x)
                if (! Pixels::near (fresh.getPixelAt (x, y), ticked.getPixelAt (x, y)))
                    ++differing;

        EXPECT_EQ (differing, 0) << "scale " << scale;
    }
}

TEST_F (ShellTest, AnEditorLeavesNoneOfItsPicturesInTheFrameworksImageCache)
{
    // The cache outlives every editor with a running timer, which the framework
    // deletes on whatever thread unloads the plug-in.
    prepare();
    processor.currentDestination = destinationMidiOutput;
    (void) makeStillShell()->createComponentSnapshot ({ 0, 0, 784, 580 });

    for (int i = 0; i < LumivaneResources::namedResourceListSize; ++i)
    {
        int size = 0;
        const auto* data = LumivaneResources::getNamedResource (LumivaneResources::namedResourceList[i], size);
        EXPECT_TRUE (juce::ImageCache::getFromHashCode ((juce::int64) (juce::pointer_sized_int) data).isNull())
            << LumivaneResources::namedResourceList[i];
    }
}

// A host may close the editor while one of its boxes shows its menu: the menu goes
// with the editor, before the looks it is drawn with (which the framework asserts
// on, as a look deleted while in use).
TEST_F (HomeShellTest, ClosingTheEditorWithAMenuOpenLeavesNoMenuBehind)
{
    auto shell = makeMidiPage (ModuleTypes::stepType);
    auto desktop = std::make_unique<OnDesktop> (*shell, juce::Rectangle<int> (100, 100, 784, 580));
    shell->homePage.openProgressionSheet();
    auto& selector = shell->homePage.progressionComponent.styleSelector;
    ASSERT_TRUE (selector.isShowing());
    selector.showPopup();
    ASSERT_TRUE (selector.isPopupActive());

    // As a host closes the window: off the desktop, then deleted.
    desktop.reset();
    shell.reset();
    OnDesktop::runDispatchLoop (50);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}
