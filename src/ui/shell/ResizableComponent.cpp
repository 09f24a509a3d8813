#include "ui/shell/ResizableComponent.h"

#include "plugin/PluginProcessor.h"

ResizableComponent::ResizableComponent (LumivaneAudioProcessor& p, juce::AudioProcessorValueTreeState& parameters,
                                        juce::UndoManager& undo, CommunicationManager& c, PitchSequencerManager& m)
    : processor (p),
      communicationManager (c),
      sequencerManager (m),
      splashPage (p, c, m, *this),
      homePage (p, parameters, undo, c, m, *this, splashPage)
{
}

ResizableComponent::~ResizableComponent() = default;
void ResizableComponent::parentHierarchyChanged() {}
void ResizableComponent::paint (juce::Graphics&) {}
void ResizableComponent::resized() {}
void ResizableComponent::timerCallback() {}
void ResizableComponent::initialize() {}
