#include "ui/shell/SplashPage.h"

SplashPage::ClientButtonListComponent::ClientButtonListComponent() = default;
SplashPage::ClientButtonListComponent::~ClientButtonListComponent() { reset(); }
void SplashPage::ClientButtonListComponent::resized() {}

void SplashPage::ClientButtonListComponent::reset()
{
    removeAllChildren();
    buttons.clear();
}

SplashPage::BlockOutComponent::BlockOutComponent (const juce::String& message) { messageLabel.setText (message, juce::dontSendNotification); }
SplashPage::BlockOutComponent::~BlockOutComponent() = default;
void SplashPage::BlockOutComponent::paint (juce::Graphics&) {}
void SplashPage::BlockOutComponent::resized() {}

SplashPage::ClientOptionLookAndFeel::ClientOptionLookAndFeel() = default;
SplashPage::ClientOptionLookAndFeel::~ClientOptionLookAndFeel() = default;
void SplashPage::ClientOptionLookAndFeel::drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) {}
void SplashPage::ClientOptionLookAndFeel::drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) {}

SplashPage::SplashPage (LumivaneAudioProcessor& p, CommunicationManager& c, PitchSequencerManager&, ResizableComponent& s)
    : processor (p), communicationManager (c), shell (s)
{
}

SplashPage::~SplashPage() { clientList.reset(); }
void SplashPage::paint (juce::Graphics&) {}
void SplashPage::resized() {}
void SplashPage::discoverClients() {}
void SplashPage::updateUiState() {}
juce::String SplashPage::getDestinationOptionName (AvailableClient, int) { return {}; }
