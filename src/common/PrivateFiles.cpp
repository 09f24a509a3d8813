#include "common/PrivateFiles.h"

#include "common/VireonCommon.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#include <vector>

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

std::string folderOf (const std::string& path)
{
    const auto slash = path.rfind ('/');
    return slash == 0 ? "/" : path.substr (0, slash);
}

std::string nameOf (const std::string& path)
{
    return path.substr (path.rfind ('/') + 1);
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

        if (count == 0)
            errno = EIO;

        if (count <= 0)
            return false;

        bytes += count;
        size -= (size_t) count;
    }

    return true;
}

// What a failed call was doing, for the words that explain it.
enum class Step
{
    reading,
    writingFile,  // opening or writing the file itself
    writingFolder // making or moving a file in its folder
};

juce::String describeError (int error, Step step)
{
    switch (error)
    {
        case ENOSPC: return "no space is left on the disk";
#ifdef EDQUOT
        case EDQUOT: return "the disk quota is used up";
#endif
        case EROFS: return "the disk is read-only";
        case EACCES:
        case EPERM:
            if (step == Step::reading)
                return "it may not be read (permission denied)";
            return step == Step::writingFolder ? "its folder is read-only (permission denied)"
                                               : "it is read-only (permission denied)";
        case EISDIR: return "it is a folder";
        case ENAMETOOLONG: return "its name is too long";
        case ENOENT: return step == Step::reading ? "it does not exist" : "its folder does not exist";
        case ENOTDIR: return "a part of its path is not a folder";
        case ELOOP: return "its symbolic links lead round in a circle";
        case EFBIG: return "it would be larger than a file may be";
        case EIO: return "the disk reported an error";
        case EBUSY: return "the system holds it in use";
        case EPIPE: return "the program reading it stopped reading";
        case ENXIO:
        case ECONNREFUSED: return "nothing is reading from it";
        default: return juce::String (std::strerror (error)).toLowerCase();
    }
}

juce::String describeSpecial (mode_t mode)
{
    if (S_ISFIFO (mode))
        return "it is a named pipe, not a plain file";

    if (S_ISSOCK (mode))
        return "it is a socket, not a plain file";

    if (S_ISCHR (mode) || S_ISBLK (mode))
        return "it is a device, not a plain file";

    return "it is not a plain file";
}

juce::String describeSize (size_t bytes)
{
    constexpr size_t megabyte = 1024 * 1024, kilobyte = 1024;

    if (bytes % megabyte == 0)
        return juce::String ((juce::uint64) (bytes / megabyte)) + " MB";

    if (bytes % kilobyte == 0)
        return juce::String ((juce::uint64) (bytes / kilobyte)) + " KB";

    return juce::String ((juce::uint64) bytes) + " bytes";
}

// The path with every link at its end followed: the file a write through it
// lands in, which need not exist yet. False, with the error, when the links lead
// nowhere a file can be.
bool followLinks (std::string& path, int& error)
{
    for (int hops = 0; hops < 40; ++hops)
    {
        struct stat status {};

        if (lstat (path.c_str(), &status) != 0 || ! S_ISLNK (status.st_mode))
            return true;

        char target[4096];
        const auto length = readlink (path.c_str(), target, sizeof (target));

        if (length < 0 || length == (ssize_t) sizeof (target))
        {
            error = length < 0 ? errno : ENAMETOOLONG;
            return false;
        }

        const std::string next (target, (size_t) length);
        path = next.front() == '/' ? next : folderOf (path) + "/" + next;
    }

    error = ELOOP;
    return false;
}

