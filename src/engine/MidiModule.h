#pragma once

#include "common/MessageThreadTimer.h"
#include "common/ModulatorProgression.h"
#include "common/VireonCommon.h"
#include "engine/ActiveNote.h"
#include "engine/HeldInputNotes.h"
#include "engine/MidiEventBuffer.h"
#include "engine/NoteList.h"
#include "engine/PlaybackInfo.h"
#include "engine/ShortMidiMessage.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

// The abstract base of every module type of the chain. It holds the settings all
// types share, the running state of stepping and note emission, the module's state
// element and a 250 ms debounce that turns edits into named state declarations.
//
// The chain manager drives process() on the audio thread; editors call the setters
// on the message thread. moduleLock is always the last lock taken, and the state
// callback is never called while it is held.
class MidiModule
{
public:
    //==============================================================================
    enum MidiModuleType : int
    {
        generate = 1,
        modify = 2,
        add = 3
    };

    enum ModifyMode : int
    {
        semitones = 0,
        scalar = 1
    };

    enum DestinationProduct : int
    {
        midiOutput = 0,
        saltmere = 1,
        kelpfold = 2
    };

    enum GateLengthType : int
    {
        relative = 1,
        seconds = 2,
        musical = 3,
        mirror = 4,
        hold = 5
    };

    struct GenerateMode
    {
        bool keepOriginalNotes = true;
        bool resetOnMidi = false;
        int gateLengthType = GateLengthType::relative;
        double relativeLength = 1.0;
        double secondsLength = 1.0;
        int syncedLength = 9;
        double velocity = 0.8;
    };

    struct AddingMode
    {
        bool keepOriginalNote = true;
        bool transposed = true;
        bool polyphonic = true;
        bool gated = false;
        double probability = 1.0;
    };

    struct ChangeEvent
    {
        enum Kind : int
        {
            incoming = 0,
            step = 1
        };

        int samplePosition = 0;
        int kind = incoming;
        ShortMidiMessage message;
    };

    struct ChildSequence
    {
        bool active = false;
        int note = 0;
        int channel = 0;
        juce::uint8 velocity = 0;
        std::unique_ptr<MidiModule> module;
    };

    struct ParameterDestination
    {
        int id = 0;
        juce::String name;
    };

    // The roles a module type can take, as a set.
    class RoleSet
    {
    public:
        constexpr RoleSet (std::initializer_list<MidiModuleType> roles) noexcept
        {
            for (const auto role : roles)
                bits |= bitOf (role);
        }

        constexpr bool contains (MidiModuleType role) const noexcept { return (bits & bitOf (role)) != 0; }
        constexpr bool operator== (const RoleSet& other) const noexcept { return bits == other.bits; }

        // In role order: generate, modify, add.
        juce::Array<MidiModuleType> toArray() const;

    private:
        static constexpr unsigned bitOf (MidiModuleType role) noexcept { return 1u << (unsigned) role; }

        unsigned bits = 0;
    };

    using LaneFlags = std::array<bool, ModulatorProgression::numLanes>;

    // Lists used on the audio thread, reserved for N entries at construction:
    // juce::Array gives storage back after removals unless told a minimum, and
    // the minimum here is what reserving N entries allocates, so removing entries
    // never frees memory only to take it again.
    template <typename T, int N>
    using RealtimeList = juce::Array<T, juce::DummyCriticalSection, (N + N / 2 + 8) & ~7>;

    static constexpr int reservedNotes = 128;
    static constexpr int reservedEvents = 512;

    // The notes a module has started, chained by incoming note number.
    struct IncomingNoteOf
    {
        int operator() (const ActiveNote& note) const noexcept { return note.noteIn; }
    };

    using GeneratedNotes = NoteList<ActiveNote, reservedNotes, IncomingNoteOf>;
    using NoteHandle = GeneratedNotes::Handle;

    // A sub-block's change events: every event of the chain's note list, and the
    // steps between them.
    static constexpr int reservedChangeEvents = MidiEventBuffer::blockCapacity + reservedEvents;

    // The lists that live only through one process() call: its output, its step
    // offsets and its change events, reserved for a full block. A module has a set
    // of its own, but the modules of one module's child slots share one: they play
    // one after another under that module's lock, so entering the add role reserves
    // one set rather than one for each slot.
    struct ProcessLists
    {
        ProcessLists();

        MidiEventBuffer output { MidiEventBuffer::blockCapacity };
        RealtimeList<int, reservedEvents> stepOffsets;
        RealtimeList<ChangeEvent, reservedChangeEvents> changeEvents;
    };

