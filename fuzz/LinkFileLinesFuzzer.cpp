// The shared registry and lock file, as siblings and other controllers leave
// them, read by a discovery pass over four live pipes.
//
// The input holds both files: its first two bytes (little-endian) give the length
// of the registry, the rest is the lock file.

#include "support/FuzzSupport.h"

#include "link/IpcManager.h"
#include "link/LinkFiles.h"
#include "plugin/FileManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
constexpr juce::int64 fixedNow = 1'000'000;
constexpr juce::int64 staleAge = 180000;
constexpr int numPipes = 4;

std::string pipeName (int id) { return "marrowvale_saltmere_" + std::to_string (id) + "_2_5"; }

struct Folders
{
    Folders()
    {
        root = FileManager::getApplicationDataFolder().getChildFile ("lines");
        pipes = root.getChildFile ("pipes");
        pipes.createDirectory();
        link.setPipeFolder (pipes);
        link.setApplicationDataFolder (root.getChildFile ("appdata"));
        link.ownProductType = productKelpfold;
        link.setClock ([] { return fixedNow; });
    }

    std::string path (const std::string& name) const { return pipes.getFullPathName().toStdString() + "/" + name; }

    bool pipeExists (int id) const
    {
        struct stat status {};
        return lstat (path (pipeName (id) + "_in").c_str(), &status) == 0;
    }

    // Files last written long before any entry of the run could go stale, so
    // only the registry (and the previous pass) decides whether they stay.
    void makePipes() const
    {
        const timespec old { (time_t) ((fixedNow - 2 * staleAge) / 1000), 0 };
        const timespec times[] { old, old };

        for (int id = 1; id <= numPipes; ++id)
        {
            for (const auto* suffix : { "_in", "_out" })
            {
                mkfifo (path (pipeName (id) + suffix).c_str(), 0600);
                utimensat (AT_FDCWD, path (pipeName (id) + suffix).c_str(), times, AT_SYMLINK_NOFOLLOW);
            }
        }
    }

    juce::File root, pipes;
    IpcManager link;
};

Folders& folders()
{
    static auto* const instance = new Folders(); // lives for the whole run
    return *instance;
}

// Tokens of a plain line, split at spaces, tabs and carriage returns; empty ones count.
std::vector<std::string> tokensOf (const std::string& line)
{
    std::vector<std::string> tokens (1);

    for (const auto c : line)
    {
        if (c == ' ' || c == '\t' || c == '\r')
            tokens.emplace_back();
        else
            tokens.back() += c;
    }

    return tokens;
}

bool contains (const LinkFiles::Lines& lines, const std::string& line)
{
    return std::find (lines.begin(), lines.end(), line) != lines.end();
}

// Puts the bytes in the file in place: the link reads the files afresh, and a
// file written beside them and moved over them costs a rename on every input.
bool overwrite (const juce::File& file, const char* bytes, size_t size)
{
    const auto descriptor = open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);

    if (descriptor < 0)
        return false;

    size_t written = 0;

    while (written < size)
    {
        const auto count = write (descriptor, bytes + written, size - written);

        if (count <= 0)
            break;

        written += (size_t) count;
    }

    return close (descriptor) == 0 && written == size;
}

juce::MemoryBlock bothFiles (const std::string& registry, const std::string& lock)
{
    juce::MemoryBlock input;
    const juce::uint8 length[] { (juce::uint8) (registry.size() & 0xff), (juce::uint8) (registry.size() >> 8) };
    input.append (length, 2);
    input.append (registry.data(), registry.size());
    input.append (lock.data(), lock.size());
    return input;
}

void writeSeeds (FuzzSupport::SeedWriter& seeds)
{
    using namespace std::string_literals;
    const auto line = [] (int id, juce::int64 time) { return pipeName (id) + " " + std::to_string (time); };

    seeds.add ("fresh", bothFiles (line (1, fixedNow) + "\r\n" + line (2, fixedNow - 5) + "\r\n" + line (3, fixedNow), pipeName (2)));
    seeds.add ("stale-and-gone", bothFiles (line (1, fixedNow - staleAge) + "\n" + line (2, fixedNow - staleAge + 1) + "\n"
                                                + line (9, fixedNow) + "\n" + pipeName (4) + "  " + std::to_string (fixedNow),
                                            pipeName (9) + "\r\n" + pipeName (1)));
    seeds.add ("damaged", bothFiles ("\xff\xfe" + line (1, fixedNow) + "\r\nx\0y\r\n"s + line (2, fixedNow) + "\r\n" + line (3, fixedNow),
                                     "\xff\xfe" + pipeName (3) + "\r\n\xc3(\r\n" + pipeName (4)));
}

