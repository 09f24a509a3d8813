#pragma once

#include "common/MessageThreadTimer.h"
#include "plugin/CurrentDestination.h"
#include "plugin/FileManager.h"

#include <juce_events/juce_events.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class PitchSequencerManager;

// The preset catalogue: the factory presets, and the user's presets kept as
// ".lumivane" files in the product folder. Loading any preset is the processor's
// job (LumivaneAudioProcessor::loadPreset); this class lists and stores them.
class Presets
{
public:
    struct Preset
    {
        juce::String name;
        std::optional<juce::String> description;
        juce::Array<int> destinations;
        juce::String chainXml;
        bool hasSiblingData = false;
        std::optional<juce::String> siblingXml;
    };

    // Orders presets by name, ignoring case.
    struct PresetComparator
    {
        static int compareElements (const Preset& first, const Preset& second);
    };

    // What became of a store: whether a file was written, and a text for the user
    // when something went wrong or was left out.
    struct StoreResult
    {
        bool stored = false;
        juce::String message;
    };

    using StoreCallback = std::function<void (StoreResult)>;
    using SiblingReplyHandler = std::function<void (juce::String)>;

    // What the catalogue needs of the link to a sibling product. Unset functions
    // behave as a link that is down.
    struct Link
    {
        std::function<bool()> isLinked;

        // Installs the handler as the one-shot handler of the sibling's settings
        // reply (replacing any waiting one) and sends the settings request. The
        // handler runs on the link's connection thread.
        std::function<void (SiblingReplyHandler)> requestSiblingSettings;

        // Sends a preset's sibling settings block with the preset's name.
        std::function<void (const juce::String& name, const juce::String& siblingXml)> sendPresetLoad;
    };

    static constexpr int numStockPresets = 29;
    static constexpr int numStockTexts = 31;

    // Longest file the catalogue reads or imports as a preset.
    static constexpr juce::int64 maxPresetFileBytes = 4 * 1024 * 1024;

    // That length for the user: "4 MB".
    static juce::String describePresetFileLimit();

    // How long a store with sibling settings waits for the sibling's answer.
    static constexpr int defaultSiblingReplyTimeoutMs = 5000;

    Presets (FileManager& files, PitchSequencerManager& chain, std::function<void (juce::XmlElement*)> assignmentWriter);
    ~Presets();

    // The 29 factory presets in catalogue order.
    juce::Array<Preset> getStockPresets() const;

    // Every readable preset file of the product folder, sorted by name.
    juce::Array<Preset> getUserPresets() const;

    // Stores the current chain as a user preset suiting the given destinations.
    // With sibling settings the file is written when the sibling answers; the
    // result is reported on the message thread, also when the sibling is not
    // linked, does not answer in time or a later store takes the request's place.
    void storeUserPreset (const juce::String& name, juce::Array<CurrentDestination> destinations, bool withSiblingData,
                          StoreCallback onStored = {});

    // Sends a preset's sibling block over the link; nothing without a link.
    void sendSiblingPreset (const juce::String& name, const juce::String& siblingXml) const;

    // Empty when a preset can be stored under the name; otherwise why it cannot.
    static juce::String describeProblemWithName (const FileManager&, const juce::String& name);

    // Why a name longer than preset names can be is refused.
    inline static const juce::String nameTooLongMessage { "The name is too long for a preset." };

    // Empty when the element is a preset file's root; otherwise why it is not.
    static juce::String describeProblemWithPreset (const juce::XmlElement& root);

    FileManager& fileManager;
    PitchSequencerManager& sequencerManager;
    Link link;
    std::function<void (juce::XmlElement*)> storeAssignments;

    inline static const juce::String rootElementName { "Lumivane" };
    inline static const juce::String dataElementName { "Data" };
    inline static const juce::String clientDataElementName { "ClientData" };
    inline static const juce::String validProductElementName { "ValidProduct" };
    inline static const juce::String valueAttributeName { "value" };

    const std::array<juce::String, numStockTexts> stockPresetTexts;
    PresetComparator comparator;
    int siblingReplyTimeoutMs = defaultSiblingReplyTimeoutMs;

private:
    // A store waiting for the sibling's settings. Shared with the reply handler,
    // which may run after this object is gone.
    struct SiblingRequest
    {
        int id = 0;
        juce::String name;
        std::unique_ptr<juce::XmlElement> preset;
        StoreCallback onStored;
    };

    struct PendingStore
    {
        explicit PendingStore (FileManager& files) : fileManager (files) {}

        juce::CriticalSection lock;
        FileManager& fileManager;
        std::optional<SiblingRequest> request;
        int lastId = 0;
    };

    void siblingReplyTimedOut();
    static void finishSiblingStore (SiblingRequest request, const juce::String& replyText, const FileManager& files);
    static void report (const StoreCallback& onStored, StoreResult result);
    static void reportLater (StoreCallback onStored, StoreResult result);
    // What is too large is named in the message: the preset, or the preset with the
    // sibling's settings.
    static StoreResult storeFile (const FileManager& files, const juce::String& name, const juce::XmlElement& preset,
                                  const juce::String& whatIsTooLarge = "it");

    std::shared_ptr<PendingStore> pendingStore;

    // Gives up on the sibling's reply.
    MessageThreadTimer replyTimeout { [this] { siblingReplyTimedOut(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Presets)
};
