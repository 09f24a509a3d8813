#include "ui/shell/ResizableComponent.h"

#include "LumivaneResources.h"
#include "common/ThreadRandom.h"
#include "plugin/PluginProcessor.h"
#include "ui/toolkit/EditorClock.h"
#include "ui/toolkit/RepaintRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace
{
// Decoded into the shell's own members. The framework's image cache would keep
// them past the editor with a running timer, which the framework deletes at its
// shutdown on whatever thread unloads the plug-in.
juce::Image loadImage (const char* data, int size)
{
    return juce::ImageFileFormat::loadFrom (data, (size_t) size);
}

// A picture of what draw draws in the logical area, at the physical scale: an
// image of the device pixels the area covers, and where it starts.
template <typename Draw>
auto drawScaled (juce::Rectangle<int> area, float scale, Draw&& draw)
{
    struct
    {
        juce::Image image;
        juce::Point<int> offset;
    } result;

    const auto pixels = (area.toFloat() * scale).getSmallestIntegerContainer();

    if (pixels.isEmpty())
        return result;

    result.image = juce::Image (juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(), true);
    result.offset = pixels.getPosition();
    juce::Graphics g (result.image);
    g.addTransform (juce::AffineTransform::scale (scale).translated ((float) -pixels.getX(), (float) -pixels.getY()));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    draw (g);
    return result;
}

// The image's pixels in part (of the image) laid over the opaque picture's, the
// image's top-left corner at topLeft.
void blendPart (juce::Image::BitmapData& picture, const juce::Image& image, juce::Rectangle<int> inImage, juce::Point<int> topLeft)
{
    const auto part = inImage + topLeft;
    const juce::Image::BitmapData source (image, inImage.getX(), inImage.getY(), inImage.getWidth(), inImage.getHeight());

    for (int y = 0; y < part.getHeight(); ++y)
    {
        auto* to = reinterpret_cast<juce::PixelRGB*> (picture.getPixelPointer (part.getX(), part.getY() + y));
        const auto* from = reinterpret_cast<const juce::PixelARGB*> (source.getLinePointer (y));

        // Most pixels of a blot, cloud or page picture are clear (all four bytes
        // zero, premultiplied), passed over four at a time; many others are opaque.
        const auto* bytes = source.getLinePointer (y);
        const auto clearFour = [bytes] (int x)
        {
            juce::uint64 words[2];
            std::memcpy (words, bytes + 4 * x, sizeof (words));
            return (words[0] | words[1]) == 0;
        };

        const auto width = part.getWidth();

        for (int x = 0; x < width;)
        {
            const auto end = juce::jmin (x + 4, width);

            if (end - x == 4 && clearFour (x))
            {
                x = end;
                continue;
            }

            for (; x < end; ++x)
            {
                if (const auto alpha = from[x].getAlpha(); alpha == 0xff)
                    to[x].set (from[x]);
                else if (alpha != 0)
                    to[x].blend (from[x]);
            }
        }
    }
}

// The image's pixels at topLeft laid over the opaque picture's, inside the area: what
// the framework's image drawing does at scale 1, without its set-up for each call,
// which costs more than the few pixels of a narrow strip. Tiles of the image known
// to be clear are passed over.
void blendOnto (juce::Image::BitmapData& picture, juce::Rectangle<int> area, const juce::Image& image, juce::Point<int> topLeft,
                const PictureTiles* tiles = nullptr)
{
    const auto part = area.getIntersection (image.getBounds() + topLeft);

    if (part.isEmpty() || image.getFormat() != juce::Image::ARGB)
        return;

    if (tiles == nullptr)
        blendPart (picture, image, part - topLeft, topLeft);
    else
        tiles->forEachShown (part - topLeft, image.getWidth(), image.getHeight(),
                             [&] (juce::Rectangle<int> shown) { blendPart (picture, image, shown, topLeft); });
}

// Whether a combo box inside the component shows its menu now.
bool aBoxShowsItsMenu (const juce::Component& parent)
{
    for (const auto* child : parent.getChildren())
    {
        if (const auto* box = dynamic_cast<const juce::ComboBox*> (child); box != nullptr && box->isPopupActive())
            return true;

        if (aBoxShowsItsMenu (*child))
            return true;
    }

    return false;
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

    // The sky covers the whole shell: nothing behind it needs painting.
    setOpaque (true);

    // The process's default look-and-feel is installed by appLookAndFeel; set on the
    // shell too, it reaches the pages built before it.
    setLookAndFeel (&appLookAndFeel.get());

    productLabel.setText ("Lumivane", juce::dontSendNotification);
    productLabel.setColour (juce::Label::textColourId, colours.colour4);
    productLabel.setVisible (true);

    // The pages are kept as pictures of themselves, redrawn where they change, and
    // composed over the scenery: the scenery drifts behind them many times a second.
    for (size_t i = 0; i < pages.size(); ++i)
    {
        auto* page = pages[i];
        pageLayers[i] = new PageLayer (*page, [this, page] (juce::Rectangle<int> area) { addStale (pixelsOf (area + page->getPosition())); });
        page->setCachedComponentImage (pageLayers[i]);
    }

    addChildComponent (productLabel);
    addChildComponent (splashPage);
    addChildComponent (homePage);
    addChildComponent (modulatorPage);

    for (size_t i = 0; i < backdropLayerImages.size(); ++i)
        layerBounds[i] = DriftDamage (backdropLayerImages[i]).getVisibleBounds();

    backdropLayers.add ({ &backdropLayerImages[0], (float) (dimensions.layoutWidth * 0.33) });

    startTimerHz (refreshRate);
    initialize();
}

ResizableComponent::~ResizableComponent()
{
    // A host may close the window while a box shows its menu: the menu goes first,
    // while the looks it is drawn with still exist (the framework asserts on a look
    // deleted while a component uses it). As the framework's own hidePopup does, this
    // closes every open menu.
    if (aBoxShowsItsMenu (*this))
        juce::PopupMenu::dismissAllActiveMenus();

    // The pages' pictures tell this shell of changes: gone before the shell's parts.
    for (auto* page : pages)
        page->setCachedComponentImage (nullptr);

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
    paintStart = EditorClock::now();
    prepareScenery (g.getInternalContext().getPhysicalPixelScaleFactor());
    composeStale();

    // At the context's own scale: a copy of its pixels, of the areas the window asked
    // to repaint (not of the one rectangle it is clipped to, see RepaintRenderer), band
    // by band, each through a clip of one rectangle: the framework fits an image's
    // drawing to the clip region by cutting out the region's gaps over the image's
    // whole height, which for the many small pieces of a tick costs more than the copy.
    if (scenery.picture.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);

        for (const auto& area : RepaintRenderer::areasToPaint (g))
        {
            for (auto top = area.getY(); top < area.getBottom(); top += paintBand)
            {
                const auto band = area.withTop (top).withHeight (juce::jmin (paintBand, area.getBottom() - top));
                const auto part = pixelsOf (band).getIntersection (scenery.picture.getBounds());

                if (part.isEmpty())
                    continue;

                const juce::Graphics::ScopedSaveState state (g);
                g.reduceClipRegion (band);
                g.drawImageTransformed (scenery.picture.getClippedImage (part),
                                        juce::AffineTransform::translation (part.getPosition().toFloat()).scaled (1.0f / scenery.scale));
            }
        }

        // The pages are in the picture: they draw nothing themselves until the
        // children have been painted.
        for (size_t i = 0; i < pages.size(); ++i)
            pageLayers[i]->composed = ! scenery.pageAreas[i].isEmpty();
    }
}

