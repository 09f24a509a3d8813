/*
 * Stands between the program and the system's fsync, rename and renameat, to log them and to make
 * chosen moves fail. The wrappers first ask isRefused() about a move, then call the real function
 * and pass what happened to record(). The log and the refusal are process-wide and guarded by one
 * mutex, so calls from any thread are seen; DiskWrites and RefusedMoves switch them on and off by
 * their lifetimes.
 */
#include "support/DiskWrites.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

// The linker's wrap option sends calls of fsync to __wrap_fsync and resolves __real_fsync to the
// system's own; the same holds for the other two.
extern "C" int __real_fsync (int descriptor);
extern "C" int __real_rename (const char* from, const char* to);
extern "C" int __real_renameat (int fromFolder, const char* from, int toFolder, const char* to);

namespace
{
// Guards both optionals below. An empty optional means nothing is being recorded or refused.
std::mutex lock;
std::optional<std::vector<DiskWrites::Event>> recorded;
std::optional<std::pair<std::string, int>> refused; // a file name and the error its moves fail with

// True, with errno set, when a move to that new name is to fail.
bool isRefused (const char* to)
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto* slash = std::strrchr (to, '/');

    // Compares the last path component only: a refusal of "a.xml" matches "/tmp/x/a.xml" and a
    // bare "a.xml".
    if (! refused.has_value() || refused->first != (slash != nullptr ? slash + 1 : to))
        return false;

    errno = refused->second;
    return true;
}

void record (DiskWrites::Event event)
{
    const std::lock_guard<std::mutex> guard (lock);

    if (recorded.has_value())
        recorded->push_back (std::move (event));
}
} // namespace

extern "C" int __wrap_fsync (int descriptor)
{
    struct stat status {};

    // Recorded before the real call, so a sync that then fails is in the log too. This order also
    // leaves errno as the real fsync set it.
    if (fstat (descriptor, &status) == 0)
        record ({ DiskWrites::Event::Kind::synced, {}, status.st_dev, status.st_ino, S_ISDIR (status.st_mode) });

    return __real_fsync (descriptor);
}

extern "C" int __wrap_rename (const char* from, const char* to)
{
    if (isRefused (to))
        return -1;

    const auto result = __real_rename (from, to);

    // A move is logged only once it has succeeded.
    if (result == 0)
        record ({ DiskWrites::Event::Kind::moved, to });

    return result;
}

extern "C" int __wrap_renameat (int fromFolder, const char* from, int toFolder, const char* to)
{
    if (isRefused (to))
        return -1;

    const auto result = __real_renameat (fromFolder, from, toFolder, to);

    if (result == 0)
    {
        // The new name's whole path: the folder's, as the system names its descriptor.
        std::string path = to;

        if (toFolder != AT_FDCWD && to[0] != '/')
        {
            char folder[4096];
            const auto length = readlink (("/proc/self/fd/" + std::to_string (toFolder)).c_str(), folder, sizeof (folder));

            // readlink adds no terminator, so the length delimits the name. A result that fills
            // the buffer may be cut short; the name is then logged as it was given.
            if (length > 0 && length < (ssize_t) sizeof (folder))
                path = std::string (folder, (size_t) length) + "/" + to;
        }

        record ({ DiskWrites::Event::Kind::moved, path });
    }

    return result;
}

DiskWrites::DiskWrites()
{
    const std::lock_guard<std::mutex> guard (lock);
    recorded.emplace();
}

DiskWrites::~DiskWrites()
{
    const std::lock_guard<std::mutex> guard (lock);
    recorded.reset();
}

std::vector<DiskWrites::Event> DiskWrites::events() const
{
    const std::lock_guard<std::mutex> guard (lock);
    // A copy taken under the lock, so later writes do not change what the caller holds.
    return recorded.value_or (std::vector<Event> {});
}

RefusedMoves::RefusedMoves (std::string fileName, int error)
{
    const std::lock_guard<std::mutex> guard (lock);
    refused.emplace (std::move (fileName), error);
}

RefusedMoves::~RefusedMoves()
{
    const std::lock_guard<std::mutex> guard (lock);
    refused.reset();
}
