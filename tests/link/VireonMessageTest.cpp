/*
 * Checks how VireonMessage turns into bytes and back: round trips of one message per kind,
 * payloads compared with bytes written out by hand, and short, oversized or malformed payloads
 * whose decoded fields are compared with fixed values. A well-formed payload starts with a 32-bit
 * kind from 0 to 11, which decides how the bytes after it are read. Small helpers make the
 * messages and the payloads, so a test states just the fields it is about. The two decoding tests
 * walk tables of named cases, handing each decoded payload to that case's own check.
 */
#include "link/VireonMessage.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
// A payload built field by field, little-endian.
struct Bytes
{
    // The writers return the object itself, so a payload can be chained on a temporary. block()
    // has to end the chain, because the temporary is gone after the full expression.
    Bytes& i32 (juce::int32 v)
    {
        out.writeInt (v);
        return *this;
    }
    Bytes& u8 (juce::uint8 v)
    {
        out.writeByte ((char) v);
        return *this;
    }
    Bytes& f64 (double v)
    {
        out.writeDouble (v);
        return *this;
    }
    // The caller gives the size, so the same text can go in with or without its terminating zero:
    // "<A/>" with size 5 includes it, "<x" with size 2 does not.
    Bytes& raw (const char* text, size_t size)
    {
        out.write (text, size);
        return *this;
    }
    // Hands back a copy of the bytes, which outlives the stream it came from.
    juce::MemoryBlock block() const { return out.getMemoryBlock(); }

    juce::MemoryOutputStream out;
};

juce::int32 intAt (const juce::MemoryBlock& block, size_t offset)
{
    // jassert acts in debug builds alone, so the offset has to be right at the call; the size
    // checks on the payload come first in the tests for that reason.
    jassert (offset + 4 <= block.getSize());
    // Reads from a byte pointer because the layout is packed: the note value, for one, sits at
    // offset 21, which is not a multiple of four.
    return (juce::int32) juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + offset);
}

juce::uint8 byteAt (const juce::MemoryBlock& block, size_t offset)
{
    return static_cast<const juce::uint8*> (block.getData())[offset];
}

juce::MemoryBlock record (size_t size, juce::uint8 seed)
{
    juce::MemoryBlock block (size);
    // Consecutive bytes differ by 7 modulo 256, so the pattern repeats after 256 bytes and a copy
    // shifted by a few bytes does not compare equal. With seed 11 the bytes run 11, 18, 25 and
    // reach 0 at index 35.
    for (size_t i = 0; i < size; ++i)
        static_cast<juce::uint8*> (block.getData())[i] = (juce::uint8) (seed + i * 7);
    return block;
}

VireonMessage ofKind (int kind)
{
    VireonMessage message;
    message.kind = kind;
    return message;
}

ModulatorProgression someProgression()
{
    // The values are picked so that a mix-up shows: the seven lanes all differ, the two extra
    // flags are opposite, and 12.25 has an exact binary form, so it can be compared bit for bit.
    ModulatorProgression progression;
    progression.style = ModulatorProgressionStyle::everyNote;
    progression.synced = false;
    progression.noteValue = 17;
    progression.seconds = 12.25;
    progression.laneChannels = { 1, 2, 3, 4, 5, 16, 0 };
    progression.extraFlag1 = false;
    progression.extraFlag2 = true;
    return progression;
}