    using StateCallback = std::function<void (juce::String, juce::String)>;

    static constexpr int numLanes = ModulatorProgression::numLanes;
    static constexpr int debounceMs = 250;
    static constexpr int numInitialChildSequences = 10;

    // Child sequences that can play at once. Entering the add role builds them all
    // on the calling thread: ten slots plus spares that become slots when ten
    // children play together, so branching never builds a module on the audio
    // thread. A trigger finding all of them playing starts no child.
    static constexpr int maxChildSequences = 32;

    // Play states.
    static constexpr int playing = 0;
    static constexpr int halted = 1;
    static constexpr int pausePending = 2;
    static constexpr int stopPending = 3;

    //==============================================================================
    // A module type passes the roles it takes (its acceptedRoles).
    MidiModule (PlaybackInfo& info, StateCallback callback, ModulatorProgressionStyle defaultStyle,
                RoleSet roles = { generate, modify, add });
    virtual ~MidiModule();

    // A number no other module built in this process has: a binding names its
    // module by it, wherever in the chain the module goes.
    juce::uint64 getSerial() const noexcept { return builtSerial; }

    // Virtual operations, in slot order. Where a type has nothing of its own the
    // base gives the common answer: only the style none is permitted, there is no
    // running state to take over, every lane's pitch is 0 and stepping and
    // restarting change nothing.
    void timerCallback();
    virtual void setModuleType (MidiModuleType type, bool unused, bool silent);
    virtual void setModifyMode (ModifyMode mode, bool raiseFlag, bool silent);
    virtual void process (MidiEventBuffer& buffer, int numSamples, juce::uint64 samplePosition, int startSample, bool endOfSequence);
    virtual LaneFlags applyMidiMessage (const ShortMidiMessage& message);
    virtual double getRelativeGateLength() { return 1.0; }
    virtual double getRelativeVelocity() { return 1.0; }
    virtual bool isProgressionStylePermitted (ModulatorProgressionStyle style) { return style == ModulatorProgressionStyle::none; }
    virtual int getSequenceLength() { return 0; }
    virtual void setStageEnabled (int /*stage*/, bool /*enabled*/) {}
    virtual bool getCurrentStageEnabled() { return true; }
    virtual juce::MemoryBlock serializeData() = 0;
    virtual void deserializeAndUpdateSettings (juce::MemoryBlock data) = 0;
    virtual void deserializeAndUpdateState (juce::MemoryBlock /*data*/) {}
    virtual juce::Array<MidiModuleType> getAcceptedModuleTypes() { return acceptedRoleSet.toArray(); }
    virtual juce::Array<ParameterDestination> getParameterDestinations (bool forMidiOutput);
    virtual void applyParameterChange (int destinationId, float value, DestinationProduct product);
    // The value 0..1 at which applyParameterChange gives the destination's setting as
    // it stands (a bound host parameter shows it); none for an id the type lacks.
    virtual std::optional<float> getParameterValue (int destinationId, DestinationProduct product);
    virtual bool hasFixedModifyMode() { return false; }
    virtual int getFirstPitch() { return 0; }
    virtual double getPitchInternal (int /*lane*/) { return 0.0; }
    virtual void advance (int /*lane*/) {}
    virtual void resetSequence() {}
    virtual std::unique_ptr<MidiModule> getInstance() = 0;
    virtual double getStageDuration();

    // Gives a child sequence of the same type this module's data settings (and
    // whatever else the type's getInstance() copies). The base goes through
    // serializeData(), which allocates; types that branch override it to copy in
    // place, since it runs on the audio thread for every new child.
    virtual void copySettingsToChild (MidiModule& child);

    // A module of the same type to hold a branch; a branch start gives it its
    // content through copySettingsToChild. Types whose getInstance() changes this
    // module (Morph re-randomises its stages) build a plain one instead, so that
    // preparing slots (entering the add role, loading a state) leaves it as it was.
    virtual std::unique_ptr<MidiModule> makeChildSlot() { return getInstance(); }

    // Whether the add role starts child sequences. A type whose process() plays the
    // role its own way starts none, and no slots are built for it.
    virtual bool branchesInAddRole() const { return true; }

    // The changes-per-loop setting of a type that re-randomises as loops finish, so
    // that repositioning can hold it at 0; none for the other types.
    virtual int* getChangesPerLoopSetting() { return nullptr; }

