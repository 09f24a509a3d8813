/*
 * Forks children that give up root and then act as another user, while the parent learns the
 * outcome from exit codes and pipes. A read check needs the exit code alone, a function's text
 * comes back through a pipe, and a held lock uses two pipes: one to report, one to keep the child
 * waiting. The children leave through _exit, so the parent's exit handlers and buffered output are
 * not run a second time.
 */
#include "support/OtherUser.h"

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace
{
constexpr uid_t nobody = 65534;

// In the child of a threaded process only async-signal-safe calls are made.
bool becomeNobody()
{
    // The user id goes last: once root is given up, the groups can no longer be changed.
    return setgroups (0, nullptr) == 0 && setgid (nobody) == 0 && setuid (nobody) == 0 && getuid() == nobody
           && geteuid() == nobody;
}

int waitForExitCode (pid_t child)
{
    int status = 0;

    // A signal can interrupt the wait while the child still runs, hence the retry. A child that a
    // signal killed has no exit code and gives -1.
    while (waitpid (child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;

    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}
} // namespace

namespace OtherUser
{
bool isAvailable()
{
    return geteuid() == 0;
}

bool canRead (const juce::File& path)
{
    // Built before the fork, so the child has nothing to allocate.
    const std::string name = path.getFullPathName().toStdString();
    const auto child = fork();

    if (child == 0)
    {
        // Opening for reading is what the permissions decide, for a folder too.
        if (! becomeNobody())
            _exit (2);

        _exit (open (name.c_str(), O_RDONLY | O_NONBLOCK) >= 0 ? 0 : 1);
    }

    return child > 0 && waitForExitCode (child) == 0;
}

std::string run (const std::function<std::string()>& function)
{
    int report[2];

    if (pipe (report) != 0)
        return "(not run)";

    const auto child = fork();

    if (child == 0)
    {
        close (report[0]);

        if (! becomeNobody())
            _exit (2);

        // The C library keeps its allocator usable in the child of a fork.
        const auto text = function();
        const auto written = write (report[1], text.data(), text.size());
        _exit (written == (ssize_t) text.size() ? 0 : 1);
    }

    // The parent's own write end has to go, or the loop below would never see the end of the text.
    // Reading comes before waiting for the child, since a long text could fill the pipe and leave
    // each side waiting for the other.
    close (report[1]);
    std::string text;
    char buffer[256];

    for (;;)
    {
        const auto count = read (report[0], buffer, sizeof (buffer));

        if (count < 0 && errno == EINTR)
            continue;

        if (count <= 0)
            break;

        text.append (buffer, (size_t) count);
    }

    close (report[0]);
    return child > 0 && waitForExitCode (child) == 0 ? text : "(not run)";
}

HeldLock::HeldLock (const juce::File& path)
{
    const std::string name = path.getFullPathName().toStdString();
    int report[2], hold[2];

    if (pipe (report) != 0)
        return;

    if (pipe (hold) != 0)
    {
        close (report[0]);
        close (report[1]);
        return;
    }

    child = fork();

    if (child == 0)
    {
        close (report[0]);
        // With its own copy of this end open, the child's read below would never see the parent
        // close.
        close (hold[1]);
        const auto descriptor = becomeNobody() ? open (name.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        // LOCK_NB turns a lock held elsewhere into a refusal at once instead of a wait.
        const char result = descriptor >= 0 && flock (descriptor, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
        write (report[1], &result, 1);

        // Held until the parent closes its end.
        char byte = 0;
        while (read (hold[0], &byte, 1) > 0)
        {
        }

        _exit (0);
    }

    close (report[1]);
    close (hold[0]);
    release = hold[1];

    char result = 0;
    // Blocks until the child has reported, so the lock is settled when the constructor returns.
    held = child > 0 && read (report[0], &result, 1) == 1 && result == 1;
    close (report[0]);
}

HeldLock::~HeldLock()
{
    // Closed before the wait: the child leaves only when its read ends, so the other order would
    // hang.
    if (release >= 0)
        close (release);

    if (child > 0)
        waitForExitCode (child);
}
} // namespace OtherUser
