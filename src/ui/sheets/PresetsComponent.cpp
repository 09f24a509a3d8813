#include "ui/sheets/PresetsComponent.h"

PresetsComponent::PresetsComponent (LumivaneAudioProcessor& p)
    : processor (p)
{
}

PresetsComponent::~PresetsComponent() = default;
