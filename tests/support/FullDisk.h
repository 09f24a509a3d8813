#pragma once

#include <csignal>
#include <sys/resource.h>

// While it lives, every write that would make a regular file longer than the given
// size fails, as on a full disk: the process's file size limit, with the signal the
// system sends for it ignored, so the write returns EFBIG. Creating empty files,
// reading and renaming still work. Also for a test run as root.
class FullDisk
{
public:
    explicit FullDisk (rlim_t bytes = 0)
    {
        getrlimit (RLIMIT_FSIZE, &previous);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        auto limited = previous;
        limited.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &limited);
    }

    ~FullDisk()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    FullDisk (const FullDisk&) = delete;
    FullDisk& operator= (const FullDisk&) = delete;

private:
    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};
