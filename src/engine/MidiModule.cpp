#include "engine/MidiModule.h"

#include "common/ThreadRandom.h"
#include "common/VireonCommon.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>

namespace
{
// Truncation toward zero that never overflows: NaN gives 0.
int truncToInt (double value) noexcept
{
    if (! (value == value))
        return 0;

    return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), value);
}

int floorDiv (int value, int divisor) noexcept
{
    const auto quotient = value / divisor;
    return (value % divisor != 0 && (value < 0)) ? quotient - 1 : quotient;
}

bool isNoteOnWithVelocity (const ShortMidiMessage& message) { return message.isNoteOn (false); }

bool isAnyNoteOff (const ShortMidiMessage& message) { return message.isNoteOff (true); }

juce::String memoryBlockText (const juce::MemoryBlock& block) { return block.toBase64Encoding(); }

// Set while this thread builds a child slot's module. A slot never saves a state of
// its own (the chain saves its parent's), so its module skips the state element:
// thirty-two slots built for the add role would otherwise each write one.
thread_local bool buildingChildSlot = false;

// The lists the slots' modules share, while this thread builds them.
thread_local const std::shared_ptr<MidiModule::ProcessLists>* childSlotLists = nullptr;

juce::MemoryBlock decodeMemoryBlock (const juce::String& text)
{
    // The framework allocates the size stated before the dot as it reads it, so a
    // negative or absurd one asked for more memory than exists: the size must be
    // decimal digits and no more than the characters after the dot hold.
    const auto dot = text.indexOfChar ('.');
    const auto stated = text.substring (0, dot);

    if (dot <= 0 || dot > 18 || ! stated.containsOnly ("0123456789")
        || stated.getLargeIntValue() * 8 > (juce::int64) (text.length() - dot - 1) * 6)
        return {};

    juce::MemoryBlock block;

    if (! block.fromBase64Encoding (text))
        block.reset();

    return block;
}

// The state element of a module whose settings were never written: shared by every
// new module and child slot, none of which needs a copy of its own.
const std::shared_ptr<const juce::XmlElement>& emptyStateElement()
{
    static const auto element = std::make_shared<const juce::XmlElement> ("MODULE");
    return element;
}

// A copy of a child of a read state element as a read of the state's text gives
// it: the chain writes its blocks from the element, and they must hold what a read
// of the text holds. Attributes read back as they are written; texts and nested
// elements may not (white space between elements is dropped, adjacent texts are
// merged, line ends are changed), so a child holding any goes through its text.
std::unique_ptr<juce::XmlElement> copyAsReadBack (const juce::XmlElement& child)
{
    if (child.getFirstChildElement() == nullptr)
        return std::make_unique<juce::XmlElement> (child);

    return juce::parseXML (child.toString());
}

// What a module's state element holds, read with no lock taken: each entry whose
// key is known, in the element's order, with its value decoded (a later entry of a
// key read over an earlier one), and the entries kept for the stored element.
enum class ModuleStateKey
{
    moduleType,
    keepOriginalNotes,
    resetOnMidi,
    gateLengthType,
    relativeLength,
    secondsLength,
    syncedLength,
    velocity,
    transposeType,
    keepOriginalNote,
    transposed,
    polyphonic,
    gated,
    probability,
    progression,
    serializedData
};

struct ModuleStateEntry
{
    ModuleStateKey key = ModuleStateKey::moduleType;
    int integer = 0;
    double number = 0.0;
    ModulatorProgression progression;
    juce::MemoryBlock block;
};

struct ModuleStateValues
{
    std::vector<ModuleStateEntry> entries;
    juce::XmlElement kept { "MODULE" };
    std::shared_ptr<const juce::XmlElement> keptCopy;
};

ModuleStateValues readModuleStateValues (const juce::XmlElement& moduleElement)
{
    using Key = ModuleStateKey;
    static const std::pair<const juce::String&, Key> keys[] {
        { MidiModule::keyModuleType, Key::moduleType },
        { MidiModule::keyKeepOriginalNotes, Key::keepOriginalNotes },
        { MidiModule::keyResetOnMidi, Key::resetOnMidi },
        { MidiModule::keyGateLengthType, Key::gateLengthType },
        { MidiModule::keyRelativeLength, Key::relativeLength },
        { MidiModule::keySecondsLength, Key::secondsLength },
        { MidiModule::keySyncedLength, Key::syncedLength },
        { MidiModule::keyVelocity, Key::velocity },
        { MidiModule::keyTransposeType, Key::transposeType },
        { MidiModule::keyKeepOriginalNote, Key::keepOriginalNote },
        { MidiModule::keyTransposed, Key::transposed },
        { MidiModule::keyPolyphonic, Key::polyphonic },
        { MidiModule::keyGated, Key::gated },
        { MidiModule::keyProbability, Key::probability },
        { MidiModule::keyProgression, Key::progression },
        { MidiModule::keySerializedModuleData, Key::serializedData },
    };

    ModuleStateValues values;

    for (const auto* child : moduleElement.getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase (MidiModule::paramTagName))
            continue;

        const auto id = child->getStringAttribute (VireonCommon::XML_ID_ATTR);
        const auto found = std::find_if (std::begin (keys), std::end (keys), [&id] (const auto& key) { return id == key.first; });

        if (found == std::end (keys))
            continue;

        const auto value = child->getStringAttribute (VireonCommon::XML_VALUE_ATTR);
        ModuleStateEntry entry;
        entry.key = found->second;
        entry.integer = value.getIntValue();
        auto apply = true, keep = true;

        switch (entry.key)
        {
            case Key::moduleType:
                apply = keep = entry.integer >= 1 && entry.integer <= 3;
                break;
            case Key::gateLengthType:
                apply = keep = entry.integer >= 1 && entry.integer <= 5;
                break;
            case Key::syncedLength:
                apply = entry.integer >= 0 && entry.integer < VireonCommon::numNoteValues;
                break;
            case Key::transposeType:
                apply = keep = entry.integer == 0 || entry.integer == 1;
                break;
            case Key::relativeLength:
            case Key::secondsLength:
            case Key::velocity:
            case Key::probability:
                entry.number = value.getDoubleValue();
                break;
            case Key::progression:
            {
                const auto block = decodeMemoryBlock (value);
                juce::MemoryInputStream stream (block, false);
                entry.progression = ModulatorProgression::fromStream (stream);
                break;
            }
            case Key::serializedData:
                entry.block = decodeMemoryBlock (value);
                break;
            case Key::keepOriginalNotes:
            case Key::resetOnMidi:
            case Key::keepOriginalNote:
            case Key::transposed:
            case Key::polyphonic:
            case Key::gated:
                break;
        }

        if (apply)
            values.entries.push_back (std::move (entry));

        if (keep)
            if (auto copy = copyAsReadBack (*child))
                values.kept.addChildElement (copy.release());
    }

    values.keptCopy = std::make_shared<const juce::XmlElement> (values.kept);
    return values;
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
    stopTimer();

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
        startTimer (juce::jmax (1, (int) std::ceil (debounceMs - quietMs)));
        return;
    }

    stopTimer();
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
    startTimer (debounceMs);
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

    stopTimer();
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
    const auto bitsOf = [] (double value)
    {
        juce::uint64 bits;
        std::memcpy (&bits, &value, sizeof (bits));
        return bits;
    };

    const auto secondsBits = bitsOf (progression.seconds);
    const auto bpm = bitsOf (playbackInfo.bpm);
    const auto rate = bitsOf (playbackInfo.sampleRate);
    auto& memo = stageDurationMemo;

    if (memo.valid && memo.seconds == secondsBits && memo.bpm == bpm && memo.sampleRate == rate
        && memo.noteValue == progression.noteValue && memo.synced == progression.synced)
        return memo.duration;

    // A stored period of a few femtoseconds (or an absurd tempo) would make every
    // block step billions of times: no step is shorter than one sample.
    const auto duration = VireonCommon::getRegularDuration (progression, playbackInfo.bpm, playbackInfo.sampleRate);
    memo = { secondsBits, bpm, rate, progression.noteValue, progression.synced, true, duration > 0.0 && duration < 1.0 ? 1.0 : duration };
    return memo.duration;
}

