#pragma once

#include "chain/PlaybackInfo.h"
#include "chain/VireonReverseSetting.h"
#include "engine/MidiEventBuffer.h"
#include "engine/MidiModule.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

// Owns the chain of modules and runs it over the host's MIDI once per block, in
// step with the host's transport or with note and controller playback control.
// Editor edits that change the chain's structure are queued and applied at the end
// of the next chain block; every edit is mirrored into two value trees so that the
// processor's undo manager can undo it.
//
// Locks: mainLock guards the running chain (the whole block, transport, chain-wide
// settings, every value-tree change); moduleListLock guards the list of modules and
// the notices. mainLock is always taken before moduleListLock, and a module's own
// lock after both.
class PitchSequencerManager : public juce::ValueTree::Listener, private juce::Timer, private juce::AsyncUpdater
{
public:
    enum SequencerType : int
    {
        noModule = 0,
        shiftType = 1,
        midiType = 2,
        stepType = 3,
        morphType = 4,
        weightType = 5,
        sumType = 6,
        brownianType = 7,
        probabilityType = 8,
        chordType = 9,
        channelType = 10,
        beatType = 11,
        limiterType = 12,
        timingType = 13
    };

    enum PlaybackSyncing : int
    {
        none = 0,
        pause = 1,
        stopAndReset = 2
    };

    struct PlaybackNoteControl
    {
        bool active = false;
        std::optional<int> startNote;
        std::optional<int> stopNote;
        bool latching = true;
        std::optional<int> controlCc;
        bool pauseOnStop = false;

        bool operator== (const PlaybackNoteControl& other) const
        {
            return active == other.active && startNote == other.startNote && stopNote == other.stopNote
                   && latching == other.latching && controlCc == other.controlCc && pauseOnStop == other.pauseOnStop;
        }
    };

    struct LoadedModule
    {
        SequencerType type = noModule;
        std::unique_ptr<MidiModule> module;
        int moduleId = 0;
    };

    struct InsertRequest
    {
        SequencerType type = noModule;
        int index = 0;
        std::optional<int> moduleId;
        std::optional<juce::String> moduleState;
        bool silent = false;
    };

    struct SetSequencerTypeRequest
    {
        SequencerType type = noModule;
        int index = 0;
        bool silent = false;
        // The state the new module takes once it is built, when the change replays
        // an undo or redo step: without it a module of the former type would come
        // back with the default settings of its type.
        std::optional<juce::String> moduleState;
    };

    struct MoveRequest
    {
        int from = 0;
        int to = 0;
        bool silent = false;
    };

    struct IndexNotice
    {
        std::atomic<bool> pending { false };
        std::atomic<int> index { -1 };
        // For a removal: the module left the chain (the ones behind it moved up),
        // rather than being replaced by a module of another type.
        std::atomic<bool> shiftsFollowing { false };
    };

    struct MoveNotice
    {
        std::atomic<bool> pending { false };
        std::atomic<int> from { -1 };
        std::atomic<int> to { -1 };
    };

    static constexpr int numLoopers = 7;
    static constexpr int timerMs = 250;
    static constexpr int maxModuleId = 10000000;

    PitchSequencerManager();
    ~PitchSequencerManager() override;

    //==============================================================================
    // Block processing (audio thread, or the offline render).
    void processBlock (juce::MidiBuffer& midi, int numSamples, bool fromAudioThread);

    // Renders the chain's output over a number of bars offline, as the MIDI file
    // export needs it: only while the chain is stopped. The events carry their
    // sample positions from the start of the render. Every module's state is as it
    // was afterwards.
    juce::MidiBuffer renderOffline (int bars, int maxBlockSize = 256);

    //==============================================================================
    // Transport and playback control.
    void playSequence (bool lockHeld);
    void pauseChain();
    void stopChain();
    void transportPositionMoved (double previousPpq, double ppq);
    void updatePlaybackSyncing (PlaybackSyncing mode, bool silent);
    void updatePlaybackNoteControl (PlaybackNoteControl record, bool unused);
    void setSequenceLengthFree();
    void setSequenceLengthBars (int bars);

    // Applies the saved note-control defaults at start-up: the switch-on rule, but
    // no undo step.
    void applyPlaybackNoteControlDefaults (PlaybackNoteControl record);

    // The loop length in samples, or 0 when the chain does not loop.
    juce::int64 getLoopLengthSamples() const;

    // One bar of the current tempo and time signature, in samples; 0 without a tempo.
    juce::int64 getBarLengthSamples() const;

