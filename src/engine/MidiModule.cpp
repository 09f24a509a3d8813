#include "engine/MidiModule.h"

#include "common/VireonCommon.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace
{
// Set while this thread builds a child slot's module. A slot never saves a state of
// its own (the chain saves its parent's), so its module skips the state element:
// thirty-two slots built for the add role would otherwise each write one.
thread_local bool buildingChildSlot = false;

// The lists the slots' modules share, while this thread builds them.
thread_local const std::shared_ptr<MidiModule::ProcessLists>* childSlotLists = nullptr;

// The state element of a module whose settings were never written: shared by every
// new module and child slot, none of which needs a copy of its own.
const std::shared_ptr<const juce::XmlElement>& emptyStateElement()
{
    static const auto element = std::make_shared<const juce::XmlElement> ("MODULE");
    return element;
}
} // namespace

//==============================================================================
juce::Array<MidiModule::MidiModuleType> MidiModule::RoleSet::toArray() const
{
    juce::Array<MidiModuleType> roles;

    for (const auto role : { generate, modify, add })
        if (contains (role))
            roles.add (role);

    return roles;
}

MidiModule::ProcessLists::ProcessLists()
{
    stepOffsets.ensureStorageAllocated (reservedEvents);
    changeEvents.ensureStorageAllocated (reservedChangeEvents);
}

juce::uint64 MidiModule::nextSerial() noexcept
{
    static std::atomic<juce::uint64> last { 0 };
    return last.fetch_add (1, std::memory_order_relaxed) + 1;
}

MidiModule::MidiModule (PlaybackInfo& info, StateCallback callback, ModulatorProgressionStyle defaultStyle, RoleSet roles)
    : processLists (buildingChildSlot && childSlotLists != nullptr ? *childSlotLists : std::make_shared<ProcessLists>()),
      upcomingStepOffsets (processLists->stepOffsets),
      playbackInfo (info),
      outputBuffer (processLists->output),
      changeEvents (processLists->changeEvents),
      stateCallback (std::move (callback)),
      defaultProgressionStyle (defaultStyle),
      acceptedRoleSet (roles),
      keepsStateElement (! buildingChildSlot)
{
    progression.style = defaultStyle;
    pendingNoteOffs.ensureStorageAllocated (reservedNotes);
    publishedState.element = emptyStateElement();
}

MidiModule::~MidiModule()
{
    endDeclarations();

    while (! childSequences.isEmpty())
        childSequences.removeLast();

    while (! spareChildSequences.empty())
        spareChildSequences.pop_back();
}

//==============================================================================
void MidiModule::timerCallback()
{
    // A restarted juce::Timer may fire before a full period has passed since the
    // restart, so the quiet time is measured here.
    const auto quietMs = juce::Time::getMillisecondCounterHiRes() - lastChangeTimeMs.load();

    if (quietMs < debounceMs - 1)
    {
        declarationTimer.startTimer (juce::jmax (1, (int) std::ceil (debounceMs - quietMs)));
        return;
    }

    declarationTimer.stopTimer();
    juce::String changeName;

    {
        // A host parameter may schedule a change from another thread.
        const juce::ScopedLock sl (moduleLock);
        changeName = pendingChangeName;
    }

    declareStateChanged (changeName);
}

void MidiModule::scheduleStateChange (const juce::String& changeName)
{
    const juce::ScopedLock sl (moduleLock);

    if (leftChain)
        return;

    pendingChangeName = changeName;
    lastChangeTimeMs = juce::Time::getMillisecondCounterHiRes();
    declarationTimer.startTimer (debounceMs);
}

void MidiModule::setModuleType (MidiModuleType type, bool, bool silent)
{
    auto slots = (type == MidiModuleType::add && moduleType != MidiModuleType::add && branchesInAddRole()) ? makeChildSequences()
                                                                                                         : ChildSequenceList();

    {
        const juce::ScopedLock sl (moduleLock);

        if (type == moduleType)
        {
            if (type == MidiModuleType::add)
                progression.style = ModulatorProgressionStyle::regular;
        }
        else
        {
            endGeneratedNotesLater();
            killAllowedNotes();

            if (type == MidiModuleType::add)
            {
                enterAddRole (slots);
                progression.style = ModulatorProgressionStyle::regular;
            }
            else
            {
                leaveAddRole (slots);

                if (type == MidiModuleType::modify && modifyMode == ModifyMode::scalar)
                    transposeTypeChanged = true;
            }
        }

        moduleType = type;
    }

    if (! silent)
        declareStateChanged ("sequencer mode");
}

