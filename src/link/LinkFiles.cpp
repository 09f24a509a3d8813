#include "link/LinkFiles.h"

#include "common/PrivateFiles.h"
#include "common/VireonCommon.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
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

// The shared files are written by the product's own writer, owner-only, never
// through a link or into a pipe or device standing where one should be.
PrivateFiles::WriteOptions sharedFileWrite()
{
    PrivateFiles::WriteOptions options;
    options.links = PrivateFiles::Links::refuse;
    return options;
}

// Writes the content beside the file and moves it over the file, but only while
// the file still holds what was read: a writer that does not take the folder's
// lock may have added to it meanwhile.
bool replaceIfUnchanged (const juce::File& file, const std::string& read, const std::string& content)
{
    PrivateFiles::Writer writer (file, sharedFileWrite());
    return writer.write (content.data(), content.size()) && writer.finish ([&] { return readBytes (file) == read; });
}

class ScopedDescriptor
{
public:
    explicit ScopedDescriptor (int d) : descriptor (d) {}
    ~ScopedDescriptor()
    {
        if (descriptor >= 0)
            close (descriptor);
    }

    int get() const noexcept { return descriptor; }
    int release() noexcept { return std::exchange (descriptor, -1); }

    ScopedDescriptor (const ScopedDescriptor&) = delete;
    ScopedDescriptor& operator= (const ScopedDescriptor&) = delete;

private:
    int descriptor;
};

// Tells whether the bytes at the start of a file are still those that were read
// (FNV-1a), without keeping them.
struct Fingerprint
{
    void add (const char* bytes, size_t size) noexcept
    {
        for (size_t i = 0; i < size; ++i)
            value = (value ^ static_cast<unsigned char> (bytes[i])) * 1099511628211ull;
    }

    juce::uint64 value = 14695981039346656037ull;
};

// True while the open file begins with the bytes read from it.
bool beginsAsRead (int descriptor, size_t bytesRead, juce::uint64 fingerprint)
{
    std::vector<char> chunk (65536);
    Fingerprint again;
    size_t offset = 0;

    while (offset < bytesRead)
    {
        const auto count = pread (descriptor, chunk.data(), std::min (chunk.size(), bytesRead - offset), (off_t) offset);

        if (count < 0 && errno == EINTR)
            continue;

        if (count <= 0)
            return false;

        again.add (chunk.data(), (size_t) count);
        offset += (size_t) count;
    }

    return again.value == fingerprint;
}

// True while the file at the path is the one open as descriptor and begins with
// the bytes read from it.
bool isAsRead (const std::string& path, int descriptor, size_t bytesRead, juce::uint64 fingerprint)
{
    struct stat atPath {}, opened {};

    return stat (path.c_str(), &atPath) == 0 && fstat (descriptor, &opened) == 0 && atPath.st_dev == opened.st_dev
           && atPath.st_ino == opened.st_ino && beginsAsRead (descriptor, bytesRead, fingerprint);
}

// What a read of a file line by line found.
struct Scan
{
    size_t bytes = 0, lines = 0; // lines handed to the filter
    Fingerprint fingerprint;
    bool skipped = false;        // a line longer than the longest read was left out
    bool unfinished = false;     // the last line has no break
    bool lastKeptLast = false;   // the filter kept the last line, as the last one
};

// Reads the open file to its end, handing each line of at most maxLineBytes to the
// filter. Nothing when a read fails.
std::optional<Scan> scanLines (int descriptor, LinkFiles::LineFilter& filter, LinkFiles::Lines& kept)
{
    Scan scan;
    std::string line;
    auto oversize = false;
    std::vector<char> chunk (65536);

    const auto endLine = [&]
    {
        const auto keptBefore = kept.size();

        if (oversize)
        {
            scan.skipped = true;
        }
        else
        {
            ++scan.lines;
            filter.add (std::move (line), kept);
        }

        scan.lastKeptLast = kept.size() > keptBefore;
        line.clear();
        oversize = false;
    };

    for (;;)
    {
        const auto count = read (descriptor, chunk.data(), chunk.size());

        if (count < 0 && errno == EINTR)
            continue;

        if (count < 0)
            return std::nullopt;

        if (count == 0)
            break;

        scan.fingerprint.add (chunk.data(), (size_t) count);
        scan.bytes += (size_t) count;
        const auto* end = chunk.data() + count;

        for (const auto* start = chunk.data(); start < end;)
        {
            const auto* lineEnd = static_cast<const char*> (std::memchr (start, '\n', (size_t) (end - start)));
            const auto* segmentEnd = lineEnd != nullptr ? lineEnd : end;

            if (! oversize && line.size() + (size_t) (segmentEnd - start) > LinkFiles::maxLineBytes)
            {
                oversize = true;
                line.clear();
            }

            if (! oversize)
                line.append (start, (size_t) (segmentEnd - start));

            if (lineEnd == nullptr)
                break;

            if (! line.empty() && line.back() == '\r')
                line.pop_back();

            endLine();
            start = lineEnd + 1;
        }
    }

    // A last line without a break may be one a writer has not finished.
    scan.unfinished = oversize || ! line.empty();

    if (scan.unfinished)
        endLine();

    return scan;
}

