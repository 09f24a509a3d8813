/*
 * Builds and tears down the chain, resets it for a destination, and holds its chain-wide settings
 * and locked reads. The root note and scale setters change the live values in playbackInfo under
 * the main lock, then write the same values to settingsTree as one named undo step. Octave and
 * glide edits from the editor only set the live value and a flag, and start the chain timer. The
 * reading methods return copies, or a module pointer, under the lock that guards the data. Where
 * both locks are needed, the main lock is taken before the module-list lock.
 */
#include "chain/PitchSequencerManager.h"

#include "common/ThreadRandom.h"
#include "common/VireonCommon.h"

#include <cmath>

namespace
{
// A juce::MidiBuffer event: its time (int32), its size (uint16), up to three bytes.
constexpr int bytesPerEvent = (int) (sizeof (juce::int32) + sizeof (juce::uint16)) + 3;

// Room for the most events a chain block carries; the merged block holds the
// modules' notes beside the host's events, and is swapped with the host's buffer.
constexpr int reservedBufferBytes = MidiEventBuffer::blockCapacity * bytesPerEvent;
constexpr int reservedMergeBytes = 2 * reservedBufferBytes;

// Wraps any integer into 0..11. The % operator keeps the sign of its left operand, so -3 % 12 is
// -3 and needs 12 added to become 9.
int floorMod12 (int value) noexcept
{
    const auto remainder = value % 12;
    return remainder < 0 ? remainder + 12 : remainder;
}

// A tree property holds a juce::var, so the integers are wrapped one by one into a var array, in
// the same order.
juce::var toVarArray (const juce::Array<int>& values)
{
    juce::Array<juce::var> list;

    for (const auto v : values)
        list.add (v);

    return list;
}
} // namespace

//==============================================================================
PitchSequencerManager::PitchSequencerManager()
{
    settingsTree.addListener (this);
    modulesTree.addListener (this);

    // Storage for the block buffers and queues is allocated here, off the audio path, so that
    // filling them during a block need not allocate while they stay within these sizes.
    otherEventsBuffer.ensureSize (reservedBufferBytes);
    blockCopy.ensureSize (reservedBufferBytes);
    mergeScratch.ensureSize (reservedMergeBytes);
    passedScratch.ensureSize (reservedMergeBytes);
    moveOrder.reserve (reservedSetAside);
    setAsideModules.reserve (reservedSetAside);
    insertRequests.reserve (16);
    typeRequests.reserve (16);

    for (auto& reverse : looperReverse)
        reverse = VireonReverseSetting::reverseAuto;
}

PitchSequencerManager::~PitchSequencerManager()
{
    // A host may destroy the chain on a thread of its own: nothing of it runs on the
    // message thread from here on, and no module declares a change while its type's
    // part is taken apart.
    editsWithoutBlockTimer.end();
    chainTimer.end();
    deletionTrigger.end();

    // Modules still in the chain and those waiting for deletion both hold callbacks into this
    // object, so both groups are told to stop before anything is freed.
    for (auto* loaded : chain)
        if (loaded->module != nullptr)
            loaded->module->endDeclarations();

    for (auto& module : setAsideModules)
        module->endDeclarations();

    // The listeners go first, so that nothing done to the trees from here on calls back into a
    // chain being taken apart.
    settingsTree.removeListener (this);
    modulesTree.removeListener (this);

    while (! chain.isEmpty())
        chain.removeLast();
}

//==============================================================================
std::unique_ptr<MidiModule> PitchSequencerManager::createModuleForType (SequencerType type, int moduleId)
{
    // The callback keeps the module's id and not its index, because an index changes when modules
    // are moved, inserted or deleted, while the id still finds the right one.
    auto callback = [this, moduleId] (juce::String xml, juce::String changeName)
    { updateModuleState (moduleId, xml, changeName, false); };

    return ModuleTypes::create (type, playbackInfo, std::move (callback));
}

int PitchSequencerManager::drawModuleId() const
{
    // Draws from 0 to maxModuleId - 1, so -1 is never drawn and can stand for no module.
    return ThreadRandom::get().nextInt (maxModuleId);
}

// Takes no lock itself: the caller must keep the chain from changing for as long as it uses the
// index.
int PitchSequencerManager::indexOfModuleId (int moduleId) const
{
    for (int i = 0; i < chain.size(); ++i)
        if (chain.getUnchecked (i)->moduleId == moduleId)
            return i;

    return -1;
}