void MidiModule::copySettingsToChild (MidiModule& child)
{
    child.deserializeAndUpdateSettings (serializeData());
}

//==============================================================================
void MidiModule::declareStateChanged (const juce::String& changeName)
{
    StateCopy copy;

    {
        const juce::ScopedLock sl (moduleLock);

        if (leftChain)
            return;

        copy = updateStateElement();
    }

    publishState (std::move (copy));

    if (stateCallback)
        stateCallback (getState(), changeName);
}

MidiModule::Summary MidiModule::getSummary()
{
    const juce::ScopedLock sl (moduleLock);
    return { moduleType, modifyMode, progression, generateMode, addingMode, getSequenceLength(), playState };
}

juce::String MidiModule::formatDecimal (double value)
{
    // Six significant digits, '.' as separator whatever the process locale.
    char text[64];
    const auto result = std::to_chars (text, text + sizeof (text), value, std::chars_format::general, 6);
    return juce::String (text, (size_t) (result.ptr - text));
}

void MidiModule::updateXmlState()
{
    if (keepsStateElement)
        publishState (updateStateElement());
}

MidiModule::StateCopy MidiModule::updateStateElement()
{
    // The settings change under this lock on the audio thread and the host's
    // threads, and hosts save the state element from threads of their own.
    const juce::ScopedLock sl (moduleLock);

    if (! keepsStateElement)
        return copyStoredState();

    // Made once: an identifier made from text is looked up in the framework's
    // string pool, under its lock.
    static const juce::Identifier paramTag { paramTagName }, valueAttribute { VireonCommon::XML_VALUE_ATTR };

    const auto flag = [] (bool value) { return juce::String (value ? "1" : "0"); };

    const std::pair<const juce::String&, juce::String> entries[] {
        { keyModuleType, juce::String ((int) moduleType) },
        { keyKeepOriginalNotes, flag (generateMode.keepOriginalNotes) },
        { keyResetOnMidi, flag (generateMode.resetOnMidi) },
        { keyGateLengthType, juce::String (generateMode.gateLengthType) },
        { keyRelativeLength, formatDecimal (generateMode.relativeLength) },
        { keySecondsLength, formatDecimal (generateMode.secondsLength) },
        { keySyncedLength, juce::String (generateMode.syncedLength) },
        { keyVelocity, formatDecimal (generateMode.velocity) },
        { keyTransposeType, juce::String ((int) modifyMode) },
        { keyKeepOriginalNote, flag (addingMode.keepOriginalNote) },
        { keyTransposed, flag (addingMode.transposed) },
        { keyPolyphonic, flag (addingMode.polyphonic) },
        { keyGated, flag (addingMode.gated) },
        { keyProbability, formatDecimal (addingMode.probability) },
        { keyProgression, memoryBlockText (progression.toMemoryBlock()) },
        { keySerializedModuleData, memoryBlockText (serializeData()) },
    };

    constexpr auto numEntries = std::size (entries);
    std::array<bool, numEntries> present {};

    // Every child holding a key takes its value, a stored duplicate too: left as it
    // was read, it would be read after the first at the next load and undo every
    // later change. One pass: the element as written here holds the keys in this
    // order, so each child is first compared with the key after the last one found.
    size_t next = 0;

    for (auto* child : storedState.getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase (paramTagName))
            continue;

        const auto& id = child->getStringAttribute (VireonCommon::XML_ID_ATTR);

        for (size_t tried = 0; tried < numEntries; ++tried)
        {
            const auto i = (next + tried) % numEntries;

            if (id == entries[i].first)
            {
                child->setAttribute (valueAttribute, entries[i].second);
                present[i] = true;
                next = i + 1;
                break;
            }
        }
    }

    // The keys not yet stored follow, in order.
    for (size_t i = 0; i < numEntries; ++i)
        if (! present[i])
            VireonCommon::appendXmlChild (storedState, paramTag, entries[i].first, entries[i].second);

    return copyStoredState();
}

MidiModule::StateCopy MidiModule::copyStoredState()
{
    return { std::make_shared<const juce::XmlElement> (storedState), ++storedStateVersion };
}

void MidiModule::publishState (StateCopy copy)
{
    juce::String replacedText; // freed with the replaced copy, after the lock

    const juce::SpinLock::ScopedLockType sl (publishedStateLock);

    if (copy.version > publishedState.version)
    {
        std::swap (publishedState, copy);
        publishedStateText.swapWith (replacedText);
        publishedTextMade = false;
    }
}