    //==============================================================================
    // Chain editing.
    void addSequencer (SequencerType type, bool silent);
    void insertSequencer (int index, SequencerType type, std::optional<int> moduleId, std::optional<juce::String> moduleState, bool silent);
    void setSequencerType (int index, SequencerType type, bool silent, bool takeLocks,
                           std::optional<juce::String> moduleState = std::nullopt);
    void rearrangeSequencers (int from, int to, bool silent);
    void clearSequencers();
    void deleteSequencer (int index);
    std::unique_ptr<MidiModule> createModuleForType (SequencerType type, int moduleId);
    void setSequencerTypeImpl (const SetSequencerTypeRequest& request);
    void insertSequencerImpl (const InsertRequest& request);

    // Asks for step recording into the Step module at index, from the next sub-block.
    void armRecording (int index);

    //==============================================================================
    // Undoable state.
    void updateModuleState (int moduleId, const juce::String& xml, const juce::String& changeName, bool silent);

    //==============================================================================
    // Chain-wide musical settings.
    void setRootNote (int note);
    void setQuantizerPitches (juce::Array<int> pitchClasses, ScaleOption option);
    void setLooperReverse (int looper, VireonReverseSetting setting, bool silent);

    // Editor edits written into the state tree by the 250 ms timer.
    void setOctaveFromEditor (double value);
    void setSlideTimeFromEditor (double seconds);

    // Clears both value trees without recording anything, for a destination reset.
    void resetValueTrees();

    // Writes the syncing mode and the note-control settings into the state tree
    // (an absent note or controller as -1).
    void writeTransportSettingsToTree();

    //==============================================================================
    // Chain XML.
    void writeToXml (juce::XmlElement* root);
    bool readFromXml (juce::XmlElement* root, bool undoable);

    //==============================================================================
    // Value tree listener.
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int formerIndex) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;

    juce::CriticalSection& getMainLock() noexcept { return mainLock; }
    juce::CriticalSection& getModuleListLock() noexcept { return moduleListLock; }

    //==============================================================================
    // Editor notices.
    std::atomic<bool> stateLoadedNotice { false };
    std::atomic<bool> chainStructureNotice { false };
    std::atomic<bool> typeChangeNotice { false };
    std::atomic<int> typeChangeIndex { -1 };
    std::atomic<bool> modulesChangedNotice { false };
    std::atomic<bool> insertNotice { false };
    std::atomic<int> insertIndex { -1 };
    std::atomic<bool> rearrangeListNotice { false };
    std::atomic<bool> sequenceLengthNotice { false };
    std::atomic<bool> progressionTextNotice { false };
    std::atomic<bool> syncingSettingsNotice { false };

    std::atomic<bool> lastNoteOnNotice { false };
    juce::MidiMessage lastNoteOn { juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100) };

    // Notices for the processor's parameter assignments.
    MoveNotice moveNotice;
    IndexNotice removalNotice;
    IndexNotice insertionNotice;

    // Drops the three notices above: they name positions of a chain that is gone.
    void forgetChainEditNotices() noexcept;

    // Link sends owed, read and cleared by the processor.
    std::atomic<bool> sendModulePending { false };
    std::atomic<bool> sendQuantizationPending { false };
    std::atomic<bool> sendReversePending { false };
    std::atomic<bool> sendSlidePending { false };

    PlaybackInfo playbackInfo;
    juce::UndoManager* undoManager = nullptr;

    juce::ValueTree settingsTree { "PitchSequencerManager" };
    juce::ValueTree modulesTree { "MidiModules" };

    std::atomic<int> playbackSyncing { PlaybackSyncing::pause };
    PlaybackNoteControl playbackNoteControl;
    std::atomic<bool> exportRendering { false };
    std::atomic<bool> midiOutputActive { false };

    juce::OwnedArray<LoadedModule> chain;

    int recordTargetIndex = -1;
    std::atomic<bool> recording { false };
    std::atomic<bool> recordArmed { false };

    juce::uint64 runningPosition = 0;
    // The chain's play position in samples; negative during a host count-in, so that
    // the first loop still ends a loop length after the musical start.
    juce::int64 chainPosition = 0;
    std::atomic<bool> playing { false };

    bool connectedToClient = false;
    int connectedClientId = -1;
    int connectedClientType = 0;

    std::atomic<double> slideTime { 0.0 };
    std::array<std::atomic<int>, numLoopers> looperReverse {};

    // Value tree property names.
    inline static const juce::String octaveProperty { "Octave" };
    inline static const juce::String rootNoteProperty { "RootNote" };
    inline static const juce::String quantizedPitchesProperty { "QuantizedPitches" };
    inline static const juce::String scaleOptionProperty { "ScaleOption" };
    inline static const juce::String sequenceLengthProperty { "SequenceLength" };
    inline static const juce::String sequenceLengthTypeProperty { "SequenceLengthType" };
    inline static const juce::String slideTimeProperty { "SlideTime" };
    inline static const juce::String looperReverseProperty { "LooperReverse" };
    inline static const juce::String playbackSyncingProperty { "PlaybackSyncing" };
    inline static const juce::String noteControlActiveProperty { "PlaybackNoteControlActive" };
    inline static const juce::String noteControlStartNoteProperty { "PlaybackNoteControlStartNote" };
    inline static const juce::String noteControlStopNoteProperty { "PlaybackNoteControlStopNote" };
    inline static const juce::String noteControlLatchingProperty { "PlaybackNoteControlLatching" };
    inline static const juce::String noteControlCcControlProperty { "PlaybackNoteControlCcControl" };
    inline static const juce::String noteControlPauseOnStopProperty { "PlaybackNoteControlPauseOnStop" };
    inline static const juce::String moduleIdProperty { "ModuleId" };
    inline static const juce::String moduleDataProperty { "ModuleData" };
    inline static const juce::String moduleChildType { "MidiModule" };

    static constexpr int moduleDataTypeIndex = 0;
    static constexpr int moduleDataStateIndex = 1;

    std::atomic<bool> loadingState { false };
    std::atomic<bool> slideChanged { false };
    std::atomic<bool> octaveChanged { false };
    std::atomic<bool> noteControlChanged { false };

