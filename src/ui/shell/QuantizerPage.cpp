#include "ui/shell/QuantizerPage.h"

QuantizerPage::ScaleButtonLookAndFeel::ScaleButtonLookAndFeel() = default;
QuantizerPage::ScaleButtonLookAndFeel::~ScaleButtonLookAndFeel() = default;
void QuantizerPage::ScaleButtonLookAndFeel::drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) {}
void QuantizerPage::ScaleButtonLookAndFeel::drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) {}

QuantizerPage::QuantizerPage (CommunicationManager& c, PitchSequencerManager& m) : communicationManager (c), sequencerManager (m) {}
QuantizerPage::~QuantizerPage() = default;
void QuantizerPage::mouseDown (const juce::MouseEvent&) {}
void QuantizerPage::paint (juce::Graphics&) {}
void QuantizerPage::resized() {}
void QuantizerPage::setGenericMidi (bool generic) { genericMidi = generic; }
void QuantizerPage::scaleChanged() {}
juce::String QuantizerPage::getScaleName() { return {}; }