juce::ValueTree PitchSequencerManager::makeModuleChild (const LoadedModule& entry)
{
    juce::ValueTree child (moduleChildType);
    child.setProperty (moduleIdProperty, entry.moduleId, nullptr);
    // The list order is fixed by moduleDataTypeIndex (0) and moduleDataStateIndex (1). No undo
    // manager is passed, since the child is in no tree yet; what can be undone is its addition.
    child.setProperty (moduleDataProperty, juce::Array<juce::var> { (int) entry.type, entry.module->getState() }, nullptr);
    return child;
}

// Opens a new undo transaction, so that the tree writes following it are undone together. Without
// an undo manager, or while a state loads, it does nothing.
void PitchSequencerManager::beginStep (const juce::String& name)
{
    if (undoManager != nullptr && ! loadingState)
        undoManager->beginNewTransaction (name);
}

juce::UndoManager* PitchSequencerManager::undoForChange (bool silent) const
{
    // A null undo manager makes a value tree write take effect without being recorded.
    return silent ? nullptr : undoManager;
}

//==============================================================================
// The audio block's settings

PitchSequencerManager::HostTiming PitchSequencerManager::followHostTiming (std::optional<double> bpm,
                                                                          std::optional<juce::AudioPlayHead::TimeSignature> signature)
{
    const juce::ScopedLock main (mainLock);
    const auto tempoChanged = bpm.has_value() && *bpm != playbackInfo.bpm;

    if (tempoChanged)
    {
        // The old tempo is saved before it is overwritten, because keepPlaceAcrossTempoChange
        // works from the previous tempo passed in and the new one already in playbackInfo.
        const auto previousBpm = playbackInfo.bpm;
        playbackInfo.bpm = *bpm;
        keepPlaceAcrossTempoChange (previousBpm);
    }

    if (signature.has_value())
    {
        playbackInfo.timeSignatureNumerator = signature->numerator;
        playbackInfo.timeSignatureDenominator = signature->denominator;
        // The ratio is the bar's length in whole notes: 6/8 gives 0.75 and 4/4 gives 1.0. The cast
        // avoids integer division, which would make 6/8 zero.
        playbackInfo.timeSignatureRatio = (double) signature->numerator / (double) signature->denominator;
    }

    return { playbackInfo.bpm, playbackNoteControl.active, tempoChanged };
}

void PitchSequencerManager::resetForDestination (bool forMidiOutput)
{
    const juce::ScopedLock main (mainLock);
    // The setters called below read the undoManager member, so clearing it for this scope keeps
    // their steps out of the history. It is restored on return, before the main lock is released.
    // Those setters take the main lock again, which a juce::CriticalSection allows on the same
    // thread.
    const juce::ScopedValueSetter<juce::UndoManager*> nothingUndoable (undoManager, nullptr);
    resetValueTrees();

    if (forMidiOutput)
    {
        playbackInfo.octave = 4;
        settingsTree.setProperty (octaveProperty, 4, nullptr);
        // This must come before the scale is set: setRootNote transposes the pitches already
        // there, which would shift a scale set earlier.
        setRootNote (0);
        setQuantizerPitches ({ 0, 2, 4, 5, 7, 9, 11 }, ScaleOption::scaleMajor);
        setSequenceLengthBars (4);
        setSequenceLengthFree();
    }
    else
    {
        playbackSyncing = stopAndReset;
        playbackInfo.rootNote = 0;
        playbackInfo.octave = -1;
        setQuantizerPitches ({ 0, 7 }, ScaleOption::scaleOctavesAndFifths);
        slideTime = 0.0;

        // In the tree too, so that undoing the first glide change has a value to return to.
        settingsTree.setProperty (slideTimeProperty, 0.0, nullptr);

        for (int looper = 0; looper < numLoopers; ++looper)
            setLooperReverse (looper, VireonReverseSetting::reverseAuto, false);
    }

    writeTransportSettingsToTree();
    clearSequencers();
    addSequencer (forMidiOutput ? stepType : shiftType, true);
}

// Packs the note into one 64-bit word so that a reader never sees half of it: status in bits 0-7,
// note in 8-15, velocity in 16-23, sample position in 32-63. Status 0x90, note 60, velocity 100 at
// sample 256 gives 0x0000010000643C90.
void PitchSequencerManager::noteLastNoteOn (const juce::uint8* data, int size, int samplePosition) noexcept
{
    if (size < 3)
        return;

    // Release stores: the editor takes the notice with an exchange, which then sees
    // the note; a sequentially consistent store would fence every block.
    lastNoteOn.store ((juce::uint64) data[0] | ((juce::uint64) data[1] << 8) | ((juce::uint64) data[2] << 16)
                          | ((juce::uint64) (juce::uint32) samplePosition << 32),
                      std::memory_order_release);
    lastNoteOnNotice.store (true, std::memory_order_release);
}