    // Moves the clocks followTempoChange() keeps in the music from the tempo
    // previousBpm to bpm (a span of note values lasts previousBpm / bpm times as
    // many samples now), then by what each still owes plus shift samples, within
    // the step each stands in; whether none owes anything now. Under the module's
    // lock.
    virtual bool moveTempoClocks (double previousBpm, double bpm, double shift);

    // A count of samples at previousBpm scaled to bpm.
    static double atTempo (double samples, double previousBpm, double bpm) noexcept
    {
        // At the same tempo a clock stays as it stands: x * t / t may come out an ulp
        // below x, before the start of the step the clock stands on.
        return previousBpm == bpm ? samples : samples * previousBpm / bpm;
    }

    // Moves a clock counting toward steps of period samples by shift, but within
    // the step it stands in, so that no step is taken twice or passed over (a
    // clock before its first step stays); gives what it could not move yet.
    static double shiftWithinStep (double& clock, double shift, double period) noexcept;

    //==============================================================================
    // Play-state requests, carried out by the next process() call.
    void pause();
    void stop();

    // The chain's tempo changed from previousBpm to the one the playback
    // information now holds. Clocks that count samples toward a length in note
    // values (the step clock of a module stepping at a synced note value, and what
    // a type counts so itself) are scaled to keep their place in the music, so that
    // the steps after the change fall on the host's beats; so is the notes' clock,
    // which ages each note whose length is in note values. The change comes at the
    // chain's running sample at. Takes the module's lock; child sequences follow.
    void followTempoChange (double previousBpm, juce::uint64 at);

    // The same clocks moved by a few samples, each within its step (the chain
    // catching up with the host after a tempo change inside a block); what a clock
    // could not move without passing a step it owes, to move once it has moved on
    // into the next (a later call, with 0 samples when nothing more is to move).
    // Whether nothing is owed. Takes the module's lock; child sequences follow.
    bool shiftTempoClocks (double samples);

    // Takes the notes a module hands over (handOverSoundingNotes): one call for
    // every note-on sent and not yet ended.
    struct SoundingNoteSink
    {
        virtual ~SoundingNoteSink() = default;
        virtual void add (int channel, int note) noexcept = 0;
    };

    // For the chain, which ends these notes itself (the module leaves the chain, or
    // the chain stops, pauses or moves): hands every note the module has sent on
    // and not yet ended to sink, when there is one, and forgets them, so that no
    // note-off of the module's follows for them. Takes the module's lock.
    void handOverSoundingNotes (SoundingNoteSink* sink);

    // Whether a note-off the module knows no note-on of passes through it, so that
    // a note started before the module joined the chain still ends through it.
    // Under the module's lock.
    virtual bool passesUnknownNoteOffs();

    // For a module leaving the chain: drops a change still waiting for the debounce
    // and declares nothing from now on, so that an editor still holding the module
    // cannot write its settings over the module that took its place.
    void cancelPendingStateChange();

    // Takes the debounce back for good, in this module and its children. Called
    // before a module is destroyed away from the message thread, so that a
    // declaration never reads a module whose own type's part is already gone.
    void endDeclarations();

    // Debounced setters: the change is declared 250 ms after the last one.
    void setGenerateMode (GenerateMode mode, bool unused);
    void setAddingMode (AddingMode mode, bool unused);
    void setProgression (ModulatorProgression newProgression, bool unused);

    // Rebuilds the state element and hands its text and the change name to the
    // state callback. Takes no lock.
    void declareStateChanged (const juce::String& changeName);

    // How an edit from outside is declared: at once, or through the 250 ms debounce
    // (a drag then makes one undo step).
    enum class StateChange
    {
        atOnce,
        debounced
    };

    // The way in for an edit of the module's settings from outside: write (given
    // this module) runs under the module's lock; the change is then declared under
    // its name, at once with the lock released, or through the debounce. Declaring
    // takes the chain's main lock: call this holding no lock of the chain.
    template <typename Write>
    void edit (const juce::String& changeName, StateChange when, Write&& write)
    {
        {
            const juce::ScopedLock sl (moduleLock);
            write (*this);

            if (when == StateChange::debounced)
                scheduleStateChange (changeName);
        }

        if (when == StateChange::atOnce)
            declareStateChanged (changeName);
    }

    // What read (given this module) returns, taken under the module's lock: a
    // consistent copy of records the audio thread also reads and writes.
    template <typename Read>
    auto copyUnderLock (Read&& read)
    {
        const juce::ScopedLock sl (moduleLock);
        return read (*this);
    }