// One message per kind, every field the kind carries set away from its default.
std::vector<VireonMessage> messagesOfEveryKind()
{
    // The round-trip test compares the length of this list with numKinds, so a new kind needs a
    // message here too.
    std::vector<VireonMessage> messages;

    auto instruction = ofKind (VireonMessage::kindModuleInstruction);
    instruction.address = modulatorAddress3;
    instruction.addressIndex = 6;
    instruction.sequencerType = 5;
    instruction.progression = someProgression();
    instruction.moduleData = record (352, 11);
    messages.push_back (instruction);

    messages.push_back (ofKind (VireonMessage::kindStateRequest));

    auto response = ofKind (VireonMessage::kindStateResponse);
    for (int i = 0; i < 5; ++i)
    {
        response.stateResponse.pairs[(size_t) i].value = -3 + i * 1000;
        // The block sizes come out as 448, 449, 0, 451 and 452. The empty block in the middle
        // shows that the pairs after it are still found, and the unequal sizes show that each
        // block is read with its own length.
        response.stateResponse.pairs[(size_t) i].block = record ((size_t) (i == 2 ? 0 : 448 + i), (juce::uint8) i);
    }
    response.stateResponse.finalValue = 7;
    messages.push_back (response);

    auto midi = ofKind (VireonMessage::kindRawMidi);
    juce::MidiBuffer buffer;
    buffer.addEvent (juce::MidiMessage::noteOn (3, 64, (juce::uint8) 100), 0);
    buffer.addEvent (juce::MidiMessage::controllerEvent (1, 7, 90), 300);
    // Position 70000 is 0x11170, which does not fit in 16 bits, so the upper bytes of the event's
    // position have to survive as well.
    buffer.addEvent (juce::MidiMessage::noteOff (3, 64), 70000);
    midi.setMidiData (buffer);
    messages.push_back (midi);

    auto directions = ofKind (VireonMessage::kindLooperDirections);
    // Direction values run from 0 to 2. A 3 would stop the decoder, and the round trip would fail.
    directions.reverseSettings = { 2, 1, 0, 2, 2, 1, 1 };
    messages.push_back (directions);

    auto glide = ofKind (VireonMessage::kindGlide);
    glide.slideEnabled = true;
    glide.slideSeconds = 1.375;
    messages.push_back (glide);

    auto quantization = ofKind (VireonMessage::kindQuantization);
    quantization.quantizationEnabled = true;
    quantization.quantizedPitches = { 0, 4, 7, 11 };
    messages.push_back (quantization);

    auto status = ofKind (VireonMessage::kindPlaybackStatus);
    status.playbackStatus = VireonMessage::PlaybackMessage::stopped;
    messages.push_back (status);

    auto syncing = ofKind (VireonMessage::kindTransportSyncing);
    syncing.playbackSyncType = VireonMessage::PlaybackSyncMessage::pause;
    messages.push_back (syncing);

    messages.push_back (ofKind (VireonMessage::kindSettingsRequest));

    auto settings = ofKind (VireonMessage::kindSettings);
    // The name holds a two-byte UTF-8 character, so fromUTF8 is needed here; the plain
    // juce::String constructor for char pointers expects ASCII.
    settings.clientSettings = juce::String::fromUTF8 ("<Saltmere loopers=\"7\" name=\"K\xc3\xa4lte\"/>");
    messages.push_back (settings);

    auto preset = ofKind (VireonMessage::kindPresetLoad);
    preset.presetName = "Tidal Drift";
    preset.presetClientData = "<Settings a=\"1\"/>";
    messages.push_back (preset);

    return messages;
}
} // namespace

TEST (VireonMessage, EveryKindRoundTrips)
{
    const auto messages = messagesOfEveryKind();
    // Stops the test when a kind has been added to VireonMessage without a message for it in the
    // list.
    ASSERT_EQ (messages.size(), (size_t) VireonMessage::numKinds);

    for (const auto& message : messages)
    {
        SCOPED_TRACE (message.kind);
        const auto payload = message.toMemoryBlock();
        EXPECT_EQ (intAt (payload, 0), message.kind);
        EXPECT_EQ (payload.getSize(), message.getEncodedSize());

        const auto decoded = VireonMessage::fromMemoryBlock (payload);
        EXPECT_EQ (decoded, message);
        // Encoding the decoded message again compares the bytes themselves, so a lost field shows
        // here even if the equality operator does not look at it.
        EXPECT_EQ (decoded.toMemoryBlock(), payload);
    }
}