bool MidiModule::readFromXml (const juce::XmlElement* moduleElement)
{
    if (moduleElement == nullptr)
        return false;

    // Read with no lock taken: the audio block takes the module's lock every block,
    // and decoding the values, telling their keys apart and copying the entries
    // kept make up nearly all of a read. The replaced entries are freed after the
    // lock too, with the read.
    auto read = readModuleStateValues (*moduleElement);

    // Host parameters write the settings under the module lock while a state is
    // read back under the chain's lock alone.
    juce::ScopedLock readingLock (moduleLock);
    const auto previousType = moduleType;

    for (auto& entry : read.entries)
    {
        const auto integer = entry.integer;
        const auto isTrue = integer > 0;

        switch (entry.key)
        {
            case ModuleStateKey::moduleType:        moduleType = (MidiModuleType) integer; break;
            case ModuleStateKey::keepOriginalNotes: generateMode.keepOriginalNotes = isTrue; break;
            case ModuleStateKey::resetOnMidi:       generateMode.resetOnMidi = isTrue; break;
            case ModuleStateKey::gateLengthType:    generateMode.gateLengthType = integer; break;
            case ModuleStateKey::relativeLength:    generateMode.relativeLength = entry.number; break;
            case ModuleStateKey::secondsLength:     generateMode.secondsLength = entry.number; break;
            case ModuleStateKey::syncedLength:      generateMode.syncedLength = integer; break;
            case ModuleStateKey::velocity:          generateMode.velocity = entry.number; break;
            case ModuleStateKey::transposeType:     modifyMode = (ModifyMode) integer; break;
            case ModuleStateKey::keepOriginalNote:  addingMode.keepOriginalNote = isTrue; break;
            case ModuleStateKey::transposed:        addingMode.transposed = isTrue; break;
            case ModuleStateKey::polyphonic:        addingMode.polyphonic = isTrue; break;
            case ModuleStateKey::gated:             addingMode.gated = isTrue; break;
            case ModuleStateKey::probability:       addingMode.probability = entry.number; break;
            case ModuleStateKey::progression:       progression = entry.progression; break;
            case ModuleStateKey::serializedData:
                deserializeAndUpdateState (entry.block);
                deserializeAndUpdateSettings (std::move (entry.block));
                break;
        }
    }

    // The kept entries and their shared copy were made with the read: the stored
    // element only changes places with them.
    std::swap (storedState, read.kept);
    const StateCopy copy { std::move (read.keptCopy), ++storedStateVersion };

    if (! isProgressionStylePermitted (progression.style))
    {
        progression = ModulatorProgression();

        for (const auto style : { ModulatorProgressionStyle::regular, ModulatorProgressionStyle::none,
                                  ModulatorProgressionStyle::everyNote, ModulatorProgressionStyle::everyLoop })
        {
            if (isProgressionStylePermitted (style))
            {
                progression.style = style;
                break;
            }
        }
    }

    // A stored role enters or leaves the add role as the role setter does, so the
    // child sequences exist exactly while the role is add; and as there, the notes
    // of the role left behind end at the next sub-block, as the new role would not
    // end them.
    if (moduleType != previousType)
    {
        endGeneratedNotesLater();
        killAllowedNotes();

        const auto enteringAdd = moduleType == MidiModuleType::add;
        juce::ScopedUnlock building (moduleLock);
        auto slots = enteringAdd && branchesInAddRole() ? makeChildSequences() : ChildSequenceList();
        const juce::ScopedLock sl (moduleLock);

        if (moduleType == MidiModuleType::add)
            enterAddRole (slots);
        else if (previousType == MidiModuleType::add)
            leaveAddRole (slots);
    }

    const juce::ScopedUnlock publishing (moduleLock);
    publishState (std::move (copy));
    return true;
}

void MidiModule::loadState (const juce::String& xmlText)
{
    if (const auto element = VireonCommon::parseXml (xmlText))
    {
        readFromXml (element.get());
        refreshRequested = true;
    }
}

juce::String MidiModule::getState() const
{
    StateCopy copy;

    {
        const juce::SpinLock::ScopedLockType sl (publishedStateLock);

        if (publishedTextMade)
            return publishedStateText;

        copy = publishedState;
    }

    auto text = copy.element->toString();
    const juce::SpinLock::ScopedLockType sl (publishedStateLock);

    // Kept unless a newer change came meanwhile.
    if (! publishedTextMade && publishedState.version == copy.version)
    {
        publishedStateText = text;
        publishedTextMade = true;
    }

    return text;
}

std::shared_ptr<const juce::XmlElement> MidiModule::getStateElement() const
{
    const juce::SpinLock::ScopedLockType sl (publishedStateLock);
    return publishedState.element;
}

