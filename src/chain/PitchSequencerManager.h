#pragma once

#include "chain/HostInputNotes.h"
#include "chain/LockOrder.h"
#include "chain/ModuleTypes.h"
#include "chain/ModulesTreeSwap.h"
#include "chain/PlaybackNoteControl.h"
#include "chain/RetiredNotes.h"
#include "chain/SoundingNotes.h"
#include "chain/VireonReverseSetting.h"
#include "common/MessageThreadTimer.h"
#include "common/MessageThreadTrigger.h"
#include "engine/MidiEventBuffer.h"
#include "engine/MidiModule.h"
#include "engine/PlaybackInfo.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <bitset>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

// Owns the chain of modules and runs it over the host's MIDI once per block, in
// step with the host's transport or with note and controller playback control.
// Editor edits that change the chain's structure are queued and applied at the end
// of the next chain block, or by the message thread when no block comes (no audio
// device, a host that stopped calling the plug-in); every edit is mirrored into two
// value trees so that the processor's undo manager can undo it. The module types and their numbers come
// from the type table, whose names the manager takes over (stepType and so on).
//
// Every lock and the order in which they are taken: chain/LockOrder.h.
//
// Nothing outside the chain takes the chain's locks itself. The ways in:
//  - withUndoHistory (fn): fn under the main lock, as every change of the undo
//    history needs (the processor's undo() and redo() go through it); modules an
//    undo or redo brings back are built after the lock is released;
//  - tryUnderMainLock (fn): fn under the main lock only when it is free at once,
//    for the audio thread;
//  - withModule (index, fn): fn on a module under the module-list lock and the
//    module's lock; its result comes back as a copy; tryWithModule, the same
//    when both locks are free at once, for the audio thread;
//  - editModule (index, name, when, write), or MidiModule::edit on a module at
//    hand: a write under the module's lock, declared with the locks released, at
//    once or through the module's debounce;
//  - withModuleList (fn): fn with the module list held still, for a view that
//    reads several entries as one;
//  - getChainView(): a consistent copy of what the views show;
//  - the operations below, each taking what it needs.
// The audio thread holds the main lock and then takes the module-list lock: so
// never declare a change (main lock) while holding the module-list lock or a
// module's lock; copy under the lock, release it, then act.
class PitchSequencerManager : public ModuleTypes,
                              public juce::ValueTree::Listener
{
public:
    enum PlaybackSyncing : int
    {
        none = 0,
        pause = 1,
        stopAndReset = 2
    };

    using PlaybackNoteControl = ::PlaybackNoteControl;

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
        // The module, built, prepared from its neighbours and given its state by the
        // thread that asked, which also wrote its tree entry: the audio thread only
        // puts it in place.
        std::unique_ptr<MidiModule> prepared;
        int previousId = -1; // the module before it, and the one it pushes down, then
        int pushedDownId = -1;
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

    static constexpr int numLoopers = 7;
    static constexpr int timerMs = 250;
    static constexpr int maxModuleId = 10000000;

    PitchSequencerManager();
    ~PitchSequencerManager() override;

    //==============================================================================
    // Block processing (audio thread, or the offline render).
    void processBlock (juce::MidiBuffer& midi, int numSamples, bool fromAudioThread);

    // The same for a host that wraps from the end of its loop to its start inside
    // the block, at a sample offset: what sounds ends there, and the chain plays on
    // from the host position toPpq, as after a jump back there (moveToHostPosition),
    // at the tempo given for the loop's start.
    // Whether it did: the chain does not wrap while note control has triggers
    // (they split the block themselves), and plays the block as it comes. Audio
    // thread.
    struct HostWrap
    {
        int offset;
        double toPpq;
        std::optional<double> bpm {}; // the tempo from the wrap on (the loop's start's), where it differs
    };

    bool processBlock (juce::MidiBuffer& midi, int numSamples, HostWrap wrap);

    // Renders the chain's output over a number of bars offline, as the MIDI file
    // export needs it: only while the chain is stopped. The events carry their
    // sample positions from the start of the render. Every module's state is as it
    // was afterwards. Audio blocks skip the chain while it renders; blockInProgress,
    // when given, is the lock a whole audio block holds: the render waits for the
    // block under way, which may have passed that check already, before it takes the
    // main lock, so that no block waits for the render.
    juce::MidiBuffer renderOffline (int bars, int maxBlockSize = 256, const juce::CriticalSection* blockInProgress = nullptr);

    // The host's MIDI of a block in which the chain does not run (a sibling is the
    // destination, none is chosen yet, or the export renders): it passes unchanged,
    // but for note-offs of notes that do not sound, and the notes the plug-in sends
    // are followed, so that what the chain ends next still knows them. A block of
    // no samples (a host handing over parameter changes) ends nothing. Audio thread.
    void passHostMidi (juce::MidiBuffer& midi, int numSamples);

    //==============================================================================
    // Transport and playback control.
    void playSequence (bool lockHeld);
    void pauseChain();
    void stopChain();

    // Ends every note the plug-in sounds, at the start of the next block: for a
    // change of destination, after which the chain no longer ends what it started.
    void endEverySoundingNote();

    // The host moved from previousPpq to ppq: what sounds ends, and every module
    // moves there. A move on that keeps what sounds (a host that played on past
    // the loop's end the chain wrapped at) leaves its notes to end as they would
    // have, and takes no step it passed over again. A move the host made (a locate,
    // or where it showed a block late that the chain guessed wrong: it wrapped, or
    // played on past the loop's end the chain wrapped at) ends what sounds but a
    // note struck in the block before that the step due there strikes again at
    // the block's first sample: that sounds on, struck once, and ends as the step
    // due does.
    enum class Sounding
    {
        ends,
        keeps,
        endsUnlessStruckAgain
    };

    void transportPositionMoved (double previousPpq, double ppq, Sounding sounding = Sounding::ends);

    // The host changed its tempo inside the block the chain played at the old tempo
    // throughout, and the chain stands at playedTo (quarter notes) where the host
    // stands at hostPosition, close by: the chain's position and the modules'
    // clocks move by the difference, each within its step, nothing ending or
    // starting again. A clock that would have passed a step moves the rest in the
    // blocks after, once it is into the next. The chain moves by whole samples:
    // what it falls short of hostPosition by, in quarter notes, is returned.
    double catchUpWithHost (double playedTo, double hostPosition);

    // Puts the chain at a host position as a jump back there does, wherever it
    // stood: its position becomes the host's, and every module starts again and
    // moves on to it.
    void moveToHostPosition (double ppq);

    // After a move, a step of a module that lies less than a number of samples
    // before the chain's position is still to be taken, at the first sample of the
    // next block: the host passed it inside the block before without the chain
    // hearing of it.
    void takeStepsPassedWithin (double samples);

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
    // The audio block's settings (audio thread, or the processor's set-up).

    // The sample rate and the largest block the host will send.
    void prepare (double sampleRate, int blockSize)
    {
        const juce::ScopedLock main (mainLock);
        playbackInfo.sampleRate = sampleRate;
        playbackInfo.blockSize = blockSize;
    }

    struct HostTiming
    {
        double bpm = 0.0;                // the tempo in use after the call
        bool noteControlActive = false;  // note control starts and stops the chain, not the host
        bool tempoChanged = false;       // the call changed the tempo
    };

    // Takes the host's tempo and time signature for the blocks to come (the
    // processor passes only what the host gives and makes sense; nothing is checked
    // here), and tells the transport following what it needs to know.
    HostTiming followHostTiming (std::optional<double> bpm, std::optional<juce::AudioPlayHead::TimeSignature> signature);

    // The octave set without an undo step (a host parameter, applied by the audio block).
    void setOctave (int octave)
    {
        const juce::ScopedLock main (mainLock);
        playbackInfo.octave = octave;
    }

    // Starts the chain's blocks for MIDI output: one output and its channel parameters.
    void startMidiOutput (const std::array<juce::AudioParameterInt*, 4>& outputChannelParameters)
    {
        const juce::ScopedLock main (mainLock);
        playbackInfo.activeOutputCount = 1;
        activeLooperCount = 1;
        playbackInfo.outputChannelParameters = outputChannelParameters;
        midiOutputActive = true;
    }

    // The context a sibling's chain runs in: three loopers, root 0, no octave.
    void prepareForSibling()
    {
        const juce::ScopedLock main (mainLock);
        playbackInfo.activeOutputCount = 3;
        activeLooperCount = 3;
        playbackInfo.rootNote = 0;
        playbackInfo.octave = -1;
    }

    // The number of loopers a linked sibling has active, as it reports it; kept to
    // 0..numLoopers.
    void setActiveLooperCount (int count)
    {
        const juce::ScopedLock main (mainLock);
        playbackInfo.activeOutputCount = juce::jlimit (0, numLoopers, count);
        activeLooperCount = playbackInfo.activeOutputCount;
    }

    // The active looper or output count, 0..numLoopers, without a lock: the views
    // read it while holding the module-list lock, under which the main lock may not
    // be taken.
    int getActiveLooperCount() const noexcept { return juce::jlimit (0, numLoopers, activeLooperCount.load()); }

    // Back to the chain a destination starts with, recording nothing: for MIDI output
    // one Step module in C major, octave 4, a free loop; for a sibling one Shift
    // module over octaves and fifths, stop-and-reset syncing, no glide, every looper
    // on auto.
    void resetForDestination (bool forMidiOutput);

    // The sibling the chain was last linked to, as the saved state keeps it.
    struct LinkedClient
    {
        bool linked = false;
        int id = -1;
        int type = 0;
    };

    void setLinkedClient (LinkedClient client)
    {
        const juce::ScopedLock main (mainLock);
        linkedClient = client;
    }

    LinkedClient getLinkedClient() const
    {
        const juce::ScopedLock main (mainLock);
        return linkedClient;
    }

    // The latest note-on of an audio block, for the MIDI module's editor: stored by
    // the audio thread without a lock, taken once (and the notice cleared) by the editor.
    void noteLastNoteOn (const juce::uint8* data, int size, int samplePosition) noexcept;
    std::optional<juce::MidiMessage> takeLastNoteOn();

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

    // Replaces the module at the request's index at once (with a sibling, where no
    // chain block runs); the queued type changes are applied through it too.
    void setSequencerTypeImpl (const SetSequencerTypeRequest& request);

    // Queued edits wait for a block; when none comes (no audio device, a host that
    // stopped calling the plug-in), a message-thread timer that finds no block
    // started since its last tick makes them itself, under the main lock when it is
    // free at once, and then calls onEditsAppliedWithoutBlock for what follows a
    // block's edits (the parameter bindings' adjustment). Set before the first edit.
    std::function<void()> onEditsAppliedWithoutBlock;

    // Takes the message thread's making of edits back for good: called before what
    // onEditsAppliedWithoutBlock uses goes, holding no lock of the chain.
    void endEditsWithoutBlock() { editsWithoutBlockTimer.end(); }

    // Asks for step recording into the Step module at index, from the next sub-block.
    void armRecording (int index);

    // Ends step recording, armed or asked for, under the main lock that the audio
    // thread records under.
    void endRecording();

    //==============================================================================
    // Modules that leave the chain (deleted, replaced, undone, or dropped by a
    // load) wait in a list and are deleted on the message thread. While a view
    // holds editors of the chain's modules (addModuleViewer), they wait for that
    // view instead: it takes them (takeRemovedModules) once its editors follow the
    // chain again, so that no editor outlives its module. Every removal raises its
    // editor notice under the module-list lock, so a view that reads the notices
    // under that lock and then takes the list has served the removal of every
    // module it takes. Message thread.
    void addModuleViewer();
    void removeModuleViewer();

    using RemovedModules = std::vector<std::unique_ptr<MidiModule>>;

    // The removed modules, for the caller to delete once it holds no lock of the
    // chain; none while another view holds editors too (the last one left deletes
    // them).
    RemovedModules takeRemovedModules();

    //==============================================================================
    // Undoable state.
    void updateModuleState (int moduleId, const juce::String& xml, const juce::String& changeName, bool silent);

    // fn() under the main lock, where every change of the shared undo history is
    // made (undo and redo, named steps, the parameter tree's writes, state reads and
    // writes); returns what fn returns. The modules that fn's undo or redo brings
    // back are built and put in place once the lock is released, before this
    // returns.
    template <typename Fn>
    decltype (auto) withUndoHistory (Fn&& fn)
    {
        // Modules an undo or redo brings back are built once the lock is released.
        const ReplayedModules replayed (*this);
        const juce::ScopedLock main (mainLock);
        return fn();
    }

    // fn() under the main lock when it is free at once, for an audio block: the
    // export holds the lock for its whole render, and a message-thread step that
    // holds it is not yet complete. Whether fn ran.
    template <typename Fn>
    bool tryUnderMainLock (Fn&& fn)
    {
        const juce::ScopedTryLock main (mainLock);

        if (! main.isLocked())
            return false;

        fn();
        return true;
    }

    void setUndoManager (juce::UndoManager* manager)
    {
        const juce::ScopedLock main (mainLock);
        undoManager = manager;
    }

    //==============================================================================
    // Chain-wide musical settings.
    void setRootNote (int note);
    void setQuantizerPitches (juce::Array<int> pitchClasses, ScaleOption option);
    void setLooperReverse (int looper, VireonReverseSetting setting, bool silent);

    // Editor edits written into the state tree by the 250 ms timer.
    void setOctaveFromEditor (double value);
    void setSlideTimeFromEditor (double seconds);

    // Host parameters: stored at once, without an undo step and without the main
    // lock, which an undo may hold while it sets parameter values.
    void setSlideTimeFromParameter (double seconds) noexcept { slideTime = seconds; }

    void setLooperReverseFromParameter (int looper, VireonReverseSetting setting) noexcept
    {
        if (looper >= 0 && looper < numLoopers)
            looperReverse[(size_t) looper] = (int) setting;
    }

    //==============================================================================
    // Reading the chain (message thread; the host's threads where said).

    int getNumModules() const;

    // noModule outside the chain.
    SequencerType getModuleType (int index) const;

    // fn() with the module list held still, for a view that reads several entries
    // as one (the home page while it builds its editors); returns fn's result. fn
    // may take the home page's own lock and a module's, which come after this one,
    // and never declares a module's change. On the thread that holds the list
    // already, it nests.
    template <typename Fn>
    decltype (auto) withModuleList (Fn&& fn) const
    {
        const juce::ScopedLock list (moduleListLock);
        return fn();
    }

    // The module-list lock itself, only for checks that it is free; views go
    // through withModuleList().
    juce::CriticalSection& getModuleListLock() const noexcept { return moduleListLock; }

    // -1 outside the chain.
    int getModuleId (int index) const;

    // The module at index, or none. On the message thread it stays valid until the
    // message thread itself removes it: modules leaving the chain on other threads
    // are deleted there. Its settings are written under its own lock: read records
    // with MidiModule::copyUnderLock, write with MidiModule::edit.
    MidiModule* getModule (int index) const;

    // fn (module) or fn (module, type) on the module at index, under the module-list
    // lock and the module's lock. For an fn without a result: whether the module was
    // there; otherwise fn's result, or none without the module.
    template <typename Fn>
    auto withModule (int index, Fn&& fn)
    {
        using Result = std::decay_t<decltype (callOn (fn, std::declval<LoadedModule&>()))>;
        const juce::ScopedLock list (moduleListLock);
        auto* entry = chain[index];
        const auto present = entry != nullptr && entry->module != nullptr;

        if constexpr (std::is_void_v<Result>)
        {
            if (present)
            {
                const juce::ScopedLock sl (entry->module->getLock());
                callOn (fn, *entry);
            }

            return present;
        }
        else
        {
            if (! present)
                return std::optional<Result>();

            const juce::ScopedLock sl (entry->module->getLock());
            return std::optional<Result> (callOn (fn, *entry));
        }
    }

    // fn (&module) on the module at index, or fn (nullptr) when there is none, only
    // when the module-list lock and the module's lock are free at once: for an audio
    // block, which never waits for a view that holds the list. Whether fn ran.
    template <typename Fn>
    bool tryWithModule (int index, Fn&& fn)
    {
        const juce::ScopedTryLock list (moduleListLock);

        if (! list.isLocked())
            return false;

        auto* entry = chain[index];

        if (entry == nullptr || entry->module == nullptr)
        {
            fn (static_cast<MidiModule*> (nullptr));
            return true;
        }

        const juce::ScopedTryLock sl (entry->module->getLock());

        if (! sl.isLocked())
            return false;

        fn (entry->module.get());
        return true;
    }

    // Edits the module at index as MidiModule::edit does: write under its lock, then
    // the named change declared at once or through its debounce. An immediate
    // declaration writes the module's state text with no lock of the chain held and
    // records it under the main lock only if the module is still the one at index
    // (and is not about to be replaced by a queued type change): the audio thread
    // never waits for the text being written. False when there is no module at index.
    template <typename Write>
    bool editModule (int index, const juce::String& changeName, MidiModule::StateChange when, Write&& write)
    {
        if (when == MidiModule::StateChange::debounced)
            return withModule (index, [&] (MidiModule& module) { module.edit (changeName, when, write); });

        MidiModule* module = nullptr;
        auto moduleId = -1;

        {
            const juce::ScopedLock list (moduleListLock);
            auto* entry = chain[index];

            if (entry == nullptr || entry->module == nullptr)
                return false;

            module = entry->module.get();
            moduleId = entry->moduleId;
            const juce::ScopedLock sl (module->getLock());
            write (*module);
        }

        // Deleted only by the message thread, or after it has left the chain; the
        // text is made here and checked against the chain below before it is used.
        module->updateXmlState();
        const auto state = module->getState();

        const juce::ScopedLock main (mainLock);

        if (getModule (index) == module && getModuleId (index) == moduleId)
            updateModuleState (moduleId, state, changeName, false);

        return true;
    }

    // What the views show of the chain, copied at one moment.
    struct ModuleView
    {
        SequencerType type = noModule;
        int moduleId = 0;
        MidiModule::Summary summary;
    };

    struct ChainView
    {
        std::vector<ModuleView> modules;
        PlaybackInfo playbackInfo;
        bool playing = false;
        juce::int64 chainPosition = 0;
        bool recording = false;
        double slideTime = 0.0;
        std::array<int, numLoopers> looperReverse {};
        PlaybackSyncing playbackSyncing = pause;
        PlaybackNoteControl noteControl;
        LinkedClient linkedClient;
    };

    ChainView getChainView() const;

    // Copies of single settings, each under the lock that guards it.
    PlaybackInfo getPlaybackInfo() const;

    // fn (pitch classes) under the lock that guards them, without a copy (the
    // audio thread sends them to a linked sibling); returns what fn returns.
    template <typename Fn>
    decltype (auto) withQuantizerPitches (Fn&& fn) const
    {
        const juce::ScopedLock main (mainLock);
        return fn (playbackInfo.quantizerPitches);
    }

    // The settings that decide which note a pitch sounds as, copied together.
    struct PitchSettings
    {
        int rootNote = 0;
        int octave = -1;
        ScaleOption scaleOption = ScaleOption::scaleCustom;
        juce::Array<int> quantizerPitches;
    };

    // The audio thread rewrites the pitch set when it applies a loaded preset, so
    // the views read it only through this copy.
    PitchSettings getPitchSettings() const;

    // The syncing mode and the note control, copied together.
    struct PlaybackSettings
    {
        PlaybackSyncing syncing = pause;
        PlaybackNoteControl noteControl;
    };

    PlaybackSettings getPlaybackSettings() const;

    PlaybackNoteControl getPlaybackNoteControl() const;

    juce::int64 getChainPosition() const;

    // The tempo in use, in beats per minute.
    double getTempo() const;

    // Samples run through the chain since it was built, playing or not.
    juce::uint64 getRunningPosition() const;

    // The chain reset, without a lock, for views that hold the module-list lock
    // (which comes after the main lock): its type (1 free, 2 every N bars) and N.
    struct SequenceLength
    {
        int type = 1;
        int bars = 4;
    };

    SequenceLength getSequenceLength() const noexcept { return { shownSequenceLengthType.load(), shownSequenceLengthBars.load() }; }

    PlaybackSyncing getPlaybackSyncing() const noexcept { return (PlaybackSyncing) playbackSyncing.load(); }
    double getSlideTime() const noexcept { return slideTime.load(); }

    std::array<int, numLoopers> getLooperReverse() const noexcept;
    bool isPlaying() const noexcept { return playing.load(); }
    bool isRenderingOffline() const noexcept { return exportRendering.load(); }
    bool isMidiOutputActive() const noexcept { return midiOutputActive.load(); }

    // The last start or stop the chain made itself in the blocks since the last
    // call (a note or controller of note control, or the end of a loop that stops
    // it), for the processor's transport to follow; taken once. Audio thread.
    enum class OwnTransportChange
    {
        none,
        started,
        paused,
        stopped
    };

    OwnTransportChange takeOwnTransportChange() noexcept { return std::exchange (ownTransportChange, OwnTransportChange::none); }

    //==============================================================================
    // Chain XML.
    void writeToXml (juce::XmlElement* root);
    bool readFromXml (juce::XmlElement* root, bool undoable);

    // The modules of a chain block, built without any lock of the chain, ahead of
    // a load: the load then only puts them in place under its locks.
    using ModuleList = std::vector<std::unique_ptr<LoadedModule>>;
    ModuleList prepareModules (const juce::XmlElement* root);

    // Loads root with its modules built beforehand by prepareModules (root).
    bool readFromXml (juce::XmlElement* root, bool undoable, ModuleList modules);

    // A chain block read without any lock of the chain: its chain-wide values in
    // the order they came, its modules built and their entries of the modules tree
    // made. A load then only puts them in place under its locks.
    struct PreparedChain
    {
        struct Value
        {
            int key = 0;
            int value = 0;
            double number = 0.0;
            std::optional<int> index;
        };

        std::vector<Value> values;
        ModuleList modules;
        std::vector<juce::ValueTree> children;
        juce::ValueTree tree; // a modules tree holding the children, which a load puts in place whole
    };

    PreparedChain prepareChain (const juce::XmlElement* root);
    PreparedChain prepareChain (const juce::XmlElement* root, ModuleList modules);
    void readFromXml (PreparedChain prepared, bool undoable);

    // Puts other in place of the modules tree and other the replaced one, under the
    // main lock (the undo record of a load). With rebuildChain the chain then takes
    // the modules of the tree now in place: built once the main lock is released
    // when an undo or redo swapped it, and put in place together.
    void swapModulesTree (juce::ValueTree& other, bool rebuildChain);

    //==============================================================================
    // Value tree listener.
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int formerIndex) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;

    //==============================================================================
    // Editor notices, consumed with exchange.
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

    // Notices for the processor's parameter bindings, which name their modules by
    // serial (MidiModule::getSerial): modules left, joined, moved or were replaced
    // since the bindings last looked, however many edits that was; or the chain was
    // replaced whole (a load, its undo or redo), whose bindings name their modules
    // by position, as the state gives them.
    std::atomic<bool> chainEditNotice { false };
    std::atomic<bool> chainReplacedNotice { false };

    // Raises the second notice, dropping the first: any edit it told of concerns a
    // chain that is gone.
    void forgetChainEditNotices();

    // The serial of the module at a position (0 for none), and the position of the
    // module with a serial (-1 for none). Under the main lock.
    juce::uint64 moduleSerialAt (int index) const noexcept;
    int indexOfModuleSerial (juce::uint64 serial) const noexcept;

    // Link sends owed, read and cleared by the processor.
    std::atomic<bool> sendModulePending { false };
    std::atomic<bool> sendQuantizationPending { false };
    std::atomic<bool> sendReversePending { false };
    std::atomic<bool> sendSlidePending { false };

    // Step recording: armed (read only outside), and the request the next block serves.
    std::atomic<bool> recording { false };
    std::atomic<bool> recordArmed { false };

    // The chain's value trees: the chain-wide settings and one child per module.
    // Changed only under the main lock (undo, redo and state loads write them); the
    // views never listen to them, as the audio thread changes them too.
    juce::ValueTree settingsTree { "PitchSequencerManager" };
    juce::ValueTree modulesTree { "MidiModules" };

    // Value tree property names.
    inline static const juce::Identifier octaveProperty { "Octave" };
    inline static const juce::Identifier rootNoteProperty { "RootNote" };
    inline static const juce::Identifier quantizedPitchesProperty { "QuantizedPitches" };
    inline static const juce::Identifier scaleOptionProperty { "ScaleOption" };
    inline static const juce::Identifier sequenceLengthProperty { "SequenceLength" };
    inline static const juce::Identifier sequenceLengthTypeProperty { "SequenceLengthType" };
    inline static const juce::Identifier slideTimeProperty { "SlideTime" };
    inline static const juce::Identifier looperReverseProperty { "LooperReverse" };
    inline static const juce::Identifier playbackSyncingProperty { "PlaybackSyncing" };
    inline static const juce::Identifier noteControlActiveProperty { "PlaybackNoteControlActive" };
    inline static const juce::Identifier noteControlStartNoteProperty { "PlaybackNoteControlStartNote" };
    inline static const juce::Identifier noteControlStopNoteProperty { "PlaybackNoteControlStopNote" };
    inline static const juce::Identifier noteControlLatchingProperty { "PlaybackNoteControlLatching" };
    inline static const juce::Identifier noteControlCcControlProperty { "PlaybackNoteControlCcControl" };
    inline static const juce::Identifier noteControlPauseOnStopProperty { "PlaybackNoteControlPauseOnStop" };
    inline static const juce::Identifier moduleIdProperty { "ModuleId" };
    inline static const juce::Identifier moduleDataProperty { "ModuleData" };
    inline static const juce::Identifier moduleChildType { "MidiModule" };

    static constexpr int moduleDataTypeIndex = 0;
    static constexpr int moduleDataStateIndex = 1;

