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
#include <fstream>
#include <optional>
#include <pthread.h>
#include <string>
#include <sys/file.h>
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
// own for every writer, so concurrent rewrites never share one. Files of the
// earlier mark were not locked by their writers: only their age tells they are
// left over.
constexpr const char* temporaryMark = "_saving_";
constexpr const char* earlierTemporaryMark = "_tmp_";

std::string makeTemporarySuffix()
{
    return (temporaryMark + juce::String ((int) getpid()) + "_" + juce::String (++temporaryCounter) + "_"
            + juce::String::toHexString (juce::Random().nextInt()))
        .toStdString();
}

// Whether the entry is a file written beside the named target: its name, shortened
// or not, and a suffix as makeTemporarySuffix makes with the given mark.
bool isWrittenBeside (const std::string& entry, const std::string& name, const std::string& mark)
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
    if (process.empty() || end + 1 <= mark.size() || entry.compare (end + 1 - mark.size(), mark.size(), mark) != 0)
        return false;

    const auto base = entry.substr (0, end + 1 - mark.size());
    const auto suffixLength = entry.size() - base.size();
    const auto shortenedFromName = base.size() < name.size() && name.compare (0, base.size(), base) == 0
                                   && name.size() + suffixLength > PrivateFiles::maxFileNameBytes;

    return base == name || shortenedFromName;
}

// Whether the file beside the target, of this user's, is left over from a write
// that ended without removing it: nobody holds its lock, or it is a day old and
// of a kind whose writer held none. A writer makes its file without rights, locks
// it and only then gives it its rights: one seen without any is still being set
// up (or a day old).
bool isLeftOver (int folder, const std::string& entry, bool locked, const struct stat& found)
{
    const auto dayOld = found.st_mtime < std::time (nullptr) - 24 * 60 * 60;

    if (! locked || (found.st_mode & 0777) == 0)
        return dayOld;

    const auto descriptor = openat (folder, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);

    if (descriptor < 0)
        return false;

    struct stat held {};
    const auto free = flock (descriptor, LOCK_EX | LOCK_NB) == 0 && fstat (descriptor, &held) == 0
                      && held.st_ino == found.st_ino && held.st_dev == found.st_dev && (held.st_mode & 0777) != 0;
    close (descriptor);
    return free;
}