TEST (VireonMessage, ModuleInstructionIsLaidOutByteForByte)
{
    auto message = ofKind (VireonMessage::kindModuleInstruction);
    message.sequencerType = 3;
    message.progression = someProgression();
    message.moduleData = record (448, 1);

    const auto payload = message.toMemoryBlock();
    // The fixed part is four integers (16 bytes), the 47-byte progression and the 4-byte data
    // size, which makes 67. The module data follows it.
    ASSERT_EQ (payload.getSize(), 67u + 448u);

    EXPECT_EQ (intAt (payload, 4), 0);  // address
    EXPECT_EQ (intAt (payload, 8), 0);  // address index
    EXPECT_EQ (intAt (payload, 12), 3); // sequencer type
    EXPECT_EQ (intAt (payload, 16), 3); // style
    EXPECT_EQ (byteAt (payload, 20), 0); // synced
    EXPECT_EQ (intAt (payload, 21), 17); // note value

    // Compares the bit pattern, not the number. 12.25 is 1.53125 times 2 to the power 3, so the
    // exponent field is 1023 + 3 = 0x402 and the fraction starts with 0x88.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt64 (static_cast<const char*> (payload.getData()) + 25), 0x4028800000000000LL); // 12.25

    // The seven lanes take 28 bytes from offset 33, which puts the two flags at 61 and 62 and the
    // data size at 63.
    for (size_t lane = 0; lane < 7; ++lane)
        EXPECT_EQ (intAt (payload, 33 + lane * 4), message.progression.laneChannels[lane]);

    EXPECT_EQ (byteAt (payload, 61), 0);
    EXPECT_EQ (byteAt (payload, 62), 1);
    EXPECT_EQ (intAt (payload, 63), 448);
    EXPECT_EQ (0, std::memcmp (static_cast<const char*> (payload.getData()) + 67, message.moduleData.getData(), 448));
}

TEST (VireonMessage, EncodedSizesOfTheSmallKinds)
{
    auto quantization = ofKind (VireonMessage::kindQuantization);
    const auto emptyScale = quantization.toMemoryBlock();
    // An empty scale still writes its count, so the payload is 4 + 1 + 4 = 9 bytes.
    EXPECT_EQ (emptyScale, Bytes().i32 (6).u8 (0).i32 (0).block());

    auto preset = ofKind (VireonMessage::kindPresetLoad);
    // Both strings are empty, and each is written as its terminating zero alone. That zero is what
    // separates the name from the client data.
    EXPECT_EQ (preset.toMemoryBlock(), Bytes().i32 (11).u8 (0).u8 (0).block());

    EXPECT_EQ (ofKind (VireonMessage::kindStateRequest).toMemoryBlock(), Bytes().i32 (1).block());
    EXPECT_EQ (ofKind (VireonMessage::kindSettingsRequest).toMemoryBlock(), Bytes().i32 (9).block());

    auto glide = ofKind (VireonMessage::kindGlide);
    glide.slideEnabled = true;
    glide.slideSeconds = 0.5;
    EXPECT_EQ (glide.toMemoryBlock(), Bytes().i32 (5).u8 (1).f64 (0.5).block());

    auto settings = ofKind (VireonMessage::kindSettings);
    settings.clientSettings = "<A/>";
    // Size 5 takes in the literal's terminating zero, which the encoder writes after the settings
    // text.
    EXPECT_EQ (settings.toMemoryBlock(), Bytes().i32 (10).raw ("<A/>", 5).block());
}