std::optional<juce::MidiMessage> PitchSequencerManager::takeLastNoteOn()
{
    // The notice is cleared before the word is read. A note arriving in between raises it again,
    // so that note may be returned twice but is not missed.
    if (! lastNoteOnNotice.exchange (false))
        return std::nullopt;

    const auto word = lastNoteOn.load();
    return juce::MidiMessage ((int) (word & 0xff), (int) ((word >> 8) & 0xff), (int) ((word >> 16) & 0xff),
                              (double) (juce::int32) (juce::uint32) (word >> 32));
}

PitchSequencerManager::ChainView PitchSequencerManager::getChainView() const
{
    ChainView view;
    const juce::ScopedLock main (mainLock);

    {
        // The list lock is held only while the entries are copied; the main lock stays held for
        // the whole view.
        const juce::ScopedLock list (moduleListLock);

        for (const auto* entry : chain)
            view.modules.push_back ({ entry->type, entry->moduleId, entry->module->getSummary() });
    }

    view.playbackInfo = playbackInfo;
    view.playing = playing;
    view.chainPosition = chainPosition;
    view.recording = recording;
    view.slideTime = slideTime;
    view.looperReverse = getLooperReverse();
    view.playbackSyncing = getPlaybackSyncing();
    view.noteControl = playbackNoteControl;
    view.linkedClient = linkedClient;
    return view;
}

//==============================================================================
// Chain-wide settings

void PitchSequencerManager::setRootNote (int note)
{
    // Moves the scale along with the root. With root 0 and pitches {0, 7}, note 2 gives root 2 and
    // {2, 9}. Pitches that wrap keep their place in the list, so it may no longer be ascending.
    const juce::ScopedLock main (mainLock);
    const auto shift = note - playbackInfo.rootNote;
    const auto newRoot = floorMod12 (note);

    for (auto& pitch : playbackInfo.quantizerPitches)
        pitch = floorMod12 (pitch + shift);

    playbackInfo.rootNote = newRoot;

    // Both properties share one step, so that a single undo brings back the root and its pitches
    // together.
    beginStep ("root note change");
    settingsTree.setProperty (rootNoteProperty, newRoot, undoManager);
    settingsTree.setProperty (quantizedPitchesProperty, toVarArray (playbackInfo.quantizerPitches), undoManager);
}

void PitchSequencerManager::setQuantizerPitches (juce::Array<int> pitchClasses, ScaleOption option)
{
    applyQuantizerPitches (std::move (pitchClasses), option, true);
}

// Values outside 0..11 are dropped, not wrapped, and an empty result becomes {0}, so the set
// always has a pitch. Sorted, {14, 7, 3} becomes {3, 7}. Duplicates are kept.
void PitchSequencerManager::applyQuantizerPitches (juce::Array<int> pitchClasses, ScaleOption option, bool sorted)
{
    const juce::ScopedLock main (mainLock);
    juce::Array<int> pitches;

    for (const auto pitch : pitchClasses)
        if (pitch >= 0 && pitch <= 11)
            pitches.add (pitch);

    if (pitches.isEmpty())
        pitches.add (0);

    if (sorted)
        pitches.sort();

    playbackInfo.quantizerPitches = pitches;
    playbackInfo.scaleOption = option;
    playbackInfo.scaleHasBeenSet = true;

    beginStep ("scale change");
    settingsTree.setProperty (scaleOptionProperty, (int) option, undoManager);
    settingsTree.setProperty (quantizedPitchesProperty, toVarArray (pitches), undoManager);
}

void PitchSequencerManager::setLooperReverse (int looper, VireonReverseSetting setting, bool silent)
{
    if (looper < 0 || looper >= numLoopers)
        return;

    const juce::ScopedLock main (mainLock);
    looperReverse[(size_t) looper] = (int) setting;

    if (silent)
        return;

    // All the loopers' settings go into one property, so each undo step holds the complete set and
    // not only the looper that changed.
    juce::Array<juce::var> values;

    for (const auto& reverse : looperReverse)
        values.add (reverse.load());

    beginStep ("reverse");
    settingsTree.setProperty (looperReverseProperty, values, undoManager);
}

