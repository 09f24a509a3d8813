#include "ui/sheets/ParametersComponent.h"

ParametersComponent::ParametersComponent (LumivaneAudioProcessor& p, PitchSequencerManager& manager)
    : processor (p), sequencerManager (manager)
{
}

ParametersComponent::~ParametersComponent() = default;
