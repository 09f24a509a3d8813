#pragma once

#include "common/ModulatorProgression.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>

// Which of a sibling's modulators an instruction addresses. Every sender uses 0;
// received values 0..4 are accepted.
enum ModulatorAddress : int
{
    modulatorAddress0 = 0,
    modulatorAddress1 = 1,
    modulatorAddress2 = 2,
    modulatorAddress3 = 3,
    modulatorAddress4 = 4
};

// The typed message exchanged with a sibling looper inside a payload envelope. One
// record carries every kind; the kind selects which fields travel. Every integer,
// double and bool is little-endian on the wire, strings are UTF-8 ending in one 0.
//
// Decoding never fails and never trusts the peer: sizes and counts larger than the
// bytes that remain decode as empty, out-of-range enumerations are replaced, and
// short payloads read as zeros.
struct VireonMessage
{
    enum Kind : int
    {
        kindModuleInstruction = 0,
        kindStateRequest = 1,
        kindStateResponse = 2,
        kindRawMidi = 3,
        kindLooperDirections = 4,
        kindGlide = 5,
        kindQuantization = 6,
        kindPlaybackStatus = 7,
        kindTransportSyncing = 8,
        kindSettingsRequest = 9,
        kindSettings = 10,
        kindPresetLoad = 11
    };

    static constexpr int numKinds = 12;
    static constexpr int numLoopers = 7;

    // Bytes before the module data of an instruction, and before its data size.
    static constexpr int instructionHeaderSize = 67;
    static constexpr int progressionOffset = 16;

    // A sibling's answer to a state request: five value/block pairs and a final
    // value. Block 1 is the running state of the sibling's module, the final value
    // its active looper count; the rest travels unread.
    struct StateResponseMessage
    {
        struct Pair
        {
            int value = 0;
            juce::MemoryBlock block;
        };

        static constexpr int numPairs = 5;

        std::array<Pair, numPairs> pairs {};
        int finalValue = 0;

        // The fields after the kind.
        void toStream (juce::OutputStream& stream) const;

        bool operator== (const StateResponseMessage& other) const;
        bool operator!= (const StateResponseMessage& other) const { return ! (*this == other); }
    };

    struct PlaybackMessage
    {
        enum PlaybackStatus : int
        {
            playing = 0,
            paused = 1,
            stopped = 2
        };
    };

    struct PlaybackSyncMessage
    {
        enum PlaybackSyncType : int
        {
            none = 0,
            pause = 1,
            stopAndReset = 2
        };
    };

    int kind = kindModuleInstruction;

    // Module instruction.
    ModulatorAddress address = modulatorAddress0;
    int addressIndex = 0;
    int sequencerType = 0;
    ModulatorProgression progression;
    juce::MemoryBlock moduleData;

    StateResponseMessage stateResponse;

    // Raw MIDI: a MIDI buffer's event bytes (position, byte count, message bytes).
    juce::Array<juce::uint8> midiData;

    std::array<int, numLoopers> reverseSettings {};

    bool slideEnabled = false;
    double slideSeconds = 0.0;

    bool quantizationEnabled = false;
    juce::Array<int> quantizedPitches;

    PlaybackMessage::PlaybackStatus playbackStatus = PlaybackMessage::playing;
    PlaybackSyncMessage::PlaybackSyncType playbackSyncType = PlaybackSyncMessage::stopAndReset;

    juce::String clientSettings;

    juce::String presetName;
    juce::String presetClientData;

    //==============================================================================
    // The payload: the kind, then the kind's fields.
    juce::MemoryBlock toMemoryBlock() const;

    // The same bytes written to a stream, and their number, so a sender can
    // encode straight into storage it already has.
    void writeToStream (juce::OutputStream& stream) const;
    size_t getEncodedSize() const noexcept;

    // Decodes a received payload. Always gives a message; one with a kind outside
    // 0..11 carries no fields and is ignored by every receiver.
    static VireonMessage fromMemoryBlock (const void* data, size_t size);
    static VireonMessage fromMemoryBlock (const juce::MemoryBlock& payload);

    bool hasKnownKind() const noexcept { return kind >= 0 && kind < numKinds; }

    // Raw MIDI: the buffer's bytes in its own event layout (little-endian int32
    // position, little-endian uint16 byte count, the message bytes).
    void setMidiData (const juce::MidiBuffer& buffer);

    // The size of a raw MIDI payload for the buffer, and the payload written into
    // dest (which holds that many bytes), so the audio thread can encode in place.
    static size_t getRawMidiPayloadSize (const juce::MidiBuffer& buffer) noexcept;
    static void writeRawMidiPayload (const juce::MidiBuffer& buffer, char* dest) noexcept;

    bool operator== (const VireonMessage& other) const;
    bool operator!= (const VireonMessage& other) const { return ! (*this == other); }
};
