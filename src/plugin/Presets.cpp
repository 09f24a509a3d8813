/*
 * Lists the factory and user presets, stores the current chain as a user preset and judges whether
 * an element is a preset's root. A store without sibling settings writes its file and reports
 * before it returns. One with them parks a request in the shared pending store, guarded by that
 * store's lock, and asks the sibling. The reply handler, the timeout and a later store each swap
 * the request out under the lock, and whichever gets it settles its outcome, so a request is
 * reported no more than once.
 */
#include "plugin/Presets.h"

#include "chain/PitchSequencerManager.h"
#include "common/PrivateFiles.h"
#include "common/VireonCommon.h"
#include "plugin/FactoryPresetTexts.h"
#include "plugin/PluginIds.h"

namespace
{
// One row of the catalogue. The chain text is not named here: it is found by the row's position,
// so moving a row without its text block gives presets the wrong chains.
struct StockEntry
{
    const char* name;
    const char* description;
    int destinations[2]; // 0 ends the list
    int siblingText;
};

// Negative because the sibling text is an index into the factory texts, where 0 is already a valid
// block.
constexpr int noSiblingText = -1;
const char* const transposesIncoming = "Transposes incoming MIDI";

// The factory catalogue; preset i uses chain block i.
const StockEntry stockEntries[Presets::numStockPresets] {
    { "(KF) Dense Pseudo-verb", nullptr, { destinationKelpfold }, FactoryPresetTexts::kelpfoldBlock },
    { "(SM) Sliding Loops", nullptr, { destinationSaltmere }, FactoryPresetTexts::saltmereBlock },
    { "Random Octave per Loop", nullptr, { destinationSaltmere, destinationKelpfold }, noSiblingText },
    { "Pseudo-shimmer", nullptr, { destinationSaltmere, destinationKelpfold }, noSiblingText },
    { "Octaves are Reversed", nullptr, { destinationSaltmere, destinationKelpfold }, noSiblingText },
    { "Offset Looper Positions", nullptr, { destinationSaltmere, destinationKelpfold }, noSiblingText },
    { "Hemiolic Sequence", nullptr, { destinationSaltmere, destinationKelpfold }, noSiblingText },
    { "Init", nullptr, { destinationMidiOutput }, noSiblingText },
    { "Basic Morph", "Generative Morph sequencer initialized to root notes", { destinationMidiOutput }, noSiblingText },
    { "Implied Chord Progression", "Transposing generative sequencer", { destinationMidiOutput }, noSiblingText },
    { "Random Octave Jumps", transposesIncoming, { destinationMidiOutput }, noSiblingText },
    { "Phasing Loops", "Complex generative sequencer", { destinationMidiOutput }, noSiblingText },
    { "Play Along With Me", "Generative sequencer following incoming MIDI", { destinationMidiOutput }, noSiblingText },
    { "Pseudo-Arpeggiator", transposesIncoming, { destinationMidiOutput }, noSiblingText },
    { "Rhythmic Melodic Sequence", "Beat clocking another sequencer", { destinationMidiOutput }, noSiblingText },
    { "Irregular Resets", "Beat resetting another sequencer", { destinationMidiOutput }, noSiblingText },
    { "Rhythmic Quantizer", "Conforms incoming MIDI to a rhythm", { destinationMidiOutput }, noSiblingText },
    { "Add Trills", "Transposing incoming MIDI", { destinationMidiOutput }, noSiblingText },
    { "Brownian Chords", "Generates random chords", { destinationMidiOutput }, noSiblingText },
    { "Randomly Advancing Sequence", "Generative sequencer progressing randomly", { destinationMidiOutput }, noSiblingText },
    { "Random Chord Extensions", "Adds random chords to incoming MIDI", { destinationMidiOutput }, noSiblingText },
    { "Random Rhythmic Chords", "Turns random sequence into chords", { destinationMidiOutput }, noSiblingText },
    { "Added Glitter", "Adds branching octaves to generative sequence", { destinationMidiOutput }, noSiblingText },
    { "Remove Every Third Note", "Affects incoming MIDI", { destinationMidiOutput }, noSiblingText },
    { "Rearrange Chord Voicing", "Transposes chord voicing randomly", { destinationMidiOutput }, noSiblingText },
    { "Step (Pre-assigned Params)", nullptr, { destinationMidiOutput }, noSiblingText },
    { "Morph (Pre-assigned Params)", nullptr, { destinationMidiOutput }, noSiblingText },
    { "Weight (Pre-assigned Params)", nullptr, { destinationMidiOutput }, noSiblingText },
    { "Sum (Pre-assigned Params)", nullptr, { destinationMidiOutput }, noSiblingText },
};

// The chain values a user preset never carries: the link identity and the root
// note, and the scale of a preset for MIDI output.
bool isLeftOutOfUserPreset (const juce::XmlElement& element, bool forMidiOutput)
{
    using namespace VireonCommon;

    // Elements with other tags, such as modules and parameter assignments, are kept whatever their
    // id.
    if (! element.getTagName().equalsIgnoreCase (psmChildElementName))
        return false;

    const auto id = element.getStringAttribute (XML_ID_ATTR);

    for (const auto* always : { &saveStateConnectedToClient, &saveStateConnectedClientId, &saveStateConnectedClientType, &saveStateRootNote })
        if (id == *always)
            return true;

    // A preset for the two loopers alone keeps its scale. As soon as MIDI output is among the
    // destinations the scale is dropped, even if a looper is named too.
    if (forMidiOutput)
        for (const auto* scale : { &saveStateScaleOption, &saveStateScaleHasBeenSet, &saveStateQuantizedPitch })
            if (id == *scale)
                return true;

    return false;
}

// Relies on the destinations being numbered without gaps between these two ends; one added outside
// them would be ignored when presets are read.
bool isDestination (int value)
{
    return value >= destinationMidiOutput && value <= destinationKelpfold;
}
} // namespace