    // The settings every view of a module shows, copied under the module's lock.
    struct Summary
    {
        MidiModuleType role = generate;
        ModifyMode modifyMode = scalar;
        ModulatorProgression progression;
        GenerateMode generateMode;
        AddingMode addingMode;
        int sequenceLength = 0;
        int playState = halted;
    };

    Summary getSummary();

    // Module state element. updateXmlState() writes the settings into the element
    // under the module's lock; its text is made, outside every lock, when first
    // asked for after a change.
    void updateXmlState();
    bool readFromXml (const juce::XmlElement* moduleElement);
    void loadState (const juce::String& xmlText);
    juce::String getState() const;

    // The state element as it stood at its latest change, shared and never changed
    // again: what getState() writes out, for a caller that wants the element
    // without writing and parsing its text.
    std::shared_ptr<const juce::XmlElement> getStateElement() const;

    //==============================================================================
    // Block processing.
    bool increment (int numSamples, bool force);

    // After increment() moved the step clock to a new position in whole samples,
    // the position itself lay `beyond` samples past that (less than a sample
    // either way): a step that lies less than `within` samples (one unless said)
    // before the position is still to be taken, at the position's first sample; one
    // further before is not (the sequence's first step aside).
    void settleStepAfterMove (double beyond, double within = 1.0);
    void getMixedChangeEvents (const MidiEventBuffer& buffer, int numSamples, int startSample);
    void addChangeEvent (int samplePosition, int kind, const ShortMidiMessage& message) noexcept;
    const RealtimeList<int, reservedEvents>& getUpcomingRegularProgressionEvents (int numSamples);

    // Ends every note the module let through, at the start of the next sub-block.
    void killAllowedNotes();

    // Ends every generated note at the start of the next sub-block.
    void endGeneratedNotesLater();

    // Back to the start: resetSequence() and the step clock, under the module lock.
    void restartSequence();

    // In the add role: tries to start a child sequence for an incoming note-on at
    // the given offset; returns whether the note-on itself is to be passed on.
    bool createChildSequence (const ShortMidiMessage& note, int position);

    //==============================================================================
    // Note emission and pitch.
    int getPitch (int lane);

    // The incoming note moved by the module's transposition, in its scale. Within
    // a sub-block whose memo holds, a scale step is one table read.
    int transposePitch (int note)
    {
        const auto& memo = transpositionMemo;

        if (memo.valid && memo.tableReady && note >= -maxWholeStepNote && note <= maxWholeStepNote)
            return pitchQuantizer.quantizeHalfStepsPrepared (2 * note + memo.halfSteps, playbackInfo.quantizerPitches);

        return transposePitchWithMemo (note);
    }

    void createNoteOn (MidiEventBuffer& buffer, int position, juce::uint64 samplePosition);
    void createNoteOnInternal (MidiEventBuffer& buffer, const ActiveNote& source, int position, bool alsoIncoming);

    void createNoteOff (MidiEventBuffer& buffer, int position, int channel, int note)
    {
        buffer.addNoteOff (limitChannel (channel), juce::jlimit (0, 127, note), (juce::uint8) 0, juce::jmax (0, position));

        // Notes let through and ended here were never counted.
        soundingNoteCount = juce::jmax (0, soundingNoteCount - 1);
    }

    ActiveNote createNoteOff (MidiEventBuffer& buffer, int position, NoteHandle generated);

    // createNoteOff (buffer, position, generated) for a caller that does not need
    // the ended note: it is not copied out of the list.
    void endGeneratedNote (MidiEventBuffer& buffer, int position, NoteHandle generated);
    // Ends the generated notes whose gate closes within the slice. Called at every
    // event of a sub-block: the common case, nothing to end, is decided here.
    void endGeneratedNotes (MidiEventBuffer& buffer, int numSamples, juce::uint64 samplePosition, int startSample)
    {
        if (moduleType == MidiModuleType::generate && ! generatedNotes.isEmpty())
            endDueGeneratedNotes (buffer, numSamples, samplePosition, startSample);
    }
    void createTransposedAftertouch (MidiEventBuffer& buffer, const ShortMidiMessage& message, int position);

    // A MIDI channel brought into 1..16.
    static int limitChannel (int channel) noexcept { return juce::jlimit (1, 16, channel); }

    // The octave term added to a lane value: octaves -1 and 0 lie 24 semitones apart.
    static int getOctaveTerm (int octave) noexcept { return octave >= 0 ? 12 * octave + 24 : 12 * octave + 12; }

