#pragma once

#include "plugin/PluginProcessor.h"
#include "ui/home/HomePage.h"
#include "ui/shell/PictureTiles.h"
#include "ui/shell/DriftDamage.h"
#include "ui/shell/ModulatorPage.h"
#include "ui/shell/PageLayer.h"
#include "ui/shell/SplashPage.h"
#include "ui/toolkit/Colors.h"
#include "ui/toolkit/Countdown.h"
#include "ui/toolkit/DefaultLookAndFeel.h"
#include "ui/toolkit/Dimensions.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <optional>
#include <utility>
#include <vector>

class CommunicationManager;
class LumivaneAudioProcessor;
class PitchSequencerManager;

// The whole content of the editor window at its logical size of 784 x 580: the
// start, home and modulator pages over a drifting scenery (sky, coral blots, cloud
// streaks, two forests), the bottom bar with the product name and the maker's
// wordmark, and the editor's one timer, the 24 Hz refresh tick that makes the
// pages follow the model. Message thread only.
//
// The scenery is painted from copies of its pictures drawn at the physical scale
// of the screen (or snapshot) it is painted on, so that painting only copies
// pixels, and a tick repaints only what moved: the strips around the edges of the
// clouds and blots that drifted, found in those copies' own pixels, and where the
// talus picture changed. A tick that moved nothing repaints nothing.
//
// While any shell exists the process's one AppLookAndFeel is the default
// look-and-feel (see DefaultLookAndFeel); each shell also sets it on itself, so its
// pages keep it whatever another editor does.
class ResizableComponent : public juce::Component,
                           public juce::Timer
{
public:
    struct Cloud
    {
        Cloud() = default;
        Cloud (juce::Image picture, int left, int top, bool front)
            : image (std::move (picture)), x (left), y (top), inFront (front)
        {
        }

        juce::Image image;
        int x = 0;
        int y = 0;
        bool inFront = false;

        // The picture at the physical scale it was last composed at, and what a
        // move changes of it there.
        std::optional<DriftDamage> damage;
        juce::Image scaled;
        float scaledAt = 0.0f;
    };

    struct BackdropLayer
    {
        const juce::Image* image = nullptr;
        float x = 0.0f;
    };

    ResizableComponent (LumivaneAudioProcessor&, juce::AudioProcessorValueTreeState&, juce::UndoManager&,
                        CommunicationManager&, PitchSequencerManager&);
    ~ResizableComponent() override;

    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    // Shows the start page or the home page for the processor's destination.
    void initialize();

    LumivaneAudioProcessor& processor;
    CommunicationManager& communicationManager;
    PitchSequencerManager& sequencerManager;
    juce::Label productLabel;
    SplashPage splashPage;
    HomePage homePage;
    ModulatorPage modulatorPage;
    int refreshRate = 24;
    // While linked, the sibling is asked for its state six times a second, whatever
    // rate the host gives the timer: the first a sixth of a second after the first
    // linked tick. The beat goes on across a dropped link.
    Countdown statePoll { 1.0 / 6.0 };

    juce::Image makerLogoSmall;
    juce::Image makerLogo;
    juce::Image skyImage;
    juce::Image forestLeftImage;
    juce::Image forestRightImage;
    std::array<juce::Image, 3> cloudImages;
    std::array<juce::Image, 4> backdropLayerImages;

    juce::Array<Cloud> clouds;
    juce::Array<BackdropLayer> backdropLayers;
    Colors colours;
    Dimensions dimensions;
    DefaultLookAndFeel appLookAndFeel;

private:
    // A picture drawn at the physical scale, and where its top-left pixel sits
    // relative to the device pixel of its logical origin.
    struct Scaled
    {
        juce::Image image;
        juce::Point<int> offset;
        PictureTiles tiles;
    };

    // Everything the shell paints, composed into one picture at the physical scale
    // of the last paint and brought up to date only where it went stale (areas of
    // its pixels), so that a paint copies pixels. The fixed parts are kept at that
    // scale: the sky, everything in front of the clouds (forests, bottom bar,
    // wordmark) and each blot layer cut to its visible pixels, with what a move
    // changes of it.
    struct Scenery
    {
        float scale = 0.0f;
        Scaled sky, front;
        std::array<Scaled, 4> layers;
        std::array<DriftDamage, 4> layerDamage;
        juce::Image picture;
        std::vector<juce::Rectangle<int>> stale;
        juce::Image talus, talusScaled;
        PictureTiles talusTiles;
        std::array<juce::Rectangle<int>, 2> pageAreas; // of the pages composed; empty when hidden
    };

    // What the pages draw straight from the model, or read again when painted (the
    // scale name, pitch dials, the looper settings, the sheets that follow the chain
    // through their paint): copied every tick, and a change repaints the home page.
    // What only a sheet shows is copied while the sheet shows.
    struct DrawnModel
    {
        PitchSequencerManager::PitchSettings pitch;
        double slideTime = 0.0;
        std::array<int, PitchSequencerManager::numLoopers> looperReverse {};
        int looperCount = 0;
        LumivaneAudioProcessor::UndoState undo;
        int playbackStatus = 0;
        bool syncingNotice = false;
        bool rearrangeNotice = false;

        bool operator== (const DrawnModel&) const;
    };

    void followDrawnModel();
    void moveScenery();
    void addCloud();
    void paintFront (juce::Graphics&);
    void prepareScenery (float scale);
    void composeStale();
    void compose (juce::Image::BitmapData& picture, juce::Rectangle<int> devicePixels, const std::array<juce::Image, 2>& pagePictures);
    void composePart (juce::Image::BitmapData& picture, juce::Rectangle<int> devicePixels, const std::array<juce::Image, 2>& pagePictures,
                      bool behindTalusHidden);
    void composeSky (juce::Image::BitmapData& picture, juce::Rectangle<int> devicePixels);
    const Scaled& scaledLayer (size_t index);
    const juce::Image& scaledCloud (Cloud&);

    // Whether what lies in the area of the picture's pixels is hidden by opaque tiles
    // of the front, a page or (for what lies behind it) the talus.
    bool isHidden (juce::Rectangle<int> pixels, bool behindTalus) const;

    // The picture's pixels that a logical area covers.
    juce::Rectangle<int> pixelsOf (juce::Rectangle<int> area) const;

    // Areas of the picture's pixels: composed by the next paint, and repainted.
    void markStale (const std::vector<juce::Rectangle<int>>& changed);
    void addStale (juce::Rectangle<int> pixels);

    // Rows: stale pieces piled up past a few ticks are joined in bands of the
    // picture's rows; the screen is repainted in bands of logical rows, pieces joined
    // across small gaps; a paint copies the picture band by band.
    static constexpr int staleBand = 64;
    static constexpr int repaintBand = 16;
    static constexpr int repaintJoin = 8;
    static constexpr int paintBand = 32;

    // The talus picture the shell draws now, or none; read under the home page's lock.
    juce::Image talusToDraw() const;

    // Where a new talus picture differs from the one composed now.
    juce::RectangleList<int> talusChange (const juce::Image& talus) const;

    // Whether a tick at this time comes right after work that took most of a period.
    bool isBehind (double now) const;

    Scenery scenery;
    std::array<juce::Rectangle<int>, 4> layerBounds; // of each blot layer's visible pixels

    // On the editor's clock: how long the last tick that ran and the paints since
    // took, when the last of them ended, and when the paint under way began.
    double workDone = 0.0;
    double workEnd = 0.0;
    double paintStart = 0.0;
    std::optional<DrawnModel> drawnModel;

    // The start and home pages' pictures, owned by the pages.
    std::array<juce::Component*, 2> pages { &splashPage, &homePage };
    std::array<PageLayer*, 2> pageLayers {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResizableComponent)
};