//==============================================================================
int Presets::PresetComparator::compareElements (const Preset& first, const Preset& second)
{
    return first.name.compareIgnoreCase (second.name);
}

// Both references are kept, and the pending store holds the file manager as well, so the file
// manager must also outlast a reply handler that is still writing its preset.
Presets::Presets (FileManager& files, PitchSequencerManager& chain, std::function<void (juce::XmlElement*)> assignmentWriter)
    : fileManager (files),
      sequencerManager (chain),
      storeAssignments (std::move (assignmentWriter)),
      stockPresetTexts (FactoryPresetTexts::build()),
      pendingStore (std::make_shared<PendingStore> (files))
{
}

Presets::~Presets()
{
    // Ended before the request is dropped, since the timer's callback uses this object and its
    // pending store.
    replyTimeout.end();

    // A reply that still arrives finds no request and writes nothing.
    const juce::ScopedLock lock (pendingStore->lock);
    // The waiting store ends without a report: its callback is destroyed, not called. A handler
    // that took the request before this point still writes the file and reports.
    pendingStore->request.reset();
}

//==============================================================================
juce::Array<Presets::Preset> Presets::getStockPresets() const
{
    juce::Array<Preset> presets;

    for (int i = 0; i < numStockPresets; ++i)
    {
        const auto& entry = stockEntries[i];
        Preset preset;
        preset.name = entry.name;

        // A missing description leaves the optional unset, which differs from a description that
        // is empty.
        if (entry.description != nullptr)
            preset.description = juce::String (entry.description);

        for (const auto destination : entry.destinations)
            if (destination != destinationNone)
                preset.destinations.add (destination);

        // Preset 0 takes text 0 and preset 28 takes text 28, so the chain blocks must come first
        // in the texts and in catalogue order.
        preset.chainXml = stockPresetTexts[(size_t) i];

        if (entry.siblingText != noSiblingText)
        {
            preset.hasSiblingData = true;
            preset.siblingXml = stockPresetTexts[(size_t) entry.siblingText];
        }

        presets.add (std::move (preset));
    }

    return presets;
}