MidiModule::ChildSequenceList MidiModule::makeChildSequences()
{
    ChildSequenceList slots;
    slots.reserve ((size_t) maxChildSequences);
    const auto lists = std::make_shared<ProcessLists>();

    while ((int) slots.size() < maxChildSequences)
        slots.push_back (makeChildSequence (lists));

    return slots;
}

std::unique_ptr<MidiModule::ChildSequence> MidiModule::makeChildSequence (const std::shared_ptr<ProcessLists>& lists)
{
    auto slot = std::make_unique<ChildSequence>();
    const juce::ScopedValueSetter<bool> building (buildingChildSlot, true);
    const juce::ScopedValueSetter<const std::shared_ptr<ProcessLists>*> sharing (childSlotLists, &lists);
    slot->module = makeChildSlot();
    return slot;
}

void MidiModule::enterAddRole (ChildSequenceList& prepared)
{
    if (! branchesInAddRole())
        return;

    // Room for every slot now: later appends on the audio thread never reallocate.
    childSequences.ensureStorageAllocated (maxChildSequences);
    spareChildSequences.reserve ((size_t) maxChildSequences);

    // Slots are built here only when the role changed again after they were made;
    // they share the lists of the slots already there.
    const auto take = [this, &prepared]
    {
        if (prepared.empty())
            return makeChildSequence (childSequences.isEmpty() ? std::make_shared<ProcessLists>()
                                                               : childSequences.getFirst()->module->processLists);

        auto slot = std::move (prepared.back());
        prepared.pop_back();
        return slot;
    };

    while (childSequences.size() < numInitialChildSequences)
        childSequences.add (take().release());

    while (childSequences.size() + (int) spareChildSequences.size() < maxChildSequences)
        spareChildSequences.push_back (take());
}

void MidiModule::leaveAddRole (ChildSequenceList& removed)
{
    // Deleting a child must not leave its notes hanging: they end at the start of
    // this module's next sub-block.
    for (auto* slot : childSequences)
    {
        if (slot->module == nullptr)
            continue;

        for (const auto& note : slot->module->generatedNotes)
            pendingNoteOffs.add (note);

        pendingNoteOffs.addArray (slot->module->pendingNoteOffs);
    }

    for (auto* slot : childSequences)
        removed.emplace_back (slot);

    childSequences.clear (false);

    for (auto& slot : spareChildSequences)
        removed.push_back (std::move (slot));

    spareChildSequences.clear();
    spareChildSequences.shrink_to_fit();
}

void MidiModule::setModifyMode (ModifyMode mode, bool raiseFlag, bool silent)
{
    {
        const juce::ScopedLock sl (moduleLock);

        if (raiseFlag && mode != modifyMode)
            transposeTypeChanged = true;

        modifyMode = mode;
    }

    if (! silent)
        declareStateChanged ("transpose settings");
}

void MidiModule::setGenerateMode (GenerateMode mode, bool)
{
    const juce::ScopedLock sl (moduleLock);

    if (generateMode.keepOriginalNotes && ! mode.keepOriginalNotes)
        killAllowedNotes();

    generateMode = mode;
    generateMode.gateLengthType = applyGateLengthRule (progression.style, generateMode.gateLengthType);
    scheduleStateChange ("generate settings");
}

void MidiModule::setAddingMode (AddingMode mode, bool)
{
    const juce::ScopedLock sl (moduleLock);

    if (addingMode.keepOriginalNote && ! mode.keepOriginalNote)
        killAllowedNotes();

    addingMode = mode;
    addingMode.polyphonic = true;
    scheduleStateChange ("branch settings");
}

void MidiModule::setProgression (ModulatorProgression newProgression, bool)
{
    const juce::ScopedLock sl (moduleLock);

    if (isProgressionStylePermitted (newProgression.style))
    {
        progression = newProgression;
        generateMode.gateLengthType = applyGateLengthRule (progression.style, generateMode.gateLengthType);
    }

    scheduleStateChange ("sequencer progression");
}

void MidiModule::cancelPendingStateChange()
{
    {
        const juce::ScopedLock sl (moduleLock);
        leftChain = true;
    }

    declarationTimer.stopTimer();
}

