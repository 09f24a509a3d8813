#pragma once

#include "engine/MidiModule.h"
#include "engine/RhythmController.h"

#include <array>
#include <optional>

// The Beat module: a rhythm of up to 32 stages that says when notes happen, not
// which pitches. In the generate role it sounds a note on every active step (so a
// later module advancing or resetting on incoming notes is clocked by it); in the
// modify role it masks incoming notes, or holds them for the next active step.
// The rhythm is Euclidean, morphing (unlocked stages flip every few loops) or
// custom.
class RhythmMidiModule : public MidiModule
{
public:
    enum RhythmType : int
    {
        euclideanRhythm = 1,
        morphingRhythm = 2,
        customRhythm = 3
    };

    enum RearrangeMode : int
    {
        maskNotes = 1,
        holdOneNote = 2,
        holdAllNotes = 3
    };

    using Controller = ModuleData::RhythmController;
    static constexpr int numStages = Controller::numStages;
    static constexpr int numNoteSlots = 25;

    // The data record: the rhythm, then the rearrange mode, the morphing settings,
    // the stage locks and follow pitch. Older states hold the rhythm alone, or the
    // rhythm and the rearrange mode.
    static constexpr size_t rearrangeModeOffset = Controller::recordSize;
    static constexpr size_t morphingOffset = rearrangeModeOffset + 4;
    static constexpr size_t changesPerLoopOffset = morphingOffset + 1;
    static constexpr size_t changeFrequencyOffset = changesPerLoopOffset + 4;
    static constexpr size_t lockedStagesOffset = changeFrequencyOffset + 4;
    static constexpr size_t followPitchOffset = lockedStagesOffset + numStages;
    static constexpr size_t dataSize = followPitchOffset + 1;

    static constexpr RoleSet acceptedRoles { MidiModuleType::generate, MidiModuleType::modify };

    RhythmMidiModule (PlaybackInfo& info, StateCallback callback);
    ~RhythmMidiModule() override;

    void process (MidiEventBuffer& buffer, int numSamples, juce::uint64 samplePosition, int startSample, bool endOfSequence) override;
    double getRelativeGateLength() override;
    double getRelativeVelocity() override;
    bool isProgressionStylePermitted (ModulatorProgressionStyle style) override;
    int getSequenceLength() override;
    juce::MemoryBlock serializeData() override;
    void deserializeAndUpdateSettings (juce::MemoryBlock data) override;
    void deserializeAndUpdateState (juce::MemoryBlock data) override;
    juce::Array<ParameterDestination> getParameterDestinations (bool forMidiOutput) override;
    void applyParameterChange (int destinationId, float value, DestinationProduct product) override;
    std::optional<float> getParameterValue (int destinationId, DestinationProduct product) override;
    void advance (int lane) override;
    void resetSequence() override;
    std::unique_ptr<MidiModule> getInstance() override;
    int* getChangesPerLoopSetting() override { return &changesPerLoop; }

    //==============================================================================
    // Switches the rhythm source and declares "Beat Euclidean mode" at once; the
    // Euclidean source rewrites the stages from the stored length, hits and rotation.
    void setRhythmMode (RhythmType type);

    // The source shown to the user, derived from the two flags.
    RhythmType getRhythmMode() const noexcept;

    // The editor's edits. Each writes under the module lock and declares after
    // releasing it, at once or through the debounce; a stage outside the loop, or a
    // value the rhythm refuses, changes and declares nothing.

    // Switches the stage on or off, which makes a Euclidean rhythm a custom one:
    // "Beat step N on" or "Beat step N off", at once.
    void toggleStage (int stage);

    // Locks the stage against morphing changes, or frees it: "Beat step N locked"
    // or "Beat step N unlocked", at once.
    void toggleStageLock (int stage);

    // A stage's note length or velocity factor, 0.01 to 2: "Beat note length N" or
    // "Beat velocity N", debounced.
    void setStageGateLength (int stage, double factor);
    void setStageVelocity (int stage, double factor);