juce::Array<Presets::Preset> Presets::getUserPresets() const
{
    juce::Array<Preset> presets;

    for (const auto& [name, text] : fileManager.getUserPresets())
    {
        const auto root = VireonCommon::parseXml (text);

        // A file that is not readable XML is passed over without a message. One that parses is
        // listed even if parts are absent: without a data element, for example, its chain text
        // stays empty.
        if (root == nullptr)
            continue;

        Preset preset;
        preset.name = name;

        for (const auto* child : root->getChildIterator())
        {
            const auto tag = child->getTagName();

            if (tag.equalsIgnoreCase (dataElementName))
            {
                preset.chainXml = child->toString();
            }
            else if (tag.equalsIgnoreCase (clientDataElementName))
            {
                // The sibling's settings are its first element: text around it is
                // not settings, and a sibling block that never arrived is none.
                for (const auto* settings : child->getChildIterator())
                {
                    if (! settings->isTextElement())
                    {
                        preset.hasSiblingData = true;
                        preset.siblingXml = settings->toString();
                        break;
                    }
                }
            }
            else if (tag.equalsIgnoreCase (validProductElementName))
            {
                const auto value = child->getStringAttribute (valueAttributeName).getIntValue();

                // Numbers outside the known destinations are dropped, so the rest of the preset
                // stays usable.
                if (isDestination (value))
                    preset.destinations.add (value);
            }
        }

        presets.add (std::move (preset));
    }

    if (presets.size() > 1)
    {
        PresetComparator byName;
        // The false lets the sort reorder equal names, so the order of two names that differ only
        // in case is not fixed.
        presets.sort (byName, false);
    }

    return presets;
}

//==============================================================================
void Presets::storeUserPreset (const juce::String& name, juce::Array<CurrentDestination> destinations, bool withSiblingData,
                               StoreCallback onStored)
{
    auto preset = std::make_unique<juce::XmlElement> (rootElementName);
    auto* data = preset->createNewChildElement (dataElementName);

    // Written under the chain's main lock, where the audio thread applies queued edits.
    sequencerManager.writeToXml (data);

    const auto forMidiOutput = destinations.contains (destinationMidiOutput);

    // The next sibling is fetched before the filter runs, because removing a child here also
    // deletes it and its link to the next one.
    for (auto* child = data->getFirstChildElement(); child != nullptr;)
    {
        auto* next = child->getNextElement();

        if (isLeftOutOfUserPreset (*child, forMidiOutput))
            data->removeChildElement (child, true);

        child = next;
    }

    // Called after the filter, so whatever the writer adds to the chain data is stored as it
    // stands.
    if (storeAssignments)
        storeAssignments (data);

    for (const auto destination : destinations)
        preset->createNewChildElement (validProductElementName)->setAttribute (valueAttributeName, (int) destination);

    if (! withSiblingData)
    {
        // The callback runs here on the calling thread, so the promised report on the message
        // thread holds only if the store is called from there.
        report (onStored, storeFile (fileManager, name, *preset));
        return;
    }

    // Checked before the sibling is asked, so that an unusable name is refused at once and does
    // not displace a store that is already waiting.
    if (const auto problem = describeProblemWithName (fileManager, name); problem.isNotEmpty())
    {
        report (onStored, { false, problem });
        return;
    }

    // The two functions are tested for being set before the link is asked, because calling an
    // empty std::function throws.
    if (! link.isLinked || ! link.requestSiblingSettings || ! link.isLinked())
    {
        report (onStored, { false, "No sibling looper is connected, so its settings could not be stored with the preset." });
        return;
    }

    std::optional<SiblingRequest> replaced;
    int id = 0;

    {
        const juce::ScopedLock lock (pendingStore->lock);
        // The id ties a reply to its own request. If store 1 is replaced by store 2, a late reply
        // to 1 finds id 2 waiting and leaves it alone.
        id = ++pendingStore->lastId;
        replaced.swap (pendingStore->request);
        // Parked before the settings are requested, since the reply comes on another thread and
        // may arrive before the request call returns.
        pendingStore->request = SiblingRequest { id, name, std::move (preset), std::move (onStored) };
    }

    // Reported once the lock is free, so the callback cannot hold up a reply handler that waits
    // for it.
    if (replaced.has_value())
        report (replaced->onStored, { false, "The preset \"" + replaced->name + "\" was not stored: a later preset took its place." });

    replyTimeout.startTimer (siblingReplyTimeoutMs);

    // The handler holds neither this object nor a strong reference to the store, so a reply that
    // outlives both finds nothing to lock and returns.
    const std::weak_ptr<PendingStore> weakStore = pendingStore;

    link.requestSiblingSettings ([weakStore, id] (juce::String replyText)
                                 {
                                     const auto store = weakStore.lock();

                                     if (store == nullptr)
                                         return;

                                     std::optional<SiblingRequest> request;

                                     {
                                         const juce::ScopedLock lock (store->lock);

                                         if (store->request.has_value() && store->request->id == id)
                                             request.swap (store->request);
                                     }

                                     // The request now belongs to this handler alone, so the file
                                     // is written on the connection thread without holding the
                                     // lock.
                                     if (request.has_value())
                                         finishSiblingStore (std::move (*request), replyText, store->fileManager);
                                 });
}

