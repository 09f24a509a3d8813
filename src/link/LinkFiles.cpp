#include "link/LinkFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool isSafeFifoStatus (const struct stat& status)
{
    return S_ISFIFO (status.st_mode) && status.st_uid == geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::atomic<juce::uint32> temporaryCounter { 0 };
} // namespace

bool LinkFiles::isOwnFifo (const juce::File& file)
{
    struct stat status {};
    return lstat (file.getFullPathName().toRawUTF8(), &status) == 0 && isSafeFifoStatus (status);
}

int LinkFiles::openOwnFifo (const juce::File& file, int flags)
{
    if (! isOwnFifo (file))
        return -1;

    const auto descriptor = open (file.getFullPathName().toRawUTF8(), flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);

    if (descriptor < 0)
        return -1;

    struct stat status {};

    if (fstat (descriptor, &status) != 0 || ! isSafeFifoStatus (status))
    {
        close (descriptor);
        return -1;
    }

    return descriptor;
}

void LinkFiles::deleteOwnFifo (const juce::File& file)
{
    if (isOwnFifo (file))
        unlink (file.getFullPathName().toRawUTF8());
}

juce::StringArray LinkFiles::readLines (const juce::File& file)
{
    juce::StringArray lines;

    if (! file.existsAsFile())
        return lines;

    const auto text = file.loadFileAsString();
    auto remaining = text.getCharPointer();

    while (! remaining.isEmpty())
    {
        auto end = remaining;

        while (! end.isEmpty() && *end != '\n')
            ++end;

        juce::String line (remaining, end);

        if (line.endsWithChar ('\r') && ! end.isEmpty())
            line = line.dropLastCharacters (1);

        lines.add (line);

        if (end.isEmpty())
            break;

        remaining = end + 1;
    }

    return lines;
}

bool LinkFiles::writeLines (const juce::File& file, const juce::StringArray& lines)
{
    const auto content = lines.joinIntoString ("\r\n");
    const auto name = file.getFileName() + "_tmp_" + juce::String ((int) getpid()) + "_"
                      + juce::String (++temporaryCounter) + "_" + juce::String::toHexString (juce::Random().nextInt());
    const auto temporary = file.getSiblingFile (name);
    const auto path = temporary.getFullPathName();

    const auto descriptor = open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

    if (descriptor < 0)
        return false;

    const auto* bytes = content.toRawUTF8();
    auto remaining = content.getNumBytesAsUTF8();
    bool written = true;

    while (remaining > 0)
    {
        const auto count = write (descriptor, bytes, remaining);

        if (count < 0 && errno == EINTR)
            continue;

        if (count <= 0)
        {
            written = false;
            break;
        }

        bytes += count;
        remaining -= (size_t) count;
    }

    written = (close (descriptor) == 0) && written;

    if (written && rename (path.toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0)
        return true;

    unlink (path.toRawUTF8());
    return false;
}

void LinkFiles::updateLines (const juce::File& file, const std::function<bool (juce::StringArray&)>& edit)
{
    if (file.isDirectory())
        return;

    const ScopedFolderLock lock (file.getParentDirectory());
    auto lines = readLines (file);

    if (edit (lines))
        writeLines (file, lines);
}

//==============================================================================
LinkFiles::ScopedFolderLock::ScopedFolderLock (const juce::File& folder, int timeoutMs)
{
    descriptor = open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (descriptor < 0)
        return;

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);

    for (;;)
    {
        if (flock (descriptor, LOCK_EX | LOCK_NB) == 0)
        {
            locked = true;
            return;
        }

        if ((errno != EWOULDBLOCK && errno != EINTR) || juce::Time::getMillisecondCounter() >= deadline)
            return;

        juce::Thread::sleep (2);
    }
}

LinkFiles::ScopedFolderLock::~ScopedFolderLock()
{
    if (descriptor >= 0)
    {
        if (locked)
            flock (descriptor, LOCK_UN);

        close (descriptor);
    }
}