void MidiModule::endDeclarations()
{
    declarationTimer.end();

    // The children are collected under the lock and ended outside it: ending waits
    // for a declaration under way, which may take other locks.
    std::vector<MidiModule*> children;

    {
        const juce::ScopedLock sl (moduleLock);

        for (auto* slot : childSequences)
            children.push_back (slot->module.get());

        for (const auto& slot : spareChildSequences)
            children.push_back (slot->module.get());
    }

    for (auto* child : children)
        if (child != nullptr)
            child->endDeclarations();
}

// The children are reached under this module's lock: the audio thread appends
// slots while branching. A child's lock is always taken after its parent's.
void MidiModule::pause()
{
    const juce::ScopedLock sl (moduleLock);
    playState = pausePending;

    if (moduleType == MidiModuleType::add)
        for (auto* slot : childSequences)
            slot->module->pause();
}

void MidiModule::stop()
{
    const juce::ScopedLock sl (moduleLock);
    playState = stopPending;

    if (moduleType == MidiModuleType::add)
        for (auto* slot : childSequences)
            slot->module->stop();
}

void MidiModule::followTempoChange (double previousBpm, juce::uint64 at)
{
    const auto bpm = playbackInfo.bpm;

    if (! (previousBpm > 0.0 && bpm > 0.0) || ! std::isfinite (previousBpm) || ! std::isfinite (bpm) || previousBpm == bpm)
        return;

    const juce::ScopedLock sl (moduleLock);

    // The notes' clock starts a stretch at the change, running on from 0 so that it
    // stays small and a note started in it has a whole-sample age at a steady
    // tempo; the notes sounding keep their starts, on the count in beats, which
    // starts again from 0 when none sounds.
    noteClockInBeatsAtOrigin = generatedNotes.isEmpty() ? 0.0 : noteClockInBeatsAtOrigin + noteClockAt (at) * previousBpm;
    noteClockOrigin = at;
    noteClockAtOrigin = 0.0;
    noteClockTempo = bpm;
    ++noteClockStretch;

    moveTempoClocks (previousBpm, bpm, 0.0);

    for (auto* slot : childSequences)
        if (slot->module != nullptr)
            slot->module->followTempoChange (previousBpm, at);
}

bool MidiModule::shiftTempoClocks (double samples)
{
    const auto bpm = playbackInfo.bpm;

    if (! std::isfinite (samples) || ! (bpm > 0.0))
        return true;

    const juce::ScopedLock sl (moduleLock);
    auto whole = moveTempoClocks (bpm, bpm, samples);

    for (auto* slot : childSequences)
        if (slot->module != nullptr)
            whole = slot->module->shiftTempoClocks (samples) && whole;

    return whole;
}

bool MidiModule::moveTempoClocks (double previousBpm, double bpm, double shift)
{
    // A period in seconds lasts as long at any tempo; the notes' clock, which
    // follows the host's beat, moves by the whole shift.
    if (progression.style != ModulatorProgressionStyle::regular || ! progression.synced)
    {
        noteClockAtOrigin += shift;
        return true;
    }

    // The period at the tempo before is asked for first, while the memo still
    // holds it from the last block.
    const auto previousDuration = previousBpm != bpm ? stageDurationMemoised (previousBpm) : 0.0;
    const auto duration = getStageDuration();
    const auto scaled = atTempo (stepAccumulator, previousBpm, bpm);

    // The clock stays in the step it stood in: scaled, one on a step's sample may
    // round to a hair before it (and take that step again), one a hair before a
    // step onto it (and pass over it).
    if (previousDuration > 0.0 && stepAccumulator >= 0.0 && duration > 0.0 && std::isfinite (duration))
    {
        const auto steps = stepQuotient (stepAccumulator, previousDuration);
        const auto stepStart = steps * duration;
        const auto nextStep = (steps + 1.0) * duration;

        // The double just below the next step (a library call) only where the clock
        // would reach it.
        stepAccumulator = scaled < stepStart ? stepStart : (scaled < nextStep ? scaled : std::nextafter (nextStep, 0.0));
    }
    else
    {
        stepAccumulator = scaled;
    }

    // The notes' clock moves as far as the step clock does, so that a gate held
    // within its step still ends before the next.
    const auto wanted = atTempo (stepClockOwed, previousBpm, bpm) + shift;
    stepClockOwed = shiftWithinStep (stepAccumulator, wanted, duration);
    noteClockAtOrigin += wanted - stepClockOwed;
    return stepClockOwed == 0.0;
}