void PitchSequencerManager::setOctaveFromEditor (double value)
{
    const juce::ScopedLock main (mainLock);
    // The inner limit comes before the cast because converting a double too large for an int is
    // undefined. 1.0e9 becomes 1.0e6, then 8; -1 becomes 0.
    playbackInfo.octave = juce::jlimit (0, 8, (int) juce::jlimit (-1.0e6, 1.0e6, value));
    octaveChanged = true;
    startChainTimer();
}

void PitchSequencerManager::setSlideTimeFromEditor (double seconds)
{
    // The glide time and its flag are atomics, so no main lock is taken here.
    slideTime = limitSlideTime (seconds);
    slideChanged = true;
    startChainTimer();
}

void PitchSequencerManager::resetValueTrees()
{
    const juce::ScopedLock main (mainLock);
    // The listeners are detached while the trees are emptied, so that the chain does not take the
    // removals for edits to follow. They must be attached again afterwards, or undo and redo would
    // no longer reach the chain.
    settingsTree.removeListener (this);
    modulesTree.removeListener (this);
    settingsTree.removeAllProperties (nullptr);
    settingsTree.removeAllChildren (nullptr);
    modulesTree.removeAllProperties (nullptr);
    modulesTree.removeAllChildren (nullptr);
    settingsTree.addListener (this);
    modulesTree.addListener (this);
}

double PitchSequencerManager::limitSlideTime (double seconds)
{
    // NaN would slip through jlimit, whose comparisons are all false for it, so it is caught
    // first. Infinity also becomes 0 and not 5.
    return std::isfinite (seconds) ? juce::jlimit (0.0, 5.0, seconds) : 0.0;
}

std::optional<int> PitchSequencerManager::optionalFromInt (int value)
{
    if (value < 0)
        return std::nullopt;

    return value;
}

//==============================================================================
// Reading the chain

int PitchSequencerManager::getNumModules() const
{
    const juce::ScopedLock list (moduleListLock);
    return chain.size();
}

PitchSequencerManager::SequencerType PitchSequencerManager::getModuleType (int index) const
{
    const juce::ScopedLock list (moduleListLock);
    // OwnedArray's index operator returns null for an index out of range, so a stale or negative
    // index ends in noModule and needs no separate check.
    const auto* entry = chain[index];
    return entry != nullptr ? entry->type : noModule;
}

int PitchSequencerManager::getModuleId (int index) const
{
    const juce::ScopedLock list (moduleListLock);
    const auto* entry = chain[index];
    return entry != nullptr ? entry->moduleId : -1;
}

MidiModule* PitchSequencerManager::getModule (int index) const
{
    const juce::ScopedLock list (moduleListLock);
    const auto* entry = chain[index];
    return entry != nullptr ? entry->module.get() : nullptr;
}

PlaybackInfo PitchSequencerManager::getPlaybackInfo() const
{
    const juce::ScopedLock main (mainLock);
    return playbackInfo;
}

PitchSequencerManager::PitchSettings PitchSequencerManager::getPitchSettings() const
{
    const juce::ScopedLock main (mainLock);
    return { playbackInfo.rootNote, playbackInfo.octave, playbackInfo.scaleOption, playbackInfo.quantizerPitches };
}

PitchSequencerManager::PlaybackSettings PitchSequencerManager::getPlaybackSettings() const
{
    const juce::ScopedLock main (mainLock);
    return { getPlaybackSyncing(), playbackNoteControl };
}

PlaybackNoteControl PitchSequencerManager::getPlaybackNoteControl() const
{
    const juce::ScopedLock main (mainLock);
    return playbackNoteControl;
}

juce::int64 PitchSequencerManager::getChainPosition() const
{
    const juce::ScopedLock main (mainLock);
    return chainPosition;
}

double PitchSequencerManager::getTempo() const
{
    const juce::ScopedLock main (mainLock);
    return playbackInfo.bpm;
}

juce::uint64 PitchSequencerManager::getRunningPosition() const
{
    const juce::ScopedLock main (mainLock);
    return runningPosition;
}

std::array<int, PitchSequencerManager::numLoopers> PitchSequencerManager::getLooperReverse() const noexcept
{
    std::array<int, numLoopers> directions {};

    // Each entry is loaded on its own, so a change made meanwhile may show in some entries and not
    // in others.
    for (size_t i = 0; i < directions.size(); ++i)
        directions[i] = looperReverse[i].load();

    return directions;
}
