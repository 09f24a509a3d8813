#pragma once

#include "ui/home/HomePage.h"
#include "ui/shell/ModulatorPage.h"
#include "ui/shell/SplashPage.h"
#include "ui/toolkit/Colors.h"
#include "ui/toolkit/Countdown.h"
#include "ui/toolkit/DefaultLookAndFeel.h"
#include "ui/toolkit/Dimensions.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class CommunicationManager;
class LumivaneAudioProcessor;
class PitchSequencerManager;

// The whole content of the editor window at its logical size of 784 x 580: the
// start, home and modulator pages over a drifting scenery (sky, coral blots, cloud
// streaks, two forests), the bottom bar with the product name and the maker's
// wordmark, and the editor's one timer, the 24 Hz refresh tick that makes the
// pages follow the model. Message thread only.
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
        juce::Image image;
        int x = 0;
        int y = 0;
        bool inFront = false;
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
    void moveScenery();
    void addCloud();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResizableComponent)
};