void ResizableComponent::paintOverChildren (juce::Graphics&)
{
    for (auto* layer : pageLayers)
        layer->composed = false;

    const auto now = EditorClock::now();
    workDone += now - paintStart;
    workEnd = now;
}

void ResizableComponent::paintFront (juce::Graphics& g)
{
    const auto barTop = dimensions.layoutHeight - dimensions.bottomBarHeight;
    drawFilling (g, forestLeftImage, { -10, barTop - 168, 350, 200 });
    drawFilling (g, forestRightImage, { getWidth() - 348, barTop - 152, 350, 200 });

    g.setColour (colours.colour0);
    g.fillRect (0, barTop, dimensions.layoutWidth, dimensions.bottomBarHeight + 1);

    const auto logoWidth = makerLogoSmall.getWidth();
    const auto logoHeight = makerLogoSmall.getHeight();
    g.drawImage (makerLogo, dimensions.layoutWidth - logoWidth - dimensions.margin / 2,
                 barTop + (dimensions.bottomBarHeight - logoHeight) / 2, logoWidth, logoHeight, 0, 0, makerLogo.getWidth(),
                 makerLogo.getHeight());
}

void ResizableComponent::prepareScenery (float scale)
{
    if (! (std::isfinite (scale) && scale > 0.0f) || std::abs (scenery.scale - scale) < 1.0e-4f)
        return;

    const auto bounds = getLocalBounds();
    scenery = {};
    scenery.scale = scale;

    // Opaque: copied row by row into the picture.
    const auto sky = drawScaled (bounds, scale, [&] (juce::Graphics& g) { drawFilling (g, skyImage, bounds); });
    scenery.sky = { sky.image.convertedToFormat (juce::Image::RGB), sky.offset, {} };

    // What stands in front of the clouds starts where the higher forest does.
    const auto barTop = dimensions.layoutHeight - dimensions.bottomBarHeight;
    const juce::RectanglePlacement fill (juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
    auto top = barTop;

    for (const auto& [image, area] : { std::pair<const juce::Image*, juce::Rectangle<int>> { &forestLeftImage, { -10, barTop - 168, 350, 200 } },
                                       { &forestRightImage, { getWidth() - 348, barTop - 152, 350, 200 } } })
        if (image->isValid())
            top = juce::jmin (top, (int) std::floor (fill.appliedTo (image->getBounds().toFloat(), area.toFloat()).getY()));

    const auto front = drawScaled (bounds.withTop (juce::jmax (0, top)), scale, [this] (juce::Graphics& g) { paintFront (g); });
    scenery.front = { front.image, front.offset, PictureTiles (front.image) };

    const auto pixels = (bounds.toFloat() * scale).getSmallestIntegerContainer();

    if (! pixels.isEmpty())
    {
        scenery.picture = juce::Image (juce::Image::RGB, pixels.getWidth(), pixels.getHeight(), true);
        scenery.stale = { scenery.picture.getBounds() };
    }
}

void ResizableComponent::composeStale()
{
    if (scenery.picture.isNull())
        return;

    // A new talus picture (or none any more) recomposes the home page's area, or
    // only where it changed when it was rendered from the one before; one that is
    // not at the scale composed at is drawn at it once.
    if (const auto talus = talusToDraw(); talus != scenery.talus)
    {
        const auto changed = talusChange (talus);
        homePage.uiCommon.changedArea.clear();
        scenery.talus = talus;
        const auto area = homePage.getLocalBounds();
        const auto size = (area.toFloat() * scenery.scale).getSmallestIntegerContainer();
        scenery.talusScaled = talus;

        if (talus.isValid() && talus.getBounds() != size)
            scenery.talusScaled = drawScaled (area, scenery.scale, [&] (juce::Graphics& g)
            {
                g.drawImage (talus, area.toFloat(), juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
            }).image;

        // Its clear tiles change where it did, or everywhere when drawn at the scale.
        if (talus != scenery.talusScaled)
            scenery.talusTiles = PictureTiles (scenery.talusScaled);

        for (const auto& piece : changed)
        {
            scenery.stale.push_back (pixelsOf (piece));

            if (talus == scenery.talusScaled)
                scenery.talusTiles.update (talus, pixelsOf (piece));
        }
    }

    // A page shown, hidden or moved recomposes where it was and where it is.
    std::array<juce::Image, 2> pictures;

    for (size_t i = 0; i < pages.size(); ++i)
    {
        const auto area = pages[i]->isVisible() ? pages[i]->getBounds() : juce::Rectangle<int>();

        if (area != scenery.pageAreas[i])
        {
            scenery.stale.push_back (pixelsOf (scenery.pageAreas[i]));
            scenery.stale.push_back (pixelsOf (area));
            scenery.pageAreas[i] = area;
        }

        if (! area.isEmpty())
            pictures[i] = pageLayers[i]->render (scenery.scale);
    }

    // Taken before composing: what repaints meanwhile is composed by the next paint.
    const auto stale = std::exchange (scenery.stale, {});
    const auto pictureBounds = scenery.picture.getBounds();
    juce::Image::BitmapData picture (scenery.picture, juce::Image::BitmapData::readWrite);

    for (const auto& area : stale)
    {
        const auto pixels = area.getIntersection (pictureBounds);

        if (! pixels.isEmpty())
            compose (picture, pixels, pictures);
    }
}

void ResizableComponent::compose (juce::Image::BitmapData& picture, juce::Rectangle<int> pixels, const std::array<juce::Image, 2>& pagePictures)
{
    // Where the talus is opaque, what lies behind it is not composed: the talus
    // covers it whole.
    scenery.talusTiles.forEachOpaqueRun (pixels, [&] (juce::Rectangle<int> part, bool behindTalusHidden)
                                         { composePart (picture, part, pagePictures, behindTalusHidden); });
}

void ResizableComponent::composePart (juce::Image::BitmapData& picture, juce::Rectangle<int> pixels,
                                      const std::array<juce::Image, 2>& pagePictures, bool behindTalusHidden)
{
    const auto scale = scenery.scale;
    const auto at = [scale] (int x) { return juce::roundToInt ((float) x * scale); };
    const auto draw = [&] (const juce::Image& image, juce::Point<int> topLeft, const PictureTiles* tiles = nullptr)
    { blendOnto (picture, pixels, image, topLeft, tiles); };
    const auto drawScaledAt = [&] (const Scaled& image, int x, int y)
    { draw (image.image, { at (x) + image.offset.x, at (y) + image.offset.y }, &image.tiles); };

    if (! behindTalusHidden)
    {
        composeSky (picture, pixels);

        for (const auto& layer : backdropLayers)
            drawScaledAt (scaledLayer ((size_t) (layer.image - backdropLayerImages.data())), (int) layer.x, -10);

        for (auto& cloud : clouds)
            if (! cloud.inFront)
                draw (scaledCloud (cloud), { at (cloud.x), at (cloud.y) });
    }

    draw (scenery.talusScaled, {}, &scenery.talusTiles);

    for (auto& cloud : clouds)
        if (cloud.inFront)
            draw (scaledCloud (cloud), { at (cloud.x), at (cloud.y) });

    draw (scenery.front.image, scenery.front.offset, &scenery.front.tiles);

    for (size_t i = 0; i < pagePictures.size(); ++i)
        draw (pagePictures[i], { at (scenery.pageAreas[i].getX()), at (scenery.pageAreas[i].getY()) }, &pageLayers[i]->getTiles());
}

void ResizableComponent::composeSky (juce::Image::BitmapData& picture, juce::Rectangle<int> pixels)
{
    // The sky covers the picture; where it is missing the picture is black.
    const auto& sky = scenery.sky;
    const auto skyPart = pixels.getIntersection (sky.image.getBounds() + sky.offset);

    if (skyPart != pixels)
        for (int y = pixels.getY(); y < pixels.getBottom(); ++y)
            std::fill_n (reinterpret_cast<juce::PixelRGB*> (picture.getPixelPointer (pixels.getX(), y)), pixels.getWidth(), juce::PixelRGB());

    if (! skyPart.isEmpty())
    {
        const juce::Image::BitmapData from (sky.image, skyPart.getX() - sky.offset.x, skyPart.getY() - sky.offset.y, skyPart.getWidth(),
                                            skyPart.getHeight());

        for (int y = 0; y < skyPart.getHeight(); ++y)
            std::memcpy (picture.getPixelPointer (skyPart.getX(), skyPart.getY() + y), from.getLinePointer (y),
                         (size_t) (skyPart.getWidth() * picture.pixelStride));
    }
}

const ResizableComponent::Scaled& ResizableComponent::scaledLayer (size_t index)
{
    auto& layer = scenery.layers[index];

    if (layer.image.isNull())
    {
        const auto& image = backdropLayerImages[index];
        const auto picture = drawScaled (layerBounds[index], scenery.scale, [&] (juce::Graphics& g) { g.drawImageAt (image, 0, 0); });
        layer = { picture.image, picture.offset, PictureTiles (picture.image) };
        scenery.layerDamage[index] = DriftDamage (layer.image);
    }

    return layer;
}

const juce::Image& ResizableComponent::scaledCloud (Cloud& cloud)
{
    if (std::abs (cloud.scaledAt - scenery.scale) >= 1.0e-4f)
    {
        cloud.scaledAt = scenery.scale;
        cloud.damage.reset();

        if (std::abs (scenery.scale - 1.0f) < 1.0e-4f)
            cloud.scaled = cloud.image;
        else
            cloud.scaled = drawScaled (cloud.image.getBounds(), scenery.scale, [&] (juce::Graphics& g) { g.drawImageAt (cloud.image, 0, 0); }).image;
    }

    return cloud.scaled;
}

bool ResizableComponent::isHidden (juce::Rectangle<int> pixels, bool behindTalus) const
{
    // A picture in front that changes composes again where it changed, with what
    // lies behind it then.
    if (scenery.front.tiles.isOpaque (pixels - scenery.front.offset) || (behindTalus && scenery.talusTiles.isOpaque (pixels)))
        return true;

    for (size_t i = 0; i < pages.size(); ++i)
    {
        const auto page = scenery.pageAreas[i].getPosition().toFloat() * scenery.scale;

        if (! scenery.pageAreas[i].isEmpty() && pageLayers[i]->getTiles().isOpaque (pixels - page.roundToInt()))
            return true;
    }

    return false;
}

juce::Rectangle<int> ResizableComponent::pixelsOf (juce::Rectangle<int> area) const
{
    return (area.toFloat() * scenery.scale).getSmallestIntegerContainer();
}

void ResizableComponent::addStale (juce::Rectangle<int> pixels)
{
    // Before the first paint everything is composed anyway. Pieces that overlap are
    // composed twice, to the same pixels.
    if (scenery.picture.isNull() || pixels.isEmpty())
        return;

    scenery.stale.push_back (pixels);

    // Ticks without a paint in between (a host that does not paint a hidden window)
    // pile pieces up: past a few ticks' worth they are kept as one per band of rows,
    // as wide as the pieces in it, so that the next paint costs the area that
    // changed, not that area once for every tick.
    if (scenery.stale.size() > 1024)
    {
        std::vector<juce::Rectangle<int>> bands ((size_t) (scenery.picture.getHeight() / staleBand + 1));

        for (const auto& piece : scenery.stale)
        {
            for (auto top = juce::jmax (0, piece.getY()) / staleBand * staleBand; top < piece.getBottom(); top += staleBand)
            {
                auto& band = bands[(size_t) juce::jmin ((int) bands.size() - 1, top / staleBand)];
                band = band.getUnion (piece.getIntersection ({ piece.getX(), top, piece.getWidth(), staleBand }));
            }
        }

        bands.erase (std::remove_if (bands.begin(), bands.end(), [] (const auto& band) { return band.isEmpty(); }), bands.end());
        scenery.stale = std::move (bands);
    }
}

void ResizableComponent::markStale (const std::vector<juce::Rectangle<int>>& changed)
{
    const auto bounds = scenery.picture.getBounds();
    const auto area = getLocalBounds();
    juce::RectangleList<int> screen;

    for (auto pixels : changed)
    {
        pixels = pixels.getIntersection (bounds);

        if (pixels.isEmpty())
            continue;

        addStale (pixels);

        // The screen is repainted in fewer, larger pieces than the picture is
        // composed in: every piece adds to the framework's work for each drawing of
        // the repaint, however small it is.
        const auto logical = (pixels.toFloat() / scenery.scale).getSmallestIntegerContainer();
        const auto top = logical.getY() - logical.getY() % repaintBand;
        const auto bottom = logical.getBottom() + (repaintBand - logical.getBottom() % repaintBand) % repaintBand;
        screen.add (logical.withTop (top).withBottom (bottom).expanded (repaintJoin, 0).getIntersection (area));
    }

    for (const auto& piece : screen)
        repaint (piece);
}

juce::RectangleList<int> ResizableComponent::talusChange (const juce::Image& talus) const
{
    const auto page = homePage.getBounds();
    auto changed = homePage.uiCommon.changedArea;

    // Rendered from the picture composed now: where the renders since changed it.
    if (talus.isValid() && scenery.talus.isValid() && talus.getBounds() == scenery.talus.getBounds() && ! changed.isEmpty())
    {
        changed.clipTo (page);
        return changed;
    }

    return juce::RectangleList<int> (page);
}

juce::Image ResizableComponent::talusToDraw() const
{
    if (! homePage.isVisible())
        return {};

    const juce::ScopedLock lock (homePage.sequencersLock);
    const auto* shown = homePage.sequencers[homePage.currentSequencerIndex];
    return shown != nullptr && shown->hasTalus ? homePage.uiCommon.rendered : juce::Image();
}

bool ResizableComponent::isBehind (double now) const
{
    // The last tick's work and the paints after it took most of a period and ended
    // just now: this tick is due at once, and the message thread has had no time for
    // anything else.
    const auto period = 1000.0 / refreshRate;
    const auto rest = period / 4.0;
    return workDone > period - rest && now - workEnd < rest;
}

void ResizableComponent::timerCallback()
{
    // Nothing moves before the host has prepared the processor, but the home page
    // follows the chain: without an audio device the Standalone never prepares it,
    // and the chain makes its edits all the same.
    if (! processor.isPrepared())
    {
        if (homePage.isVisible())
            homePage.refreshFromModel();

        return;
    }

    // A tick that falls behind is skipped, not made up for: a host that serves the
    // editor's messages from its own idle gets the idle back only once the queue is
    // empty, and the scenery moves on by one tick whenever one runs.
    const auto now = EditorClock::now();

    if (isBehind (now))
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
    followDrawnModel();
    moveScenery();

    // A new talus picture (or none any more) is composed by the next paint.
    if (const auto talus = talusToDraw(); talus != scenery.talus)
        for (const auto& area : talusChange (talus))
            repaint (area);

    workEnd = EditorClock::now();
    workDone = workEnd - now;
}

bool ResizableComponent::DrawnModel::operator== (const DrawnModel& other) const
{
    return pitch.rootNote == other.pitch.rootNote && pitch.octave == other.pitch.octave && pitch.scaleOption == other.pitch.scaleOption
        && pitch.quantizerPitches == other.pitch.quantizerPitches && slideTime == other.slideTime
        && looperReverse == other.looperReverse && looperCount == other.looperCount && undo.canUndo == other.undo.canUndo
        && undo.canRedo == other.undo.canRedo && undo.undoName == other.undo.undoName && undo.redoName == other.undo.redoName
        && playbackStatus == other.playbackStatus && syncingNotice == other.syncingNotice && rearrangeNotice == other.rearrangeNotice;
}

void ResizableComponent::followDrawnModel()
{
    if (! homePage.isVisible())
    {
        drawnModel.reset();
        return;
    }

    DrawnModel now;
    now.pitch = sequencerManager.getPitchSettings();
    now.slideTime = sequencerManager.getSlideTime();
    now.looperReverse = sequencerManager.getLooperReverse();
    now.looperCount = sequencerManager.getActiveLooperCount();

    // What only the settings panel and the rearranging sheet show, while they show.
    if (homePage.overflowMenu.isVisible())
    {
        now.undo = processor.getUndoState();
        now.playbackStatus = processor.playbackStatus.load();
        now.syncingNotice = sequencerManager.syncingSettingsNotice.load();
    }

    if (homePage.rearrangeSequencersComponent.isVisible())
        now.rearrangeNotice = sequencerManager.rearrangeListNotice.load();

    if (drawnModel.has_value() && ! (*drawnModel == now))
        homePage.repaint();

    drawnModel = now;
}

void ResizableComponent::moveScenery()
{
    const auto width = getWidth();
    auto& random = ThreadRandom::get();

    // What moved on screen, in the picture's pixels (none before the first paint
    // has composed it, nor what the pictures in front hide); clouds and layers are
    // born and removed out of sight. Each is composed at whole pixels from its copy
    // at the picture's scale.
    std::vector<juce::Rectangle<int>> changed;
    const auto composed = scenery.picture.isValid();
    const auto scale = scenery.scale;
    const auto at = [scale] (int x) { return juce::roundToInt ((float) x * scale); };

    for (int i = 0; i < clouds.size();)
    {
        auto& cloud = clouds.getReference (i);
        const auto from = cloud.x;
        cloud.x -= 1;

        if ((float) (cloud.x + cloud.image.getWidth()) < -10.0f)
        {
            clouds.remove (i);
            continue;
        }

        if (composed)
        {
            const auto& picture = scaledCloud (cloud);

            if (! cloud.damage.has_value())
                cloud.damage.emplace (picture);

            for (const auto& piece : cloud.damage->changedArea (at (from), at (cloud.x), at (cloud.y)))
                if (! isHidden (piece, ! cloud.inFront))
                    changed.push_back (piece);
        }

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
        const auto from = (int) layer.x;
        layer.x -= 0.5f;

        if (layer.x + (float) layer.image->getWidth() < -10.0f)
        {
            backdropLayers.remove (i);
            continue;
        }

        // Drawn at whole pixels: every other tick a layer moves on screen.
        if (composed)
        {
            const auto index = (size_t) (layer.image - backdropLayerImages.data());
            const auto& picture = scaledLayer (index);
            for (const auto& piece : scenery.layerDamage[index].changedArea (at (from) + picture.offset.x, at ((int) layer.x) + picture.offset.x,
                                                                             at (-10) + picture.offset.y))
                if (! isHidden (piece, true))
                    changed.push_back (piece);
        }

        ++i;
    }

    const auto addLayer = [&] { backdropLayers.add ({ &backdropLayerImages[(size_t) random.nextInt (4)], (float) (width + 10) }); };

    if (backdropLayers.isEmpty())
        addLayer();
    else if ((double) width * 0.25 > (double) backdropLayers.getReference (backdropLayers.size() - 1).x && random.nextInt (150) < 2)
        addLayer();

    markStale (changed);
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
