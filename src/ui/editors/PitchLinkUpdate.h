#pragma once

class CommunicationManager;
class MidiModule;
class PitchSequencerManager;

// What a pitch editor sends a linked sibling after an edit: the edited module's
// progression and the data record of the chain's first module (with a sibling the
// chain holds that one module). Both are copied under their locks, the chain's
// module-list lock before the module's, and sent once the locks are released; the
// audio thread takes the list lock on every linked block, so nothing waits on the
// link while holding it. Sends nothing while no sibling is connected.
struct PitchLinkUpdate
{
    static void send (CommunicationManager&, PitchSequencerManager&, MidiModule& edited, int moduleType);
};
