#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// File access of the link: the sibling's FIFOs, which are only opened or deleted
// when they are safe, and the shared text files, which are rewritten whole under
// an advisory lock so that concurrent writers never lose each other's lines.
class LinkFiles
{
public:
    // A FIFO, not a symbolic link, owned by this user and writable by nobody else.
    static bool isOwnFifo (const juce::File& file);

    // Opens a FIFO that passes isOwnFifo, never following a link and never
    // blocking (flags gain O_NONBLOCK); the open descriptor is checked again.
    // -1 on any failure.
    static int openOwnFifo (const juce::File& file, int flags);

    // Deletes the file when it passes isOwnFifo.
    static void deleteOwnFifo (const juce::File& file);

    // The file's lines: split at line feeds, a carriage return before a line feed
    // belonging to the break, no line after a final break. A missing file or a
    // folder gives none.
    static juce::StringArray readLines (const juce::File& file);

    // Replaces the file's content with the lines joined by CR LF (no break after
    // the last), written as UTF-8 to a uniquely named file beside it and moved
    // over it. False when the file could not be replaced.
    static bool writeLines (const juce::File& file, const juce::StringArray& lines);

    // Reads the lines, lets edit change them and, when edit returns true, writes
    // them back, all under the advisory lock of the file's folder.
    static void updateLines (const juce::File& file, const std::function<bool (juce::StringArray&)>& edit);

    // Holds an exclusive advisory lock on a folder for its lifetime. Waits at
    // most timeoutMs for another holder; a lock not obtained in time is not held
    // and the caller goes on without it.
    class ScopedFolderLock
    {
    public:
        explicit ScopedFolderLock (const juce::File& folder, int timeoutMs = 2000);
        ~ScopedFolderLock();

        bool isLocked() const noexcept { return locked; }

    private:
        int descriptor = -1;
        bool locked = false;

        JUCE_DECLARE_NON_COPYABLE (ScopedFolderLock)
    };
};
