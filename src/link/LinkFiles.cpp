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

bool isSet (const std::atomic<bool>* flag)
{
    return flag != nullptr && flag->load();
}

// The file's bytes: empty for a missing file, nothing for one that cannot be read.
std::optional<std::string> readBytes (const juce::File& file)
{
    const auto content = PrivateFiles::readRegularFile (file, LinkFiles::maxFileBytes, PrivateFiles::Links::refuse);

    if (! content.has_value())
    {
        struct stat status {};
        const auto missing = lstat (file.getFullPathName().toRawUTF8(), &status) != 0 && errno == ENOENT;
        return missing ? std::optional<std::string> (std::string()) : std::nullopt;
    }

    return std::string (static_cast<const char*> (content->getData()), content->getSize());
}

LinkFiles::Lines splitLines (const std::string& bytes)
{
    LinkFiles::Lines lines;
    size_t start = 0;

    while (start < bytes.size())
    {
        auto end = bytes.find ('\n', start);

        if (end == std::string::npos)
            end = bytes.size();

        auto length = end - start;

        if (end < bytes.size() && length > 0 && bytes[end - 1] == '\r')
            --length;

        lines.emplace_back (bytes, start, length);
        start = end + 1;
    }

    return lines;
}

std::string joinLines (const LinkFiles::Lines& lines)
{
    std::string content;

    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (i > 0)
            content += "\r\n";

        content += lines[i];
    }

    return content;
}

bool writeAll (int descriptor, const std::string& bytes)
{
    size_t written = 0;

    while (written < bytes.size())
    {
        const auto count = write (descriptor, bytes.data() + written, bytes.size() - written);

        if (count < 0 && errno == EINTR)
            continue;

        if (count <= 0)
            return false;

        written += (size_t) count;
    }

    return true;
}

// Writes the content owner-only beside the file and moves it over the file, but
// only while the file still holds what was read: a writer that does not take the
// folder's lock may have added to it meanwhile.
bool replaceIfUnchanged (const juce::File& file, const std::string& read, const std::string& content)
{
    static std::atomic<int> counter { 0 };
    const auto temporary = file.getSiblingFile (file.getFileName() + "_tmp_" + juce::String ((int) getpid()) + "_"
                                                + juce::String (++counter) + "_"
                                                + juce::String::toHexString (juce::Random().nextInt()))
                               .getFullPathName();
    const auto descriptor = open (temporary.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

    if (descriptor < 0)
        return false;

    const auto written = writeAll (descriptor, content);

    if (close (descriptor) == 0 && written && readBytes (file) == read
        && rename (temporary.toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0)
        return true;

    unlink (temporary.toRawUTF8());
    return false;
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
    const auto bytes = readBytes (file);

    if (! bytes.has_value())
        return std::nullopt;

    return splitLines (*bytes);
}

bool LinkFiles::writeLineBytes (const juce::File& file, const Lines& lines)
{
    const auto content = joinLines (lines);
    return PrivateFiles::replaceWithData (file, content.data(), content.size());
}

bool LinkFiles::updateLines (const juce::File& file, const std::function<bool (Lines&)>& edit,
                             const std::atomic<bool>* abandon)
{
    const ScopedFolderLock lock (file.getParentDirectory(), ScopedFolderLock::defaultTimeoutMs, abandon);

    for (int attempt = 0; attempt < maxUpdateAttempts && ! isSet (abandon); ++attempt)
    {
        const auto read = readBytes (file);

        if (! read.has_value())
            return false;

        auto lines = splitLines (*read);

        if (! edit (lines))
            return false;

        if (! isSet (abandon) && replaceIfUnchanged (file, *read, joinLines (lines)))
            return true;
    }

    return false;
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
LinkFiles::ScopedFolderLock::ScopedFolderLock (const juce::File& folder, int timeoutMs, const std::atomic<bool>* abandon)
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

        if ((errno != EWOULDBLOCK && errno != EINTR) || (juce::int32) (juce::Time::getMillisecondCounter() - deadline) >= 0
            || isSet (abandon))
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