bool MidiModule::gateInNoteValues() const noexcept
{
    // A gate relative to the step is in note values when the step is; a gate of a
    // note value is too, but for one held within a step counted in seconds.
    switch (generateMode.gateLengthType)
    {
        case GateLengthType::relative: return progression.synced;
        case GateLengthType::musical:  return progression.synced || progression.style != ModulatorProgressionStyle::regular;
        default:                       return false;
    }
}

double MidiModule::shiftWithinStep (double& clock, double shift, double period) noexcept
{
    if (shift == 0.0 || ! (period > 0.0) || ! std::isfinite (period))
        return 0.0;

    const auto wanted = clock + shift;

    // Up to a sample before the next step, which is then taken at once. Counting
    // in, the clock takes its first step as it passes -1: it moves up to that and
    // no further (just past it, it is already in that step, and moves once it is
    // into the step proper).
    if (clock < 0.0)
    {
        clock = std::min (wanted, std::max (clock, -1.0));
    }
    else
    {
        const auto start = stepsReached (clock, period) * period;
        clock = juce::jlimit (start, juce::jmax (start, start + period - 1.0), wanted);
    }

    return wanted - clock;
}

void MidiModule::handOverSoundingNotes (SoundingNoteSink* sink)
{
    const juce::ScopedLock sl (moduleLock);
    handOverOwnNotes (sink);
}

void MidiModule::handOverOwnNotes (SoundingNoteSink* sink)
{
    if (sink != nullptr)
    {
        for (const auto& note : generatedNotes)
            sink->add (limitChannel (note.channelOut), juce::jlimit (0, 127, note.noteOut));

        for (const auto& note : pendingNoteOffs)
            sink->add (limitChannel (note.channelOut), juce::jlimit (0, 127, note.noteOut));
    }

    generatedNotes.clear();
    pendingNoteOffs.clearQuick();
    heldInputNotes.clear();
    soundingNoteCount = 0;

    for (auto* slot : childSequences)
        if (slot->module != nullptr)
            slot->module->handOverSoundingNotes (sink);
}

bool MidiModule::passesUnknownNoteOffs()
{
    switch (moduleType)
    {
        case MidiModuleType::modify:   return true;
        case MidiModuleType::generate: return generateMode.keepOriginalNotes;
        case MidiModuleType::add:      break;
    }

    return false;
}

juce::Array<MidiModule::ParameterDestination> MidiModule::getParameterDestinations (bool) { return {}; }

void MidiModule::applyParameterChange (int, float, DestinationProduct) {}

std::optional<float> MidiModule::getParameterValue (int, DestinationProduct) { return std::nullopt; }

double MidiModule::getStageDuration()
{
    return stageDurationMemoised (playbackInfo.bpm);
}

double MidiModule::stageDurationMemoised (double tempo)
{
    const auto bitsOf = [] (double value)
    {
        juce::uint64 bits;
        std::memcpy (&bits, &value, sizeof (bits));
        return bits;
    };

    const auto secondsBits = bitsOf (progression.seconds);
    const auto bpm = bitsOf (tempo);
    const auto rate = bitsOf (playbackInfo.sampleRate);
    auto& memo = stageDurationMemo;

    if (memo.valid && memo.seconds == secondsBits && memo.bpm == bpm && memo.sampleRate == rate
        && memo.noteValue == progression.noteValue && memo.synced == progression.synced)
        return memo.duration;

    memo = { secondsBits, bpm, rate, progression.noteValue, progression.synced, true, stageDurationAt (tempo) };
    return memo.duration;
}

double MidiModule::stageDurationAt (double bpm) const
{
    // A stored period of a few femtoseconds (or an absurd tempo) would make every
    // block step billions of times: no step is shorter than one sample.
    const auto duration = VireonCommon::getRegularDuration (progression, bpm, playbackInfo.sampleRate);
    return duration > 0.0 && duration < 1.0 ? 1.0 : duration;
}

void MidiModule::copySettingsToChild (MidiModule& child)
{
    child.deserializeAndUpdateSettings (serializeData());
}
