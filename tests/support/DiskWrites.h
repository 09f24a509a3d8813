#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// What the code asked the system to put on the disk, in order: each move of a file
// to its new name and each sync, with the kind and identity of what was synced.
// The test executable is linked with the system's rename, renameat and fsync wrapped
// (tests/CMakeLists.txt), so nothing else has to know it is watched.
class DiskWrites
{
public:
    struct Event
    {
        enum class Kind
        {
            moved, // path: the new name
            synced // device, inode, folder: what was synced
        };

        Kind kind;
        std::string path;
        dev_t device = 0;
        ino_t inode = 0;
        bool folder = false;
    };

    // From now on, until the recorder is gone.
    DiskWrites();
    ~DiskWrites();

    std::vector<Event> events() const;

    DiskWrites (const DiskWrites&) = delete;
    DiskWrites& operator= (const DiskWrites&) = delete;
};

// While it lives, every move of a file to a name of the given file name (in any
// folder) fails with the error, as a move the system refused: nothing is moved.
class RefusedMoves
{
public:
    RefusedMoves (std::string fileName, int error);
    ~RefusedMoves();

    RefusedMoves (const RefusedMoves&) = delete;
    RefusedMoves& operator= (const RefusedMoves&) = delete;
};
