#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

// File access for the product folder and for folders other users can write to.
//
// What the product folder holds (settings, presets, the link's shared files) is
// the user's alone: folders are made 0700 and files 0600 from the start, never
// created wider and narrowed afterwards. Reads open without blocking and take
// regular files only, so a FIFO or a device where a file is expected reads as
// unreadable instead of stopping the thread. Folder listings hand each name to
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

    // Creates the file empty and owner-only when nothing of that name exists.
    // True when a regular file (not a link) is there afterwards.
    static bool makeFile (const juce::File& file);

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

    // Writes the bytes to a new file beside the target and moves it over the
    // target, so a failed write leaves the target as it was. With Sync::durable, a
    // system crash at any point finds the old file or the new one whole, and once
    // the call returned true, the new one. The file beside the target takes its
    // name and a suffix, shortened so that any name the target can have fits.
    // Replaces a link rather than writing through it.
    static bool replaceWithData (const juce::File& target, const void* data, size_t size, Sync sync = Sync::none,
                                 Access access = Access::ownerOnly);

    // The bytes of a regular file of at most maxBytes, opened without blocking.
    // Nothing for a missing file, anything but a regular file, a larger file, a
    // link when links are refused, or a read that fails.
    static std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, size_t maxBytes, Links links);

    // The names of the folder's entries (without "." and ".."), in the order the
    // system lists them, each only when accept takes its bytes and they are
    // well-formed UTF-8. Nothing when the folder cannot be opened.
    using NameFilter = std::function<bool (const char* name, size_t length)>;
    static juce::StringArray listNames (const juce::File& folder, const NameFilter& accept);
};
