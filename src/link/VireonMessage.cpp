/*
 * Encodes link messages as a kind followed by that kind's fields, and decodes received bytes back
 * into a message. Encoding has two steps that must agree: a size function gives the byte count,
 * and the matching write function fills storage of that size through a PayloadWriter, which checks
 * no bounds. Decoding goes through PayloadReader, which holds declared sizes against what remains,
 * and fields it does not reach keep their defaults. Instructions, quantization and MIDI can also
 * be encoded by static functions from raw values; the message's own methods use the same
 * functions, so both routes share one layout.
 */
#include "link/VireonMessage.h"

#include "common/VireonCommon.h"

#include <cstring>
#include <string>

namespace
{
// Reads the payload with the framework's stream rules (a short integer reads as 0)
// and bounds every size by what remains.
class PayloadReader
{
public:
    // The stream refers to the caller's bytes without copying them, so they must outlive the
    // reader.
    PayloadReader (const void* data, size_t size) : stream (data, size, false) {}

    int readInt() { return stream.readInt(); }
    bool readBool() { return stream.readByte() != 0; }
    double readDouble() { return stream.readDouble(); }

    juce::int64 getRemaining() { return stream.getNumBytesRemaining(); }

    // A block of the declared size, or nothing when the payload does not hold it.
    bool readBlock (int size, juce::MemoryBlock& destination)
    {
        // A negative size counts as an empty block. The destination keeps what it held, so callers
        // pass one that is still empty.
        if (size <= 0)
            return true;

        // Checked before allocating, so a huge declared size in a short payload reserves no
        // memory. A refused block consumes nothing: with 10 declared and 6 left, the position
        // stays just after the size.
        if ((juce::int64) size > getRemaining())
            return false;

        destination.setSize ((size_t) size);
        stream.read (destination.getData(), size);
        return true;
    }

    // UTF-8 up to a 0 byte or the end of the payload; malformed sequences become
    // U+FFFD rather than reaching the string class.
    juce::String readString()
    {
        const auto* start = static_cast<const juce::uint8*> (stream.getData()) + stream.getPosition();
        const auto remaining = (size_t) getRemaining();
        size_t length = 0;

        while (length < remaining && start[length] != 0)
            ++length;

        // The 0 byte is skipped with the text, but only when there is one: "ab", 0, "c" first
        // gives length 2 and skips 3 bytes, then gives length 1 and skips 1. A string read at the
        // end of the payload is empty.
        stream.skipNextBytes ((juce::int64) juce::jmin (remaining, length + 1));
        return decodeUtf8 (start, length);
    }

    juce::MemoryInputStream stream;

private:
    static juce::String decodeUtf8 (const juce::uint8* text, size_t length)
    {
        std::string clean;
        clean.reserve (length);

        // Each pass advances by what it used, a whole sequence or one malformed byte, so a valid
        // character right after a bad byte is still decoded. A replacement takes three bytes, so
        // the result can outgrow the reserved length.
        for (size_t i = 0; i < length;)
        {
            if (const auto sequence = VireonCommon::getUtf8SequenceLength (text + i, length - i); sequence > 0)
            {
                clean.append (reinterpret_cast<const char*> (text + i), sequence);
                i += sequence;
            }
            else
            {
                clean.append ("\xef\xbf\xbd");
                ++i;
            }
        }

        return juce::String::fromUTF8 (clean.data(), (int) clean.size());
    }
};

void writeLittleEndianInt (char* dest, juce::int32 value) noexcept
{
    // Fields follow one another without padding, so an integer can fall on an odd address: the
    // count of a quantization payload starts at offset 5.
    juce::writeUnaligned (dest, juce::ByteOrder::swapIfBigEndian ((juce::uint32) value));
}

// Writes a payload into storage that holds its encoded size, as the framework's
// stream writers lay it out, without a stream: a stream makes a string of its own,
// and the audio thread encodes through here.
class PayloadWriter
{
public:
    explicit PayloadWriter (char* destination) noexcept : out (destination) {}

