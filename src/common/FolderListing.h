#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// What a folder holds, for a file browser: its entries' names read as bytes, each
// taken only when it is UTF-8 text (the framework's own listing writes past its
// buffer on some names that are not). Hidden entries (".name") are left out.
class FolderListing
{
public:
    struct Entry
    {
        juce::String name;
        bool isFolder = false;
    };

    // Folders first, then files, each in name order ignoring case; only files whose
    // name matches one of the wildcard patterns ("*.lumivane;*.xml", "*" or empty
    // for all).
    static FolderListing read (const juce::File& folder, const juce::String& patterns);

    // The entry of that name in the folder, whatever the name holds: the framework's
    // getChildFile reads a name starting with "~" as a home folder's path.
    static juce::File childOf (const juce::File& folder, const juce::String& name);

    std::vector<Entry> entries;
    int namesNotText = 0; // entries left out since their names are not UTF-8
    bool opened = false;  // false when the folder could not be read
};
