#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <string>
#include <sys/types.h>
#include <thread>

// Files that are not plain files, made by a test in its own folder.
namespace SpecialFiles
{
// A FIFO, owner-only. True when made.
bool makeFifo (const juce::File& file);

// A character device node with Linux's numbers (1, 3 is a null device; 1, 7 one
// that is always full). Only root on Linux makes one: false otherwise.
bool makeCharacterDevice (const juce::File& file, unsigned int major, unsigned int minor);

// What the path itself is, without following a link: 'f' plain file, 'l' link,
// 'p' FIFO, 'c' character device, 's' socket, 'd' folder, '-' nothing.
char typeOf (const juce::File& file);

// The names of what a folder holds, sorted, one space between each.
juce::String namesIn (const juce::File& folder);

// The device numbers of a node, or 0.
dev_t deviceNumbersOf (const juce::File& file);

// Reads everything a FIFO is given, on a thread of its own, while it lives. It is
// open for reading from the start, so a writer never waits for a reader.
class FifoReader
{
public:
    explicit FifoReader (const juce::File& fifo);
    ~FifoReader();

    // Waits for the writer to have closed (or for the reader to give up after a
    // while when none came) and returns what arrived.
    std::string finish();

private:
    int descriptor = -1;
    std::atomic<bool> stopping { false };
    std::string received;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (FifoReader)
};

// Writes to a FIFO on a thread of its own, without end, while it lives: a source
// that never runs dry. It is open for reading too, so it never waits for a reader.
class FifoFeeder
{
public:
    explicit FifoFeeder (const juce::File& fifo);
    ~FifoFeeder();

private:
    int descriptor = -1;
    std::atomic<bool> stopping { false };
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (FifoFeeder)
};
} // namespace SpecialFiles
