/*
 * Copies the edited module's progression and the first module's record into locals, then hands
 * both to the link.
 */
#include "ui/editors/PitchLinkUpdate.h"

#include "chain/PitchSequencerManager.h"
#include "link/CommunicationManager.h"

void PitchLinkUpdate::send (CommunicationManager& link, PitchSequencerManager& chain, MidiModule& edited, int moduleType)
{
    if (! link.isConnected())
        return;

    const auto progression = edited.copyUnderLock ([] (MidiModule& module) { return module.progression; });
    // An empty result still sends the progression, with an empty block as the record.
    const auto record = chain.withModule (0, [] (MidiModule& module) { return module.serializeData(); });

    link.sendInstruction (modulatorAddress0, 0, moduleType, progression, record.value_or (juce::MemoryBlock()));
}