//==============================================================================
void MidiModule::process (MidiEventBuffer& buffer, int numSamples, juce::uint64 samplePosition, int startSample, bool endOfSequence)
{
    const juce::ScopedLock sl (moduleLock);

    if (playState == pausePending || playState == stopPending)
    {
        carryOutPlayRequest (buffer, startSample, playState == stopPending);

        // The add role goes on with the sub-block: letting its incoming notes pass
        // untouched would send note-offs whose note-ons started children instead,
        // and note-ons whose note-offs it will drop.
        if (moduleType != MidiModuleType::add)
            return;
    }

    outputBuffer.clear();

    if (moduleType == MidiModuleType::add)
    {
        processAddRole (buffer, numSamples, samplePosition, startSample);
    }
    else
    {
        auto cursor = startSample;
        const auto stepping = [this] { return progression.style == ModulatorProgressionStyle::regular && playState == playing; };

        // The step period, found once: nothing within the sub-block changes it (the
        // progression is set under this module's lock, which the block holds, and
        // the tempo and the sample rate under the chain's main lock).
        const auto stepDuration = getStageDuration();

        // Most sub-blocks hold no step: with none waiting, none reached and no
        // note restarting the sequence, the clock is moved on once, at the end,
        // instead of at every event.
        const auto quietClock = stepping() && ! stepPending
                                && ! (moduleType == MidiModuleType::generate && generateMode.resetOnMidi)
                                && clockStaysWithinPeriod (numSamples, stepDuration);

        // Nothing to do but move the clock on: no event, no generated note that
        // could end and no step. What the full pass would add is only the owed
        // note-offs.
        if ((quietClock || ! stepping()) && (moduleType != MidiModuleType::generate || generatedNotes.isEmpty())
            && buffer.firstIndexAtOrAfter (startSample) == buffer.firstIndexAtOrAfter (startSample + numSamples))
        {
            if (stepping())
                advanceStepClockWithinPeriod (numSamples, stepDuration);

            for (const auto& note : pendingNoteOffs)
                createNoteOff (buffer, startSample, note.channelOut, note.noteOut);

            pendingNoteOffs.clearQuick();
            return;
        }

        // A generating module that steps by its clock handles no incoming event.
        // With no step due, the sub-block moves the clock on and ends the notes
        // whose length runs out: looked at once for the whole sub-block, each ends
        // where it would between the events, the one that ran out earlier first.
        if ((quietClock || ! stepping()) && moduleType == MidiModuleType::generate
            && progression.style != ModulatorProgressionStyle::everyNote)
        {
            if (stepping())
                advanceStepClockWithinPeriod (numSamples, stepDuration);

            outputBuffer.clear();
            endGeneratedNotes (buffer, numSamples, samplePosition, startSample);
            finishSubBlock (buffer, numSamples, samplePosition, startSample, endOfSequence);
            return;
        }

        transpositionMemo.enabled = stepping() ? quietClock : progression.style != ModulatorProgressionStyle::everyNote;
        transpositionMemo.valid = false;

        // A transposing module with no step due handles the incoming events one by
        // one, and steps between them change nothing.
        if ((quietClock || ! stepping()) && moduleType == MidiModuleType::modify)
        {
            const auto last = buffer.firstIndexAtOrAfter (startSample + numSamples);

            for (auto i = buffer.firstIndexAtOrAfter (startSample); i < last; ++i)
                handleModifyEvent (buffer[i], buffer[i].samplePosition, samplePosition);

            if (stepping())
                advanceStepClock (numSamples, false, stepDuration);

            transpositionMemo = {};
            finishSubBlock (buffer, numSamples, samplePosition, startSample, endOfSequence);
            return;
        }

        // Generated notes are looked through at every event; the look also finds
        // the earliest sample at which one can end, and until a slice reaches it,
        // or a note is added, there is no need to look again.
        auto notesDueAt = std::numeric_limits<juce::int64>::min();
        auto notesAddedAtLook = generatedNotesAdded;

        const auto endNotesDueIn = [&] (int sliceStart, int sliceLength)
        {
            if (moduleType != MidiModuleType::generate || generatedNotes.isEmpty())
                return;

            if (notesAddedAtLook == generatedNotesAdded && (juce::int64) (samplePosition + (juce::uint64) (sliceStart + sliceLength)) < notesDueAt)
                return;

            notesDueAt = endDueGeneratedNotes (buffer, sliceLength, samplePosition, sliceStart);
            notesAddedAtLook = generatedNotesAdded;
        };

        // The change events are taken from the buffer as they come rather than
        // listed first: the handlers write to the module's own output only, and the
        // step offsets are found before the first event.
        forEachChangeEvent (buffer, numSamples, startSample, [&] (int position, int kind, const ShortMidiMessage& message)
        {
            const ChangeEvent event { position, kind, message };
            endNotesDueIn (cursor, position - cursor);

            if (! quietClock && stepping())
            {
                advanceStepClock (position - cursor, false, stepDuration);
                actOnStep (event, samplePosition, startSample);
            }

            if (kind == ChangeEvent::incoming)
            {
                if (moduleType == MidiModuleType::modify)
                    handleModifyEvent (message, position, samplePosition);
                else
                    handleGenerateEvent (event, samplePosition, startSample, numSamples);
            }

            cursor = position;
        });

        if (stepping())
            advanceStepClock (startSample + numSamples - (quietClock ? startSample : cursor), false, stepDuration);

        transpositionMemo = {};

        endNotesDueIn (startSample, numSamples);
    }

    finishSubBlock (buffer, numSamples, samplePosition, startSample, endOfSequence);
}

void MidiModule::finishSubBlock (MidiEventBuffer& buffer, int numSamples, juce::uint64 samplePosition, int startSample, bool endOfSequence)
{
    if (moduleType == MidiModuleType::generate && generateMode.keepOriginalNotes)
    {
        trackPassedThroughNotes (buffer, numSamples, startSample);
        buffer.addEvents (outputBuffer, startSample, startSample + numSamples);
    }
    else
    {
        buffer.replaceRange (outputBuffer, startSample, startSample + numSamples);
    }

    for (const auto& note : pendingNoteOffs)
        createNoteOff (buffer, startSample, note.channelOut, note.noteOut);

    pendingNoteOffs.clearQuick();

    if (endOfSequence && moduleType == MidiModuleType::generate)
    {
        for (const auto& note : generatedNotes)
            createNoteOff (buffer, getForcedNoteOffPosition (note, samplePosition, startSample, numSamples), note.channelOut, note.noteOut);

        generatedNotes.clear();
    }
}

//==============================================================================
void MidiModule::processAddRole (const MidiEventBuffer& buffer, int numSamples, juce::uint64 samplePosition, int startSample)
{
    const auto end = startSample + numSamples;
    const auto last = buffer.firstIndexAtOrAfter (end);
    auto cursor = startSample;

    for (auto i = buffer.firstIndexAtOrAfter (startSample); i < last; ++i)
    {
        const auto& event = buffer[i];
        const auto position = event.samplePosition;
        const ShortMidiMessage message = event;

        // The children play up to the event first, so a new child starts at it.
        runChildSequences (position - cursor, samplePosition, cursor);

        if (isNoteOnWithVelocity (message))
        {
            if (createChildSequence (message, position))
            {
                outputBuffer.addEvent (message, position);
                heldInputNotes.add (message);
            }
        }
        else if (isAnyNoteOff (message))
        {
            if (heldInputNotes.remove (message))
                outputBuffer.addEvent (message, position);

            if (addingMode.gated)
                for (auto* slot : childSequences)
                    if (slot->note == message.getNoteNumber() && slot->channel == message.getChannel())
                        slot->module->stop();
        }

        cursor = position;
    }

    runChildSequences (end - cursor, samplePosition, cursor);
}

void MidiModule::runChildSequences (int numSamples, juce::uint64 samplePosition, int startSample)
{
    for (auto* slot : childSequences)
    {
        if (! slot->active)
            continue;

        auto& child = *slot->module;
        const juce::ScopedLock sl (child.moduleLock);

        // An empty slice would place a pending step that no window lets through,
        // leaving its note recorded but never sent.
        if (numSamples > 0)
            child.process (outputBuffer, numSamples, samplePosition, startSample, false);

        const auto limitReached = child.stepLimit != -1 && child.stepsTaken >= (juce::uint64) juce::jmax (0, child.stepLimit);

        if (child.playState == halted || (limitReached && child.soundingNoteCount == 0))
            slot->active = false;
    }
}