private:
    void timerCallback();
    void startChainTimer();

    // A block of any kind started: the edits' timer leaves the edits to the blocks.
    void countBlockStarted() noexcept
    {
        blocksStarted.fetch_add (1, std::memory_order_relaxed);

        // (The keys struck are the audio thread's: the export's blocks, on a thread
        // of their own, strike none it hears.)
        if (! exportRendering.load (std::memory_order_relaxed))
            struckBlockBefore = std::exchange (struckThisBlock, {});
    }

    // An edit waits for a block, or its notice for the parameter bindings: the
    // edits' timer runs until neither is left. Under the main lock, never on the
    // audio thread.
    void awaitBlockForEdits()
    {
        editsTimerRunning = true;
        editsWithoutBlockTimer.startTimer (editsWithoutBlockMs);
    }
    void applyEditsWithoutBlock();

    // Whether an edit or a bindings notice still waits. Under the main lock.
    bool editsAwaitBlock() const;

    // The glide time brought into its range, for every way a value comes in.
    static double limitSlideTime (double seconds);

    // A stored number that is negative means none.
    static std::optional<int> optionalFromInt (int value);

    // A chain entry for the module, of the type, under the id.
    static std::unique_ptr<LoadedModule> makeEntry (SequencerType type, std::unique_ptr<MidiModule> module, int moduleId)
    {
        auto entry = std::make_unique<LoadedModule>();
        entry->type = type;
        entry->module = std::move (module);
        entry->moduleId = moduleId;
        return entry;
    }

    // Module children that an undo or redo added to the modules tree, or whose
    // module it gave another type or another state, noted under the main lock by the tree listener
    // and built by the same thread once the main lock is released, so that the
    // audio thread does not wait for modules being built; then put in place as the
    // listener would have.
    struct ReplayedChild
    {
        juce::ValueTree child;
        int position = 0;
        bool typeChange = false;
        SequencerType type = noModule;
        juce::String xml;
        bool stateLoad = false; // a module's state, parsed and read once the lock is released
    };

    struct ReplayedModules
    {
        explicit ReplayedModules (PitchSequencerManager& m) : manager (m) { ++historyDepth; }
        ~ReplayedModules() { manager.addReplayedModules(); }
        PitchSequencerManager& manager;
    };

    // How deep this thread is in withUndoHistory.
    static thread_local int historyDepth;

    void addReplayedModules();

    // The chain rebuilt from the modules tree after a swap of the whole tree: its
    // entries copied under the main lock, the modules built without a lock, and
    // the chain replaced by them under the locks at once. False when no rebuild was
    // asked of this thread.
    bool rebuildChainFromTree();

    // Drops the trees the undo records let go of: with no lock of the chain held.
    void releaseTrees();

    void insertSequencerImpl (InsertRequest& request);
    int placeOfInsert (const InsertRequest& request) const;
    // A module entry's place among those of modules in the chain (the tree also
    // holds the entries of inserts waiting for a block). Under the main lock.
    int placeInChain (const juce::ValueTree& child) const;

    template <typename Fn>
    static decltype (auto) callOn (Fn& fn, LoadedModule& entry)
    {
        if constexpr (std::is_invocable_v<Fn&, MidiModule&, SequencerType>)
            return fn (*entry.module, entry.type);
        else
            return fn (*entry.module);
    }

    // Clears both value trees without recording anything, for a destination reset.
    void resetValueTrees();

    // Writes the syncing mode and the note-control settings into the state tree
    // (an absent note or controller as -1).
    void writeTransportSettingsToTree();

    // A module leaving the chain on the audio thread is deleted on the message
    // thread: its change timer may be calling back there at that very moment.
    void setAsideForDeletion (std::unique_ptr<MidiModule> module);

    // Makes room in the set-aside list for what the audio thread may put there,
    // given the count of queued type changes and inserts; under moduleListLock,
    // never on the audio thread.
    void reserveSetAsideRoom (size_t queuedEdits);
    void handleAsyncUpdate();

    void processBlockImpl (juce::MidiBuffer& midi, int numSamples, int startSample);
    bool recordSubBlock (const juce::MidiBuffer& midi, int numSamples, int startSample);
    void splitSubBlock (const juce::MidiBuffer& midi, int numSamples, int startSample);
    void runModules (int numSamples, int startSample, bool endOfSequence, juce::uint64 blockOrigin);
    // The sub-block's events back into the host's buffer; the module output's notes
    // pass the note table there, unless they already did (notesFollowed).
    void mergeSubBlock (juce::MidiBuffer& midi, int numSamples, int startSample, bool notesFollowed);
    void applyQueuedEdits();
    void resumeIfRequested (bool resume);
    void applyStopChange (bool pauseInstead, std::optional<int> position = std::nullopt);

    // The stop at the end of a loop of type 3, at a position of the sub-block.
    void stopAtLoopEnd (int position)
    {
        applyStopChange (false, position);
        noteOwnTransportChange (OwnTransportChange::stopped);
    }

    // Ends every note the chain sounds: each module hands its notes over and
    // forgets them, and the notes sent end, ahead of anything else there, at the
    // start of the next sub-block, or at position within the sub-block under way
    // (the audio thread's own changes). Under the main lock.
    void endSoundingNotes (std::optional<int> position = std::nullopt);

    // Holds the chain for an edit that lands at the end of the next block: it stops
    // playing until then (resumeAfter set if it played), its modules pause and the
    // sounding notes end. Under the main lock.
    void holdForEdit (bool& resumeAfter);

    // A module that joins the chain (appended, or of a new type) and would keep the
    // note-offs of notes it never saw start from passing: the notes sounding then
    // end, as they could no longer end through it. Under the main lock.
    void endNotesStrandedBy (MidiModule& joining);

    // The note table's rules for one event: a note-on is counted; false for a
    // note-off of a note that does not sound, which is not to be sent.
    bool followsNote (const MidiEventBuffer::Event& event) noexcept
    {
        if (event.isNoteOn())
            struckThisBlock.set ((size_t) SoundingNotes::keyOfStatus (event.bytes[0], event.bytes[1]));

        return soundingNotes.follow (event.bytes, (int) event.size);
    }

    // A requested end of every note, when it falls in the sub-block the modules ran
    // over: the notes before it follow the note table, every note sounding then
    // ends ahead of the events at its position, and the notes after it follow.
    // Whether the sub-block's notes followed the table here. Nothing while the
    // export renders, which plays apart from what the host hears.
    bool endSoundingNotesInSubBlock (int startSample, int numSamples)
    {
        // Most sub-blocks have no end due: two plain reads decide.
        if (! endAllAt.has_value() && ! endAllRequested.load (std::memory_order_relaxed))
            return exportRendering.load (std::memory_order_relaxed);

        return endSoundingNotesDue (startSample, numSamples);
    }

    // endSoundingNotesInSubBlock when an end was asked for, or the export renders.
    bool endSoundingNotesDue (int startSample, int numSamples);

    // The same over events of a juce::MidiBuffer that pass without the modules;
    // with controlNotes (a recording sub-block), the note-control notes it names
    // are left out too. Without samples to write them at (an empty host block),
    // the notes to end wait for the next block.
    void followPassedNotes (juce::MidiBuffer& midi, int startSample, int numSamples, const PlaybackNoteControl* controlNotes = nullptr,
                            bool hasSamples = true);

    // Whether an end of every note is due at the next sub-block, taken once.
    bool takeEndRequest() noexcept { return endAllRequested.load (std::memory_order_relaxed) && endAllRequested.exchange (false); }

    // The id of the module after the one at index, or RetiredNotes::chainEnd.
    int followerIdOf (int index) const;
    void restartModule (MidiModule& module);
    void restartAllModules();

    // The tempo changed from previousBpm to playbackInfo.bpm: the chain's position
    // and every module's clocks keep their place in the music. Under mainLock.
    void keepPlaceAcrossTempoChange (double previousBpm);

    // What a new module takes from the chain around the place it will stand: read
    // under the chain's locks, so that the module is made ready without them.
    struct Neighbours
    {
        SequencerType previousType = noModule;          // the module before it
        std::optional<MidiModule::MidiModuleType> pushedDownRole; // an insert: the role of the module it pushes down
        juce::int64 chainPosition = 0;
        bool playing = false;
        bool chainWasEmpty = false;
    };

    Neighbours readNeighbours (int previousIndex, int insertAt) const;
    // Without writeState the caller writes the module's state (updateXmlState)
    // itself, with the chain's locks released.
    void prepareNewModule (LoadedModule& entry, const Neighbours& neighbours, bool isAppend, bool writeState = true);
    juce::ValueTree makeModuleChild (const LoadedModule& entry);

    // A module child's type and state text; none when the list is malformed or the
    // type unknown.
    static std::optional<std::pair<int, juce::String>> readModuleData (const juce::ValueTree& child);
    void beginStep (const juce::String& name);
    juce::UndoManager* undoForChange (bool silent) const;
    int drawModuleId() const;
    int indexOfModuleId (int moduleId) const;

    // Keeps the notes a removed module was sounding, to be ended where it stood:
    // ahead of the module with id followerId.
    void retireModule (LoadedModule& entry, int followerId);

    void writeNoteControlProperties();
    void applyQuantizerPitches (juce::Array<int> pitchClasses, ScaleOption option, bool sorted);
    void applyQuantizedPitchesProperty (const juce::var& value);
    void applyLooperReverseProperty (const juce::var& value);

    // The setting of a module that re-randomises per loop, or a scratch value.
    int& changesPerLoopOf (MidiModule& module);

    // Samples for a position in quarter notes at the current tempo, 0 without one.
    juce::int64 quarterNotesToSamples (double quarterNotes) const;

    // The same before it is taken to a whole sample.
    double quarterNotesToExactSamples (double quarterNotes) const;

    mutable juce::CriticalSection mainLock;
    mutable juce::CriticalSection moduleListLock;

    PlaybackInfo playbackInfo;
    juce::UndoManager* undoManager = nullptr;

    std::atomic<int> playbackSyncing { PlaybackSyncing::pause };

    // Copies of the chain reset's two fields, made under the main lock after each
    // write of them.
    std::atomic<int> shownSequenceLengthType { 1 };
    std::atomic<int> shownSequenceLengthBars { 4 };
    void publishSequenceLength() noexcept
    {
        shownSequenceLengthType = playbackInfo.sequenceLengthType;
        shownSequenceLengthBars = playbackInfo.sequenceLengthBars;
    }
    PlaybackNoteControl playbackNoteControl;
    std::atomic<bool> exportRendering { false };
    std::atomic<bool> midiOutputActive { false };

    juce::OwnedArray<LoadedModule> chain;
    int recordTargetIndex = -1;

    juce::uint64 runningPosition = 0;
    // Some module's clocks still owe part of a catch-up with the host.
    bool tempoClocksOwe = false;
    // The chain's play position in samples; negative during a host count-in, so that
    // the first loop still ends a loop length after the musical start.
    juce::int64 chainPosition = 0;
    std::atomic<bool> playing { false };

    LinkedClient linkedClient;

    std::atomic<double> slideTime { 0.0 };
    std::array<std::atomic<int>, numLoopers> looperReverse {};

    // The last note-on: its three bytes and its sample position in one word.
    std::atomic<juce::uint64> lastNoteOn { 0 };

    // playbackInfo.activeOutputCount, copied whenever it is set.
    std::atomic<int> activeLooperCount { 4 };

    std::atomic<bool> loadingState { false };
    std::atomic<bool> slideChanged { false };
    std::atomic<bool> octaveChanged { false };
    std::atomic<bool> noteControlChanged { false };

    std::vector<ReplayedChild> replayedChildren; // under mainLock
    juce::Thread::ThreadID replayingThread = nullptr; // the thread that noted them

    // A swap of the whole modules tree replayed by an undo or redo, whose modules
    // the thread that replayed it builds (under mainLock).
    bool chainRebuildPending = false;
    juce::Thread::ThreadID rebuildingThread = nullptr;

    // Trees the undo history let go of, dropped outside the locks.
    std::shared_ptr<ReleasedTrees> releasedTrees = std::make_shared<ReleasedTrees>();

    // Modules waiting for deletion on the message thread, under moduleListLock.
    static constexpr size_t reservedSetAside = 16;
    std::vector<std::unique_ptr<MidiModule>> setAsideModules;
    int moduleViewers = 0; // message thread

    // Moves are written into the modules tree (and its undo history) by the thread
    // that asks; the chain follows at the end of the next block, when it is put in
    // the order of the module ids here. Room for them is made by that thread.
    std::vector<int> moveOrder;
    bool movePending = false;
    bool resumeAfterMove = false;

    // The ids of the chain in order, as the next block will leave it.
    void startMoveOrder();
    void putChainInMoveOrder();
    void removeFromMoveOrder (int moduleId);
    std::vector<InsertRequest> insertRequests;
    bool resumeAfterInsert = false;
    // A queued type change with the module of the new type, built by the thread
    // that asked (for the module id it was built with) and made ready there, the
    // settings it carries over and its state included, with the tree entry and undo
    // step written there too: the audio thread only swaps it in.
    struct QueuedTypeChange
    {
        SetSequencerTypeRequest request;
        std::unique_ptr<MidiModule> prepared;
        int preparedId = -1;
    };

    // What a module of another type takes over from the one it replaces.
    void carryOverSettings (MidiModule& module, const MidiModule::Summary& old, MidiModule::MidiModuleType defaultRole);
    void replaceModule (const SetSequencerTypeRequest& request, std::unique_ptr<MidiModule> prepared, int preparedId);
    void swapInReadyModule (QueuedTypeChange& change);
    bool hasQueuedTypeChange (int moduleId) const;
    SequencerType typeAfterQueuedChanges (int index) const;
    void dropQueuedTypeChanges (int moduleId);
    void dropQueuedInserts (std::optional<int> moduleId = std::nullopt); // all of them without an id

    // Drops the requests that match, their prepared modules set aside for deletion.
    template <typename Requests, typename Matches>
    void dropQueued (Requests& requests, Matches&& matches);
    juce::ValueTree moduleChildWithId (int moduleId) const;

    // Set while the chain writes its own edit into the modules tree, which the
    // tree's listener then leaves alone.
    bool writingOwnEdit = false;

    std::vector<QueuedTypeChange> typeRequests;

    // One sub-block's events: the notes the modules edit, and everything else.
    MidiEventBuffer noteBuffer { MidiEventBuffer::blockCapacity };
    juce::MidiBuffer otherEventsBuffer;
    juce::MidiBuffer blockCopy;
    juce::MidiBuffer mergeScratch;
    MidiEventBuffer discardBuffer { 256 };

    // Notes of removed modules that still need their note-offs.
    RetiredNotes retiredNotes;

    // What the plug-in has sent and not yet ended; the audio thread's alone.
    SoundingNotes soundingNotes;

    // The chain's own last start or stop, until the processor takes it; the audio
    // thread's (the export's blocks note none).
    OwnTransportChange ownTransportChange = OwnTransportChange::none;
    void noteOwnTransportChange (OwnTransportChange change) noexcept
    {
        if (! exportRendering.load (std::memory_order_relaxed))
            ownTransportChange = change;
    }

    // The ways the host's keys went, and the sub-block's note-offs of keys whose
    // note-ons passed the modules by, which pass them by too, following the note
    // table; the audio thread's. A note-off of a key never seen pressed sounds
    // wherever its note-on went: it passes by and is sent whatever the table
    // holds.
    HostInputNotes hostInputNotes;
    MidiEventBuffer passedNoteOffs { MidiEventBuffer::blockCapacity };

    // An end of every note asked for: at the next sub-block (any thread, under the
    // main lock, or the audio thread), or at a position of the sub-block under way.
    std::atomic<bool> endAllRequested { false };
    std::optional<int> endAllAt;

    // The keys the chain struck in the block under way and in the one before; and
    // whether the end asked for comes from a move that lets a note struck in the
    // block before, and struck again where the chain moved to, sound on. The
    // audio thread's.
    std::bitset<SoundingNotes::numKeys> struckThisBlock, struckBlockBefore;
    bool endLetsStruckAgainSoundOn = false;

    // The note-offs of such an end, and host MIDI rewritten without stray ones.
    MidiEventBuffer endingNotes { SoundingNotes::numKeys };
    juce::MidiBuffer passedScratch;

    double lastChainTimerChangeMs = 0.0;
    int scratchChangesPerLoop = 0;

    // The message thread's parts: the debounce of the chain-wide settings, and the
    // deletion of set-aside modules.
    MessageThreadTimer chainTimer { [this] { timerCallback(); } };
    MessageThreadTrigger deletionTrigger { [this] { handleAsyncUpdate(); } };

    // Blocks started, and the count the edits' timer found at its last tick
    // (message thread).
    static constexpr int editsWithoutBlockMs = 100;
    std::atomic<juce::uint32> blocksStarted { 0 };
    juce::uint32 blocksAtLastTick = 0;

    // Under the main lock: whether the edits' timer runs, and whether a block set
    // modules aside for it to hand to the deletion. While it runs, a block on
    // another thread leaves the deletion to its next tick, since posting to the
    // message queue from the audio thread may allocate (the framework's queue on
    // Linux gives back its storage whenever it empties).
    bool editsTimerRunning = false;
    bool deletionAwaitsTick = false;
    MessageThreadTimer editsWithoutBlockTimer { [this] { applyEditsWithoutBlock(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PitchSequencerManager)
};
