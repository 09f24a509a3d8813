// The pipe folder as discovery finds it: files any user may have named with any
// bytes, next to real pipes, each of them registered as fresh.
//
// The input is a list of names separated by 0 bytes (a file name cannot hold one).
// Each name gives an entry of the kind its place in the list picks: a FIFO pair
// of this user, an empty plain file, or a FIFO that others may write to.

#include "support/FuzzSupport.h"

#include "link/IpcManager.h"
#include "link/LinkFiles.h"
#include "plugin/FileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace
{
constexpr juce::int64 fixedNow = 1'700'000'000'000;

enum class Kind
{
    ownPipe,
    plainFile,
    openFifo
};

struct Entry
{
    std::string name; // as bytes, "_in" included for a pipe's first file
    Kind kind;
};

struct Folders
{
    Folders()
    {
        root = FileManager::getApplicationDataFolder().getChildFile ("pipes");
        pipes = root.getChildFile ("pipes");
        pipes.createDirectory();
        link.setPipeFolder (pipes);
        link.setApplicationDataFolder (root.getChildFile ("appdata"));
        link.ownProductType = productKelpfold;
        link.setClock ([] { return fixedNow; });
    }

    std::string path (const std::string& name) const { return pipes.getFullPathName().toStdString() + "/" + name; }

    // Empties the pipe folder with the system's own calls: its names need not be text.
    void clear() const
    {
        if (auto* folder = opendir (pipes.getFullPathName().toRawUTF8()))
        {
            while (const auto* entry = readdir (folder))
                if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                    unlinkat (dirfd (folder), entry->d_name, 0);

            closedir (folder);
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

std::vector<Entry> entriesOf (const std::uint8_t* data, size_t size)
{
    std::vector<Entry> entries;
    std::set<std::string> seen;
    size_t start = 0;

    for (size_t i = 0; i <= size && entries.size() < 32; ++i)
    {
        if (i < size && data[i] != 0)
            continue;

        std::string name (reinterpret_cast<const char*> (data + start), i - start);
        start = i + 1;

        // Names the file system takes, each once, with room for a suffix.
        if (name.empty() || name == "." || name == ".." || name.find ('/') != std::string::npos || name.size() > 251)
            continue;

        const auto kind = (Kind) (entries.size() % 3);

        if (kind == Kind::ownPipe && ! (name.size() >= 3 && name.compare (name.size() - 3, 3, "_in") == 0))
            name += "_in";

        if (seen.insert (name).second)
            entries.push_back ({ name, kind });
    }

    return entries;
}

bool exists (const std::string& path)
{
    struct stat status {};
    return lstat (path.c_str(), &status) == 0;
}

bool isPrintableAscii (const juce::String& name)
{
    for (const auto c : name)
        if (c < 0x21 || c > 0x7e || c == '/')
            return false;

    return true;
}

void writeSeeds (FuzzSupport::SeedWriter& seeds)
{
    using namespace std::string_literals;
    const auto siblings = "marrowvale_saltmere_12_2_5_in\0marrowvale_kelpfold_13_2_9_in\0marrowvale_saltmere_12_2_3_in"s;
    seeds.add ("siblings", siblings.data(), siblings.size());
    const auto foreign = "marrowvale_saltmere_1_2_5\0marrowvale\x80"s + std::string (240, 'x') + "\0marrowvale_saltmere_2_2_5\xc3\xa9"s
                         + "\0MARROWVALE_kelpfold_3_2_5 x\0marrowvale_saltmere_4_2_5\t\0.hidden_in"s;
    seeds.add ("foreign-names", foreign.data(), foreign.size());
}

void runInput (const std::uint8_t* data, size_t size)
{
    auto& f = folders();
    f.clear();
    const auto entries = entriesOf (data, size);
    LinkFiles::Lines registryLines;

    for (const auto& entry : entries)
    {
        const auto path = f.path (entry.name);

        if (entry.kind == Kind::plainFile)
        {
            const auto descriptor = open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);

            if (descriptor >= 0)
                close (descriptor);

            continue;
        }

        mkfifo (path.c_str(), 0600);
        chmod (path.c_str(), entry.kind == Kind::openFifo ? 0622 : 0600);

        if (entry.kind == Kind::ownPipe)
        {
            const auto base = entry.name.substr (0, entry.name.size() - 3);
            mkfifo (f.path (base + "_out").c_str(), 0600);
            registryLines.push_back (base + " " + std::to_string (fixedNow));
        }
    }

    const auto registry = f.link.getConfigFile (IpcManager::registryFileName);
    FUZZ_CHECK (LinkFiles::writeLineBytes (registry, registryLines));

    // Only this user's FIFOs whose names a pipe can have are found, as text. (The
    // entries' names are compared as bytes: not all of them can become text.)
    const auto found = f.link.getAvailableNamedPipes();
    std::set<std::string> foundNames;

    for (const auto& name : found)
    {
        FUZZ_CHECK (isPrintableAscii (name));
        FUZZ_CHECK (name.startsWithIgnoreCase (IpcManager::pipeNamePrefix));
        FUZZ_CHECK (LinkFiles::isOwnFifo (f.pipes.getChildFile (name + "_in")));
        foundNames.insert (name.toStdString() + "_in");
    }

    for (const auto& entry : entries)
    {
        const auto pipe = entry.kind == Kind::ownPipe
                          && IpcManager::DiscoveredClientPipe::isPipeFileName (entry.name.data(), entry.name.size());
        FUZZ_CHECK (pipe == (foundNames.count (entry.name) > 0));
    }

    // A pass lists only pipes that parse, and deletes nothing it did not find: of
    // two pipes of one client, only the older one's files go.
    int requested = -1;
    const auto clients = f.link.runDiscoveryPass (requested).value();
    FUZZ_CHECK (clients.size() <= found.size());

    for (const auto& entry : entries)
    {
        if (foundNames.count (entry.name) == 0)
            FUZZ_CHECK (exists (f.path (entry.name)));
        else if (! exists (f.path (entry.name)))
            FUZZ_CHECK (IpcManager::DiscoveredClientPipe::parse (juce::String (entry.name.substr (0, entry.name.size() - 3))).has_value());
    }

    // Nothing is left for the framework's listing, which removes the run's folder
    // at the end.
    f.clear();
}
} // namespace

LUMIVANE_FUZZER (writeSeeds, runInput)
