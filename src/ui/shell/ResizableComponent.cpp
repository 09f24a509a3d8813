#include "ui/shell/ResizableComponent.h"

#include "LumivaneResources.h"
#include "common/ThreadRandom.h"
#include "plugin/PluginProcessor.h"

namespace
{
juce::Image loadImage (const char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}

// The image scaled to cover the area, centred on it; what overflows is not clipped.
void drawFilling (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> area)
{
    g.drawImage (image, area.toFloat(), juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
}
} // namespace

ResizableComponent::ResizableComponent (LumivaneAudioProcessor& p, juce::AudioProcessorValueTreeState& parameters,
                                        juce::UndoManager& undo, CommunicationManager& c, PitchSequencerManager& m)
    : processor (p),
      communicationManager (c),
      sequencerManager (m),
      splashPage (p, c, m, *this),
      homePage (p, parameters, undo, c, m, *this, splashPage),
      makerLogoSmall (loadImage (LumivaneResources::maker_logo_small_png, LumivaneResources::maker_logo_small_pngSize)),
      makerLogo (loadImage (LumivaneResources::maker_logo_png, LumivaneResources::maker_logo_pngSize)),
      skyImage (loadImage (LumivaneResources::sky_png, LumivaneResources::sky_pngSize)),
      forestLeftImage (loadImage (LumivaneResources::forest_left_png, LumivaneResources::forest_left_pngSize)),
      forestRightImage (loadImage (LumivaneResources::forest_right_png, LumivaneResources::forest_right_pngSize)),
      cloudImages { loadImage (LumivaneResources::cloud_0_png, LumivaneResources::cloud_0_pngSize),
                    loadImage (LumivaneResources::cloud_1_png, LumivaneResources::cloud_1_pngSize),
                    loadImage (LumivaneResources::cloud_2_png, LumivaneResources::cloud_2_pngSize) },
      backdropLayerImages { loadImage (LumivaneResources::backdrop_layer_0_png, LumivaneResources::backdrop_layer_0_pngSize),
                            loadImage (LumivaneResources::backdrop_layer_1_png, LumivaneResources::backdrop_layer_1_pngSize),
                            loadImage (LumivaneResources::backdrop_layer_2_png, LumivaneResources::backdrop_layer_2_pngSize),
                            loadImage (LumivaneResources::backdrop_layer_3_png, LumivaneResources::backdrop_layer_3_pngSize) }
{
    setSize (dimensions.layoutWidth, dimensions.layoutHeight);

    // The process's default look-and-feel is installed by appLookAndFeel; set on the
    // shell too, it reaches the pages built before it.
    setLookAndFeel (&appLookAndFeel.get());

    productLabel.setText ("Lumivane", juce::dontSendNotification);
    productLabel.setColour (juce::Label::textColourId, colours.colour4);
    productLabel.setVisible (true);

    addChildComponent (productLabel);
    addChildComponent (splashPage);
    addChildComponent (homePage);
    addChildComponent (modulatorPage);

    backdropLayers.add ({ &backdropLayerImages[0], (float) (dimensions.layoutWidth * 0.33) });

    startTimerHz (refreshRate);
    initialize();
}

ResizableComponent::~ResizableComponent()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

void ResizableComponent::parentHierarchyChanged() {}

void ResizableComponent::initialize()
{
    homePage.setVisible (false);
    splashPage.setVisible (false);

    const auto destination = processor.currentDestination.load();

    if (destination == destinationMidiOutput)
    {
        homePage.connectedToMidi();
        homePage.initialize();
        homePage.setVisible (true);
        return;
    }

    if (! communicationManager.isConnected())
    {
        splashPage.setVisible (true);
        return;
    }

    if (destination == destinationSaltmere)
        homePage.connectedToSaltmere();
    else if (destination == destinationKelpfold)
        homePage.connectedToKelpfold();

    homePage.initialize();
    homePage.setVisible (true);
}

void ResizableComponent::resized()
{
    const auto x = (dimensions.bottomBarHeight - dimensions.titleTextHeight) / 2;
    productLabel.setBounds (x, dimensions.layoutHeight - dimensions.titleTextHeight - x, dimensions.layoutWidth / 2,
                            dimensions.titleTextHeight);

    // Assigned only when different: a new font repaints the label.
    auto font = dimensions.titleFont;

    if (productLabel.getFont() != font)
        productLabel.setFont (font);

    font.setExtraKerningFactor (-0.01f);

    if (productLabel.getFont() != font)
        productLabel.setFont (font);

    const juce::Rectangle<int> page (0, 0, dimensions.layoutWidth, dimensions.pageHeight);
    splashPage.setBounds (page);
    homePage.setBounds (page);
    modulatorPage.setBounds (page);
}

void ResizableComponent::paint (juce::Graphics& g)
{
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    drawFilling (g, skyImage, getLocalBounds());

    for (const auto& layer : backdropLayers)
        g.drawImageAt (*layer.image, (int) layer.x, -10);

    for (const auto& cloud : clouds)
        if (! cloud.inFront)
            g.drawImageAt (cloud.image, cloud.x, cloud.y);

    if (homePage.isVisible())
    {
        const juce::Graphics::ScopedSaveState saved (g);
        const juce::ScopedLock lock (homePage.sequencersLock);
        const auto* shown = homePage.sequencers[homePage.currentSequencerIndex];

        if (shown != nullptr && shown->hasTalus)
        {
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.setColour (juce::Colours::white);
            drawFilling (g, homePage.uiCommon.rendered, { 0, 0, homePage.getWidth(), homePage.getHeight() });
        }
    }

    for (const auto& cloud : clouds)
        if (cloud.inFront)
            g.drawImageAt (cloud.image, cloud.x, cloud.y);

    const auto barTop = dimensions.layoutHeight - dimensions.bottomBarHeight;
    drawFilling (g, forestLeftImage, { -10, barTop - 168, 350, 200 });
    drawFilling (g, forestRightImage, { getWidth() - 348, barTop - 152, 350, 200 });

    g.setColour (colours.colour0);
    g.fillRect (0, barTop, dimensions.layoutWidth, dimensions.bottomBarHeight + 1);

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    const auto logoWidth = makerLogoSmall.getWidth();
    const auto logoHeight = makerLogoSmall.getHeight();
    g.drawImage (makerLogo, dimensions.layoutWidth - logoWidth - dimensions.margin / 2,
                 barTop + (dimensions.bottomBarHeight - logoHeight) / 2, logoWidth, logoHeight, 0, 0, makerLogo.getWidth(),
                 makerLogo.getHeight());
}

void ResizableComponent::timerCallback()
{
    // Nothing moves before the host has prepared the processor.
    if (! processor.isPrepared())
        return;

    if (processor.connectionLostFlag.exchange (false))
    {
        if (homePage.isVisible())
            homePage.disconnectFromClient();

        splashPage.connectionLostLabel.setVisible (true);
    }

    if (processor.reinitialiseEditorFlag.exchange (false))
        initialize();

    if (processor.stateRestoredFlag.exchange (false))
        initialize();

    if (splashPage.isVisible())
        splashPage.updateUiState();

    if (communicationManager.isConnected())
    {
        if (statePoll.hasRunOut())
        {
            communicationManager.getCurrentState();
            statePoll.restart();
        }
        else if (! statePoll.isRunning())
        {
            statePoll.start();
        }

        processor.handOverStateResponse();
    }

    homePage.refreshFromModel();
    moveScenery();
}

void ResizableComponent::moveScenery()
{
    const auto width = getWidth();
    auto& random = ThreadRandom::get();

    for (int i = 0; i < clouds.size();)
    {
        auto& cloud = clouds.getReference (i);
        cloud.x -= 1;

        if ((float) (cloud.x + cloud.image.getWidth()) < -10.0f)
            clouds.remove (i);
        else
            ++i;
    }

    if (clouds.isEmpty())
        addCloud();
    else if (const auto& newest = clouds.getReference (clouds.size() - 1);
             (float) (newest.x + newest.image.getWidth()) < (float) (width / 2) && random.nextInt (150) < 2)
        addCloud();

    for (int i = 0; i < backdropLayers.size();)
    {
        auto& layer = backdropLayers.getReference (i);
        layer.x -= 0.5f;

        if (layer.x + (float) layer.image->getWidth() < -10.0f)
            backdropLayers.remove (i);
        else
            ++i;
    }

    const auto addLayer = [&] { backdropLayers.add ({ &backdropLayerImages[(size_t) random.nextInt (4)], (float) (width + 10) }); };

    if (backdropLayers.isEmpty())
        addLayer();
    else if ((double) width * 0.25 > (double) backdropLayers.getReference (backdropLayers.size() - 1).x && random.nextInt (150) < 2)
        addLayer();

    repaint();
}

void ResizableComponent::addCloud()
{
    auto& random = ThreadRandom::get();

    // Clouds stay high and small behind the start page's lists.
    const auto r = random.nextInt (150);
    const auto h = splashPage.isVisible() ? juce::jmin (r, 50) : r;
    const auto scale = (float) h * 0.0025f + 0.5f;
    const auto& source = cloudImages[(size_t) random.nextInt (3)];
    auto image = source.rescaled ((int) ((float) source.getWidth() * scale), (int) ((float) source.getHeight() * scale),
                                  juce::Graphics::mediumResamplingQuality);

    // Larger, lower clouds are more often in front of the talus cones.
    auto inFront = h > 100;

    if (h >= 50 && h <= 100)
        inFront = (float) (h - 50) / 50.0f > random.nextFloat();

    clouds.add ({ std::move (image), getWidth() + 10, h + 100, inFront });
}