// Removes what writes of the named file left beside it when their process ended
// before they could.
void removeLeftovers (int folder, const std::string& name)
{
    std::vector<std::pair<std::string, bool>> found; // each name, and whether its writer locked it
    const auto listing = openat (folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (listing < 0)
        return;

    if (auto* directory = fdopendir (listing))
    {
        while (const auto* entry = readdir (directory))
        {
            if (isWrittenBeside (entry->d_name, name, temporaryMark))
                found.emplace_back (entry->d_name, true);
            else if (isWrittenBeside (entry->d_name, name, earlierTemporaryMark))
                found.emplace_back (entry->d_name, false);
        }

        closedir (directory);
    }
    else
        close (listing);

    for (const auto& [entry, locked] : found)
    {
        struct stat status {};

        if (fstatat (folder, entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG (status.st_mode)
            && status.st_uid == geteuid() && isLeftOver (folder, entry, locked, status))
            unlinkat (folder, entry.c_str(), 0);
    }
}

// The rights the user's file mode mask leaves a new file that programs make 0666.
mode_t usualFileMode()
{
    std::ifstream status ("/proc/self/status");
    std::string line;

    while (std::getline (status, line))
        if (line.rfind ("Umask:", 0) == 0)
            return usualFile & ~(mode_t) std::strtol (line.c_str() + 6, nullptr, 8);

    // Without /proc, read by setting it and back: a file another thread makes in
    // between gets the usual 022.
    const auto mask = umask (022);
    umask (mask);
    return usualFile & ~mask;
}

// This process's folder of open descriptors, however the path names it:
// /proc/self/fd, /dev/fd, or the process's or the thread's own folder under /proc.
bool isOwnDescriptorFolder (const std::string& folder)
{
    const auto resolved = [] (const char* path)
    {
        std::string result;

        if (auto* real = realpath (path, nullptr))
        {
            result = real;
            std::free (real);
        }

        return result;
    };

    const auto candidate = resolved (folder.c_str());
    return ! candidate.empty() && (candidate == resolved ("/proc/self/fd") || candidate == resolved ("/proc/thread-self/fd"));
}

// The descriptor of this process that the path leads to through its links, as
// /dev/stdout leads to the standard output's; nothing when it leads elsewhere.
std::optional<int> openedDescriptorOf (std::string path)
{
    for (int hops = 0; hops < 40; ++hops)
    {
        const auto name = nameOf (path);
        const auto isNumber = ! name.empty() && name.size() < 10
                              && std::all_of (name.begin(), name.end(), [] (char c) { return c >= '0' && c <= '9'; });

        if (isNumber && isOwnDescriptorFolder (folderOf (path)))
            return std::atoi (name.c_str());

        struct stat status {};
        char target[4096];

        if (lstat (path.c_str(), &status) != 0 || ! S_ISLNK (status.st_mode))
            return std::nullopt;

        const auto length = readlink (path.c_str(), target, sizeof (target));

        if (length <= 0 || length == (ssize_t) sizeof (target))
            return std::nullopt;

        const std::string next (target, (size_t) length);
        path = next.front() == '/' ? next : folderOf (path) + "/" + next;
    }

    return std::nullopt;
}

// How a failed call's message names a part of the path above the file itself.
juce::String asPartOfThePath (const juce::String& reason)
{
    return reason.startsWith ("it is ") ? "a part of its path is " + reason.substring (6) : reason;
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

juce::Result PrivateFiles::makeFolders (const juce::File& folder)
{
    const auto path = folder.getFullPathName().toStdString();
    constexpr mode_t usualFolder = 0777;

    if (mkdir (path.c_str(), usualFolder) == 0)
        return juce::Result::ok();

    auto error = errno;

    if (error == ENOENT && folder.getParentDirectory() != folder)
    {
        if (const auto parent = makeFolders (folder.getParentDirectory()); parent.failed())
            return juce::Result::fail (asPartOfThePath (parent.getErrorMessage()));

        if (mkdir (path.c_str(), usualFolder) == 0)
            return juce::Result::ok();

        error = errno;
    }

    if (error != EEXIST)
        return juce::Result::fail (describeError (error, Step::writingFolder));

    struct stat status {};

    if (stat (path.c_str(), &status) == 0)
    {
        if (S_ISDIR (status.st_mode))
            return juce::Result::ok();

        return juce::Result::fail (S_ISREG (status.st_mode) ? juce::String ("it is a file, not a folder") : describeSpecial (status.st_mode));
    }

    if (errno == ENOENT)
        return juce::Result::fail ("it is a symbolic link to something that does not exist");

    return juce::Result::fail (describeError (errno, Step::writingFolder));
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

    // Also when no descriptor of that number is open: nothing is then made in the
    // folder of descriptors.
    if (options.special == Special::writeThrough)
        if (const auto opened = openedDescriptorOf (path))
        {
            if (! options.descriptorGiven || ! options.descriptorGiven (*opened))
                return fail ("it leads to descriptor " + juce::String (*opened) + ", which was not open when the program started");

            return writeThrough (*opened);
        }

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

        special = true;
        descriptor = S_ISSOCK (found.st_mode) ? connectTo (path) : open (path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);

        if (descriptor < 0)
            fail (describeError (errno, Step::writingFile));

        return;
    }

    if (int error = 0; isLink && ! followLinks (path, error))
        return fail (describeError (error, Step::writingFile));

    // A folder that may be entered and written but not listed is opened only to
    // name files in it; its leftovers then stay.
    const auto folderPath = folderOf (path);
    name = nameOf (path);
    folder = open (folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (folder < 0 && errno == EACCES)
        folder = open (folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);

    if (folder < 0)
        return fail (describeError (errno, Step::writingFolder));

    struct stat replaced {};

    if (fstatat (folder, name.c_str(), &replaced, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG (replaced.st_mode))
    {
        replacing = true;
        owner = replaced.st_uid;
        group = replaced.st_gid;
        mode = replaced.st_mode & (options.access == Access::ownerOnly ? 0700 : 0777);
    }
    else
        mode = options.access == Access::ownerOnly ? ownerOnlyFile : usualFileMode();

    removeLeftovers (folder, name);

    // Made without rights and locked before it gets its own: the clean-up above, in
    // any writer, leaves it alone from the start.
    const auto suffix = makeTemporarySuffix();
    temporary = shortenedName (name, maxFileNameBytes - suffix.size()) + suffix;
    descriptor = openat (folder, temporary.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0);

    if (descriptor < 0)
    {
        temporary.clear();
        return fail (describeError (errno, Step::writingFolder));
    }

    flock (descriptor, LOCK_EX);
    fchmod (descriptor, ownerOnlyFile);
}

void PrivateFiles::Writer::writeThrough (int opened)
{
    special = true;

    // The same open file, so it goes on where the last write to it ended, or at
    // its end when it was opened to append; opened anew only when it is open for
    // reading alone.
    const auto flags = fcntl (opened, F_GETFL);

    if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY)
        descriptor = fcntl (opened, F_DUPFD_CLOEXEC, 0);
    else
        descriptor = open (path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);

    if (descriptor < 0)
        fail (describeError (errno, Step::writingFile));
}

PrivateFiles::Writer::~Writer()
{
    if (! temporary.empty())
        unlinkat (folder, temporary.c_str(), 0);

    if (descriptor >= 0)
        close (descriptor);

    if (folder >= 0)
        close (folder);
}

void PrivateFiles::Writer::fail (const juce::String& reason)
{
    if (status.wasOk())
        status = juce::Result::fail (reason);
}

juce::String PrivateFiles::Writer::describeFailedMove (int error) const
{
    struct stat folderStatus {};
    const auto folderKnown = fstat (folder, &folderStatus) == 0;

    if (error == ENOENT)
        return folderKnown && folderStatus.st_nlink == 0 ? "its folder was removed while it was written"
                                                         : "the file written beside it was removed before it could take its place";

    // In a folder such as /tmp, only a file's owner (or the folder's) may replace it.
    struct stat target {};

    if ((error == EPERM || error == EACCES) && folderKnown && (folderStatus.st_mode & S_ISVTX) != 0
        && folderStatus.st_uid != geteuid() && fstatat (folder, name.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0
        && target.st_uid != geteuid())
        return "it is another user's, in a folder where only a file's owner may replace it";

    return describeError (error, Step::writingFolder);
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
        // A pipe or a socket holds nothing to sync; a disk's device or file does.
        struct stat opened {};

        if (options.sync == Sync::durable && fstat (descriptor, &opened) == 0
            && (S_ISBLK (opened.st_mode) || S_ISREG (opened.st_mode)) && fsync (descriptor) != 0)
            fail (describeError (errno, Step::writingFile));

        close (descriptor);
        descriptor = -1;
        return status;
    }

    // The replaced file's owner and group where this process may give them (the
    // group alone when the owner is not its to give), then its rights.
    if (replacing && fchown (descriptor, owner, group) != 0)
        fchown (descriptor, (uid_t) -1, group);

    fchmod (descriptor, mode);

    if (options.sync == Sync::durable && fsync (descriptor) != 0)
        fail (describeError (errno, Step::writingFile));
    else if (stillWanted && ! stillWanted())
        fail ("it changed while it was written");
    else if (renameat (folder, temporary.c_str(), folder, name.c_str()) != 0)
        fail (describeFailedMove (errno));

    if (status.failed())
        return status;

    // The file is no longer one written beside the target: nothing to prove.
    temporary.clear();
    flock (descriptor, LOCK_UN);

    // A file moved into the folder is there after a crash only once the folder is
    // on the disk too. Some file systems cannot sync a folder; they keep a move
    // anyway.
    if (options.sync == Sync::durable)
        fsync (folder);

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