    void writeInt (int value) noexcept
    {
        writeLittleEndianInt (out, value);
        out += 4;
    }

    void writeBool (bool value) noexcept { *out++ = value ? 1 : 0; }

    void writeDouble (double value) noexcept
    {
        juce::uint64 bits = 0;
        std::memcpy (&bits, &value, sizeof (bits));
        juce::writeUnaligned (out, juce::ByteOrder::swapIfBigEndian (bits));
        out += 8;
    }

    // The size (low 32 bits), then the bytes.
    void writeBlock (const void* data, size_t size) noexcept
    {
        writeInt ((int) (juce::uint32) size);

        // An empty block may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (size > 0)
            std::memcpy (out, data, size);

        out += size;
    }

    // UTF-8 and one 0 byte.
    void writeString (const juce::String& text) noexcept
    {
        const auto size = text.getNumBytesAsUTF8();
        std::memcpy (out, text.toRawUTF8(), size);
        out += size;
        *out++ = 0;
    }

private:
    char* out;
};

bool blocksEqual (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    // An empty block compares equal to an empty block whatever its data pointer.
    return a.getSize() == b.getSize() && (a.getSize() == 0 || a == b);
}
} // namespace

//==============================================================================
size_t VireonMessage::StateResponseMessage::getEncodedSize() const noexcept
{
    // The first 4 bytes are for the final value; each pair adds 4 for its value and 4 for its
    // block's size. Five empty blocks give 4 + 5 * 8 = 44.
    size_t size = 4;

    for (const auto& pair : pairs)
        size += 8 + pair.block.getSize();

    return size;
}

void VireonMessage::StateResponseMessage::writeTo (char* dest) const noexcept
{
    PayloadWriter out (dest);

    for (const auto& pair : pairs)
    {
        out.writeInt (pair.value);
        out.writeBlock (pair.block.getData(), pair.block.getSize());
    }

    out.writeInt (finalValue);
}

void VireonMessage::StateResponseMessage::toStream (juce::OutputStream& stream) const
{
    juce::HeapBlock<char> fields (getEncodedSize());
    writeTo (fields.get());
    stream.write (fields.get(), getEncodedSize());
}

bool VireonMessage::StateResponseMessage::operator== (const StateResponseMessage& other) const
{
    for (size_t i = 0; i < pairs.size(); ++i)
        if (pairs[i].value != other.pairs[i].value || ! blocksEqual (pairs[i].block, other.pairs[i].block))
            return false;

    return finalValue == other.finalValue;
}

//==============================================================================
juce::MemoryBlock VireonMessage::toMemoryBlock() const
{
    juce::MemoryBlock payload (getEncodedSize());
    writeTo (static_cast<char*> (payload.getData()));
    return payload;
}

// Must give exactly the number of bytes that writeTo writes for the same kind, since toMemoryBlock
// allocates no more than this. A field added to one needs its match in the other. Kinds without
// fields, and unknown kinds, take just the 4 bytes of the kind.
size_t VireonMessage::getEncodedSize() const noexcept
{
    const auto stringSize = [] (const juce::String& text) { return text.getNumBytesAsUTF8() + 1; };

    switch (kind)
    {
        case kindModuleInstruction: return getInstructionPayloadSize (moduleData.getSize());
        case kindStateResponse: return 4 + stateResponse.getEncodedSize();
        case kindRawMidi: return 8 + 4 * (size_t) midiData.size();
        case kindLooperDirections: return 4 + 4 * (size_t) numLoopers;
        case kindGlide: return 4 + 1 + 8;
        case kindQuantization: return getQuantizationPayloadSize (quantizedPitches.size());
        case kindPlaybackStatus:
        case kindTransportSyncing: return 8;
        case kindSettings: return 4 + stringSize (clientSettings);
        case kindPresetLoad: return 4 + stringSize (presetName) + stringSize (presetClientData);
        case kindStateRequest:
        case kindSettingsRequest:
        default: return 4;
    }
}