    // The current channel of output 1, 0 meaning no output.
    int getOutputChannel() const noexcept { return playbackInfo.getOutputChannel (0); }

    juce::CriticalSection& getLock() noexcept { return moduleLock; }

    //==============================================================================
    // State element constants.
    inline static const juce::String paramTagName { "MODULE_PARAM" };
    inline static const juce::String keyModuleType { "saveStateModuleType" };
    inline static const juce::String keyKeepOriginalNotes { "saveStateGenerateModeKeepOriginalNotes" };
    inline static const juce::String keyResetOnMidi { "saveStateGenerateModeResetOnMidi" };
    inline static const juce::String keyGateLengthType { "saveStateGenerateModeGateLengthType" };
    inline static const juce::String keyRelativeLength { "saveStateGenerateModeGateLengthRelativeLength" };
    inline static const juce::String keySecondsLength { "saveStateGenerateModeGateLengthSecondsLength" };
    inline static const juce::String keySyncedLength { "saveStateGenerateModeGateLengthSyncedLength" };
    inline static const juce::String keyVelocity { "saveStateGenerateModeVelocity" };
    inline static const juce::String keyTransposeType { "saveStateModifyModeTransposeType" };
    inline static const juce::String keyKeepOriginalNote { "saveStateAddingModeKeepOriginalNote" };
    inline static const juce::String keyTransposed { "saveStateAddingModeTranposed" };
    inline static const juce::String keyPolyphonic { "saveStateAddingModePolyphonic" };
    inline static const juce::String keyGated { "saveStateAddingModeGated" };
    inline static const juce::String keyProbability { "saveStateAddingModeProbability" };
    inline static const juce::String keyProgression { "saveStateProgression" };
    inline static const juce::String keySerializedModuleData { "saveStateSerializedModuleData" };

    // Value texts of the state element.
    static juce::String formatDecimal (double value);

    //==============================================================================
    int soundingNoteCount = 0;
    const std::shared_ptr<ProcessLists> processLists; // the lists below are its
    RealtimeList<int, reservedEvents>& upcomingStepOffsets;
    std::atomic<bool> transposeTypeChanged { false };
    std::atomic<bool> refreshRequested { false };
    PlaybackInfo& playbackInfo;
    ModulatorProgression progression;
    int playState = halted;
    MidiModuleType moduleType = MidiModuleType::generate;
    GenerateMode generateMode;
    ModifyMode modifyMode = ModifyMode::scalar;
    AddingMode addingMode;
    MidiEventBuffer& outputBuffer;
    bool atSequenceStart = true;
    double stepAccumulator = 0.0;
    double stepClockOwed = 0.0; // samples the step clock has yet to move (shiftTempoClocks)

    // The clock a note whose length is in note values is aged by, so that the note
    // lasts its length in the host's quarter notes whatever the tempo does while it
    // sounds, and a gate held within its step ends before the next. It runs in
    // stretches of steady tempo, each begun by a tempo change: within a stretch it
    // counts samples at that tempo, reading noteClockAtOrigin at the chain's
    // running sample noteClockOrigin and running a sample a sample, moved on as the
    // step clock is when the chain catches up with the host. A note started in the
    // stretch is aged in those samples (whole ones at a steady tempo); one started
    // before, by the clock's count in beats (samples times beats a minute, the same
    // for a span of music at any tempo: noteClockInBeatsAtOrigin where the
    // stretch's clock reads 0) brought to samples at the stretch's tempo. A tempo
    // change starts a stretch and leaves the notes as they are: it costs the same
    // however many notes sound.
    juce::uint64 noteClockOrigin = 0;
    double noteClockAtOrigin = 0.0;
    double noteClockInBeatsAtOrigin = 0.0;
    double noteClockTempo = 0.0;
    juce::uint32 noteClockStretch = 0;
    double noteClockAt (juce::uint64 samplePosition) const noexcept
    {
        return noteClockAtOrigin + (double) (juce::int64) (samplePosition - noteClockOrigin);
    }

    // A generated note's age on the note clock where it reads clockNow, in samples
    // at the tempo now.
    double noteClockAge (const ActiveNote& note, double clockNow) const noexcept
    {
        if (note.noteClockStretch == noteClockStretch)
            return clockNow - note.noteClockStart;

        return clockNow + (noteClockInBeatsAtOrigin - note.noteClockStartInBeats) / noteClockTempo;
    }

