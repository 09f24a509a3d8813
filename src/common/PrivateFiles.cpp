#include "common/PrivateFiles.h"

#include "common/VireonCommon.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr mode_t ownerOnlyFolder = 0700;
constexpr mode_t ownerOnlyFile = 0600;
constexpr mode_t usualFile = 0666;

std::atomic<juce::uint32> temporaryCounter { 0 };

const char* pathOf (const juce::File& file)
{
    return file.getFullPathName().toRawUTF8();
}

// At most maxBytes of a file name's bytes, cut between characters.
std::string shortenedName (const std::string& name, size_t maxBytes)
{
    auto length = std::min (name.size(), maxBytes);

    while (length > 0 && length < name.size() && (static_cast<unsigned char> (name[length]) & 0xc0) == 0x80)
        --length;

    return name.substr (0, length);
}

// A file moved into the folder is there after a crash only once the folder is on
// the disk too. Some file systems cannot sync a folder; they keep a move anyway.
void syncFolder (const std::string& folder)
{
    const auto descriptor = open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (descriptor >= 0)
    {
        fsync (descriptor);
        close (descriptor);
    }
}

bool writeAll (int descriptor, const void* data, size_t size)
{
    auto* bytes = static_cast<const char*> (data);

    while (size > 0)
    {
        const auto count = write (descriptor, bytes, size);

        if (count < 0 && errno == EINTR)
            continue;

        if (count <= 0)
            return false;

        bytes += count;
        size -= (size_t) count;
    }

    return true;
}
} // namespace

bool PrivateFiles::makeFolder (const juce::File& folder, bool narrowExisting)
{
    const auto path = folder.getFullPathName();

    auto made = mkdir (path.toRawUTF8(), ownerOnlyFolder) == 0;

    // A missing parent is made first, as the framework's folder creation does.
    if (! made && errno == ENOENT && folder.getParentDirectory() != folder && makeFolder (folder.getParentDirectory()))
        made = mkdir (path.toRawUTF8(), ownerOnlyFolder) == 0;

    if (made)
        return true;

    if (errno != EEXIST)
        return false;

    struct stat status {};

    if (narrowExisting && lstat (path.toRawUTF8(), &status) == 0 && S_ISDIR (status.st_mode)
        && status.st_uid == geteuid() && (status.st_mode & 0077) != 0)
        chmod (path.toRawUTF8(), status.st_mode & ~(mode_t) 0077);

    return stat (path.toRawUTF8(), &status) == 0 && S_ISDIR (status.st_mode);
}

bool PrivateFiles::makeFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    const auto descriptor = open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                                  ownerOnlyFile);

    if (descriptor >= 0)
    {
        close (descriptor);
        return true;
    }

    struct stat status {};
    return errno == EEXIST && lstat (path.toRawUTF8(), &status) == 0 && S_ISREG (status.st_mode);
}

bool PrivateFiles::replaceWithData (const juce::File& target, const void* data, size_t size, Sync sync, Access access)
{
    // A name of its own for every writer, so concurrent rewrites never share one.
    const auto suffix = ("_tmp_" + juce::String ((int) getpid()) + "_" + juce::String (++temporaryCounter) + "_"
                         + juce::String::toHexString (juce::Random().nextInt()))
                            .toStdString();
    const auto folder = target.getParentDirectory().getFullPathName().toStdString();
    const auto temporary = folder + "/" + shortenedName (target.getFileName().toRawUTF8(), maxFileNameBytes - suffix.size()) + suffix;
    const auto descriptor = open (temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                  access == Access::ownerOnly ? ownerOnlyFile : usualFile);

    if (descriptor < 0)
        return false;

    const auto written = writeAll (descriptor, data, size) && (sync == Sync::none || fsync (descriptor) == 0);

    if (close (descriptor) == 0 && written && rename (temporary.c_str(), pathOf (target)) == 0)
    {
        if (sync == Sync::durable)
            syncFolder (folder);

        return true;
    }

    unlink (temporary.c_str());
    return false;
}

std::optional<juce::MemoryBlock> PrivateFiles::readRegularFile (const juce::File& file, size_t maxBytes, Links links)
{
    const auto flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == Links::refuse ? O_NOFOLLOW : 0);
    const auto descriptor = open (pathOf (file), flags);

    if (descriptor < 0)
        return std::nullopt;

    std::optional<juce::MemoryBlock> result;
    struct stat status {};

    if (fstat (descriptor, &status) == 0 && S_ISREG (status.st_mode) && (juce::uint64) status.st_size <= maxBytes)
    {
        // Read to the end even when the file grew since: never more than maxBytes.
        juce::MemoryBlock bytes ((size_t) status.st_size);
        size_t filled = 0;
        auto failed = false;

        for (;;)
        {
            if (filled == bytes.getSize())
                bytes.setSize (juce::jmin (maxBytes + 1, juce::jmax ((size_t) 4096, filled * 2)));

            if (filled == bytes.getSize())
                break;

            const auto count = read (descriptor, static_cast<char*> (bytes.getData()) + filled, bytes.getSize() - filled);

            if (count < 0 && errno == EINTR)
                continue;

            if (count < 0)
                failed = true;

            if (count <= 0)
                break;

            filled += (size_t) count;
        }

        if (! failed && filled <= maxBytes)
        {
            bytes.setSize (filled);
            result = std::move (bytes);
        }
    }

    close (descriptor);
    return result;
}

juce::StringArray PrivateFiles::listNames (const juce::File& folder, const NameFilter& accept)
{
    juce::StringArray names;
    auto* directory = opendir (pathOf (folder));

    if (directory == nullptr)
        return names;

    while (const auto* entry = readdir (directory))
    {
        const auto* name = entry->d_name;
        const auto length = std::strlen (name);

        if (std::strcmp (name, ".") == 0 || std::strcmp (name, "..") == 0 || ! accept (name, length))
            continue;

        if (VireonCommon::isWellFormedUtf8 (name, length))
            names.add (juce::String::fromUTF8 (name, (int) length));
    }

    closedir (directory);
    return names;
}