bool MidiModule::createChildSequence (const ShortMidiMessage& note, int position)
{
    auto keep = addingMode.keepOriginalNote;

    if (ThreadRandom::get().nextDouble() > addingMode.probability)
        return keep;

    auto index = -1;

    for (int i = 0; i < childSequences.size(); ++i)
    {
        if (! childSequences.getUnchecked (i)->active)
        {
            index = i;
            break;
        }
    }

    if (index < 0)
    {
        // Storage for maxChildSequences slots was reserved with the spares.
        if (spareChildSequences.empty() || childSequences.size() >= maxChildSequences)
            return keep;

        childSequences.add (spareChildSequences.back().release());
        spareChildSequences.pop_back();
        index = childSequences.size() - 1;
    }

    newestChildIndex = index;
    auto& slot = *childSequences.getUnchecked (index);
    slot.active = true;
    slot.note = note.getNoteNumber();
    slot.channel = note.getChannel();
    slot.velocity = note.getVelocity();

    auto& child = *slot.module;

    {
        const juce::ScopedLock sl (child.moduleLock);
        child.prepareAsChild (outputBuffer, position);
    }

    copySettingsToChild (child);
    child.restartSequence();

    if (addingMode.transposed)
    {
        child.followedNote = slot.note;

        // The child's first note would repeat the triggering note.
        if (keep && child.getFirstPitch() == 0)
            keep = false;
    }
    else if (keep)
    {
        const auto firstPitch = child.getFirstPitch() + playbackInfo.rootNote + getOctaveTerm (playbackInfo.octave);

        if (pitchQuantizer.quantize (firstPitch, playbackInfo.quantizerPitches) == slot.note)
            keep = false;
    }

    child.channelOverride = slot.channel;
    child.velocityOverride = (int) slot.velocity;
    child.stepLimit = child.getSequenceLength();
    child.setModuleType (MidiModuleType::generate, false, true);

    const juce::ScopedLock sl (child.moduleLock);

    if (child.isProgressionStylePermitted (progression.style))
    {
        child.progression = progression;
        child.generateMode.gateLengthType = applyGateLengthRule (child.progression.style, child.generateMode.gateLengthType);
    }

    child.generateMode = GenerateMode();

    if (child.progression.style == ModulatorProgressionStyle::everyNote)
        child.generateMode.gateLengthType = GateLengthType::mirror;

    child.playState = playing;
    return keep;
}

void MidiModule::prepareAsChild (MidiEventBuffer& output, int position)
{
    for (const auto& note : generatedNotes)
        createNoteOff (output, position, note.channelOut, note.noteOut);

    for (const auto& note : pendingNoteOffs)
        createNoteOff (output, position, note.channelOut, note.noteOut);

    generatedNotes.clear();
    pendingNoteOffs.clearQuick();

    // Notes that passed through the child belong to whoever sent them.
    heldInputNotes.clear();
    outputBuffer.clear();
    changeEvents.clearQuick();
    upcomingStepOffsets.clearQuick();

    soundingNoteCount = 0;
    progression = ModulatorProgression();
    progression.style = defaultProgressionStyle;
    playState = halted;
    generateMode = GenerateMode();
    modifyMode = ModifyMode::scalar;
    addingMode = AddingMode();
    followedNote.reset();
    channelOverride.reset();
    velocityOverride.reset();
    stepLimit = -1;
    resetStepClock();
}

void MidiModule::carryOutPlayRequest (MidiEventBuffer& buffer, int startSample, bool isStop)
{
    for (const auto& note : generatedNotes)
        createNoteOff (buffer, startSample, note.channelOut, note.noteOut);

    generatedNotes.clear();

    if (isStop)
        restartSequence();

    playState = halted;

    for (const auto& note : pendingNoteOffs)
        createNoteOff (buffer, startSample, note.channelOut, note.noteOut);

    pendingNoteOffs.clearQuick();
}

void MidiModule::actOnStep (const ChangeEvent& event, juce::uint64 samplePosition, int startSample)
{
    const auto resetByNote = moduleType == MidiModuleType::generate && generateMode.resetOnMidi
                             && event.kind == ChangeEvent::incoming && isNoteOnWithVelocity (event.message);

    if (resetByNote)
    {
        // The sounding notes end where the sequence restarts, ahead of its first
        // note, which may well have their pitch.
        for (const auto& note : generatedNotes)
            createNoteOff (outputBuffer, getNoteOffPositionAhead (note, event.samplePosition, 0, samplePosition, startSample), note.channelOut, note.noteOut);

        generatedNotes.clear();
        restartSequence();
    }
    else if (! stepPending)
    {
        return;
    }

    stepPending = false;

    if (moduleType == MidiModuleType::generate)
    {
        const auto withinLimit = stepLimit == -1 || stepsTaken < (juce::uint64) stepLimit;

        if (withinLimit && getCurrentStageEnabled())
            createNoteOn (outputBuffer, event.samplePosition, samplePosition);
    }
    else if (moduleType == MidiModuleType::modify)
    {
        restartGeneratedNotes (event.samplePosition, samplePosition);
    }
}

void MidiModule::startTransposedNote (const ShortMidiMessage& message, int position, juce::uint64 samplePosition, int outputChannel)
{
    // The note ActiveNote (message) makes, with its output pitch, position and
    // channel, written straight into the list: what createNoteOnInternal does,
    // with every field found once, in registers, before it is stored. Its id is
    // drawn first, as that constructor draws it.
    const auto id = ThreadRandom::nextId();
    const auto noteIn = message.getNoteNumber();
    const auto noteOut = juce::jlimit (0, 127, transposePitch (noteIn));
    const auto channelIn = message.getChannel();
    const auto velocityIn = message.isNoteOnOrOff() ? message.getVelocity() : (juce::uint8) 0;
    const auto velocityOut = (juce::uint8) juce::jmin ((int) velocityIn, 127);
    const auto channelOut = channelOverride.value_or (outputChannel);
    const auto start = juce::jmax (0, position);

    // The oldest generated note ends where a note beyond the reserved count starts.
    if (generatedNotes.isFull())
        createNoteOff (outputBuffer, start, generatedNotes.first());

    generatedNotes.addFilled ([&] (ActiveNote& note)
    {
        note.noteIn = noteIn;
        note.samplePositionIn = 0;
        note.channelIn = channelIn;
        note.velocityIn = velocityIn;
        note.noteOut = noteOut;
        note.samplePositionOut = samplePosition + (juce::uint64) start;
        note.channelOut = channelOut;
        note.velocityOut = velocityOut;
        note.gateFactor = 1.0;
        note.id = id;
    });

    ++generatedNotesAdded;
    outputBuffer.addNoteOn (limitChannel (channelOut), noteOut, velocityOut, start);
}