    // One stage more or fewer, within 1..32: the current stage wraps into the new
    // loop and a Euclidean rhythm keeps its hits and rotation inside it, then is
    // spread again. "Beat sequence length", debounced.
    void changeSequenceLength (int change);

    // The Euclidean hits and rotation, spread over the loop while the rhythm is
    // Euclidean: "Beat Euclidean rhythm", debounced. Hits outside 1..length are
    // refused; returns whether the values were taken.
    bool setEuclideanValues (int hits, int rotation);

    // Stages flipped per morphing change (0..32) and loops between changes (1..8):
    // "Beat changes per loop" and "Beat change frequency", debounced.
    void setChangesPerLoop (int changes);
    void setChangeFrequency (int loops);

    static constexpr double minStageFactor = 0.01;
    static constexpr double maxStageFactor = 2.0;
    static constexpr int maxChangeFrequency = 8;

    // The morphing change: flips min (changesPerLoop, unlocked stages) distinct
    // unlocked stages of the loop, each drawn uniformly.
    void recalculateStages();

    // Declared at once as "Beat rearrange mode". Switching to or from masking drops
    // the held notes and ends the notes the module sounds at the next sub-block.
    void setRearrangeMode (int mode);

    // Declared at once as "Beat follow pitch mode". Turning it on stops passing and
    // resetting on incoming notes.
    void setFollowPitch (bool shouldFollow);

    // Incoming notes waiting for the next active stage: a note already held with
    // the same pitch and channel is ignored, and a full list drops the new note.
    void addHeldNote (const ActiveNote& note);

    // Held notes that were played, to be cut at the next regular step.
    void addReleasedNote (const ActiveNote& note);

    //==============================================================================
    Controller controller;
    int rearrangeMode = maskNotes;
    bool morphing = false;
    int changesPerLoop = 1;
    int changeFrequency = 1;
    int loopsSinceChange = 0;
    std::array<int, numStages> candidateStages {};
    std::array<bool, numStages> lockedStages {};
    bool followPitch = false;
    std::array<std::optional<ActiveNote>, numNoteSlots> heldNotes;
    std::array<std::optional<ActiveNote>, numNoteSlots> releasedNotes;
    std::optional<ShortMidiMessage> lastIncomingNoteOn;

    bool passesUnknownNoteOffs() override;

protected:
    void handOverOwnNotes (SoundingNoteSink* sink) override;

private:
    bool isHoldMode() const noexcept { return rearrangeMode == holdOneNote || rearrangeMode == holdAllNotes; }
    void applyRearrangeMode (int mode);
    void countFinishedLoop();

    void processOnIncomingNotes (const MidiEventBuffer& buffer, int numSamples, juce::uint64 samplePosition, int startSample);
    void processOnRegularSteps (const MidiEventBuffer& buffer, int numSamples, juce::uint64 samplePosition, int startSample);
    void processRearranging (const MidiEventBuffer& buffer, int numSamples, juce::uint64 samplePosition, int startSample);
    void startStageNote (int position, juce::uint64 samplePosition);
    void maskIncomingNote (const ShortMidiMessage& message, int position, juce::uint64 samplePosition);
    void holdIncomingNote (const ShortMidiMessage& message, int position, juce::uint64 samplePosition, bool atStep);
    void playHeldNotes (int position, juce::uint64 samplePosition, bool cutAtNextStep);
    void playHoldNote (ActiveNote note, int position, juce::uint64 samplePosition, bool cutAtNextStep);
    void cutReleasedNotes (int position, juce::uint64 samplePosition, int startSample);
    void endMeasuredNotes (int numSamples, juce::uint64 samplePosition, int startSample);
    void forgetReleasedNote (const ActiveNote& note);
    NoteHandle findGeneratedNote (const ActiveNote& note) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RhythmMidiModule)
};
