// Arguments and names as the system hands them over: bytes that need not be
// UTF-8, read as text through the project's own decoding, and the headless host's
// command line parsed from them.
//
// The input is a list of arguments separated by 0 bytes (an argument cannot hold
// one); the whole input is also read as a text file's contents.

#include "support/FuzzSupport.h"

#include "common/VireonCommon.h"
#include "tools/headless/HeadlessHost.h"

#include <string>
#include <vector>

namespace
{
std::string joined (const std::vector<std::string>& args)
{
    std::string bytes;

    for (const auto& arg : args)
        bytes += (bytes.empty() ? "" : std::string (1, '\0')) + arg;

    return bytes;
}

void writeSeeds (FuzzSupport::SeedWriter& seeds)
{
    const std::string tail (200, 'x');
    const std::pair<const char*, std::vector<std::string>> lines[] {
        { "numbers", { "--bars", "3", "--bpm", "90", "--signature", "6/8", "--rate", "44100", "--block", "64", "--seed", "42" } },
        { "paths", { "--input", "in.mid", "--output", "caf\xc3\xa9.mid", "--save-state", "../state.bin", "--state", "/tmp/s" } },
        { "overlong-path", { "--output", "nul\xc0\x80" + tail + ".mid" } },
        { "windows-1252-preset", { "--preset", "caf\xe9", "--list-presets" } },
        { "preset", { "--preset", " step basics " } },
        { "help", { "--help" } },
    };

    for (const auto& [name, args] : lines)
    {
        const auto bytes = joined (args);
        seeds.add (name, bytes.data(), bytes.size());
    }

    // A text file's contents: UTF-16 after its byte-order mark.
    seeds.add ("utf16", "\xff\xfe" "A\0<\xd8\xb5\xdf", 8);
}

bool isText (const juce::String& text)
{
    return VireonCommon::isWellFormedUtf8 (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void runInput (const std::uint8_t* data, size_t size)
{
    std::vector<std::string> args (1);

    for (size_t i = 0; i < size; ++i)
    {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back() += (char) data[i];
    }

    // A name is the same bytes when it is UTF-8, otherwise a character for each byte.
    for (const auto& arg : args)
    {
        const auto text = VireonCommon::textFromBytes (arg.data(), arg.size());
        FUZZ_CHECK (isText (text));

        if (VireonCommon::isWellFormedUtf8 (arg.data(), arg.size()))
            FUZZ_CHECK (text.toStdString() == arg);
        else
            FUZZ_CHECK (text.length() == (int) arg.size());
    }

    FUZZ_CHECK (isText (VireonCommon::textFromFileBytes (data, size)));

    // Every text the parse gives is text, and every path it takes was given as UTF-8.
    HeadlessHost::Settings settings;
    const auto error = HeadlessHost::parseCommandLine (args, settings);
    FUZZ_CHECK (isText (error));

    for (const auto* file : { &settings.stateFile, &settings.inputFile, &settings.outputFile, &settings.saveStateFile })
        FUZZ_CHECK (isText (file->getFullPathName()));

    FUZZ_CHECK (isText (settings.presetName));
}
} // namespace

LUMIVANE_FUZZER (writeSeeds, runInput)