void MidiModule::handleModifyEvent (const ShortMidiMessage& message, int position, juce::uint64 samplePosition)
{
    if (isNoteOnWithVelocity (message))
    {
        if (progression.style == ModulatorProgressionStyle::everyNote)
            applyMidiMessage (message);

        const auto outputChannel = getOutputChannel();

        if (outputChannel != 0 && message.getChannel() == outputChannel)
            startTransposedNote (message, position, samplePosition, outputChannel);
    }
    else if (isAnyNoteOff (message))
    {
        const auto channel = message.getChannel();

        if (const auto note = generatedNotes.findFirst (message.getNoteNumber(), [channel] (const ActiveNote& n) { return n.channelIn == channel; }))
            endGeneratedNote (outputBuffer, position, note);
        else
            outputBuffer.addEvent (message, position);
    }
    else if (message.isAftertouch())
    {
        createTransposedAftertouch (outputBuffer, message, position);
    }
}

void MidiModule::restartGeneratedNotes (int position, juce::uint64 samplePosition)
{
    const auto count = generatedNotes.size();

    for (int i = 0; i < count; ++i)
    {
        const auto ended = createNoteOff (outputBuffer, position, generatedNotes.first());

        if (const auto outputChannel = getOutputChannel(); outputChannel != 0)
            startTransposedNote (ShortMidiMessage::noteOn (limitChannel (ended.channelIn), ended.noteIn & 0x7f, ended.velocityIn),
                                 position, samplePosition, outputChannel);
    }
}

void MidiModule::handleGenerateEvent (const ChangeEvent& event, juce::uint64 samplePosition, int startSample, int numSamples)
{
    if (progression.style != ModulatorProgressionStyle::everyNote)
        return;

    const auto& message = event.message;

    if (isNoteOnWithVelocity (message))
    {
        if (! applyMidiMessage (message)[0])
            return;

        auto position = event.samplePosition;

        if (generateMode.gateLengthType == GateLengthType::hold && ! generatedNotes.isEmpty())
            position = endHeldNoteBefore (position, samplePosition, startSample, numSamples);

        if (getCurrentStageEnabled())
            createNoteOn (outputBuffer, position, samplePosition);
    }
    else if (isAnyNoteOff (message) && generateMode.gateLengthType == GateLengthType::mirror)
    {
        const auto filter = progression.laneChannels[0];

        if (filter != 0 && filter != message.getChannel())
            return;

        if (! generatedNotes.isEmpty())
            createNoteOff (outputBuffer, event.samplePosition, generatedNotes.first());
        else
            outputBuffer.addEvent (message, event.samplePosition);
    }
}

void MidiModule::trackPassedThroughNotes (const MidiEventBuffer& buffer, int numSamples, int startSample)
{
    const auto end = buffer.firstIndexAtOrAfter (startSample + numSamples);

    for (auto i = buffer.firstIndexAtOrAfter (startSample); i < end; ++i)
    {
        const ShortMidiMessage message = buffer[i];

        if (isNoteOnWithVelocity (message))
        {
            heldInputNotes.add (message);
        }
        else if (isAnyNoteOff (message))
        {
            heldInputNotes.remove (message);
        }
    }
}

void MidiModule::endGeneratedNotesLater()
{
    for (const auto& note : generatedNotes)
        pendingNoteOffs.add (note);

    generatedNotes.clear();
}

void MidiModule::killAllowedNotes()
{
    heldInputNotes.forEachOldestFirst ([this] (const ShortMidiMessage& message) { pendingNoteOffs.add (ActiveNote (message)); });

    heldInputNotes.clear();
}

int MidiModule::getForcedNoteOffPosition (const ActiveNote& note, juce::uint64 samplePosition, int startSample, int numSamples) const
{
    const auto sliceStart = samplePosition + (juce::uint64) startSample;

    if (note.samplePositionOut >= sliceStart && note.samplePositionOut < sliceStart + (juce::uint64) numSamples)
        return juce::jmin ((int) (note.samplePositionOut - samplePosition) + 1, startSample + numSamples - 1);

    return startSample + juce::jmax (numSamples, 16) - 16;
}

int MidiModule::getNoteOffPositionAhead (const ActiveNote& note, int position, int lead, juce::uint64 samplePosition, int startSample) const
{
    // Notes from earlier blocks start before the sub-block.
    const auto noteOn = juce::jlimit ((juce::int64) -1, (juce::int64) std::numeric_limits<int>::max(),
                                      (juce::int64) note.samplePositionOut - (juce::int64) samplePosition);
    return (int) juce::jmax ((juce::int64) position - lead, (juce::int64) startSample, noteOn);
}

int MidiModule::endHeldNoteBefore (int position, juce::uint64 samplePosition, int startSample, int numSamples)
{
    const auto held = generatedNotes.first();
    createNoteOff (outputBuffer, getNoteOffPositionAhead (generatedNotes[held], position, holdNoteOffLead, samplePosition, startSample), held);

    // At a block's first sample the new note comes one sample after the note-off,
    // when the sub-block has room for it; otherwise it follows it at the same one.
    return position == 0 && startSample + numSamples > 1 ? 1 : position;
}

void MidiModule::restartSequence()
{
    const juce::ScopedLock sl (moduleLock);
    resetSequence();
    resetStepClock();
}

void MidiModule::resetStepClock()
{
    atSequenceStart = true;
    stepAccumulator = 0.0;
    stepsTaken = 0;
    stepPending = true;
}

//==============================================================================
bool MidiModule::increment (int numSamples, bool force)
{
    if (progression.style != ModulatorProgressionStyle::regular)
        return false;

    if (playState != playing && ! force)
        return false;

    return advanceStepClock (numSamples, force, getStageDuration());
}

bool MidiModule::advanceStepClock (int numSamples, bool force, double duration)
{
    if (stepLimit != -1 && stepsTaken >= (juce::uint64) juce::jmax (0, stepLimit))
        return false;

    if (numSamples == 0)
        return stepPending;

    // A period of zero or less (0 seconds, or no tempo) never steps.
    if (! (duration > 0.0) || ! std::isfinite (duration))
        return stepPending;

    const auto before = stepAccumulator;
    const auto after = before + numSamples;
    stepAccumulator = after;

    // The quotients by the period, as trunc (x / duration) gives them. Most calls
    // reach no step boundary: the quotient found for the clock's last value is
    // kept, and no division is made while the clock stays clearly below the next
    // boundary (the margin lies far above the division's rounding).
    const auto quotientBefore = stepQuotient (before, duration);
    const auto quotientAfter = belowNextBoundary (quotientBefore, before, after, duration) ? quotientBefore
                                                                                         : std::trunc (after / duration);
    const auto steps = quotientAfter - quotientBefore;
    lastStepClock = after;
    lastStepDuration = duration;
    lastStepQuotient = quotientAfter;

    if (steps == 0.0 || quotientBefore < 0.0 || quotientAfter < 0.0)
    {
        // trunc (before) < 0 and trunc (after) >= 0, without truncating: the clock
        // crossed into the sequence's first period.
        if (before <= -1.0 && after > -1.0)
        {
            stepPending = true;
            return true;
        }

        atSequenceStart = false;
        return stepPending;
    }

    for (double s = 0.0; s < steps; s += 1.0)
    {
        for (int lane = 0; lane < numLanes; ++lane)
            advance (lane);

        ++stepsTaken;
    }

    stepPending = force ? std::fmod (after, duration) < 1.0 : true;
    atSequenceStart = false;
    return stepPending;
}

