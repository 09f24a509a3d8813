#pragma once

#include "chain/PitchSequencerManager.h"
#include "common/MessageThreadTimer.h"
#include "link/CommunicationManager.h"
#include "plugin/ChangeListenerRegistration.h"
#include "plugin/CurrentDestination.h"
#include "plugin/DynamicParameter.h"
#include "plugin/FileManager.h"
#include "host/HostFollower.h"
#include "plugin/ParameterBindings.h"
#include "plugin/ParameterTreeState.h"
#include "plugin/PlaySwitchRequests.h"
#include "plugin/Presets.h"
#include "plugin/UpdateChecker.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <optional>

// The object the host talks to. It owns the host parameters and their value tree,
// the one undo history, the chain manager and the link, follows the host's
// transport, runs the chain once per audio block and carries parameter changes to
// their destinations. The parameter bindings and the update check are objects of
// their own; the operations of both named here forward to them. The locks and the
// threads that take them are listed with the chain manager.
class LumivaneAudioProcessor : public juce::AudioProcessor,
                               private juce::AudioProcessorValueTreeState::Listener,
                               public juce::ChangeListener
{
public:
    template <typename Base>
    using DynamicParameter = ::DynamicParameter<Base>;
    using AssignableParameter = ParameterBindings::AssignableParameter;
    using AssignmentSlot = ParameterBindings::AssignmentSlot;

    static constexpr int numAssignableSlots = ParameterBindings::numAssignableSlots;
    static constexpr int sendThrottleMs = 50;

    // Playback status, as the link reports it.
    static constexpr int statusPlaying = 0;
    static constexpr int statusPaused = 1;
    static constexpr int statusStopped = 2;

    // Builds the plug-in's editor. The plug-in target installs one; without one
    // (the model's tests, the headless host), or when it builds nothing, the
    // processor shows the framework's generic parameter editor.
    using EditorFactory = juce::AudioProcessorEditor* (*) (LumivaneAudioProcessor&);
    static void setEditorFactory (EditorFactory factory) noexcept;

    LumivaneAudioProcessor();
    ~LumivaneAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // As setStateInformation, telling whether the blob held a state's XML: when it
    // did not, the processor was left exactly as it was.
    bool restoreState (const void* data, int sizeInBytes);

    // Restores the state a blob's XML holds, read already.
    void restoreState (const juce::XmlElement& root);

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void timerCallback();

    // The bus rule for a given wrapper, so it can be checked for every format.
    static bool isLayoutSupportedFor (WrapperType wrapper, const BusesLayout& layouts);

    //==============================================================================
    // Destinations and transport.
    void activateMidiOutput (bool keepChain);
    void connectedToClient (CurrentDestination destination);
    void sendInitialStateToClient();

    // The transport's three actions: the chain, the playback status, the play
    // parameter (whose change then asks for nothing more) and a linked sibling.
    void playSequence();
    void pauseSequence();
    void stopSequence();

    // Leaves the destination: closes a sibling link from this side, stops the chain,
    // remembers where it was and forgets the saved link and the editor's place, as
    // the home page's disconnect does.
    void disconnectFromClient();

    // Applies a preset's chain block as one undoable step "preset load", between two
    // audio blocks; its chain starts stopped. A sibling block is sent at once.
    // Everything the load builds is built before it takes the block lock.
    void loadPreset (juce::String name, juce::String chainText, std::optional<juce::String> siblingText);

    // Whether a preset is being put in place at this moment.
    bool isPresetPending() const noexcept { return presetPending.load(); }

    // The settings menu's undo and redo, under the chain's main lock like every
    // change of the shared history. Whether there was a step to undo or redo.
    bool undo();
    bool redo();

    // What the Undo and Redo buttons show, read under the same lock: the audio
    // thread records steps too, when it applies queued chain edits.
    struct UndoState
    {
        bool canUndo = false;
        bool canRedo = false;
        juce::String undoName;
        juce::String redoName;
    };

    UndoState getUndoState();

    // The syncing mode and note control as the user's defaults for new instances:
    // copied under the chain's main lock, then written to (or removed from) the
    // settings file with no lock held. Only the seven syncing settings change; the
    // file's other settings stay. Whether the file was written.
    bool saveSyncingDefaults();
    bool clearSyncingDefaults();

    // The version the settings panel shows.
    inline static const juce::String ownVersion { LUMIVANE_VERSION_STRING };

    // The host position the last audio block saw, in quarter notes.
    double getLastHostPosition() const noexcept { return lastPpqPosition.load(); }

    // The MIDI file export: renders bars of the chain's output offline and writes
    // them into a new temporary ".mid" file, which stays there (a host may keep
    // referring to a dropped file). Nothing is rendered or written while the host
    // or the chain plays, without MIDI output, or without a tempo and a sample rate
    // above zero. After a render the next audio block puts the chain at the host's
    // position again. Message thread.
    std::optional<juce::File> exportMidiFile (int bars);

    // The name of an export's track: "Lumivane - 4 bars", "Lumivane - 1 bar".
    static juce::String exportTrackName (int bars);

    // The sibling's last state reply, if one came.
    std::optional<VireonMessage::StateResponseMessage> getLastStateResponse() const;

    // Shows the sibling's last state reply in the chain: its number of active
    // loopers, and its first block (the running state of the sibling's module) in
    // module 0. The reply is copied and its lock released before any chain lock is
    // taken; it stays stored. False when no reply came. Message thread.
    bool handOverStateResponse();

    // Whether the host has prepared the processor for playing at least once.
    bool isPrepared() const noexcept { return prepared.load(); }

    //==============================================================================
    // Parameter bindings (parameterBindings).
    void setNewParameterOption (int slot, std::optional<int> sequencerIndex, int destinationId, const juce::String& name);
    void disableParameterOption (int slot);

    // Moves each bound parameter whose setting changed since the parameter last set
    // or followed it to the setting's value, as a host gesture: the host then saves
    // what the plug-in plays, and sending the saved values back changes nothing.
    // Nothing while a state is restored, whose parameter values set the settings.
    // Message thread, with no lock held.
    void followBoundSettings();
    void storeParameterAssignments (juce::XmlElement* parent);
    void loadParameterAssignments (const juce::XmlElement* parent, bool undoable);
    AssignableParameter* getAssignableParameter (int slot) const;
    void sendUpdatedSettingsUnderParameterControl();

    // The update check and the installer download (updateChecker).
    void startDownloadingUpdate (std::function<void (bool downloadQueued)> onChosen = {});
    void checkForUpdate();
    void downloadUpdate (const juce::File& folder, const juce::URL& address);

    //==============================================================================
    // Flags and fields of the editor; the flags are consumed with exchange.
    std::atomic<int> playbackStatus { statusStopped };
    std::atomic<bool> stateRestoredFlag { false };
    std::atomic<bool> reconnectNoticeFlag { false };
    std::atomic<bool> reinitialiseEditorFlag { false };
    std::atomic<bool> connectionLostFlag { false };
    std::atomic<bool> octaveChangedFlag { false };
    int currentModuleIndex = -1;
    bool modulePageOpen = false;
    double windowScale = 1.0;

    // Requests that the next audio block serves: the play switch's, a link to restore.
    PlaySwitchRequests playRequests;
    std::atomic<bool> reconnectPending { false };

private:
    // The undo history outlives the processor when a host destroys it away from the
    // message thread: the history's change messages reach the processor through a
    // go-between (undoHistoryListening) that leaves the history's listener list on
    // the message thread, and keeps the history until then.
    std::shared_ptr<juce::UndoManager> undoHistory = std::make_shared<juce::UndoManager>();

public:
    // The undo history is shared by the parameter tree, the binding tree and the
    // chain's trees, and every change of it is made under the chain's main lock.
    juce::UndoManager& undoManager = *undoHistory;

    // Built before the parameters; it only keeps the references to the members
    // declared after it.
    Presets presets { fileManager, sequencerManager, [this] (juce::XmlElement* parent) { storeParameterAssignments (parent); } };

    ParameterTreeState parameters;
    FileManager fileManager;

    std::atomic<int> currentDestination { destinationNone };
    std::atomic<int> previousDestination { destinationNone };

private:
    // The sibling's last state reply: the link thread stores it, the editor reads it.
    // Built before the link and so deleted after it: the link's thread may store a
    // reply until the link is gone.
    mutable juce::CriticalSection stateResponseLock;
    std::unique_ptr<VireonMessage::StateResponseMessage> lastStateResponse;

public:
    CommunicationManager communicationManager;
    PitchSequencerManager sequencerManager;

    // The worker thread: the update check and the download, which stop when their
    // job is told to exit. Ending it waits as long as the pool's destructor waits for
    // a running job; an idle thread ends at once. The checker is built before the
    // pool (it only keeps the reference) so that it is deleted after it: the pool's
    // destructor ends any job still running before what the job uses is gone.
    static constexpr int workerEndTimeoutMs = 5000;
    UpdateChecker updateChecker { workerPool };
    juce::ThreadPool workerPool { 1 };
    ParameterBindings parameterBindings;

    // The buses the processor is built with; the LV2 entry point numbers its
    // ports after their channels, as the framework's wrapper does.
    static BusesProperties makeBusesProperties();

private:
    static ParameterTreeState::Parameters createParameterLayout();

    // Asks the host's transport follower what the chain is to do in the block, and
    // does it: the tempo and meter, where the chain goes, the host's start or stop.
    void followHostTransport (juce::AudioPlayHead* playHead, int numSamples);
    static std::optional<HostFollower::Position> readHostPosition (const juce::Optional<juce::AudioPlayHead::PositionInfo>& info);

    // Runs the chain over the block, wrapping it where the follower said the host's
    // loop ends inside the block.
    void playChain (juce::MidiBuffer& midi, int numSamples);
    void startFromHost();
    void followChainTransport();
    void showTransport (int status);
    void servePlayRequests();
    void serveStopRequest();
    void rememberLastNoteOn (const juce::MidiBuffer& midi);
    void serveReconnection (int numSamples);
    void applySavedDefaults();
    void notifyParameterNamesChanged();
    void setPlayParameter (bool on);

    // The link to a sibling product.
    bool isLinked() const;
    void sendModuleInstruction();
    void sendLooperDirections();
    void sendPlaybackStatus (int status);
    void sendPendingChainSettings();
    void forwardMidiToSibling (const juce::MidiBuffer& midi);

    void throttledSend();

    // The value at which a slot's parameter gives its bound setting as it stands,
    // in the parameter's own steps; none when the binding reaches nothing.
    // The octave is read under the chain's main lock.
    std::optional<float> boundSettingValue (int slot, const AssignmentSlot& binding);
    float inParameterSteps (int slot, float value) const;
    std::optional<float> globalSettingValue (int destinationId);
    void forgetFollowedValues();

    // Sets the bound settings of the given slots from their parameters' values, as a
    // restore ends: the values a host restores with a state are its own, not the
    // module's settings.
    void applyBoundParameterValues (const std::array<bool, numAssignableSlots>& slots);

    // The audio thread's own: the host's block settings.
    double sampleRate = 0.0;
    int blockSize = 0;

    // Whether a sibling's module 0 advanced on incoming notes when a block last
    // looked.
    bool siblingModuleFollowsNotes = false;

    // Whether the host bypassed the plug-in in its last block, and the host's
    // position where the chain stood still from then on.
    bool bypassed = false;
    double bypassedAt = 0.0;

    // Set by the host's first prepareToPlay; the editor reads it.
    std::atomic<bool> prepared { false };

    // Everything known of the host's transport, and how the chain follows it; the
    // wrap it planned for the block under way.
    HostFollower hostFollower;
    std::optional<HostFollower::Decision::Wrap> plannedWrap;

    // Where the host's block started, in quarter notes, for the editor and the
    // bypass: as the host gave it, or as it played on to.
    std::atomic<double> lastPpqPosition { 0.0 };

    // Set by the MIDI file export after its render: the next block with a host
    // position moves the chain there, whatever the position was before.
    std::atomic<bool> repositionRequested { false };

    // An octave set by a host parameter, applied by the next audio block; -1 for none.
    std::atomic<int> requestedOctave { -1 };

    // Per slot, the value its setting showed when its parameter last set it or
    // followed it (NaN when unknown): a setting that shows another has been changed
    // by something else (the editor, an undo, a load), and the parameter follows.
    std::array<std::atomic<float>, numAssignableSlots> followedValues;

    // Restores under way: until one has set the bound settings from the restored
    // parameters, the parameters follow nothing.
    std::atomic<int> restoresUnderWay { 0 };

    // A restored link the audio block waits for.
    int savedClientId = -1;
    int reconnectWaitSamples = 0;

    // Sends owed to the sibling after host parameter changes; the host's threads and
    // the throttle timer both stamp the last send.
    std::atomic<bool> instructionSendPending { false };
    std::atomic<bool> slideSendPending { false };
    std::atomic<bool> reverseSendPending { false };
    std::atomic<juce::int64> lastParameterSendTime { 0 };
    std::atomic<bool> parameterSendDone { false };

    juce::AudioParameterBool* playParameter = nullptr;
    std::array<juce::AudioParameterInt*, 4> outputChannelParameters {};

    // Held by the audio thread for its whole block, and by a preset load or a load
    // of the bindings while it puts them in place.
    juce::CriticalSection blockLock;
    std::atomic<bool> presetPending { false };

    // The undo history's changes tell the host that the state changed.
    std::unique_ptr<ChangeListenerRegistration> undoHistoryListening;

    // Sends what host parameter changes left unsent (throttledSend).
    MessageThreadTimer sendThrottle { [this] { timerCallback(); } };


    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumivaneAudioProcessor)
};
