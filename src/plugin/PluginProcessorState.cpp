#include "plugin/PluginProcessor.h"

#include "common/VireonCommon.h"
#include "plugin/PluginIds.h"

namespace
{
// The state as the framework's reader takes it from the blob, except that its text
// is read as files are: text which is not UTF-8 (never what this processor writes)
// as Windows-1252, since the framework's parser walks such bytes past the end of
// the text.
std::unique_ptr<juce::XmlElement> readStateBlob (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 xmlBlobMark = 0x21324356; // the framework's mark of an XML state

    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != xmlBlobMark)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (length <= 0)
        return {};

    const auto* text = static_cast<const char*> (data) + 8;
    const auto textSize = juce::jmin (sizeInBytes - 8, length);
    return VireonCommon::parseXml (VireonCommon::textFromFileBytes (text, (size_t) textSize));
}
} // namespace

//==============================================================================
// Saved state

void LumivaneAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Hosts save from threads of their own while blocks run: nothing here takes the
    // chain's main lock for longer than a copy of a few values.
    const auto xml = parameters.copyCurrentState().createXml();

    if (xml == nullptr)
        return;

    if (currentDestination != destinationNone)
    {
        auto* global = xml->createNewChildElement (globalChildElementName);
        global->setAttribute (VireonCommon::XML_ID_ATTR, saveStateCurrentDestination);
        global->setAttribute (VireonCommon::XML_VALUE_ATTR, currentDestination.load());
        storeParameterAssignments (xml.get());
        sequencerManager.writeToXml (xml.get());
    }

    copyXmlToBinary (*xml, destData);
}

void LumivaneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
}

bool LumivaneAudioProcessor::restoreState (const void* data, int sizeInBytes)
{
    const auto root = readStateBlob (data, sizeInBytes);

    if (root == nullptr)
        return false;

    restoreState (*root);
    return true;
}

void LumivaneAudioProcessor::restoreState (const juce::XmlElement& root)
{
    // The bound parameters take the state's values before the chain and the
    // bindings are in place: meanwhile they follow no setting, or they would take
    // the settings the modules store, over the values the host saved.
    ++restoresUnderWay;
    const juce::ScopeGuard restoreEnds { [this] { --restoresUnderWay; } };

    // What sounds belongs to the state replaced, whatever the new one's destination.
    sequencerManager.endEverySoundingNote();

    // The assignable parameters the state holds a value for.
    std::array<bool, numAssignableSlots> savedValues {};

    if (root.getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
    {
        // The play switch keeps its current value: a state saved while playing
        // must not start playback.
        juce::XmlElement restored (root.getTagName());

        for (const auto* child : root.getChildWithTagNameIterator ("PARAM"))
        {
            auto* copy = restored.createNewChildElement ("PARAM");
            *copy = *child;

            if (child->getStringAttribute ("id") == externalPlayParameterId && playParameter != nullptr)
                copy->setAttribute ("value", playParameter->get() ? 1.0 : 0.0);

            if (const auto slot = ParameterBindings::slotForParameterId (child->getStringAttribute ("id")); slot >= 0)
                savedValues[(size_t) slot] = child->hasAttribute ("value");
        }

        const auto restoredTree = juce::ValueTree::fromXml (restored);
        parameters.takeValuesOf (restoredTree);

        // The history, whose records name the entries replaced, is cleared with
        // the tree, under the main lock.
        parameters.replaceStateLocked (restoredTree);
    }

    for (const auto* global : root.getChildIterator())
    {
        if (! global->getTagName().equalsIgnoreCase (globalChildElementName)
            || global->getStringAttribute (VireonCommon::XML_ID_ATTR) != saveStateCurrentDestination)
            continue;

        const auto destination = global->getStringAttribute (VireonCommon::XML_VALUE_ATTR).getIntValue();

        if (destination < destinationNone || destination > destinationKelpfold)
            return;

        currentDestination = destination;
    }

    if (currentDestination != destinationNone)
        sequencerManager.readFromXml (sequencerManager.prepareChain (&root), false);

    loadParameterAssignments (&root, false);

    if (const auto linked = sequencerManager.getLinkedClient(); ! isLinked() && linked.linked)
    {
        savedClientId = linked.id;
        communicationManager.startDiscoveringClients (savedClientId);
        reconnectPending = true;
        reconnectNoticeFlag = true;
        reconnectWaitSamples = 0;
    }

    if (currentDestination == destinationMidiOutput)
        activateMidiOutput (true);

    // A bound parameter's saved value is the host's (it may never have been
    // automated, and a host sends back only what changes): it sets its setting
    // again, over what the module stores, which a parameter never writes. One the
    // state holds no value for shows its setting.
    applyBoundParameterValues (savedValues);

    if (currentDestination != destinationNone)
        stateRestoredFlag = true;
}