const MidiModule::RealtimeList<int, MidiModule::reservedEvents>& MidiModule::getUpcomingRegularProgressionEvents (int numSamples)
{
    upcomingStepOffsets.clearQuick();

    if (progression.style != ModulatorProgressionStyle::regular || playState != playing)
        return upcomingStepOffsets;

    const auto duration = getStageDuration();

    if (! (duration > 0.0) || ! std::isfinite (duration))
        return upcomingStepOffsets;

    const auto a = stepAccumulator;
    const auto n = (double) numSamples;
    const auto addOffset = [this] (int offset) { upcomingStepOffsets.addIfNotAlreadyThere (offset); };
    const auto quotient = stepQuotient (a, duration);

    if (a >= 0.0 && ! belowNextBoundary (quotient, a, a + n, duration) && quotient != std::trunc ((a + n) / duration))
    {
        if (n > duration)
        {
            const auto last = std::ceil ((a + n) / duration);

            // In rising order, each past the one before (a period is at least a
            // sample). A block holds at most the steps the lists were sized for, with
            // room for the two added below: a period of a sample through a large
            // block never grows them.
            for (auto i = std::ceil (a / duration); i < last && upcomingStepOffsets.size() < reservedEvents - 2; i += 1.0)
            {
                const auto offset = std::ceil (i * duration - a);

                if (offset < n && (upcomingStepOffsets.isEmpty() || upcomingStepOffsets.getLast() < (int) offset))
                    upcomingStepOffsets.add ((int) offset);
            }
        }
        else
        {
            const auto boundary = std::trunc ((a + n) / duration);
            const auto offset = juce::jlimit (0.0, n, std::ceil (boundary * duration - a));

            if (offset != n)
                addOffset ((int) offset);
        }
    }

    // The clock within its period, a - quotient * duration, lies clearly between
    // 1 and the period in most blocks: fmod, exact but slow, settles the others.
    const auto withinPeriod = a - quotient * duration;
    const auto margin = 1.0e-9 * (std::abs (a) + duration);
    const auto clearlyPastStart = withinPeriod > 1.0 + margin && withinPeriod < duration - margin;

    if ((stepPending || (! clearlyPastStart && std::abs (std::fmod (a, duration)) < 1.0)) && a >= -std::numeric_limits<double>::min())
        addOffset (0);

    if (a < 0.0 && a + n > 0.0)
        addOffset ((int) -std::trunc (a));

    if (upcomingStepOffsets.size() > 1)
        upcomingStepOffsets.sort();

    return upcomingStepOffsets;
}

void MidiModule::addChangeEvent (int samplePosition, int kind, const ShortMidiMessage& message) noexcept
{
    ChangeEvent event;

   #if JUCE_LITTLE_ENDIAN
    // Built as two words in registers: built field by field on the stack and then
    // copied whole into the list, the copy waited for the separate stores to land
    // (a stall on every event).
    static_assert (sizeof (ChangeEvent) == 12 && std::is_trivially_copyable_v<ChangeEvent>,
                   "a change event is its position, its kind and the message's four bytes");
    const auto head = (juce::uint64) (juce::uint32) samplePosition | (juce::uint64) (juce::uint32) kind << 32;
    juce::uint32 tail;
    std::memcpy (&tail, &message, sizeof (tail));
    std::memcpy (static_cast<void*> (&event), &head, sizeof (head));
    std::memcpy (reinterpret_cast<char*> (&event) + sizeof (head), &tail, sizeof (tail));
   #else
    event = { samplePosition, kind, message };
   #endif

    changeEvents.add (event);
}

void MidiModule::getMixedChangeEvents (const MidiEventBuffer& buffer, int numSamples, int startSample)
{
    changeEvents.clearQuick();
    forEachChangeEvent (buffer, numSamples, startSample, [this] (int position, int kind, const ShortMidiMessage& message)
                        { addChangeEvent (position, kind, message); });
}

MidiModule::LaneFlags MidiModule::applyMidiMessage (const ShortMidiMessage& message)
{
    LaneFlags flags {};

    if (! isNoteOnWithVelocity (message) || progression.style != ModulatorProgressionStyle::everyNote)
        return flags;

    const auto channel = message.getChannel();
    auto responded = false;

    for (int lane = 0; lane < numLanes; ++lane)
    {
        const auto filter = progression.laneChannels[(size_t) lane];

        if (filter == 0 || filter == channel)
        {
            if (! atSequenceStart)
                advance (lane);

            flags[(size_t) lane] = true;
            responded = true;
        }
    }

    if (responded && atSequenceStart)
        atSequenceStart = false;

    return flags;
}

//==============================================================================
int MidiModule::getPitch (int lane)
{
    if (followedNote.has_value())
        return transposePitch (*followedNote);

    const auto x = getPitchInternal (lane) + playbackInfo.rootNote + getOctaveTerm (playbackInfo.octave);
    return pitchQuantizer.quantize (x, playbackInfo.quantizerPitches);
}

int MidiModule::transposePitchWithMemo (int note)
{
    auto& memo = transpositionMemo;

    if (! memo.valid)
    {
        const auto x = getPitchInternal (0);
        memo.scalar = moduleType == MidiModuleType::modify && modifyMode == ModifyMode::scalar;
        memo.offset = x;

        if (memo.scalar)
        {
            // The degrees' semitones, in half semitones: a scale degree lies on the
            // half semitone grid, so the transposed pitch is a whole number of half
            // semitones, which the quantizer takes without a floating-point round
            // trip.
            static constexpr int degreeHalfSteps[7] { 0, 3, 7, 11, 14, 17, 21 };
            const auto degrees = truncToInt (juce::jlimit (-10000.0, 10000.0, x));
            const auto octaves = floorDiv (degrees, 7);
            memo.halfSteps = 24 * octaves + degreeHalfSteps[degrees - 7 * octaves];
            memo.offset = 0.5 * memo.halfSteps;
        }

        memo.tableReady = memo.scalar && pitchQuantizer.prepareHalfSteps (playbackInfo.quantizerPitches);
        memo.valid = memo.enabled;
    }

    if (memo.scalar && note >= -maxWholeStepNote && note <= maxWholeStepNote)
        return memo.tableReady ? pitchQuantizer.quantizeHalfStepsPrepared (2 * note + memo.halfSteps, playbackInfo.quantizerPitches)
                               : pitchQuantizer.quantizeHalfSteps (2 * note + memo.halfSteps, playbackInfo.quantizerPitches);

    return pitchQuantizer.quantize (note + memo.offset, playbackInfo.quantizerPitches);
}