TEST (VireonMessage, RawMidiCarriesTheBufferLayoutWidenedToIntegers)
{
    juce::MidiBuffer buffer;
    buffer.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

    auto message = ofKind (VireonMessage::kindRawMidi);
    message.setMidiData (buffer);
    const auto payload = message.toMemoryBlock();

    // One note-on fills nine bytes in a juce::MidiBuffer: four for the position, two for the
    // length (3, 0) and three of MIDI data. The payload gives each of those bytes a 32-bit
    // integer, after the kind and the count, so it is 8 + 9 * 4 = 44 bytes.
    EXPECT_EQ (payload, Bytes().i32 (3).i32 (9).i32 (0).i32 (0).i32 (0).i32 (0).i32 (3).i32 (0).i32 (0x90).i32 (60).i32 (100).block());
    EXPECT_EQ (payload.getSize(), 44u);

    // The in-place encoder gives the same bytes.
    buffer.addEvent (juce::MidiMessage::noteOff (2, 61), 258);
    // The second call has to replace the nine bytes set before. The buffer still holds the first
    // event, so appending would give 27 bytes where the in-place encoder writes 18.
    message.setMidiData (buffer);
    const auto size = VireonMessage::getRawMidiPayloadSize (buffer);
    // writeRawMidiPayload gets a bare pointer and no length, so the block must first be made with
    // the size from getRawMidiPayloadSize, here 8 + 18 * 4 = 80 bytes.
    juce::MemoryBlock inPlace (size);
    VireonMessage::writeRawMidiPayload (buffer, static_cast<char*> (inPlace.getData()));
    EXPECT_EQ (inPlace, message.toMemoryBlock());
    EXPECT_EQ (intAt (inPlace, 8 + 9 * 4), 2); // second event at 258 = 0x0102, low byte first
    EXPECT_EQ (intAt (inPlace, 8 + 10 * 4), 1);
}