void VireonMessage::writeTo (char* dest) const noexcept
{
    // These two kinds have static writers that write the kind themselves, so they return before
    // the writer below would write it a second time.
    switch (kind)
    {
        case kindModuleInstruction:
            writeInstructionPayload (dest, address, addressIndex, sequencerType, progression, moduleData.getData(),
                                     moduleData.getSize());
            return;

        case kindQuantization:
            writeQuantizationPayload (dest, quantizationEnabled, quantizedPitches.begin(), quantizedPitches.size());
            return;

        default:
            break;
    }

    PayloadWriter out (dest);
    out.writeInt (kind);

    switch (kind)
    {
        case kindStateResponse:
            // This goes through a writer of its own, so out stays at offset 4 and nothing may be
            // written through it afterwards.
            stateResponse.writeTo (dest + 4);
            break;

        case kindRawMidi:
            out.writeInt (midiData.size());

            for (const auto byte : midiData)
                out.writeInt ((int) byte);

            break;

        case kindLooperDirections:
            for (const auto setting : reverseSettings)
                out.writeInt (setting);

            break;

        case kindGlide:
            out.writeBool (slideEnabled);
            out.writeDouble (slideSeconds);
            break;

        case kindPlaybackStatus:
            out.writeInt ((int) playbackStatus);
            break;

        case kindTransportSyncing:
            out.writeInt ((int) playbackSyncType);
            break;

        case kindSettings:
            out.writeString (clientSettings);
            break;

        case kindPresetLoad:
            out.writeString (presetName);
            out.writeString (presetClientData);
            break;

        case kindStateRequest:
        case kindSettingsRequest:
        default:
            break;
    }
}

size_t VireonMessage::getInstructionPayloadSize (size_t dataSize) noexcept
{
    return (size_t) instructionHeaderSize + dataSize;
}

// The address lies at offset 4, the index at 8, the sequencer type at 12, the progression at 16 to
// 62, the data size at 63 and the data at 67. fromMemoryBlock jumps to 63 by the header's
// constants, so a change of order or width here must be made there and in those constants too.
void VireonMessage::writeInstructionPayload (char* dest, ModulatorAddress address, int addressIndex, int sequencerType,
                                             const ModulatorProgression& progression, const void* data,
                                             size_t dataSize) noexcept
{
    PayloadWriter out (dest);
    out.writeInt (kindModuleInstruction);
    out.writeInt ((int) address);
    out.writeInt (addressIndex);
    out.writeInt (sequencerType);

    // The progression's 47-byte stream form, field by field.
    out.writeInt ((int) progression.style);
    out.writeBool (progression.synced);
    out.writeInt (progression.noteValue);
    out.writeDouble (progression.seconds);

    for (const auto channel : progression.laneChannels)
        out.writeInt (channel);

    out.writeBool (progression.extraFlag1);
    out.writeBool (progression.extraFlag2);
    out.writeBlock (data, dataSize);
}

size_t VireonMessage::getQuantizationPayloadSize (int count) noexcept
{
    // A negative count is sized as 0, matching the writer, which then declares 0 and writes no
    // pitches. Three pitches take 4 + 1 + 4 + 12 = 21 bytes.
    return 4 + 1 + 4 + 4 * (size_t) juce::jmax (0, count);
}

void VireonMessage::writeQuantizationPayload (char* dest, bool enabled, const int* pitchClasses, int count) noexcept
{
    PayloadWriter out (dest);
    out.writeInt (kindQuantization);
    out.writeBool (enabled);
    out.writeInt (juce::jmax (0, count));

    for (int i = 0; i < count; ++i)
        out.writeInt (pitchClasses[i]);
}

