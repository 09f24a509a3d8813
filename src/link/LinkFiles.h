#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// File access of the link: the sibling's FIFOs, which are only opened or deleted
// when they are safe, and the shared text files, which are rewritten whole under
// an advisory lock so that concurrent writers never lose each other's lines.
//
// The shared files are written by other programs and may hold anything, so their
// lines are kept as bytes: a line that is not plain text is never read as
// something else, and a rewrite gives back every line it did not mean to change
// byte for byte. A shared file is only ever read when it is a regular file (not a
// link, a FIFO or a device) and opened without blocking.
class LinkFiles
{
public:
    using Lines = std::vector<std::string>;

    // Longest shared file read; a longer one is unreadable.
    static constexpr size_t maxFileBytes = 1024 * 1024;

    // The file beside the shared files whose lock serialises their rewrites.
    inline static const juce::String folderLockFileName { ".connections.flock" };

    // A FIFO, not a symbolic link, owned by this user and writable by nobody else.
    static bool isOwnFifo (const juce::File& file);

    // Opens a FIFO that passes isOwnFifo, never following a link and never
    // blocking (flags gain O_NONBLOCK); the open descriptor is checked again.
    // -1 on any failure.
    static int openOwnFifo (const juce::File& file, int flags);

    // Deletes the file when it passes isOwnFifo.
    static void deleteOwnFifo (const juce::File& file);

    // The file's lines as bytes: split at line feeds, a carriage return before a
    // line feed belonging to the break, no line after a final break. A missing
    // file has no lines; anything that cannot be read as a regular file of at
    // most maxFileBytes gives nothing.
    static std::optional<Lines> readLineBytes (const juce::File& file);

    // Replaces the file's content with the lines joined by CR LF (no break after
    // the last), written owner-only to a uniquely named file beside it and moved
    // over it. False when the file could not be replaced.
    static bool writeLineBytes (const juce::File& file, const Lines& lines);

    // How often updateLines starts again on a file that changed under it.
    static constexpr int maxUpdateAttempts = 3;

    // Reads the lines, lets edit change them and, when edit returns true, writes
    // them back, all under the lock of the file's folder. Siblings write the
    // registry without that lock, so right before the new file is moved in the
    // file is read again: when it changed since it was read, nothing is moved and
    // edit runs again on what is there now (up to maxUpdateAttempts reads), so a
    // rewrite never puts back lines older than the file's. A file that cannot be
    // read is left alone and edit is not called. Once abandon is set, neither the
    // lock nor anything else is waited for and nothing more is written. True when
    // the file was rewritten.
    static bool updateLines (const juce::File& file, const std::function<bool (Lines&)>& edit,
                             const std::atomic<bool>* abandon = nullptr);

    // Longest line of a shared file that is read: far longer than any line a
    // sibling writes. A longer one is skipped, and goes when the file is trimmed.
    static constexpr size_t maxLineBytes = 4096;

    // Decides line by line which lines of a shared file stay (see trimLines).
    class LineFilter
    {
    public:
        virtual ~LineFilter() = default;

        // A read of the file begins; it holds fileBytes bytes.
        virtual void start (size_t fileBytes) = 0;

        // One line of the file, in order. A line that stays is appended to kept as
        // it is; a line may also take the place of one kept before it.
        virtual void add (std::string line, Lines& kept) = 0;
    };

    // The files that trims moved new content over, kept open for a while: a writer
    // that takes no lock may have opened one just before the move, and write to it
    // only after the trim carried over what it held.
    class ReplacedFiles
    {
    public:
        // How long after its move a replaced file is still looked at for late lines,
        // and how many are kept open at most.
        static constexpr juce::uint32 keptMs = 2000;
        static constexpr size_t maxKept = 32;

        ReplacedFiles() = default;
        ~ReplacedFiles();

        // Appends to the file now in each one's place, on a line of its own,
        // whatever was appended to it since it was carried over (one rewritten
        // where it lies gives nothing and goes). Lets go of those kept for keptMs,
        // or of all of them.
        void passOn (bool letAllGo);

    private:
        friend class LinkFiles;

        struct Replaced
        {
            juce::File file;
            int descriptor = -1;
            size_t carried = 0;
            juce::uint64 fingerprint = 0; // of the bytes carried
            juce::uint32 movedAt = 0;
        };

        void keep (const Replaced& replaced);

        std::vector<Replaced> files;

        JUCE_DECLARE_NON_COPYABLE (ReplacedFiles)
    };

    // Reads a file of any length line by line, never holding more of it than the
    // lines kept, and rewrites it with the lines the filter keeps when any other
    // went, under the lock of the file's folder. Siblings append to the registry
    // without that lock: the new file is moved in only while the file still begins
    // with the bytes read, and whatever was appended to it since is added behind the
    // lines kept (on a line of its own unless it continues the last line read, still
    // the last one); a file that changed otherwise is read again (up to
    // maxUpdateAttempts reads), the filter starting again. A sibling that opened the
    // file before the move may still write to the file moved out: replaced keeps
    // it, and a trim first passes on what those replaced before gained. Once
    // abandon is set, nothing more is waited for or written. False when the file
    // could not be read (not a regular file, or a link); a missing file reads as
    // empty.
    static bool trimLines (const juce::File& file, LineFilter& filter, ReplacedFiles& replaced,
                           const std::atomic<bool>* abandon = nullptr);

    // True when the line holds only what a line of the shared files can: printable
    // ASCII, tabs and carriage returns. Any other line cannot be read.
    static bool isPlainLine (const std::string& line) noexcept;

    // The same as text, for tests and tools: lines that are not UTF-8 are taken as
    // Windows-1252, and an unreadable file has no lines.
    static juce::StringArray readLines (const juce::File& file);
    static bool writeLines (const juce::File& file, const juce::StringArray& lines);

    // Holds an exclusive advisory lock on the folder's lock file (made owner-only,
    // so no other user can take it) for its lifetime. Waits at most timeoutMs for
    // another holder (another thread or process of this user, which holds it for
    // one rewrite), and no longer once abandon is set; a lock not obtained in time
    // is not held and the caller goes on without it.
    class ScopedFolderLock
    {
    public:
        // A holder keeps the lock for one rewrite, which a loaded machine can stretch
        // to a good part of a second; the lock goes with a holder that exits, so only
        // a hung one makes the wait run out.
        static constexpr int defaultTimeoutMs = 2000;

        explicit ScopedFolderLock (const juce::File& folder, int timeoutMs = defaultTimeoutMs,
                                   const std::atomic<bool>* abandon = nullptr);
        ~ScopedFolderLock();

        bool isLocked() const noexcept { return locked; }

    private:
        int descriptor = -1;
        bool locked = false;

        JUCE_DECLARE_NON_COPYABLE (ScopedFolderLock)
    };
};