    // Whether the generated notes' lengths are in note values (and aged by the
    // note clock) rather than in seconds.
    bool gateInNoteValues() const noexcept;
    // increment()'s last clock value, period and quotient of the two, kept for the
    // next call.
    double lastStepClock = -1.0, lastStepDuration = 0.0, lastStepQuotient = 0.0;
    bool stepPending = true;
    // How far past its start the pending step was taken, where the chain learned
    // of a move only then (settleStepAfterMove). A note of that step sounds its
    // gate from where it starts, late, unless it would then run on into the next
    // step: its note clock starts as much earlier as it would, so that it ends
    // where it would have, had the step been taken on time (noteClockLead).
    double stepTakenLate = 0.0;
    double noteStartLate = 0.0;
    double noteClockLead (double gateFactor);
    // A gate factor's unit in samples, from the period given, where the gate's
    // kind has one.
    std::optional<double> gateBaseLength (double stageDuration) const noexcept;
    GeneratedNotes generatedNotes; // in the order they started
    juce::uint32 generatedNotesAdded = 0; // counts additions to generatedNotes, which createNoteOnInternal() makes
    RealtimeList<ActiveNote, reservedNotes> pendingNoteOffs;
    HeldInputNotes heldInputNotes; // at most 128: the oldest is forgotten beyond
    std::optional<int> followedNote;
    std::optional<int> channelOverride;
    std::optional<int> velocityOverride;
    int stepLimit = -1;
    juce::uint64 stepsTaken = 0;
    juce::OwnedArray<ChildSequence> childSequences;
    int newestChildIndex = 0;
    RealtimeList<ChangeEvent, reservedChangeEvents>& changeEvents;

protected:
    // Calls visit (samplePosition, kind, message) for the sub-block's change events
    // in order, as getMixedChangeEvents() lists them: the incoming events of the
    // buffer and the steps between them, incoming events first at equal positions,
    // and no step where an incoming event already stands. Nothing is copied; the
    // buffer and the step offsets must stay as they are while it runs.
    template <typename Visit>
    void forEachChangeEvent (const MidiEventBuffer& buffer, int numSamples, int startSample, Visit&& visit)
    {
        const auto stepping = progression.style == ModulatorProgressionStyle::regular && playState == playing;
        const auto& steps = stepping ? getUpcomingRegularProgressionEvents (numSamples) : upcomingStepOffsets;
        forEachChangeEvent (buffer, numSamples, startSample, steps, stepping ? steps.size() : 0, visit);
    }

    // The same with the first numSteps step offsets given.
    template <typename Visit>
    static void forEachChangeEvent (const MidiEventBuffer& buffer, int numSamples, int startSample,
                                    const RealtimeList<int, reservedEvents>& steps, int numSteps, Visit&& visit)
    {
        const auto first = buffer.firstIndexAtOrAfter (startSample);
        const auto last = buffer.firstIndexAtOrAfter (startSample + numSamples);
        auto stepIndex = 0;
        auto anyVisited = false;
        auto lastPosition = 0;

        const auto visitStepsBefore = [&] (int position, bool inclusive)
        {
            while (stepIndex < numSteps)
            {
                const auto stepPosition = startSample + steps.getUnchecked (stepIndex);

                if (stepPosition > position || (! inclusive && stepPosition == position))
                    break;

                if (! anyVisited || lastPosition != stepPosition)
                {
                    anyVisited = true;
                    lastPosition = stepPosition;
                    visit (stepPosition, (int) ChangeEvent::step, ShortMidiMessage {});
                }

                ++stepIndex;
            }
        };

        for (auto i = first; i < last; ++i)
        {
            const auto& event = buffer[i];
            const auto position = event.samplePosition;
            visitStepsBefore (position, false);
            anyVisited = true;
            lastPosition = position;
            visit (position, (int) ChangeEvent::incoming, static_cast<const ShortMidiMessage&> (event));

            // Steps at this position are covered by the incoming event.
            while (stepIndex < numSteps && startSample + steps.getUnchecked (stepIndex) == position)
                ++stepIndex;
        }

        visitStepsBefore (std::numeric_limits<int>::max(), true);
    }

    // Whether the step clock, running on through the next numSamples samples,
    // surely reaches no step boundary: calls of increment() along the way then
    // change nothing but the clock itself (and leave the sequence start), so one
    // call at the end does what a call at every event did.
    bool clockStaysWithinPeriod (int numSamples, double duration) const noexcept
    {
        const auto clock = stepAccumulator;
        return clock >= 0.0 && duration > 0.0 && std::isfinite (duration)
               && belowNextBoundary (stepQuotient (clock, duration), clock, clock + numSamples, duration);
    }

