#include "link/LinkFiles.h"

#include "common/PrivateFiles.h"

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

//==============================================================================
std::optional<LinkFiles::Lines> LinkFiles::readLineBytes (const juce::File& file)
{
    const auto content = PrivateFiles::readRegularFile (file, maxFileBytes, PrivateFiles::Links::refuse);

    if (! content.has_value())
    {
        struct stat status {};
        const auto missing = lstat (file.getFullPathName().toRawUTF8(), &status) != 0 && errno == ENOENT;
        return missing ? std::optional<Lines> (Lines {}) : std::nullopt;
    }

    Lines lines;
    const auto* bytes = static_cast<const char*> (content->getData());
    const auto size = content->getSize();
    size_t start = 0;

    while (start < size)
    {
        auto end = start;

        while (end < size && bytes[end] != '\n')
            ++end;

        auto length = end - start;

        if (end < size && length > 0 && bytes[end - 1] == '\r')
            --length;

        lines.emplace_back (bytes + start, length);
        start = end + 1;
    }

    return lines;
}

bool LinkFiles::writeLineBytes (const juce::File& file, const Lines& lines)
{
    std::string content;

    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (i > 0)
            content += "\r\n";

        content += lines[i];
    }

    return PrivateFiles::replaceWithData (file, content.data(), content.size());
}

void LinkFiles::updateLines (const juce::File& file, const std::function<bool (Lines&)>& edit)
{
    const ScopedFolderLock lock (file.getParentDirectory());
    auto lines = readLineBytes (file);

    if (lines.has_value() && edit (*lines))
        writeLineBytes (file, *lines);
}

bool LinkFiles::isPlainLine (const std::string& line) noexcept
{
    for (const auto c : line)
        if ((c < 0x20 || c > 0x7e) && c != '\t' && c != '\r')
            return false;

    return true;
}

juce::StringArray LinkFiles::readLines (const juce::File& file)
{
    juce::StringArray text;

    for (const auto& line : readLineBytes (file).value_or (Lines {}))
        text.add (juce::String::createStringFromData (line.data(), (int) line.size()));

    return text;
}

bool LinkFiles::writeLines (const juce::File& file, const juce::StringArray& lines)
{
    Lines bytes;

    for (const auto& line : lines)
        bytes.push_back (line.toStdString());

    return writeLineBytes (file, bytes);
}

//==============================================================================
LinkFiles::ScopedFolderLock::ScopedFolderLock (const juce::File& folder, int timeoutMs)
{
    // A file of this user's own: a folder can be opened, and so locked, by anyone
    // who may list it.
    const auto path = folder.getChildFile (folderLockFileName).getFullPathName();
    descriptor = open (path.toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);

    struct stat status {};

    if (descriptor < 0 || fstat (descriptor, &status) != 0 || ! S_ISREG (status.st_mode) || status.st_uid != geteuid())
        return;

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);

    for (;;)
    {
        if (flock (descriptor, LOCK_EX | LOCK_NB) == 0)
        {
            locked = true;
            return;
        }

        if ((errno != EWOULDBLOCK && errno != EINTR) || (juce::int32) (juce::Time::getMillisecondCounter() - deadline) >= 0)
            return;

        juce::Thread::sleep (1);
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
