#pragma once

#include "engine/MidiModule.h"

// "MIDI": every incoming note-on sets the lanes whose channel filter accepts it to
// that note, relative to the module's root note; a linked sibling's loopers follow.
class MidiControllerMidiModule : public MidiModule
{
public:
    static constexpr size_t rootNoteOffset = 4 * numLanes;
    static constexpr size_t recordSize = rootNoteOffset + 4;
    static constexpr int defaultRootNote = 36;

    static constexpr RoleSet acceptedRoles { MidiModuleType::generate };

    MidiControllerMidiModule (PlaybackInfo& info, StateCallback callback);
    ~MidiControllerMidiModule() override;

    LaneFlags applyMidiMessage (const ShortMidiMessage& message) override;
    bool isProgressionStylePermitted (ModulatorProgressionStyle style) override;
    juce::MemoryBlock serializeData() override;
    void deserializeAndUpdateSettings (juce::MemoryBlock data) override;
    void deserializeAndUpdateState (juce::MemoryBlock data) override;
    double getPitchInternal (int lane) override;
    std::unique_ptr<MidiModule> getInstance() override;

    // Sets the note that maps to offset 0 (ignored outside 0..127) and declares the
    // change at once, named after the note as given.
    void setRootNote (int note);

    std::array<int, numLanes> lanePitch {};
    int midiRootNote = defaultRootNote;
};

static_assert (MidiControllerMidiModule::recordSize == 32);