    // The end of a sub-block: incoming events kept or removed, the module's output
    // copied in, owed note-offs sent, and every note ended where a loop ends.
    void finishSubBlock (MidiEventBuffer& buffer, int numSamples, juce::uint64 samplePosition, int startSample, bool endOfSequence);

    // handOverSoundingNotes() under the module's lock. The base hands over its
    // generated notes, the note-offs it owes and its child sequences' notes, and
    // forgets the incoming notes it let through (those are their sender's).
    virtual void handOverOwnNotes (SoundingNoteSink* sink);

    // Starts or restarts the debounce with the given change name, under the module's
    // lock; the caller holds whatever lock its field writes need.
    void scheduleStateChange (const juce::String& changeName);

    // Keeps heldInputNotes in step with the incoming notes of a sub-block that stay
    // in the shared buffer.
    void trackPassedThroughNotes (const MidiEventBuffer& buffer, int numSamples, int startSample);

    // Where a forced note-off goes at the end of the sequence.
    int getForcedNoteOffPosition (const ActiveNote& note, juce::uint64 samplePosition, int startSample, int numSamples) const;

    // Where a note-off goes that ends a note `lead` samples ahead of position (a
    // hold gate ahead of the next note, a reset at the restart): never before the
    // note's own note-on nor the sub-block, so that it always follows the note-on
    // it ends, also within a chord or a block that starts with the note.
    int getNoteOffPositionAhead (const ActiveNote& note, int position, int lead, juce::uint64 samplePosition, int startSample) const;

    // A hold gate meeting a new note at position: ends the held note (the oldest
    // generated one) ahead of it and returns where the new note starts.
    int endHeldNoteBefore (int position, juce::uint64 samplePosition, int startSample, int numSamples);

    // How far ahead of the next note a held note ends.
    static constexpr int holdNoteOffLead = 16;

    juce::CriticalSection moduleLock;

    // Snaps the module's pitches to the chain's scale; used under moduleLock.
    mutable VireonCommon::PitchQuantizer pitchQuantizer;

    juce::XmlElement storedState { "MODULE" };
    juce::uint64 storedStateVersion = 0; // under moduleLock, counts changes of storedState

    // storedState as it stood at one change, copied under the module's lock and
    // then shared unchanged: a host saving from its own thread reads it without the
    // module's lock (the audio thread's), and its text is made outside every lock,
    // as writing takes far longer than copying.
    struct StateCopy
    {
        std::shared_ptr<const juce::XmlElement> element;
        juce::uint64 version = 0;
    };

    StateCopy copyStoredState(); // under moduleLock
    StateCopy updateStateElement(); // takes moduleLock
    void publishState (StateCopy copy); // a newer copy replaces an older one

    // Under publishedStateLock: the latest copy and, once asked for, its text.
    StateCopy publishedState;
    mutable juce::String publishedStateText;
    mutable bool publishedTextMade = false;
    mutable juce::SpinLock publishedStateLock;
    StateCallback stateCallback;
    juce::String pendingChangeName;
    bool leftChain = false; // under moduleLock
    std::atomic<double> lastChangeTimeMs { 0.0 };
    MessageThreadTimer declarationTimer { [this] { timerCallback(); } };

private:
    void carryOutPlayRequest (MidiEventBuffer& buffer, int startSample, bool isStop);
    // Returns the earliest sample at which one of the notes left can end (a lower
    // bound: no note ends in a slice ending before it).
    juce::int64 endDueGeneratedNotes (MidiEventBuffer& buffer, int numSamples, juce::uint64 samplePosition, int startSample);
    void actOnStep (const ChangeEvent& event, juce::uint64 samplePosition, int startSample);
    void handleModifyEvent (const ShortMidiMessage& message, int position, juce::uint64 samplePosition);
    void handleGenerateEvent (const ChangeEvent& event, juce::uint64 samplePosition, int startSample, int numSamples);
    void restartGeneratedNotes (int position, juce::uint64 samplePosition);
    // Starts the note a modifying module makes of an incoming note-on, on the given
    // output channel (not 0).
    void startTransposedNote (const ShortMidiMessage& message, int position, juce::uint64 samplePosition, int outputChannel);

    void resetStepClock();

    // increment() past its role and play-state checks, with the step period given.
    bool advanceStepClock (int numSamples, bool force, double duration);

