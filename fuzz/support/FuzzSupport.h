#pragma once

#include "chain/PitchSequencerManager.h"
#include "common/VireonCommon.h"
#include "engine/MidiModule.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <cstdint>

// What every harness shares: the process set-up libFuzzer calls first, seed
// writing, checks that end the run like a crash, a reader over the input bytes,
// and ways to make a decoded object do its work.
namespace FuzzSupport
{
// Prints the failed check and aborts, so that libFuzzer keeps the input.
[[noreturn]] void fail (const char* check, const char* file, int line);

// As fail, printing both texts and where they first differ.
[[noreturn]] void failUnequal (const juce::String& first, const juce::String& second, const char* check, const char* file, int line);

inline juce::String describe (const juce::String& text) { return text; }
inline juce::String describe (const juce::MemoryBlock& block) { return juce::String::toHexString (block.getData(), (int) block.getSize()); }

//==============================================================================
// Writes a harness's seeds: real outputs of the code, one file each.
class SeedWriter
{
public:
    explicit SeedWriter (juce::File folder);

    void add (const juce::String& name, const void* data, size_t size);
    void add (const juce::String& name, const juce::MemoryBlock& data);
    void add (const juce::String& name, const juce::String& text);

    int getCount() const noexcept { return count; }

private:
    juce::File folder;
    int count = 0;
};

using SeedFunction = void (*) (SeedWriter&);

// The body of LLVMFuzzerInitialize. Sets up the message manager, an application
// data folder of its own in the temporary folder and no update check. Given
// "-write_seeds=<folder>" on the command line, writes the harness's seeds there
// and exits instead of fuzzing.
int initialise (int* argc, char*** argv, SeedFunction writeSeeds);

// Delivers what earlier inputs left in the message queue and puts the shared
// random generator at a fixed point, so that an input replays exactly as it ran.
void beginInput();

// Frees what the input kept for its own length.
void endInput();

//==============================================================================
// Takes values from the front of the input; an exhausted input reads as zeros.
class InputReader
{
public:
    InputReader (const std::uint8_t* bytes, size_t numBytes) noexcept : data (bytes), size (numBytes) {}

    std::uint8_t takeByte() noexcept { return position < size ? data[position++] : 0; }

    juce::MemoryBlock takeRest()
    {
        juce::MemoryBlock block (data + position, size - position);
        position = size;
        return block;
    }

    // Decoded as files and streams are read: bytes that are not UTF-8 are taken
    // as Windows-1252 text.
    juce::String takeRestAsText()
    {
        const auto* rest = data + position;
        const auto length = size - position;
        position = size;
        return VireonCommon::textFromFileBytes (rest, length);
    }

private:
    const std::uint8_t* data;
    size_t size;
    size_t position = 0;
};

//==============================================================================
// A chain manager prepared as the processor prepares it for MIDI output: output
// channel parameters, a tempo and a sample rate.
struct ChainContext
{
    ChainContext();

    juce::AudioParameterInt output1 { juce::ParameterID { "midiOutputChannel1", 1 }, "Output 1", 1, 16, 1 };
    juce::AudioParameterInt output2 { juce::ParameterID { "midiOutputChannel2", 1 }, "Output 2", 0, 16, 2 };
    juce::AudioParameterInt output3 { juce::ParameterID { "midiOutputChannel3", 1 }, "Output 3", 0, 16, 0 };
    juce::AudioParameterInt output4 { juce::ParameterID { "midiOutputChannel4", 1 }, "Output 4", 0, 16, 0 };
    PitchSequencerManager manager;
};

// A chain context that lives for the whole run, for harnesses that only build
// modules with it: they never add one to its chain, so it stays as it was built.
ChainContext& sharedChainContext();

// The module types the factory builds: the type table numbers them from 1.
constexpr int firstModuleType = PitchSequencerManager::shiftType;
constexpr int lastModuleType = ModuleTypes::numTypes;

// A module type from one input byte.
PitchSequencerManager::SequencerType moduleTypeFromByte (std::uint8_t byte) noexcept;

// Plays a module for a few blocks with incoming notes, controllers and pressure,
// then pauses and stops it.
void playModule (MidiModule& module);

// Plays the chain for a few blocks with incoming notes.
void playChain (PitchSequencerManager& manager);

// A module's whole state as the chain stores it.
juce::String writeModuleState (MidiModule& module);

// The settings a data record carries, as a new module of the type takes them in and
// writes them out again. A new module reads the same record the same way, so what
// it gives is kept until the input ends and a record met again in the same input
// is not read again.
juce::MemoryBlock settingsOf (ChainContext& context, PitchSequencerManager::SequencerType type, const juce::MemoryBlock& record);

// Checks that a module's written state loads into a new module of the same type
// with the same settings, and that reading and writing it again changes none.
void checkModuleStateReloads (ChainContext& context, PitchSequencerManager::SequencerType type, MidiModule& module);

// The chain block as the saved state holds it, as text.
juce::String writeChainBlock (PitchSequencerManager& manager);

// Marks the scale of a written chain block as set, as reading the block leaves it:
// the stored pitches are applied as a chosen scale.
void markScaleAsSet (juce::XmlElement& root);

// The incoming events of one block of a run: notes on the channels the chain
// reads, a controller and pressure, at positions inside numSamples.
juce::MidiBuffer makeIncomingMidi (int block, int numSamples);
} // namespace FuzzSupport

#define FUZZ_CHECK(condition) \
    do \
    { \
        if (! (condition)) \
            FuzzSupport::fail (#condition, __FILE__, __LINE__); \
    } while (false)

// Two texts, or two blocks, that must be the same.
#define FUZZ_CHECK_SAME(first, second) \
    do \
    { \
        const auto& fuzzFirst = (first); \
        const auto& fuzzSecond = (second); \
        if (! (fuzzFirst == fuzzSecond)) \
            FuzzSupport::failUnequal (FuzzSupport::describe (fuzzFirst), FuzzSupport::describe (fuzzSecond), \
                                      #first " == " #second, __FILE__, __LINE__); \
    } while (false)

// Two elements whose texts must be the same: the texts are only written out when
// the elements differ.
#define FUZZ_CHECK_SAME_XML(first, second) \
    do \
    { \
        const juce::XmlElement& fuzzFirstXml = (first); \
        const juce::XmlElement& fuzzSecondXml = (second); \
        if (! fuzzFirstXml.isEquivalentTo (&fuzzSecondXml, false)) \
            FUZZ_CHECK_SAME (fuzzFirstXml.toString(), fuzzSecondXml.toString()); \
    } while (false)

// Defines libFuzzer's entry points for a harness: its seed writer and the function
// that runs one input.
#define LUMIVANE_FUZZER(writeSeeds, runInput) \
    extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv); \
    extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size); \
    extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv) \
    { \
        return FuzzSupport::initialise (argc, argv, writeSeeds); \
    } \
    extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size) \
    { \
        FuzzSupport::beginInput(); \
        runInput (data, size); \
        FuzzSupport::endInput(); \
        return 0; \
    }