VireonMessage VireonMessage::fromMemoryBlock (const juce::MemoryBlock& payload)
{
    return fromMemoryBlock (payload.getData(), payload.getSize());
}

VireonMessage VireonMessage::fromMemoryBlock (const void* data, size_t size)
{
    static const char emptyPayload = 0;
    // The reader gets a real address even for an empty payload, whose data may be null. The kind
    // then reads as 0, which is kindModuleInstruction.
    PayloadReader in (size > 0 ? data : &emptyPayload, size);
    VireonMessage message;
    message.kind = in.readInt();

    switch (message.kind)
    {
        case kindModuleInstruction:
        {
            const auto address = in.readInt();

            // A message refused here keeps its kind, with the address and all later fields at
            // their defaults.
            if (address < modulatorAddress0 || address > modulatorAddress4)
                break;

            message.address = (ModulatorAddress) address;
            message.addressIndex = in.readInt();
            message.sequencerType = in.readInt();

            // The progression may stop reading early on a value out of range; the
            // data size always follows its full 47 bytes.
            message.progression = ModulatorProgression::fromStream (in.stream);
            // This is 16 + 47 = 63, however much fromStream consumed. In a shorter payload the
            // position stops at the end, and the data size then reads as 0.
            in.stream.setPosition (progressionOffset + ModulatorProgression::streamSize);

            if (! in.readBlock (in.readInt(), message.moduleData))
                message.moduleData.reset();

            break;
        }

        case kindStateResponse:
        {
            auto& response = message.stateResponse;

            for (auto& pair : response.pairs)
            {
                pair.value = in.readInt();

                // The size is read before readBlock runs, so what remains counts only the bytes
                // after it. When the block does not fit, the start of the next pair is unknown and
                // decoding stops: earlier pairs are kept, this one has its value and an empty
                // block, and the rest stay 0 and empty.
                if (! in.readBlock (in.readInt(), pair.block))
                    return message;
            }

            response.finalValue = in.readInt();
            break;
        }

        case kindRawMidi:
        {
            const auto count = in.readInt();

            // Dividing what remains, rather than multiplying the count, cannot overflow. With 10
            // bytes left a count of 2 is accepted, while 3 leaves the array empty.
            if (count > 0 && (juce::int64) count <= in.getRemaining() / 4)
            {
                message.midiData.ensureStorageAllocated (count);

                for (int i = 0; i < count; ++i)
                    message.midiData.add ((juce::uint8) (in.readInt() & 0xff));
            }

            break;
        }

        case kindLooperDirections:
            for (auto& setting : message.reverseSettings)
            {
                const auto value = in.readInt();

                // The break leaves only this loop: settings before a bad value are kept, and that
                // one and the rest stay 0. Received values starting 1, 2, 5, 1 give 1, 2, 0, 0.
                if (value < 0 || value > 2)
                    break;

                setting = value;
            }

            break;

        case kindGlide:
            message.slideEnabled = in.readBool();
            message.slideSeconds = in.readDouble();
            break;

        case kindQuantization:
        {
            message.quantizationEnabled = in.readBool();
            const auto count = in.readInt();

            if (count > 0 && (juce::int64) count <= in.getRemaining() / 4)
            {
                message.quantizedPitches.ensureStorageAllocated (count);

                for (int i = 0; i < count; ++i)
                    message.quantizedPitches.add (in.readInt());
            }

            break;
        }

        case kindPlaybackStatus:
        {
            const auto status = in.readInt();
            message.playbackStatus = (status >= PlaybackMessage::playing && status <= PlaybackMessage::stopped)
                                         ? (PlaybackMessage::PlaybackStatus) status
                                         : PlaybackMessage::playing;
            break;
        }

        case kindTransportSyncing:
        {
            const auto type = in.readInt();
            message.playbackSyncType = (type == PlaybackSyncMessage::none || type == PlaybackSyncMessage::pause)
                                           ? (PlaybackSyncMessage::PlaybackSyncType) type
                                           : PlaybackSyncMessage::stopAndReset;
            break;
        }

        case kindSettings:
            message.clientSettings = in.readString();
            break;

        case kindPresetLoad:
            message.presetName = in.readString();
            message.presetClientData = in.readString();
            break;

        case kindStateRequest:
        case kindSettingsRequest:
        default:
            break;
    }

    return message;
}