// Appends to the open file what the other holds from offset on, starting on a line
// of its own when asked, a read at a time (each in one write, so that other writers'
// lines do not come between a break and what follows it), and adds what it carries
// to the fingerprint of the other's bytes before offset. How far it was read.
size_t carryOver (int from, size_t offset, Fingerprint& fingerprint, int to, bool onALineOfItsOwn)
{
    std::vector<char> chunk (65536);

    for (;;)
    {
        const auto count = pread (from, chunk.data(), chunk.size(), (off_t) offset);

        if (count < 0 && errno == EINTR)
            continue;

        if (count <= 0)
            return offset;

        const auto breakFirst = onALineOfItsOwn && chunk[0] != '\r' && chunk[0] != '\n';
        writeAll (to, (breakFirst ? "\r\n" : "") + std::string (chunk.data(), (size_t) count));
        fingerprint.add (chunk.data(), (size_t) count);
        onALineOfItsOwn = false;
        offset += (size_t) count;
    }
}

// Moves the content over the file while it still begins as it was read, then adds
// behind it whatever writers that take no lock appended to the file since. How far
// the file moved out was carried over, the fingerprint covering that far; nothing
// when it was not replaced.
std::optional<size_t> replaceKeepingAppends (const juce::File& file, int descriptor, size_t bytesRead, Fingerprint& fingerprint,
                                             const std::string& content, bool breakBeforeAppended)
{
    const auto path = file.getFullPathName().toStdString();
    PrivateFiles::Writer written (file, sharedFileWrite());

    if (! written.write (content.data(), content.size())
        || ! written.finish ([&] { return isAsRead (path, descriptor, bytesRead, fingerprint.value); }))
        return std::nullopt;

    return carryOver (descriptor, bytesRead, fingerprint, written.getDescriptor(), breakBeforeAppended);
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
    return PrivateFiles::replaceWithData (file, content.data(), content.size(), sharedFileWrite());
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

bool LinkFiles::trimLines (const juce::File& file, LineFilter& filter, ReplacedFiles& replaced, const std::atomic<bool>* abandon)
{
    const ScopedFolderLock lock (file.getParentDirectory(), ScopedFolderLock::defaultTimeoutMs, abandon);
    replaced.passOn (false);
    const auto path = file.getFullPathName().toStdString();

    for (int attempt = 0; attempt < maxUpdateAttempts; ++attempt)
    {
        ScopedDescriptor descriptor (open (path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        struct stat status {};

        if (descriptor.get() < 0 && errno == ENOENT)
        {
            filter.start (0);
            return true;
        }

        if (descriptor.get() < 0 || fstat (descriptor.get(), &status) != 0 || ! S_ISREG (status.st_mode))
            return false;

        filter.start ((size_t) status.st_size);
        Lines kept;
        auto scan = scanLines (descriptor.get(), filter, kept);

        if (! scan.has_value())
            return false;

        if ((! scan->skipped && kept.size() == scan->lines) || isSet (abandon))
            return true;

        // What is appended continues the last line read when that had no break: only
        // where that line is still the last, and on a line of its own otherwise.
        const auto breakBeforeAppended = ! kept.empty() && ! (scan->unfinished && scan->lastKeptLast);

        if (const auto carried = replaceKeepingAppends (file, descriptor.get(), scan->bytes, scan->fingerprint,
                                                        joinLines (kept), breakBeforeAppended))
        {
            replaced.keep ({ file, descriptor.release(), *carried, scan->fingerprint.value, juce::Time::getMillisecondCounter() });
            return true;
        }
    }

    return true;
}

LinkFiles::ReplacedFiles::~ReplacedFiles()
{
    for (const auto& replaced : files)
        close (replaced.descriptor);
}

void LinkFiles::ReplacedFiles::passOn (bool letAllGo)
{
    const auto now = juce::Time::getMillisecondCounter();

    for (auto replaced = files.begin(); replaced != files.end();)
    {
        struct stat status {};
        const auto grown = fstat (replaced->descriptor, &status) == 0 && (size_t) status.st_size > replaced->carried;

        // One written over where it lies, not appended to, has no lines to pass on.
        const auto rewritten = grown && ! beginsAsRead (replaced->descriptor, replaced->carried, replaced->fingerprint);

        if (grown && ! rewritten)
        {
            const ScopedDescriptor current (open (replaced->file.getFullPathName().toRawUTF8(),
                                                  O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));

            if (current.get() >= 0 && fstat (current.get(), &status) == 0 && S_ISREG (status.st_mode))
            {
                Fingerprint fingerprint { replaced->fingerprint };
                replaced->carried = carryOver (replaced->descriptor, replaced->carried, fingerprint, current.get(), true);
                replaced->fingerprint = fingerprint.value;
            }
        }

        if (letAllGo || rewritten || now - replaced->movedAt >= keptMs)
        {
            close (replaced->descriptor);
            replaced = files.erase (replaced);
        }
        else
        {
            ++replaced;
        }
    }
}

void LinkFiles::ReplacedFiles::keep (const Replaced& replaced)
{
    if (files.size() >= maxKept)
    {
        close (files.front().descriptor);
        files.erase (files.begin());
    }

    files.push_back (replaced);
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
        text.add (VireonCommon::textFromBytes (reinterpret_cast<const char*> (line.data()), line.size()));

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