private:
    void timerCallback() override;
    void startChainTimer();

    // A module leaving the chain on the audio thread is deleted on the message
    // thread: its change timer may be calling back there at that very moment.
    void setAsideForDeletion (std::unique_ptr<MidiModule> module);
    void handleAsyncUpdate() override;

    void processBlockImpl (juce::MidiBuffer& midi, int numSamples, int startSample);
    bool recordSubBlock (const juce::MidiBuffer& midi, int numSamples, int startSample);
    void splitSubBlock (const juce::MidiBuffer& midi, int numSamples, int startSample);
    void runModules (int numSamples, int startSample, bool endOfSequence, juce::uint64 blockOrigin);
    void mergeSubBlock (juce::MidiBuffer& midi, int numSamples, int startSample);
    void applyQueuedEdits();
    void resumeIfRequested (bool resume);
    void applyStopChange (bool pauseInstead);
    void restartModule (MidiModule& module);
    void restartAllModules();

    void prepareNewModule (LoadedModule& entry, int previousIndex, bool isAppend, bool chainWasEmpty, int insertIndex);
    juce::ValueTree makeModuleChild (const LoadedModule& entry);

    // A module child's type and state text; none when the list is malformed or the
    // type unknown.
    static std::optional<std::pair<int, juce::String>> readModuleData (const juce::ValueTree& child);
    void beginStep (const juce::String& name);
    juce::UndoManager* undoForChange (bool silent) const;
    int drawModuleId() const;
    int indexOfModuleId (int moduleId) const;

    // Keeps the notes a removed module was sounding, to be ended where it stood.
    void retireModule (LoadedModule& entry, int chainIndex);
    void writeRetiredNoteOffs (int chainIndex, int startSample);

    void writeNoteControlProperties();
    void applyQuantizerPitches (juce::Array<int> pitchClasses, ScaleOption option, bool sorted);
    void applyQuantizedPitchesProperty (const juce::var& value);
    void applyLooperReverseProperty (const juce::var& value);

    // The setting of a module that re-randomises per loop, or a scratch value.
    int& changesPerLoopOf (MidiModule& module);

    // Samples for a position in quarter notes at the current tempo, 0 without one.
    juce::int64 quarterNotesToSamples (double quarterNotes) const;

    juce::CriticalSection mainLock;
    juce::CriticalSection moduleListLock;

    // Modules waiting for deletion on the message thread, under moduleListLock.
    static constexpr size_t reservedSetAside = 16;
    std::vector<std::unique_ptr<MidiModule>> setAsideModules;

    juce::Array<MoveRequest> moveRequests;
    bool resumeAfterMove = false;
    juce::Array<InsertRequest> insertRequests;
    bool resumeAfterInsert = false;
    juce::Array<SetSequencerTypeRequest> typeRequests;

    // One sub-block's events: the notes the modules edit, and everything else.
    MidiEventBuffer noteBuffer { 1024 };
    juce::MidiBuffer otherEventsBuffer;
    juce::MidiBuffer blockCopy;
    juce::MidiBuffer mergeScratch;
    MidiEventBuffer discardBuffer { 256 };

    // Notes of removed modules that still need their note-offs.
    struct RetiredNote
    {
        int chainIndex = 0;
        int channel = 1;
        int note = 0;
    };

    static constexpr int maxRetiredNotes = 256;
    std::array<RetiredNote, maxRetiredNotes> retiredNotes {};
    int numRetiredNotes = 0;

    double lastChainTimerChangeMs = 0.0;
    int scratchChangesPerLoop = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PitchSequencerManager)
};