//==============================================================================
size_t VireonMessage::getRawMidiPayloadSize (const juce::MidiBuffer& buffer) noexcept
{
    // Counts the bytes of the event layout, each of which then takes 4 on the wire. One 3-byte
    // note gives 4 + 2 + 3 = 9, so the payload is 8 + 36 = 44 bytes.
    size_t bytes = 0;

    for (const auto metadata : buffer)
        bytes += 4 + 2 + (size_t) metadata.numBytes;

    return 8 + 4 * bytes;
}

void VireonMessage::writeRawMidiPayload (const juce::MidiBuffer& buffer, char* dest) noexcept
{
    auto* out = dest + 8;
    juce::int32 count = 0;

    const auto writeByte = [&out, &count] (juce::uint8 byte)
    {
        writeLittleEndianInt (out, byte);
        out += 4;
        ++count;
    };

    for (const auto metadata : buffer)
    {
        // Unsigned, so that a negative position is shifted as its bit pattern. The low byte goes
        // first: 300 gives 44, 1, 0, 0.
        const auto position = (juce::uint32) metadata.samplePosition;

        for (int shift = 0; shift < 32; shift += 8)
            writeByte ((juce::uint8) (position >> shift));

        const auto numBytes = (juce::uint16) metadata.numBytes;
        writeByte ((juce::uint8) (numBytes & 0xff));
        writeByte ((juce::uint8) (numBytes >> 8));

        for (int i = 0; i < metadata.numBytes; ++i)
            writeByte (metadata.data[i]);
    }

    // The header comes last because the count is known only after the walk. It counts event bytes,
    // not events; an empty buffer gives an 8-byte payload with a count of 0.
    writeLittleEndianInt (dest, kindRawMidi);
    writeLittleEndianInt (dest + 4, count);
}

void VireonMessage::setMidiData (const juce::MidiBuffer& buffer)
{
    // Encodes with the wire writer and takes the bytes back out, so the event layout is defined in
    // one place. It allocates, replaces any earlier MIDI data and leaves the kind as it was.
    const auto size = getRawMidiPayloadSize (buffer);
    juce::HeapBlock<char> payload (size);
    writeRawMidiPayload (buffer, payload.get());

    midiData.clearQuick();
    midiData.ensureStorageAllocated ((int) ((size - 8) / 4));

    // Being little-endian, each 4-byte integer holds its value in the first byte, and the other
    // three are 0.
    for (size_t offset = 8; offset < size; offset += 4)
        midiData.add ((juce::uint8) payload[offset]);
}

bool VireonMessage::operator== (const VireonMessage& other) const
{
    // Fields that the kind does not send count as well, so two glide messages that encode to the
    // same bytes are unequal when their preset names differ. A NaN in slideSeconds makes a message
    // unequal even to itself.
    return kind == other.kind && address == other.address && addressIndex == other.addressIndex
           && sequencerType == other.sequencerType && progression == other.progression
           && blocksEqual (moduleData, other.moduleData) && stateResponse == other.stateResponse
           && midiData == other.midiData && reverseSettings == other.reverseSettings
           && slideEnabled == other.slideEnabled && slideSeconds == other.slideSeconds
           && quantizationEnabled == other.quantizationEnabled && quantizedPitches == other.quantizedPitches
           && playbackStatus == other.playbackStatus && playbackSyncType == other.playbackSyncType
           && clientSettings == other.clientSettings && presetName == other.presetName
           && presetClientData == other.presetClientData;
}