void runInput (const std::uint8_t* data, size_t size)
{
    auto& f = folders();
    f.makePipes();

    const size_t registryLength = size < 2 ? 0 : juce::jmin ((size_t) (data[0] | (data[1] << 8)), size - 2);
    const auto* registryBytes = reinterpret_cast<const char*> (data) + juce::jmin ((size_t) 2, size);
    const auto registry = f.link.getConfigFile (IpcManager::registryFileName);
    const auto lock = f.link.getConfigFile (IpcManager::lockFileName);
    FUZZ_CHECK (overwrite (registry, registryBytes, registryLength));
    FUZZ_CHECK (overwrite (lock, registryBytes + registryLength, size - juce::jmin ((size_t) 2, size) - registryLength));

    const auto registryBefore = LinkFiles::readLineBytes (registry);
    const auto lockBefore = LinkFiles::readLineBytes (lock);
    FUZZ_CHECK (registryBefore.has_value() && lockBefore.has_value());

    // What the files say of each pipe: a fresh readable line, a line that cannot
    // be read but may name it, and whether another controller holds it.
    bool fresh[numPipes + 1] {}, unknown[numPipes + 1] {}, locked[numPipes + 1] {};

    for (int id = 1; id <= numPipes; ++id)
    {
        const auto name = pipeName (id);

        for (const auto& line : *registryBefore)
        {
            if (! LinkFiles::isPlainLine (line))
            {
                unknown[id] = unknown[id] || line.find (name) != std::string::npos;
                continue;
            }

            const auto tokens = tokensOf (line);

            if (tokens.size() >= 2 && tokens[0] == name)
                fresh[id] = fresh[id] || (__int128) fixedNow - std::strtoll (tokens[1].c_str(), nullptr, 10) < staleAge;
        }

        for (const auto& line : *lockBefore)
            locked[id] = locked[id] || (LinkFiles::isPlainLine (line) ? line == name : line.find (name) != std::string::npos);
    }

    int requested = -1;
    const auto clients = f.link.runDiscoveryPass (requested).value();

    // Whether the previous input's pass found each pipe fresh.
    static bool freshBefore[numPipes + 1] {};

    for (int id = 1; id <= numPipes; ++id)
    {
        // Files go only on what could be read, and not right after a pass that
        // found them fresh; a pipe is listed when fresh and free.
        FUZZ_CHECK (f.pipeExists (id) == (fresh[id] || unknown[id] || freshBefore[id]));
        const auto listed = std::any_of (clients.begin(), clients.end(), [id] (const AvailableClient& c) { return c.clientId == id; });
        FUZZ_CHECK (listed == (fresh[id] && ! locked[id]));
    }

    FUZZ_CHECK (clients.size() <= numPipes);
    std::copy (std::begin (fresh), std::end (fresh), std::begin (freshBefore));

    // Lines that cannot be read stay, in both files; the lock file keeps only the
    // pipes that were there.
    const auto registryAfter = LinkFiles::readLineBytes (registry);
    const auto lockAfter = LinkFiles::readLineBytes (lock);
    FUZZ_CHECK (registryAfter.has_value() && lockAfter.has_value());

    for (const auto& line : *registryBefore)
        if (! LinkFiles::isPlainLine (line))
            FUZZ_CHECK (contains (*registryAfter, line));

    for (const auto& line : *lockBefore)
        if (! LinkFiles::isPlainLine (line))
            FUZZ_CHECK (contains (*lockAfter, line));

    for (const auto& line : *lockAfter)
        if (LinkFiles::isPlainLine (line))
            FUZZ_CHECK (line.rfind ("marrowvale_saltmere_", 0) == 0 && contains (*lockBefore, line));
}
} // namespace

LUMIVANE_FUZZER (writeSeeds, runInput)
