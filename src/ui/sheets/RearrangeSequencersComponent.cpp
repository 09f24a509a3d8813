#include "ui/sheets/RearrangeSequencersComponent.h"

RearrangeSequencersComponent::SequencerListComponent::SequencerListComponent (PitchSequencerManager& manager)
    : sequencerManager (manager)
{
}

RearrangeSequencersComponent::SequencerListComponent::~SequencerListComponent() = default;

void RearrangeSequencersComponent::SequencerListComponent::updateSequencerList()
{
    rows.clear();

    for (const auto& module : sequencerManager.getChainView().modules)
    {
        const auto* entry = ModuleTypes::find (module.type);
        rows.add (juce::String (rows.size() + 1) + ". " + (entry != nullptr ? entry->displayName : ""));
    }
}

RearrangeSequencersComponent::RearrangeSequencersComponent (PitchSequencerManager& manager)
    : sequencerManager (manager), sequencerList (manager)
{
    addAndMakeVisible (sequencerList);
}

RearrangeSequencersComponent::~RearrangeSequencersComponent() = default;