void MidiModule::createNoteOn (MidiEventBuffer& buffer, int position, juce::uint64 samplePosition)
{
    auto channel = getOutputChannel();

    if (channel == 0)
        return;

    const auto baseVelocity = velocityOverride.has_value() ? *velocityOverride : truncToInt (generateMode.velocity * 127.0);
    const auto velocity = juce::jlimit (1, 127, truncToInt (getRelativeVelocity() * baseVelocity));
    const auto pitch = getPitch (0);

    if (channelOverride.has_value())
        channel = *channelOverride;

    const auto relativeGate = getRelativeGateLength();
    const auto gateFactor = relativeGate < 0.01 || ! (relativeGate == relativeGate) ? 0.01 : juce::jmin (2.0, relativeGate);

    ++soundingNoteCount;

    ActiveNote note;
    note.noteIn = note.noteOut = pitch;
    note.channelIn = note.channelOut = channel;
    note.velocityIn = note.velocityOut = (juce::uint8) velocity;
    note.samplePositionOut = samplePosition + (juce::uint64) juce::jmax (0, position);
    note.gateFactor = gateFactor;
    note.id = ThreadRandom::nextId();
    createNoteOnInternal (buffer, note, position, false);
}

void MidiModule::createNoteOnInternal (MidiEventBuffer& buffer, const ActiveNote& source, int position, bool alsoIncoming)
{
    if (getOutputChannel() == 0)
        return;

    position = juce::jmax (0, position);

    // The oldest generated note ends where a note beyond the reserved count starts:
    // the list never grows on the audio thread, and no note is left hanging.
    if (generatedNotes.isFull())
        createNoteOff (buffer, position, generatedNotes.first());

    // Written once, into the list, and brought into range there.
    auto& note = generatedNotes[generatedNotes.add (source)];
    ++generatedNotesAdded;
    note.noteOut = juce::jlimit (0, 127, note.noteOut);
    note.velocityOut = (juce::uint8) juce::jmin ((int) note.velocityOut, 127);

    const auto channel = limitChannel (channelOverride.value_or (note.channelOut));
    buffer.addNoteOn (channel, note.noteOut, note.velocityOut, position);

    if (alsoIncoming)
        buffer.addNoteOn (limitChannel (note.channelIn), note.noteIn & 0x7f, (juce::uint8) juce::jmin ((int) note.velocityIn, 127), position);
}

ActiveNote MidiModule::createNoteOff (MidiEventBuffer& buffer, int position, NoteHandle generated)
{
    auto note = generatedNotes[generated];
    generatedNotes.remove (generated);
    note.channelOut = limitChannel (note.channelOut);
    note.noteOut = juce::jlimit (0, 127, note.noteOut);
    createNoteOff (buffer, position, note.channelOut, note.noteOut);
    return note;
}

void MidiModule::endGeneratedNote (MidiEventBuffer& buffer, int position, NoteHandle generated)
{
    const auto& note = generatedNotes[generated];
    const auto channel = limitChannel (note.channelOut);
    const auto pitch = juce::jlimit (0, 127, note.noteOut);
    generatedNotes.remove (generated);
    createNoteOff (buffer, position, channel, pitch);
}

juce::int64 MidiModule::endDueGeneratedNotes (MidiEventBuffer&, int numSamples, juce::uint64 samplePosition, int startSample)
{
    constexpr auto never = std::numeric_limits<juce::int64>::max();

    const auto regular = progression.style == ModulatorProgressionStyle::regular;

    // Asked for once: a relative gate in a regular progression needs the period twice.
    const auto stageDuration = regular || generateMode.gateLengthType == GateLengthType::relative ? getStageDuration() : 0.0;
    double baseLength = 0.0;

    switch (generateMode.gateLengthType)
    {
        case GateLengthType::relative:
            baseLength = generateMode.relativeLength * stageDuration;
            break;
        case GateLengthType::seconds:
            baseLength = generateMode.secondsLength * playbackInfo.sampleRate;
            break;
        case GateLengthType::musical:
            baseLength = 60.0 / playbackInfo.bpm * 4.0 * playbackInfo.sampleRate
                         * VireonCommon::getNoteValueBars (generateMode.syncedLength);
            break;
        default:
            return never;
    }

    const auto sliceStart = samplePosition + (juce::uint64) startSample;
    auto earliestDue = never;
    const auto lastOffset = startSample + juce::jmax (0, numSamples - 1);
    const auto longestLength = regular ? stageDuration - 16.0 : 0.0;

    for (auto handle = generatedNotes.first(); handle;)
    {
        const auto& note = generatedNotes[handle];
        const auto next = generatedNotes.next (handle);
        auto length = note.gateFactor * baseLength;

        if (regular)
            length = juce::jmin (longestLength, length);

        // A length that is not a number, or negative, ends the note at once rather
        // than never.
        if (! (length >= 0.0))
            length = 0.0;

        const auto age = (juce::int32) (juce::int64) (sliceStart - note.samplePositionOut);

        if (age < 0 || ! ((double) age + numSamples > length))
        {
            // The note ends in the first slice whose end lies past its start by
            // more than its length, a whole number of samples; a length too long
            // to count so gives the earliest bound, its start.
            const auto start = (juce::int64) note.samplePositionOut;
            earliestDue = juce::jmin (earliestDue, length < (double) (1 << 30) ? start + (juce::int64) std::floor (length) + 1 : start + 1);
            handle = next;
            continue;
        }

        const auto offset = truncToInt (std::ceil (length)) - age;
        const auto position = offset < 0 ? startSample : juce::jmin (startSample + offset, lastOffset);
        endGeneratedNote (outputBuffer, position, handle);
        handle = next;
    }

    return earliestDue;
}

void MidiModule::createTransposedAftertouch (MidiEventBuffer& buffer, const ShortMidiMessage& message, int position)
{
    const auto channel = message.getChannel();

    generatedNotes.forEachOfNote (message.getNoteNumber(), [&] (const ActiveNote& note)
    {
        if (note.channelIn == channel)
            buffer.addEvent (ShortMidiMessage::aftertouchChange (message.getChannel(), note.noteOut & 0x7f,
                                                                 message.getAfterTouchValue() & 0x7f),
                             position);
    });
}
