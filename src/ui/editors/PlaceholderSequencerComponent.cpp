/*
 * Stands in for a module's editor by working out from the sequencer type what the page needs to
 * know: flags, stage count and lane texts. The constructor sets the flags once, while the stage
 * count is read again from the module's summary on each refresh, because the stored length can
 * change. updateUiState is the polling side and decides by type whether and when a refresh
 * happens.
 */
#include "ui/editors/PlaceholderSequencerComponent.h"

#include "engine/MidiModule.h"

PlaceholderSequencerComponent::PlaceholderSequencerComponent (CommunicationManager& communication,
                                                              PitchSequencerManager& manager, MidiModule* m,
                                                              ModuleTypes::SequencerType t)
    : SequencerComponent (communication, manager), module (m), type (t)
{
    switch ((int) type)
    {
        case ModuleTypes::stepType:
            // Falls through on purpose, so the step type also gets the talus and the stage lane.
            hasStepRecording = true;
            [[fallthrough]];
        case ModuleTypes::morphType:
        case ModuleTypes::weightType:
        case ModuleTypes::sumType:
            hasTalus = true;
            hasStageLane = true;
            break;
        case ModuleTypes::brownianType:
        case ModuleTypes::probabilityType:
            hasTalus = true;
            break;
        case ModuleTypes::beatType:
            hasCustomModLane = true;
            break;
        case ModuleTypes::midiType:
            showsProgressionButton = false;
            break;
        default:
            break;
    }

    refreshLength();
}

PlaceholderSequencerComponent::~PlaceholderSequencerComponent() = default;

// A stored length of 0 gives 1 stage and 20 gives 16, or 8 for Sum. The two types with a fixed
// count ignore the stored length.
int PlaceholderSequencerComponent::clampStageCount (ModuleTypes::SequencerType t, int storedLength)
{
    switch ((int) t)
    {
        case ModuleTypes::stepType:
        case ModuleTypes::morphType:
        case ModuleTypes::weightType:
            return juce::jlimit (1, 16, storedLength);
        case ModuleTypes::sumType:
            return juce::jlimit (1, 8, storedLength);
        case ModuleTypes::brownianType:
        case ModuleTypes::probabilityType:
            return 10;
        default:
            return 0;
    }
}

void PlaceholderSequencerComponent::paint (juce::Graphics& g)
{
    const auto* entry = ModuleTypes::find (type);
    g.setColour (colours.colour4.withAlpha ((juce::uint8) 0x80));
    g.setFont (dimensions.largeFont);
    g.drawText (entry != nullptr ? entry->displayName : "", getLocalBounds(), juce::Justification::centred, false);
}

void PlaceholderSequencerComponent::refreshLength()
{
    // A missing module counts as length 0, which the clamp still turns into 1 for a type with a
    // variable stage count.
    stageCount = clampStageCount (type, module != nullptr ? module->getSummary().sequenceLength : 0);
}

void PlaceholderSequencerComponent::refreshState()
{
    refreshLength();
    repaint();
}

void PlaceholderSequencerComponent::updateUiState()
{
    // The null test has to come first, because the chain lookup dereferences the module.
    if (module == nullptr || ! isModuleInChain (*module))
        return;

    switch ((int) type)
    {
        case ModuleTypes::midiType:
            // Refreshes on each call without looking at the request flag.
            refreshState();
            return;
        case ModuleTypes::limiterType:
        case ModuleTypes::channelType:
            return;
        case ModuleTypes::shiftType:
        case ModuleTypes::probabilityType:
        case ModuleTypes::timingType:
            if (module->refreshRequested.exchange (false))
                refreshState();
            return;
        default:
            // The exchange clears the request before the refresh, so one raised while refreshing
            // is kept for the next call.
            if (module->refreshRequested.exchange (false))
            {
                refreshState();
                stateReloaded = true;
            }
            return;
    }
}

bool PlaceholderSequencerComponent::isSimpleSequencer()
{
    return type == ModuleTypes::noModule || type == ModuleTypes::shiftType || type == ModuleTypes::midiType || type == ModuleTypes::chordType
        || type == ModuleTypes::channelType || type == ModuleTypes::limiterType;
}

int PlaceholderSequencerComponent::getTalusSliderCount()
{
    return hasTalus ? stageCount : 0;
}

juce::String PlaceholderSequencerComponent::getDefaultCustomModLaneButtonText()
{
    return type == ModuleTypes::beatType ? "Edit note lengths" : juce::String();
}

std::optional<std::pair<juce::String, juce::String>> PlaceholderSequencerComponent::incrementCustomModLane()
{
    if (type != ModuleTypes::beatType)
        return std::nullopt;

    // Steps through 0, 1, 2 and back to 0. In each pair the first text names the lane the next
    // press leads to and the second the lane now shown. Wrapping to 0 returns nothing, as a type
    // without lanes does.
    customLane = (customLane + 1) % 3;

    if (customLane == 1)
        return std::make_pair (juce::String ("Edit velocity"), juce::String ("Note length"));

    if (customLane == 2)
        return std::make_pair (juce::String ("Edit steps"), juce::String ("Velocity"));

    return std::nullopt;
}

void PlaceholderSequencerComponent::resetCustomModLane()
{
    customLane = 0;
}