// Static, and given all it needs, because the catalogue may be destroyed while this runs on the
// connection thread.
void Presets::finishSiblingStore (SiblingRequest request, const juce::String& replyText, const FileManager& files)
{
    juce::XmlElement preset (*request.preset);
    // Added even when the reply cannot be read. The block then stays empty, and reading the preset
    // back finds no sibling data in it.
    auto* clientData = preset.createNewChildElement (clientDataElementName);
    auto settings = VireonCommon::parseXml (replyText);
    const auto settingsRead = settings != nullptr;

    if (settingsRead)
        clientData->addChildElement (settings.release());

    auto result = storeFile (files, request.name, preset, "with the sibling looper's settings it");

    // Replaces the message only of a store that succeeded; a failed one keeps the reason it
    // failed.
    if (result.stored && ! settingsRead)
        result.message = "The sibling looper's settings could not be read; the preset was stored without them.";

    reportLater (std::move (request.onStored), std::move (result));
}

// Also runs after a reply came in time, since the handler leaves the timer going; it then finds no
// request and reports nothing. The timer repeats, so it is stopped first.
void Presets::siblingReplyTimedOut()
{
    replyTimeout.stopTimer();
    std::optional<SiblingRequest> request;

    {
        const juce::ScopedLock lock (pendingStore->lock);
        request.swap (pendingStore->request);
    }

    if (request.has_value())
        report (request->onStored, { false, "The sibling looper did not send its settings, so the preset \"" + request->name + "\" was not stored." });
}

Presets::StoreResult Presets::storeFile (const FileManager& files, const juce::String& name, const juce::XmlElement& preset,
                                         const juce::String& whatIsTooLarge)
{
    if (const auto problem = describeProblemWithName (files, name); problem.isNotEmpty())
        return { false, problem };

    const auto file = files.getPresetFileFor (name);

    // Looked up before the write, while a file at that place can only be an earlier preset of this
    // name.
    const auto kept = PrivateFiles::isPlainFile (file) ? juce::String (" The earlier one is kept.") : juce::String();
    juce::String whyNot;

    switch (files.storePreset (name, preset, &whyNot))
    {
        case FileManager::PresetWrite::written:
            return { true, {} };
        case FileManager::PresetWrite::unusableName:
        case FileManager::PresetWrite::nameTooLong:
            return { false, describeProblemWithName (files, name) };
        case FileManager::PresetWrite::tooLarge:
            return { false, "\"" + name + "\" was not stored: " + whatIsTooLarge + " would exceed the " + describePresetFileLimit()
                                + " preset limit." + kept };
        case FileManager::PresetWrite::failed:
        default:
            return { false, "The preset file for \"" + name + "\" could not be written: " + whyNot + "." + kept };
    }
}

