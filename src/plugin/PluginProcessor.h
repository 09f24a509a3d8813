#pragma once

#include "chain/PitchSequencerManager.h"
#include "plugin/CurrentDestination.h"
#include "link/CommunicationManager.h"
#include "plugin/FileManager.h"
#include "plugin/ParameterTreeState.h"
#include "plugin/PostLoadRefresh.h"
#include "plugin/Presets.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <optional>

// The object the host talks to. It owns the host parameters and their value tree,
// the one undo history, the chain manager and the link, follows the host's
// transport, runs the chain once per audio block and carries parameter changes to
// their destinations.
class LumivaneAudioProcessor : public juce::AudioProcessor,
                               private juce::AudioProcessorValueTreeState::Listener,
                               public juce::ValueTree::Listener,
                               public juce::ChangeListener,
                               public juce::Timer
{
public:
    // A float parameter whose host-visible name follows its binding.
    template <typename Base>
    class DynamicParameter : public Base
    {
    public:
        DynamicParameter (const juce::String& initialDisplayName, const juce::ParameterID& id, const juce::String& baseName,
                          float minimum, float maximum, float defaultValue)
            : Base (id, baseName, juce::NormalisableRange<float> (minimum, maximum, 0.01f), defaultValue),
              displayName (initialDisplayName)
        {
        }

        juce::String getName (int maximumStringLength) const override
        {
            if (maximumStringLength <= 0)
                return {};

            const juce::SpinLock::ScopedLockType lock (nameLock);
            return displayName.substring (0, maximumStringLength);
        }

        // Hosts read the name on their own threads while the editor rebinds: the
        // name is swapped under a lock.
        void setDisplayName (const juce::String& newName)
        {
            const juce::SpinLock::ScopedLockType lock (nameLock);
            displayName = newName;
        }

        juce::String getDisplayName() const
        {
            const juce::SpinLock::ScopedLockType lock (nameLock);
            return displayName;
        }

    private:
        juce::String displayName;
        mutable juce::SpinLock nameLock;
    };

    using AssignableParameter = DynamicParameter<juce::AudioParameterFloat>;

    struct AssignmentSlot
    {
        bool active = false;
        std::optional<int> sequencerIndex;
        int destinationId = -1;
        juce::String name;
    };

    static constexpr int numAssignableSlots = 32;
    static constexpr int sendThrottleMs = 50;

    // Playback status, as the link reports it.
    static constexpr int statusPlaying = 0;
    static constexpr int statusPaused = 1;
    static constexpr int statusStopped = 2;

    static constexpr int downloadIdle = 0;
    static constexpr int downloadRunning = 1;
    static constexpr int downloadDone = 2;
    static constexpr int downloadFailed = 3;

    inline static const juce::String ownVersion { "1.0.6" };

    // The maker's web service: the environment variable LUMIVANE_UPDATE_HOST
    // overrides the built-in address (scheme and host, without a path).
    static juce::String getUpdateServiceHost();

    // Whether a reply's version, "major.minor.patch", is newer than the own one.
    static bool isNewerVersion (const juce::String& replyVersion, const juce::String& currentVersion);

    // What a version reply offers: its version and the installer addresses as given.
    struct UpdateOffer
    {
        juce::String version;
        juce::String macUrl;
        juce::String windowsUrl;
    };

    // Reads the update service's reply: an offer when it is a JSON object whose
    // "version" is a string newer than currentVersion, nothing otherwise.
    static std::optional<UpdateOffer> readVersionReply (const juce::String& reply, const juce::String& currentVersion);

    // The file an installer address is saved as in a folder; an invalid file when
    // the address names no legal file.
    static juce::File getInstallerTarget (const juce::URL& address, const juce::File& folder);

    LumivaneAudioProcessor();
    ~LumivaneAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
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
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void timerCallback() override;

    // The bus rule for a given wrapper, so it can be checked for every format.
    static bool isLayoutSupportedFor (WrapperType wrapper, const BusesLayout& layouts);

    //==============================================================================
    // Destinations and transport.
    void activateMidiOutput (bool keepChain);
    void connectedToClient (CurrentDestination destination);
    void sendInitialStateToClient();
    void pauseSequence();
    void stopSequence();

    // Leaves the destination: closes a sibling link from this side, stops the chain
    // and remembers where it was, as the home page's disconnect does.
    void disconnectFromClient();

    // Makes a preset's chain block wait for the end of the next audio block, where
    // it is applied as one undoable step; a sibling block is sent at once.
    void loadPreset (juce::String name, juce::String chainText, std::optional<juce::String> siblingText);

    // Parameter assignments.
    void setNewParameterOption (int slot, std::optional<int> sequencerIndex, int destinationId, const juce::String& name);
    void disableParameterOption (int slot);
    void storeParameterAssignments (juce::XmlElement* parent);
    void loadParameterAssignments (juce::XmlElement* parent, bool undoable);
    void sendUpdatedSettingsUnderParameterControl();

    void startDownloadingUpdate();
    void checkForUpdate();
    void downloadUpdate (const juce::File& folder, const juce::URL& address);

    AssignableParameter* getAssignableParameter (int slot) const;

    //==============================================================================
    std::atomic<int> playbackStatus { statusStopped };
    double sampleRate = 0.0;
    std::atomic<bool> stateRestoredFlag { false };
    std::atomic<bool> reconnectNoticeFlag { false };
    std::atomic<bool> reinitialiseEditorFlag { false };
    std::atomic<bool> connectionLostFlag { false };
    std::atomic<bool> octaveChangedFlag { false };
    // An octave set by a host parameter, applied by the next audio block; -1 for none.
    std::atomic<int> requestedOctave { -1 };
    int currentModuleIndex = -1;
    bool modulePageOpen = false;
    std::unique_ptr<VireonMessage::StateResponseMessage> lastStateResponse;
    juce::CriticalSection stateResponseLock;

    // Built before the parameters; it only keeps the references to the members
    // declared after it.
    Presets presets { fileManager, sequencerManager, [this] (juce::XmlElement* parent) { storeParameterAssignments (parent); } };

    // The undo history is shared by the parameter tree, the assignment tree and the
    // chain's trees, and every change of it is made under the chain's main lock.
    ParameterTreeState parameters;
    juce::UndoManager undoManager;
    FileManager fileManager;

    // The assignment table belongs to assignmentLock, which comes after the chain's
    // main lock and before its module-list lock. Host parameter changes take it, and
    // an undo sets parameter values with the main lock held: no lock before it in
    // that order is taken while a parameter value is set.
    std::array<AssignmentSlot, numAssignableSlots> parameterAssignments {};
    juce::CriticalSection assignmentLock;
    juce::ValueTree assignmentTree { "ParameterAssignments" };
    PostLoadRefresh postLoadRefresh { [this] (int pass) { runPostLoadPass (pass); } };

    std::atomic<int> currentDestination { destinationNone };
    std::atomic<int> previousDestination { destinationNone };

    CommunicationManager communicationManager;
    PitchSequencerManager sequencerManager;

    bool hostWasPlaying = false;

    // Where the host's previous block started, in quarter notes: as the host gave
    // it, or, when it gave none, where the block before led; and how many samples
    // the host played in that block.
    double lastPpqPosition = 0.0;
    int lastBlockPlayedSamples = 0;
    int blockSize = 0;
    std::atomic<bool> reconnectPending { false };
    int savedClientId = -1;
    int reconnectWaitSamples = 0;
    std::atomic<bool> instructionSendPending { false };
    std::atomic<bool> slideSendPending { false };
    std::atomic<bool> reverseSendPending { false };
    // Host parameter changes on the host's threads and the throttle timer both stamp these.
    std::atomic<juce::int64> lastParameterSendTime { 0 };
    std::atomic<bool> parameterSendDone { false };
    juce::AudioParameterBool* playParameter = nullptr;
    std::atomic<bool> startRequested { false };
    std::atomic<bool> stopRequested { false };

    // Update check and installer download.
    std::atomic<bool> updateAvailable { false };
    juce::URL macInstallerUrl;
    juce::URL windowsInstallerUrl;
    juce::String downloadFolder;
    std::atomic<int> downloadState { downloadIdle };
    juce::String versionCheckAddress;
    inline static const juce::String versionKey { "version" };
    inline static const juce::String macUrlKey { "macos_url" };
    inline static const juce::String windowsUrlKey { "windows_url" };
    juce::ThreadPool workerPool { 1 };
    std::array<juce::AudioParameterInt*, 4> outputChannelParameters {};
    bool prepared = false;
    double windowScale = 1.0;
    std::atomic<bool> presetPending { false };
    std::unique_ptr<juce::XmlElement> pendingPreset;
    juce::CriticalSection blockLock;

    inline static const juce::String activeProperty { "Active" };
    inline static const juce::String sequencerIndexProperty { "SequencerIndex" };
    inline static const juce::String destinationIdProperty { "DestinationId" };

private:
    static BusesProperties makeBusesProperties();
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    void followHostTransport (juce::AudioPlayHead* playHead, int numSamples);
    double quarterNotesIn (int samples) const;
    void startFromHost();
    void servePlayRequests();
    void rememberLastNoteOn (const juce::MidiBuffer& midi);
    void adjustAssignmentsAfterChainEdits();
    void applyPendingPreset();
    void runPostLoadPass (int pass);
    void applySavedDefaults();
    void notifyParameterNamesChanged();
    void resetChainForDestination (bool forMidiOutput);
    void setPlayParameter (bool on);

    // The link to a sibling product.
    bool isLinked() const;
    void sendModuleInstruction();
    void sendLooperDirections();
    void sendPlaybackStatus (int status);
    void sendPendingChainSettings();

    void throttledSend();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumivaneAudioProcessor)
};
