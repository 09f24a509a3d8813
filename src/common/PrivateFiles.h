#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

// File access for the product folder and for folders other users can write to.
//
// What the product folder holds (settings, presets, the link's shared files) is
// the user's alone: folders are made 0700 and files 0600 from the start, never
// created wider and narrowed afterwards. Reads open without blocking and take
// regular files only, so a FIFO or a device where a file is expected reads as
// unreadable instead of stopping the thread. Every file is written by Writer,
// which replaces a plain file whole and writes a device or a pipe only where the
// caller may wait for it. Failures come with their reason in words for the user
// (they name no file: the caller does). Folder listings hand each name to
// the caller as bytes first: only names it accepts are ever turned into text
// (the framework's own listing overflows its buffer on a name that is not UTF-8).
class PrivateFiles
{
public:
    enum class Links
    {
        follow, // the user's own files, which a link may stand in for
        refuse  // shared files: a link is never followed
    };

    // Creates the folder owner-only when it is missing, and its missing parents
    // likewise; with narrowExisting, an existing folder of this user that others
    // may enter is made owner-only too. True when a folder is there afterwards.
    static bool makeFolder (const juce::File& folder, bool narrowExisting = false);

    // Creates the folder and its missing parents as programs make folders (what the
    // user's file mode mask allows). Fails, saying what stands in the way, when
    // something that is not a folder is there, or a link that leads nowhere.
    static juce::Result makeFolders (const juce::File& folder);

    // Creates the file empty and owner-only when nothing of that name exists.
    // True when a regular file (not a link) is there afterwards.
    static bool makeFile (const juce::File& file);

    // True when the path names a plain file, through any links.
    static bool isPlainFile (const juce::File& file);

    // Longest file name, in bytes, that the file systems the product runs on take
    // (ext4, XFS, Btrfs, tmpfs, APFS).
    static constexpr size_t maxFileNameBytes = 255;

    enum class Sync
    {
        none,   // the system writes the bytes out when it chooses
        durable // the bytes are on the disk before they replace the old ones, and the
                // replacement is on the disk when the call returns
    };

    enum class Access
    {
        ownerOnly, // the user's alone
        usual      // as programs make files: what the user's file mode mask allows
    };

    // What a write does with a path that names a device, a named pipe or a socket.
    enum class Special
    {
        refuse,      // the product's own files: writing through a pipe waits for a reader
        writeThrough // what a user names on a command line: opened and written as it is
    };

    struct WriteOptions
    {
        Sync sync = Sync::none;
        Access access = Access::ownerOnly;
        Links links = Links::follow; // refuse: a link is not written at all
        Special special = Special::refuse;

        // With Special::writeThrough, a path that names one of this process's
        // descriptors by its number (/dev/stdout, /dev/fd/N, /proc/self/fd/N) is
        // written through only when this says the process's caller gave it that
        // descriptor; it is refused otherwise, as when this is not set: the number
        // may be one the process opened itself.
        std::function<bool (int descriptor)> descriptorGiven = nullptr;
    };

    // One file written whole or not at all. A path that names a plain file, or
    // nothing yet, gets a new file beside it (its name and a suffix, shortened so
    // that any name the target can have fits), moved over it by finish once every
    // byte is written, so a failed write leaves the target as it was. The new file
    // is the owner's alone while it is written; when it takes the place of a file,
    // it takes that file's mode (narrowed to the owner for Access::ownerOnly), and
    // its owner and group as far as this process may give them. A link is followed
    // and the file it names is replaced that way; the link stays. A device, named
    // pipe or socket is written through when the options allow it, and so is a
    // file this process was given open where the path leads through /proc/self/fd
    // (the standard output): through the same open file, so appending when the
    // shell opened it to append. Before a new file is made, what earlier writes of the
    // same file left beside it when their process ended mid-write goes: a writer
    // holds a lock on its file while it lives, in any process namespace, so only
    // files of this writer's naming, of this user, that nobody holds go.
    class Writer
    {
    public:
        Writer (const juce::File& target, WriteOptions options);
        ~Writer(); // unless finished, the file beside the target goes

        // Why the write cannot go on, in words for the user; ok while it can.
        const juce::Result& getStatus() const noexcept { return status; }

        // True when the bytes go to the target as they are written (a device, a
        // pipe, a socket, a descriptor the process was given), not beside it.
        bool writesThrough() const noexcept { return special; }

        // False once a write failed; getStatus says why.
        bool write (const void* data, size_t size);

        // Moves the new file over the target (with Sync::durable, synced before and
        // after). When given, stillWanted decides right before the move whether
        // it happens at all (a failure without words when it does not).
        juce::Result finish (const std::function<bool()>& stillWanted = {});

        // The file written, open for writing (appending) until the writer goes, also
        // after the move; -1 when there is none.
        int getDescriptor() const noexcept { return descriptor; }

    private:
        void start();
        void writeThrough (int opened);
        void fail (const juce::String& reason);
        juce::String describeFailedMove (int error) const;

        WriteOptions options;
        std::string path;      // what is opened or replaced
        std::string name;      // its name in its folder
        std::string temporary; // the new file's name in the folder, while it is not moved
        int folder = -1;       // the folder, open: names in it stay short whatever its path
        int descriptor = -1;
        bool special = false;
        bool finished = false;
        mode_t mode = 0600;    // what the file is given when it is moved
        bool replacing = false;
        uid_t owner = 0;       // the replaced file's
        gid_t group = 0;
        juce::Result status = juce::Result::ok();

        JUCE_DECLARE_NON_COPYABLE (Writer)
    };

    // The bytes as the whole file, by the rules of Writer; with Sync::durable, a
    // system crash at any point finds the old file or the new one whole, and once
    // the call returned ok, the new one. Why not, in words for the user.
    static juce::Result replaceWithData (const juce::File& target, const void* data, size_t size, WriteOptions options);

    // The bytes of a regular file of at most maxBytes, opened without blocking.
    // Nothing for a missing file, anything but a regular file (which is not even
    // opened), a larger file, a link when links are refused, or a read that fails;
    // then whyNot, when given, gets why, in words for the user.
    static std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, size_t maxBytes, Links links,
                                                             juce::String* whyNot = nullptr);

    // The names of the folder's entries (without "." and ".."), in the order the
    // system lists them, each only when accept takes its bytes and they are
    // well-formed UTF-8. Nothing when the folder cannot be opened.
    using NameFilter = std::function<bool (const char* name, size_t length)>;
    static juce::StringArray listNames (const juce::File& folder, const NameFilter& accept);
};
