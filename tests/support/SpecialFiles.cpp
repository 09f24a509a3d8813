/*
 * Makes FIFOs and device nodes, tells what a path is, and keeps a FIFO read or fed from a
 * background thread. Both FIFO classes open without blocking and start their thread once the
 * descriptor is set. An atomic flag ends the thread, which polls for at most 20 ms at a time, and
 * the descriptor is closed only after the join.
 */
#include "support/SpecialFiles.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#if __linux__
    #include <sys/sysmacros.h> // makedev
#endif
#include <unistd.h>

namespace
{
std::string pathOf (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}
} // namespace

namespace SpecialFiles
{
bool makeFifo (const juce::File& file)
{
    return mkfifo (pathOf (file).c_str(), 0600) == 0;
}

bool makeCharacterDevice (const juce::File& file, unsigned int major, unsigned int minor)
{
#if __linux__
    return geteuid() == 0 && mknod (pathOf (file).c_str(), S_IFCHR | 0600, makedev (major, minor)) == 0;
#else
    // The numbers are Linux's: elsewhere they name other devices.
    juce::ignoreUnused (file, major, minor);
    return false;
#endif
}

char typeOf (const juce::File& file)
{
    struct stat status {};

    // A link whose target is missing still gives 'l', and any failure to look at the path gives
    // '-'.
    if (lstat (pathOf (file).c_str(), &status) != 0)
        return '-';

    if (S_ISREG (status.st_mode))
        return 'f';
    if (S_ISLNK (status.st_mode))
        return 'l';
    if (S_ISFIFO (status.st_mode))
        return 'p';
    if (S_ISCHR (status.st_mode))
        return 'c';
    if (S_ISSOCK (status.st_mode))
        return 's';
    if (S_ISDIR (status.st_mode))
        return 'd';

    return '?';
}

juce::String namesIn (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());

    // A folder lists its entries in no fixed order, so sorting makes the text comparable. Case
    // counts: "B" comes before "a".
    names.sort (false);
    return names.joinIntoString (" ");
}

dev_t deviceNumbersOf (const juce::File& file)
{
    struct stat status {};
    return lstat (pathOf (file).c_str(), &status) == 0 ? status.st_rdev : 0;
}

FifoReader::FifoReader (const juce::File& fifo)
    : descriptor (open (pathOf (fifo).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
{
    thread = std::thread ([this]
    {
        char chunk[4096];

        // A failed open leaves a negative descriptor, and the thread ends at once with nothing
        // received.
        while (descriptor >= 0)
        {
            pollfd waiting { descriptor, POLLIN, 0 };
            // Once a writer has left, poll can return immediately, which is why a read of 0 sleeps
            // below. A read that fails for want of data simply comes back to this wait.
            poll (&waiting, 1, 20);
            const auto count = read (descriptor, chunk, sizeof (chunk));

            // Data is taken before the flag is looked at, so what already lies in the pipe is
            // still collected after finish sets it.
            if (count > 0)
                received.append (chunk, (size_t) count);
            else if (stopping)
                break;
            else if (count == 0) // no writer yet, or one that left
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });
}

FifoReader::~FifoReader()
{
    finish();

    if (descriptor >= 0)
        close (descriptor);
}

std::string FifoReader::finish()
{
    stopping = true;

    // The text is touched here only after the join, so it needs no lock. A second call, such as
    // the destructor's, finds nothing to join.
    if (thread.joinable())
        thread.join();

    return received;
}

// Opening for writing alone would fail without a reader. Its own read side also keeps writes from
// raising SIGPIPE when other readers leave.
FifoFeeder::FifoFeeder (const juce::File& fifo)
    : descriptor (open (pathOf (fifo).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC))
{
    thread = std::thread ([this]
    {
        const std::string chunk (4096, 'x');

        while (descriptor >= 0 && ! stopping)
        {
            // A full pipe is not writable, so the loop waits here and looks at the flag again.
            pollfd waiting { descriptor, POLLOUT, 0 };

            if (poll (&waiting, 1, 20) > 0)
                (void) write (descriptor, chunk.data(), chunk.size());
        }
    });
}

FifoFeeder::~FifoFeeder()
{
    stopping = true;
    thread.join();

    if (descriptor >= 0)
        close (descriptor);
}
} // namespace SpecialFiles
