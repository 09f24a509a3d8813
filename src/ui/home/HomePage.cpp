#include "ui/home/HomePage.h"

HomePage::HomePage (LumivaneAudioProcessor& p, juce::AudioProcessorValueTreeState&, juce::UndoManager&, CommunicationManager& c,
                    PitchSequencerManager& m, ResizableComponent& s, SplashPage& splash)
    : processor (p), communicationManager (c), sequencerManager (m), shell (s), splashPage (splash), quantizerPage (c, m)
{
}

HomePage::~HomePage() = default;
void HomePage::paint (juce::Graphics&) {}
void HomePage::resized() {}
void HomePage::initialize() {}
void HomePage::connectedToMidi() {}
void HomePage::connectedToSaltmere() {}
void HomePage::connectedToKelpfold() {}
void HomePage::disconnectFromClient() {}
void HomePage::refreshFromModel() {}