    // advanceStepClock (numSamples, false, duration) where clockStaysWithinPeriod()
    // said so: only the clock moves on.
    void advanceStepClockWithinPeriod (int numSamples, double duration) noexcept
    {
        if ((stepLimit != -1 && stepsTaken >= (juce::uint64) juce::jmax (0, stepLimit)) || numSamples == 0)
            return;

        const auto quotient = stepQuotient (stepAccumulator, duration);
        stepAccumulator += numSamples;
        lastStepClock = stepAccumulator;
        lastStepDuration = duration;
        lastStepQuotient = quotient;
        atSequenceStart = false;
    }

    // trunc (clock / duration): the steps a clock has reached. Steps are placed at
    // their samples by multiplying (i x duration), and the division's rounding may
    // disagree with that at a clock standing on a step's sample: there the
    // multiplication decides, so that the clock takes the step where it was placed.
    static double stepsReached (double clock, double duration) noexcept
    {
        auto steps = std::trunc (clock / duration);

        if (clock >= 0.0)
        {
            if ((steps + 1.0) * duration <= clock)
                steps += 1.0;
            else if (steps * duration > clock)
                steps -= 1.0;
        }

        return steps;
    }

    // stepsReached (clock, duration), kept from increment()'s last call where the
    // clock and the period are the same.
    double stepQuotient (double clock, double duration) const noexcept
    {
        return clock == lastStepClock && duration == lastStepDuration ? lastStepQuotient : stepsReached (clock, duration);
    }

    // Whether trunc (later / duration) surely equals quotient, that of an earlier
    // clock value, without dividing: later lies clearly below the next boundary
    // (the margin is far above the division's rounding).
    static bool belowNextBoundary (double quotient, double earlier, double later, double duration) noexcept
    {
        return later >= earlier && quotient >= 0.0 && later < (quotient + 1.0) * duration * (1.0 - 1.0e-12);
    }
    // Slots are built and deleted outside the module lock, so that a role change
    // never holds up the audio thread for the time that takes.
    using ChildSequenceList = std::vector<std::unique_ptr<ChildSequence>>;
    ChildSequenceList makeChildSequences();
    std::unique_ptr<ChildSequence> makeChildSequence (const std::shared_ptr<ProcessLists>& lists);
    void enterAddRole (ChildSequenceList& prepared);
    void leaveAddRole (ChildSequenceList& removed);
    void processAddRole (const MidiEventBuffer& buffer, int numSamples, juce::uint64 samplePosition, int startSample);
    void runChildSequences (int numSamples, juce::uint64 samplePosition, int startSample);

    // Back to the base state of a new instance, so that a slot's child can be
    // reused; notes it still sounds are ended into output at position.
    void prepareAsChild (MidiEventBuffer& output, int position);

    // getStageDuration()'s last answer and what it was found from, compared bit for
    // bit: a block asks for the period at every event, and it changes only with the
    // progression's timing, the tempo and the sample rate.
    struct StageDurationMemo
    {
        juce::uint64 seconds = 0, bpm = 0, sampleRate = 0;
        int noteValue = 0;
        bool synced = false;
        bool valid = false;
        double duration = 0.0;
    };

    StageDurationMemo stageDurationMemo;

    // The period getStageDuration() gives at a tempo, found anew, and through the memo.
    double stageDurationAt (double bpm) const;
    double stageDurationMemoised (double bpm);

    // transposePitch()'s offset, found at the first note of a sub-block in which
    // the module takes no step and kept to the sub-block's end: nothing else moves
    // it meanwhile (the settings change under the module's lock, the scale under
    // the chain's). Outside such a sub-block it is found for every note.
    struct TranspositionMemo
    {
        bool enabled = false, valid = false;
        bool scalar = false, tableReady = false;
        int halfSteps = 0;
        double offset = 0.0;
    };

    TranspositionMemo transpositionMemo;

    // Notes up to this far from 0 transpose in whole half semitones without overflow.
    static constexpr int maxWholeStepNote = 1 << 24;

    // transposePitch() with the memo brought up to date first.
    int transposePitchWithMemo (int note);

    ModulatorProgressionStyle defaultProgressionStyle;
    const RoleSet acceptedRoleSet;
    ChildSequenceList spareChildSequences;

    // False for a child slot's module, which never saves a state: updateXmlState()
    // leaves its element empty.
    const bool keepsStateElement;

    const juce::uint64 builtSerial = nextSerial();
    static juce::uint64 nextSerial() noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiModule)
};