// A socket is written through by connecting to it.
int connectTo (const std::string& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;

    if (path.size() >= sizeof (address.sun_path))
    {
        errno = ENAMETOOLONG;
        return -1;
    }

    std::memcpy (address.sun_path, path.c_str(), path.size() + 1);

    for (const auto type : { SOCK_STREAM, SOCK_DGRAM })
    {
        const auto descriptor = socket (AF_UNIX, type, 0);

        if (descriptor < 0)
            return -1;

        fcntl (descriptor, F_SETFD, FD_CLOEXEC);

        if (connect (descriptor, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0)
            return descriptor;

        const auto error = errno;
        close (descriptor);
        errno = error;

        if (error != EPROTOTYPE)
            return -1;
    }

    return -1;
}

// While it lives, a write to a pipe or socket whose reader has gone fails with
// EPIPE on this thread instead of ending the process.
class BrokenPipeGuard
{
public:
    BrokenPipeGuard()
    {
        sigemptyset (&brokenPipe);
        sigaddset (&brokenPipe, SIGPIPE);
        pthread_sigmask (SIG_BLOCK, &brokenPipe, &previous);
        wasPending = isPending();
    }

    ~BrokenPipeGuard()
    {
        if (! wasPending && isPending())
        {
            int taken = 0;
            sigwait (&brokenPipe, &taken);
        }

        pthread_sigmask (SIG_SETMASK, &previous, nullptr);
    }

private:
    static bool isPending()
    {
        sigset_t pending;
        sigemptyset (&pending);
        return sigpending (&pending) == 0 && sigismember (&pending, SIGPIPE) == 1;
    }

    sigset_t brokenPipe {}, previous {};
    bool wasPending = false;

    JUCE_DECLARE_NON_COPYABLE (BrokenPipeGuard)
};

// The suffix that the file written beside a target adds to its name: one of its
// own for every writer, so concurrent rewrites never share one.
constexpr const char* temporaryMark = "_tmp_";

std::string makeTemporarySuffix()
{
    return (temporaryMark + juce::String ((int) getpid()) + "_" + juce::String (++temporaryCounter) + "_"
            + juce::String::toHexString (juce::Random().nextInt()))
        .toStdString();
}

// The process that wrote the entry when it is a file written beside the named
// target (its name, shortened or not, and a suffix as makeTemporarySuffix makes);
// 0 when it is not one.
pid_t writerOfLeftover (const std::string& entry, const std::string& name)
{
    // From the end: hexadecimal digits, the counter, the process, the mark.
    const auto isHex = [] (char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    const auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };
    auto end = entry.size();

    const auto field = [&] (auto accepts, size_t maxLength) -> std::string
    {
        auto begin = end;

        while (begin > 0 && end - begin < maxLength && accepts (entry[begin - 1]))
            --begin;

        if (begin == end || begin == 0 || entry[begin - 1] != '_')
            return {};

        const auto text = entry.substr (begin, end - begin);
        end = begin - 1;
        return text;
    };

    const auto hex = field (isHex, 8);
    const auto counter = hex.empty() ? std::string() : field (isDigit, 10);
    const auto process = counter.empty() ? std::string() : field (isDigit, 10);
    // end is now at the underscore before the process: the mark's last character.
    const std::string mark (temporaryMark);

    if (process.empty() || end + 1 <= mark.size() || entry.compare (end + 1 - mark.size(), mark.size(), mark) != 0)
        return 0;

    const auto base = entry.substr (0, end + 1 - mark.size());
    const auto suffixLength = entry.size() - base.size();
    const auto shortenedFromName = base.size() < name.size() && name.compare (0, base.size(), base) == 0
                                   && name.size() + suffixLength > PrivateFiles::maxFileNameBytes;

    if (base != name && ! shortenedFromName)
        return 0;

    const auto pid = std::strtoll (process.c_str(), nullptr, 10);
    return pid > 0 && pid <= std::numeric_limits<pid_t>::max() ? (pid_t) pid : 0;
}

// Removes what writes of the named file left beside it when their process ended
// before they could: files of this user's, of a process that is gone (or, for one
// whose number came round again, a day old).
void removeLeftovers (const std::string& folder, const std::string& name)
{
    std::vector<std::pair<std::string, pid_t>> found;

    if (auto* directory = opendir (folder.c_str()))
    {
        while (const auto* entry = readdir (directory))
            if (const auto writer = writerOfLeftover (entry->d_name, name); writer != 0)
                found.emplace_back (entry->d_name, writer);

        closedir (directory);
    }

    const auto dayAgo = std::time (nullptr) - 24 * 60 * 60;

    for (const auto& [entry, writer] : found)
    {
        const auto path = folder + "/" + entry;
        struct stat status {};

        if (lstat (path.c_str(), &status) != 0 || ! S_ISREG (status.st_mode) || status.st_uid != geteuid())
            continue;

        const auto writerGone = writer != getpid() && kill (writer, 0) != 0 && errno == ESRCH;

        if (writerGone || status.st_mtime < dayAgo)
            unlink (path.c_str());
    }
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

bool PrivateFiles::isPlainFile (const juce::File& file)
{
    struct stat status {};
    return stat (pathOf (file), &status) == 0 && S_ISREG (status.st_mode);
}

PrivateFiles::Writer::Writer (const juce::File& target, WriteOptions writeOptions)
    : options (writeOptions), path (target.getFullPathName().toStdString())
{
    start();
}

void PrivateFiles::Writer::start()
{
    // What the path names, links followed (unless they are refused), decides how it
    // is written; a link that leads to nothing yet makes the file it names.
    struct stat found {};
    auto exists = lstat (path.c_str(), &found) == 0;

    if (! exists && errno != ENOENT)
        return fail (describeError (errno, Step::writingFile));

    const auto isLink = exists && S_ISLNK (found.st_mode);

    if (isLink && options.links == Links::refuse)
        return fail ("it is a symbolic link, not a plain file");

    if (isLink)
    {
        exists = stat (path.c_str(), &found) == 0;

        if (! exists && errno != ENOENT)
            return fail (describeError (errno, Step::writingFile));
    }

    if (exists && S_ISDIR (found.st_mode))
        return fail ("it is a folder");

    if (exists && ! S_ISREG (found.st_mode))
    {
        if (options.special == Special::refuse)
            return fail (describeSpecial (found.st_mode));

        // Opened by the path as given: a link of the system's own may name what no
        // path reaches (the standard output's pipe).
        special = true;
        descriptor = S_ISSOCK (found.st_mode) ? connectTo (path) : open (path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);

        if (descriptor < 0)
            fail (describeError (errno, Step::writingFile));

        return;
    }

    if (int error = 0; isLink && ! followLinks (path, error))
        return fail (describeError (error, Step::writingFile));

    const auto folder = folderOf (path);
    const auto name = nameOf (path);
    removeLeftovers (folder, name);

    const auto suffix = makeTemporarySuffix();
    temporary = folder + "/" + shortenedName (name, maxFileNameBytes - suffix.size()) + suffix;
    descriptor = open (temporary.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       options.access == Access::ownerOnly ? ownerOnlyFile : usualFile);

    if (descriptor < 0)
    {
        temporary.clear();
        fail (describeError (errno, Step::writingFolder));
    }
}

PrivateFiles::Writer::~Writer()
{
    if (! temporary.empty())
        unlink (temporary.c_str());

    if (descriptor >= 0)
        close (descriptor);
}

void PrivateFiles::Writer::fail (const juce::String& reason)
{
    if (status.wasOk())
        status = juce::Result::fail (reason);
}

bool PrivateFiles::Writer::write (const void* data, size_t size)
{
    if (descriptor < 0 || finished || status.failed())
        return false;

    std::optional<BrokenPipeGuard> guard;

    if (special)
        guard.emplace();

    if (! writeAll (descriptor, data, size))
        fail (describeError (errno, Step::writingFile));

    return status.wasOk();
}

juce::Result PrivateFiles::Writer::finish (const std::function<bool()>& stillWanted)
{
    if (finished || descriptor < 0)
    {
        fail ("it was not written");
        return status;
    }

    finished = true;

    if (status.failed())
        return status;

    if (special)
    {
        // A pipe or a socket holds nothing to sync; a disk's device does.
        struct stat opened {};

        if (options.sync == Sync::durable && fstat (descriptor, &opened) == 0 && S_ISBLK (opened.st_mode) && fsync (descriptor) != 0)
            fail (describeError (errno, Step::writingFile));

        close (descriptor);
        descriptor = -1;
        return status;
    }

    if (options.sync == Sync::durable && fsync (descriptor) != 0)
        fail (describeError (errno, Step::writingFile));
    else if (stillWanted && ! stillWanted())
        fail ("it changed while it was written");
    else if (rename (temporary.c_str(), path.c_str()) != 0)
        fail (describeError (errno, Step::writingFolder));

    if (status.failed())
        return status;

    temporary.clear();

    if (options.sync == Sync::durable)
        syncFolder (folderOf (path));

    return status;
}

juce::Result PrivateFiles::replaceWithData (const juce::File& target, const void* data, size_t size, WriteOptions options)
{
    Writer writer (target, options);
    writer.write (data, size);
    return writer.finish();
}

std::optional<juce::MemoryBlock> PrivateFiles::readRegularFile (const juce::File& file, size_t maxBytes, Links links, juce::String* whyNot)
{
    const auto refuse = [whyNot] (const juce::String& reason)
    {
        if (whyNot != nullptr)
            *whyNot = reason;

        return std::nullopt;
    };

    // Looked at before it is opened: opening a device may do something of its own,
    // and opening a pipe lets its writer go on.
    const auto path = pathOf (file);
    struct stat status {};

    if ((links == Links::refuse ? lstat (path, &status) : stat (path, &status)) != 0)
        return refuse (describeError (errno, Step::reading));

    if (S_ISLNK (status.st_mode))
        return refuse ("it is a symbolic link, not a plain file");

    if (S_ISDIR (status.st_mode))
        return refuse ("it is a folder");

    if (! S_ISREG (status.st_mode))
        return refuse (describeSpecial (status.st_mode));

    const auto tooLarge = "it is larger than " + describeSize (maxBytes);

    if ((juce::uint64) status.st_size > maxBytes)
        return refuse (tooLarge);

    const auto descriptor = open (path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == Links::refuse ? O_NOFOLLOW : 0));

    if (descriptor < 0)
        return refuse (describeError (errno, Step::reading));

    const juce::ScopeGuard closeFile { [descriptor] { close (descriptor); } };

    // What was opened may not be what was looked at.
    if (fstat (descriptor, &status) != 0 || ! S_ISREG (status.st_mode))
        return refuse ("it is not a plain file");

    // Read to the end even when the file grew since: never more than maxBytes.
    juce::MemoryBlock bytes ((size_t) status.st_size);
    size_t filled = 0;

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
            return refuse (describeError (errno, Step::reading));

        if (count == 0)
            break;

        filled += (size_t) count;
    }

    if (filled > maxBytes)
        return refuse (tooLarge);

    bytes.setSize (filled);
    return bytes;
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