TEST (VireonMessage, ReceivedValuesAreReplacedAsDocumented)
{
    // What replaces a bad value depends on the field. Sync types 5 and -1 become 2, while statuses
    // 3 and -2 become 0. Directions 1, 2, 3, 1 and so on keep the leading 1 and 2, and the places
    // from the 3 onwards stay 0, even though valid values follow it.
    const struct
    {
        const char* name;
        juce::MemoryBlock payload;
        std::function<void (const VireonMessage&)> check;
    } cases[] {
        { "empty payload is an instruction read from nothing", {},
          [] (const VireonMessage& m)
          {
              // With nothing to read, the kind comes out as 0, which is a module instruction, and
              // its fields come out as zero, false or empty.
              EXPECT_EQ (m.kind, 0);
              EXPECT_EQ (m.address, 0);
              EXPECT_EQ (m.sequencerType, 0);
              EXPECT_EQ (m.moduleData.getSize(), 0u);
              EXPECT_EQ (m.progression.style, ModulatorProgressionStyle::none);
              EXPECT_FALSE (m.progression.synced);
              EXPECT_EQ (m.progression.noteValue, 0);
              EXPECT_EQ (m.progression.seconds, 0.0);
              EXPECT_FALSE (m.progression.extraFlag1 || m.progression.extraFlag2);
          } },
        { "directions stop at the first value out of range", Bytes().i32 (4).i32 (1).i32 (2).i32 (3).i32 (1).i32 (1).i32 (1).i32 (1).block(),
          [] (const VireonMessage& m) { EXPECT_EQ (m.reverseSettings, (std::array<int, 7> { 1, 2, 0, 0, 0, 0, 0 })); } },
        { "sync type 5", Bytes().i32 (8).i32 (5).block(), [] (const VireonMessage& m) { EXPECT_EQ (m.playbackSyncType, 2); } },
        { "sync type -1", Bytes().i32 (8).i32 (-1).block(), [] (const VireonMessage& m) { EXPECT_EQ (m.playbackSyncType, 2); } },
        { "sync type 1", Bytes().i32 (8).i32 (1).block(), [] (const VireonMessage& m) { EXPECT_EQ (m.playbackSyncType, 1); } },
        { "status 3", Bytes().i32 (7).i32 (3).block(), [] (const VireonMessage& m) { EXPECT_EQ (m.playbackStatus, 0); } },
        { "status -2", Bytes().i32 (7).i32 (-2).block(), [] (const VireonMessage& m) { EXPECT_EQ (m.playbackStatus, 0); } },
        { "address 5 keeps every instruction field new",
          Bytes().i32 (0).i32 (5).i32 (4).i32 (3).block(),
          [] (const VireonMessage& m)
          {
              // The payload carries index 4 and type 3 after the address, yet neither is kept: an
              // address out of range drops the whole instruction, not just the address.
              EXPECT_EQ (m.address, 0);
              EXPECT_EQ (m.addressIndex, 0);
              EXPECT_EQ (m.sequencerType, 0);
              EXPECT_EQ (m.progression, ModulatorProgression());
          } },
        { "a style out of range gives the default progression and the data size still follows its 47 bytes",
          [] {
              Bytes b;
              b.i32 (0).i32 (0).i32 (0).i32 (7).i32 (9); // kind, address, index, type, style 9
              // The progression's 47 bytes less the 4 of the style: synced 1, note value 4,
              // seconds 8, lanes 28 and flags 2. The filler 0xee would show up in the progression
              // if these bytes were used.
              for (int i = 0; i < 43; ++i) // the rest of the 47 bytes
                  b.u8 (0xee);
              b.i32 (2).u8 (0xab).u8 (0xcd);
              return b.block();
          }(),
          [] (const VireonMessage& m)
          {
              // A bad style resets the progression alone. The type read before it stays, and the
              // decoder still moves past the remaining 43 bytes; otherwise it would take filler
              // bytes for the data size and miss the two data bytes.
              EXPECT_EQ (m.sequencerType, 7);
              EXPECT_EQ (m.progression, ModulatorProgression());
              ASSERT_EQ (m.moduleData.getSize(), 2u);
              EXPECT_EQ (static_cast<const juce::uint8*> (m.moduleData.getData())[1], 0xcd);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.check (VireonMessage::fromMemoryBlock (c.payload));
    }
}

TEST (VireonMessage, HostileInputsDecodeSafely)
{
    // Eleven bytes of text and the terminating zero make 12. 0xff cannot occur in UTF-8, 0xc3
    // lacks its second byte because "(" follows, e2 82 ac is a valid euro sign, and ed a0 80
    // encodes a surrogate, which UTF-8 does not allow.
    const auto settingsWithBadUtf8 = Bytes().i32 (10).raw ("ok\xff\xc3(\xe2\x82\xac\xed\xa0\x80", 12).block();

    // Counts and sizes in these payloads disagree with the bytes that follow. A raw MIDI count
    // that is negative or too large gives no MIDI data at all, and a MIDI integer keeps its low 8
    // bits, so 0x1ff and -1 both become 0xff. Kinds 12 and -1 lie just outside the known range;
    // kind 12 encodes back to its four kind bytes alone.
    const struct
    {
        const char* name;
        juce::MemoryBlock payload;
        std::function<void (const VireonMessage&)> check;
    } cases[] {
        { "truncated kind", Bytes().u8 (7).u8 (0).block(), [] (const VireonMessage& m) { EXPECT_EQ (m.kind, 0); } },
        { "unknown kind", Bytes().i32 (12).i32 (1).i32 (2).block(),
          [] (const VireonMessage& m) { EXPECT_FALSE (m.hasKnownKind()); EXPECT_EQ (m.toMemoryBlock().getSize(), 4u); } },
        { "negative kind", Bytes().i32 (-1).block(), [] (const VireonMessage& m) { EXPECT_FALSE (m.hasKnownKind()); } },
        { "raw MIDI count beyond the payload", Bytes().i32 (3).i32 (0x7fffffff).i32 (1).i32 (2).block(),
          [] (const VireonMessage& m) { EXPECT_TRUE (m.midiData.isEmpty()); } },
        { "raw MIDI negative count", Bytes().i32 (3).i32 (-5).i32 (1).block(),
          [] (const VireonMessage& m) { EXPECT_TRUE (m.midiData.isEmpty()); } },
        { "raw MIDI bytes keep their low 8 bits", Bytes().i32 (3).i32 (2).i32 (0x1ff).i32 (-1).block(),
          [] (const VireonMessage& m) { EXPECT_EQ (m.midiData, (juce::Array<juce::uint8> { juce::uint8 { 0xff }, juce::uint8 { 0xff } })); } },
        { "scale count beyond the payload", Bytes().i32 (6).u8 (1).i32 (1000000).i32 (4).block(),
          [] (const VireonMessage& m)
          {
              // The flag stands before the count and is kept. A count of 1000000 with four bytes
              // left gives no pitches, not even the one that is present.
              EXPECT_TRUE (m.quantizationEnabled);
              EXPECT_TRUE (m.quantizedPitches.isEmpty());
          } },
        { "module data size beyond the payload",
          [] {
              VireonMessage message;
              message.moduleData = record (16, 1);
              auto block = message.toMemoryBlock();
              const auto hostile = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0x40000000);
              // Offset 63 holds the data size, so this replaces the true 16 with 0x40000000. The
              // swap above keeps the low byte first on big-endian machines too.
              block.copyFrom (&hostile, 63, 4);
              return block;
          }(),
          [] (const VireonMessage& m)
          {
              EXPECT_EQ (m.progression, ModulatorProgression());
              // None of the 16 bytes really present are taken when the stated size is larger than
              // what is left.
              EXPECT_EQ (m.moduleData.getSize(), 0u);
          } },
        { "state block size beyond the payload stops the reply",
          Bytes().i32 (2).i32 (11).i32 (4).raw ("abcd", 4).i32 (12).i32 (0x7ffffff0).raw ("xy", 2).block(),
          [] (const VireonMessage& m)
          {
              EXPECT_EQ (m.stateResponse.pairs[0].value, 11);
              EXPECT_EQ (m.stateResponse.pairs[0].block.getSize(), 4u);
              // The second pair's value is read before its size, so 12 is kept. The size then ends
              // the reading, and "xy" is not taken for a further value, which leaves the final
              // value at 0.
              EXPECT_EQ (m.stateResponse.pairs[1].value, 12);
              EXPECT_EQ (m.stateResponse.pairs[1].block.getSize(), 0u);
              EXPECT_EQ (m.stateResponse.finalValue, 0);
          } },
        { "state reply with negative sizes", Bytes().i32 (2).i32 (1).i32 (-8).i32 (2).i32 (-1).block(),
          [] (const VireonMessage& m)
          {
              // A negative size counts as an empty block and reading goes on, unlike a size that
              // is too large: the 2 after the -8 still arrives as the second pair's value.
              EXPECT_EQ (m.stateResponse.pairs[1].value, 2);
              for (const auto& pair : m.stateResponse.pairs)
                  EXPECT_EQ (pair.block.getSize(), 0u);
          } },
        { "short state reply reads zeros", Bytes().i32 (2).i32 (5).block(),
          [] (const VireonMessage& m)
          {
              EXPECT_EQ (m.stateResponse.pairs[0].value, 5);
              EXPECT_EQ (m.stateResponse.finalValue, 0);
          } },
        { "settings without a terminating zero", Bytes().i32 (10).raw ("<x", 2).block(),
          [] (const VireonMessage& m) { EXPECT_EQ (m.clientSettings, "<x"); } },
        { "malformed UTF-8 becomes replacement characters", settingsWithBadUtf8,
          [] (const VireonMessage& m)
          {
              // The lone 0xff and 0xc3 become one replacement character each, and the surrogate
              // becomes three, one per byte. The "(" after 0xc3 is kept, not swallowed as its
              // second byte.
              EXPECT_EQ (m.clientSettings, juce::String::fromUTF8 ("ok\xef\xbf\xbd\xef\xbf\xbd(\xe2\x82\xac\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"));
          } },
        { "preset with only a name", Bytes().i32 (11).raw ("Name", 4).block(),
          [] (const VireonMessage& m)
          {
              // Without a zero to end it, the name takes the rest of the payload, and the client
              // data is left empty.
              EXPECT_EQ (m.presetName, "Name");
              EXPECT_TRUE (m.presetClientData.isEmpty());
          } },
        { "glide cut short", Bytes().i32 (5).u8 (2).u8 (1).block(),
          [] (const VireonMessage& m)
          {
              // A flag byte of 2 counts as true. One byte is left for the eight of the seconds, so
              // they read as 0.0, not as a partial number.
              EXPECT_TRUE (m.slideEnabled);
              EXPECT_EQ (m.slideSeconds, 0.0);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.check (VireonMessage::fromMemoryBlock (c.payload));
    }
}