juce::String Presets::describeProblemWithName (const FileManager& files, const juce::String& name)
{
    if (FileManager::isPresetNameTooLong (name))
        return nameTooLongMessage;

    // An empty file is how the file manager answers for a name it cannot turn into a preset file.
    if (files.getPresetFileFor (name) == juce::File())
        return "\"" + name + "\" cannot be used as a preset name.";

    return {};
}

juce::String Presets::describePresetFileLimit()
{
    // Whole megabytes only: 4194304 / 1048576 gives 4, but a limit of 4.5 MB would read as 4 MB
    // too.
    return juce::String (maxPresetFileBytes / (1024 * 1024)) + " MB";
}

void Presets::report (const StoreCallback& onStored, StoreResult result)
{
    if (onStored)
        onStored (std::move (result));
}

// For results found off the message thread. The callback is posted there and may run after the
// catalogue is gone, so it must not count on the catalogue still existing.
void Presets::reportLater (StoreCallback onStored, StoreResult result)
{
    if (! onStored)
        return;

    juce::MessageManager::callAsync ([callback = std::move (onStored), outcome = std::move (result)]
                                     { callback (outcome); });
}

void Presets::sendSiblingPreset (const juce::String& name, const juce::String& siblingXml) const
{
    if (link.sendPresetLoad)
        link.sendPresetLoad (name, siblingXml);
}

//==============================================================================
juce::String Presets::describeProblemWithPreset (const juce::XmlElement& root)
{
    using namespace VireonCommon;

    if (! root.getTagName().equalsIgnoreCase (rootElementName))
        return "it is not a Lumivane preset (its root element is <" + root.getTagName() + ">).";

    // Counted in the loop and judged after it, so an unknown element is named before a missing or
    // repeated part is.
    auto chains = 0;
    auto destinations = 0;
    auto siblingBlocks = 0;

    for (const auto* child : root.getChildIterator())
    {
        const auto tag = child->getTagName();

        if (tag.equalsIgnoreCase (dataElementName))
        {
            ++chains;

            for (const auto* entry : child->getChildIterator())
            {
                const auto entryTag = entry->getTagName();

                if (! entryTag.equalsIgnoreCase (psmChildElementName) && ! entryTag.equalsIgnoreCase (moduleChildElementName)
                    && ! entryTag.equalsIgnoreCase (parameterAssignmentElementName))
                    return "its chain holds an unknown element <" + entryTag + ">.";
            }
        }
        else if (tag.equalsIgnoreCase (validProductElementName))
        {
            // An unknown number is no error by itself: a preset naming one known and one unknown
            // destination passes, and one naming only unknown ones is refused below.
            if (isDestination (child->getStringAttribute (valueAttributeName).getIntValue()))
                ++destinations;
        }
        else if (tag.equalsIgnoreCase (clientDataElementName))
        {
            ++siblingBlocks;

            // An empty block passes, as a store writes one when the sibling's reply cannot be
            // read.
            if (child->getNumChildElements() > 1)
                return "its sibling settings hold more than one element.";
        }
        else
        {
            return "it holds an unknown element <" + tag + ">.";
        }
    }

    if (chains == 0)
        return "it holds no chain.";

    if (chains > 1)
        return "it holds more than one chain.";

    if (siblingBlocks > 1)
        return "it holds more than one block of sibling settings.";

    if (destinations == 0)
        return "it names no destination it can be used with.";

    return {};
}
