/*
 * Remembers which descriptors were open at the start, each with the device and inode behind it,
 * and later compares a number against that record. record() must run first and alone, since the
 * list has no lock.
 */
#include "common/GivenDescriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace
{
struct Given
{
    int descriptor;
    dev_t device;
    ino_t inode;
};

// Written once, by record() before any other thread runs; read only afterwards.
std::vector<Given>& given()
{
    static std::vector<Given> descriptors;
    return descriptors;
}

void add (int descriptor)
{
    struct stat status {};

    if (fstat (descriptor, &status) == 0)
        given().push_back ({ descriptor, status.st_dev, status.st_ino });
}
} // namespace

void GivenDescriptors::record()
{
    given().clear();

    if (auto* listing = opendir ("/proc/self/fd"))
    {
        // The listing's own descriptor shows up in the folder it reads, and closes with it, so it
        // is left out.
        const auto own = dirfd (listing);

        while (const auto* entry = readdir (listing))
        {
            char* end = nullptr;
            const auto number = std::strtol (entry->d_name, &end, 10);

            // Takes only names that are numbers to the end, which passes over "." and "..".
            if (end != entry->d_name && *end == '\0' && number >= 0 && number != own)
                add ((int) number);
        }

        closedir (listing);
    }
    else
    {
        // Without /proc, the usual range a caller hands descriptors down in.
        for (int descriptor = 0; descriptor < 1024; ++descriptor)
            if (fcntl (descriptor, F_GETFD) != -1)
                add (descriptor);
    }

    // Runs after the recording, so a /dev/null opened here does not count as given.
    for (int standard = STDIN_FILENO; standard <= STDERR_FILENO; ++standard)
    {
        if (fcntl (standard, F_GETFD) != -1)
            continue;

        // Opened in order, the lowest free number first: this takes that number.
        const auto opened = open ("/dev/null", O_RDWR);

        if (opened >= 0 && opened != standard)
            close (opened);
    }
}

bool GivenDescriptors::isGiven (int descriptor)
{
    struct stat status {};

    if (descriptor < 0 || fstat (descriptor, &status) != 0)
        return false;

    // The number alone is not enough: if 5 was closed and reused for another file, the inode or
    // device differs and the answer is false.
    for (const auto& entry : given())
        if (entry.descriptor == descriptor)
            return entry.device == status.st_dev && entry.inode == status.st_ino;

    return false;
}
