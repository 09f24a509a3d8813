// A link message's payload, as the sibling sends it inside a payload envelope:
// any of the twelve kinds, or none.

#include "support/FuzzSupport.h"

#include "link/CommunicationManager.h"

#include <optional>

namespace
{
VireonMessage withKind (int kind)
{
    VireonMessage message;
    message.kind = kind;
    return message;
}

void writeSeeds (FuzzSupport::SeedWriter& seeds)
{
    // One message of every kind, as the encoder writes them.
    auto instruction = withKind (VireonMessage::kindModuleInstruction);
    instruction.sequencerType = PitchSequencerManager::stepType;
    instruction.progression.style = ModulatorProgressionStyle::everyNote;
    instruction.moduleData = juce::MemoryBlock (448, true);
    seeds.add ("kind0", instruction.toMemoryBlock());

    seeds.add ("kind1", withKind (VireonMessage::kindStateRequest).toMemoryBlock());

    auto response = withKind (VireonMessage::kindStateResponse);
    response.stateResponse.pairs[0].value = 1;
    response.stateResponse.pairs[0].block = juce::MemoryBlock (448, true);
    response.stateResponse.pairs[3].block = juce::MemoryBlock ("abc", 3);
    response.stateResponse.finalValue = 4;
    seeds.add ("kind2", response.toMemoryBlock());

    auto midi = withKind (VireonMessage::kindRawMidi);
    juce::MidiBuffer buffer;
    buffer.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    buffer.addEvent (juce::MidiMessage::controllerEvent (2, 7, 90), 300);
    midi.setMidiData (buffer);
    seeds.add ("kind3", midi.toMemoryBlock());

    auto directions = withKind (VireonMessage::kindLooperDirections);
    directions.reverseSettings = { 1, 2, 0, 1, 2, 0, 1 };
    seeds.add ("kind4", directions.toMemoryBlock());

    auto glide = withKind (VireonMessage::kindGlide);
    glide.slideEnabled = true;
    glide.slideSeconds = 0.25;
    seeds.add ("kind5", glide.toMemoryBlock());

    auto scale = withKind (VireonMessage::kindQuantization);
    scale.quantizationEnabled = true;
    scale.quantizedPitches = { 0, 2, 4, 5, 7, 9, 11 };
    seeds.add ("kind6", scale.toMemoryBlock());

    auto status = withKind (VireonMessage::kindPlaybackStatus);
    status.playbackStatus = VireonMessage::PlaybackMessage::paused;
    seeds.add ("kind7", status.toMemoryBlock());

    auto syncing = withKind (VireonMessage::kindTransportSyncing);
    syncing.playbackSyncType = VireonMessage::PlaybackSyncMessage::pause;
    seeds.add ("kind8", syncing.toMemoryBlock());

    seeds.add ("kind9", withKind (VireonMessage::kindSettingsRequest).toMemoryBlock());

    auto settings = withKind (VireonMessage::kindSettings);
    settings.clientSettings = "<QZVSaltmere><PARAM id=\"gain\" value=\"0.5\"/></QZVSaltmere>";
    seeds.add ("kind10", settings.toMemoryBlock());

    auto preset = withKind (VireonMessage::kindPresetLoad);
    preset.presetName = juce::String::fromUTF8 ("Tidal \xc3\xa9");
    preset.presetClientData = "<QZVKelpfold/>";
    seeds.add ("kind11", preset.toMemoryBlock());
}

// The processor's side of the link: replies go to its callbacks.
struct Receiver
{
    Receiver()
    {
        link.role = CommunicationManager::connectingRole;
        link.setStateResponseCallback ([this] (const VireonMessage::StateResponseMessage& reply)
        {
            lastState.emplace (reply);
            ++states;
        });
    }

    CommunicationManager link;

    // Copied by construction: the framework's assignment of an empty block copies
    // from a null pointer.
    std::optional<VireonMessage::StateResponseMessage> lastState;
    int states = 0;
};

void runInput (const std::uint8_t* data, size_t size)
{
    const auto message = VireonMessage::fromMemoryBlock (data, size);

    // Nothing is taken from beyond the payload, and every enumeration is in range.
    FUZZ_CHECK (message.moduleData.getSize() <= size && (size_t) message.midiData.size() <= size / 4);
    FUZZ_CHECK ((size_t) message.quantizedPitches.size() <= size / 4);
    FUZZ_CHECK (message.address >= modulatorAddress0 && message.address <= modulatorAddress4);
    FUZZ_CHECK (message.playbackStatus >= VireonMessage::PlaybackMessage::playing
                && message.playbackStatus <= VireonMessage::PlaybackMessage::stopped);
    FUZZ_CHECK (message.playbackSyncType >= VireonMessage::PlaybackSyncMessage::none
                && message.playbackSyncType <= VireonMessage::PlaybackSyncMessage::stopAndReset);

    for (const auto setting : message.reverseSettings)
        FUZZ_CHECK (setting >= 0 && setting <= 2);

    for (const auto& pair : message.stateResponse.pairs)
        FUZZ_CHECK (pair.block.getSize() <= size);

    // A message of an unknown kind carries nothing.
    if (! message.hasKnownKind())
    {
        FUZZ_CHECK (message == withKind (message.kind));
        return;
    }

    // What was decoded encodes to a payload of its stated size that decodes to the
    // same message, which encodes to the same bytes (compared as bytes: a glide
    // time may be any double, NaN included).
    const auto encoded = message.toMemoryBlock();
    FUZZ_CHECK (encoded.getSize() == message.getEncodedSize());
    FUZZ_CHECK_SAME (FuzzSupport::describe (VireonMessage::fromMemoryBlock (encoded).toMemoryBlock()), FuzzSupport::describe (encoded));

    // The receiving side hands a state reply and sibling settings over whole (the
    // settings to the one waiting receiver) and ignores the rest.
    static auto* const receiver = new Receiver(); // lives for the whole run
    const auto before = receiver->states;
    std::optional<juce::String> settings;
    receiver->link.setClientSettingsCallback ([&settings] (const juce::String& text) { settings = text; });
    receiver->link.handleIncomingMessage (message);
    receiver->link.setClientSettingsCallback ({});

    if (message.kind == VireonMessage::kindStateResponse)
        FUZZ_CHECK (receiver->states == before + 1 && *receiver->lastState == message.stateResponse);
    else
        FUZZ_CHECK (receiver->states == before);

    if (message.kind == VireonMessage::kindSettings)
        FUZZ_CHECK (settings == message.clientSettings);
    else
        FUZZ_CHECK (! settings.has_value());
}
} // namespace

LUMIVANE_FUZZER (writeSeeds, runInput)
