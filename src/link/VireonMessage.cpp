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
    PayloadReader (const void* data, size_t size) : stream (data, size, false) {}

    int readInt() { return stream.readInt(); }
    bool readBool() { return stream.readByte() != 0; }
    double readDouble() { return stream.readDouble(); }

    juce::int64 getRemaining() { return stream.getNumBytesRemaining(); }

    // A block of the declared size, or nothing when the payload does not hold it.
    bool readBlock (int size, juce::MemoryBlock& destination)
    {
        if (size <= 0)
            return true;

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

        stream.skipNextBytes ((juce::int64) juce::jmin (remaining, length + 1));
        return decodeUtf8 (start, length);
    }

    juce::MemoryInputStream stream;

private:
    static juce::String decodeUtf8 (const juce::uint8* text, size_t length)
    {
        std::string clean;
        clean.reserve (length);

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
    juce::writeUnaligned (dest, juce::ByteOrder::swapIfBigEndian ((juce::uint32) value));
}

bool blocksEqual (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    // An empty block compares equal to an empty block whatever its data pointer.
    return a.getSize() == b.getSize() && (a.getSize() == 0 || a == b);
}
} // namespace

//==============================================================================
void VireonMessage::StateResponseMessage::toStream (juce::OutputStream& stream) const
{
    for (const auto& pair : pairs)
    {
        stream.writeInt (pair.value);
        stream.writeInt ((int) (juce::uint32) pair.block.getSize());
        stream.write (pair.block.getData(), pair.block.getSize());
    }

    stream.writeInt (finalValue);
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
    juce::MemoryOutputStream stream (getEncodedSize());
    writeToStream (stream);
    return stream.getMemoryBlock();
}

size_t VireonMessage::getEncodedSize() const noexcept
{
    const auto stringSize = [] (const juce::String& text) { return text.getNumBytesAsUTF8() + 1; };

    switch (kind)
    {
        case kindModuleInstruction: return (size_t) instructionHeaderSize + moduleData.getSize();
        case kindStateResponse:
        {
            size_t size = 4 + 4;

            for (const auto& pair : stateResponse.pairs)
                size += 8 + pair.block.getSize();

            return size;
        }
        case kindRawMidi: return 8 + 4 * (size_t) midiData.size();
        case kindLooperDirections: return 4 + 4 * (size_t) numLoopers;
        case kindGlide: return 4 + 1 + 8;
        case kindQuantization: return 4 + 1 + 4 + 4 * (size_t) quantizedPitches.size();
        case kindPlaybackStatus:
        case kindTransportSyncing: return 8;
        case kindSettings: return 4 + stringSize (clientSettings);
        case kindPresetLoad: return 4 + stringSize (presetName) + stringSize (presetClientData);
        case kindStateRequest:
        case kindSettingsRequest:
        default: return 4;
    }
}

void VireonMessage::writeToStream (juce::OutputStream& stream) const
{
    stream.writeInt (kind);

    switch (kind)
    {
        case kindModuleInstruction:
            stream.writeInt ((int) address);
            stream.writeInt (addressIndex);
            stream.writeInt (sequencerType);
            progression.writeToStream (stream);
            stream.writeInt ((int) (juce::uint32) moduleData.getSize());
            stream.write (moduleData.getData(), moduleData.getSize());
            break;

        case kindStateResponse:
            stateResponse.toStream (stream);
            break;

        case kindRawMidi:
            stream.writeInt (midiData.size());

            for (const auto byte : midiData)
                stream.writeInt ((int) byte);

            break;

        case kindLooperDirections:
            for (const auto setting : reverseSettings)
                stream.writeInt (setting);

            break;

        case kindGlide:
            stream.writeBool (slideEnabled);
            stream.writeDouble (slideSeconds);
            break;

        case kindQuantization:
            stream.writeBool (quantizationEnabled);
            stream.writeInt (quantizedPitches.size());

            for (const auto pitch : quantizedPitches)
                stream.writeInt (pitch);

            break;

        case kindPlaybackStatus:
            stream.writeInt ((int) playbackStatus);
            break;

        case kindTransportSyncing:
            stream.writeInt ((int) playbackSyncType);
            break;

        case kindSettings:
            stream.writeString (clientSettings);
            break;

        case kindPresetLoad:
            stream.writeString (presetName);
            stream.writeString (presetClientData);
            break;

        case kindStateRequest:
        case kindSettingsRequest:
        default:
            break;
    }
}

VireonMessage VireonMessage::fromMemoryBlock (const juce::MemoryBlock& payload)
{
    return fromMemoryBlock (payload.getData(), payload.getSize());
}

VireonMessage VireonMessage::fromMemoryBlock (const void* data, size_t size)
{
    static const char emptyPayload = 0;
    PayloadReader in (size > 0 ? data : &emptyPayload, size);
    VireonMessage message;
    message.kind = in.readInt();

    switch (message.kind)
    {
        case kindModuleInstruction:
        {
            const auto address = in.readInt();

            if (address < modulatorAddress0 || address > modulatorAddress4)
                break;

            message.address = (ModulatorAddress) address;
            message.addressIndex = in.readInt();
            message.sequencerType = in.readInt();

            // The progression may stop reading early on a value out of range; the
            // data size always follows its full 47 bytes.
            message.progression = ModulatorProgression::fromStream (in.stream);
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

                if (! in.readBlock (in.readInt(), pair.block))
                    return message;
            }

            response.finalValue = in.readInt();
            break;
        }

        case kindRawMidi:
        {
            const auto count = in.readInt();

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
        const auto position = (juce::uint32) metadata.samplePosition;

        for (int shift = 0; shift < 32; shift += 8)
            writeByte ((juce::uint8) (position >> shift));

        const auto numBytes = (juce::uint16) metadata.numBytes;
        writeByte ((juce::uint8) (numBytes & 0xff));
        writeByte ((juce::uint8) (numBytes >> 8));

        for (int i = 0; i < metadata.numBytes; ++i)
            writeByte (metadata.data[i]);
    }

    writeLittleEndianInt (dest, kindRawMidi);
    writeLittleEndianInt (dest + 4, count);
}

void VireonMessage::setMidiData (const juce::MidiBuffer& buffer)
{
    const auto size = getRawMidiPayloadSize (buffer);
    juce::HeapBlock<char> payload (size);
    writeRawMidiPayload (buffer, payload.get());

    midiData.clearQuick();
    midiData.ensureStorageAllocated ((int) ((size - 8) / 4));

    for (size_t offset = 8; offset < size; offset += 4)
        midiData.add ((juce::uint8) payload[offset]);
}

bool VireonMessage::operator== (const VireonMessage& other) const
{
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
