/*
 * Strokes one upright line at a fixed x and height taken from the dimensions, whatever the
 * component's own size.
 */
#include "ui/shell/ModulatorPage.h"

ModulatorPage::ModulatorPage() = default;
ModulatorPage::~ModulatorPage() = default;

void ModulatorPage::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::black);
    g.drawLine ((float) dimensions.quarterWidth, 0.0f, (float) dimensions.quarterWidth, (float) dimensions.pageHeight, 1.0f);
}

void ModulatorPage::resized() {}
