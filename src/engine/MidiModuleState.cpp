#include "engine/MidiModule.h"

#include "common/VireonCommon.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <utility>

namespace
{
juce::String memoryBlockText (const juce::MemoryBlock& block) { return block.toBase64Encoding(); }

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
