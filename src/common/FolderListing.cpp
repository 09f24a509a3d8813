/*
 * Lists a folder by its raw names, then sorts out which of them a browser shows. read() splits the
 * patterns, takes the names through a filter that hides and counts, asks the disk which are
 * folders, and sorts what is left. Paths are built by childOf, so that no name is expanded on the
 * way.
 */
#include "common/FolderListing.h"

#include "common/PrivateFiles.h"
#include "common/VireonCommon.h"

#include <dirent.h>

#include <algorithm>

FolderListing FolderListing::read (const juce::File& folder, const juce::String& patterns)
{
    FolderListing listing;
    juce::StringArray wildcards;
    wildcards.addTokens (patterns, ";,", "\"");
    wildcards.trim();
    wildcards.removeEmptyStrings();

    const auto matches = [&wildcards] (const juce::String& name)
    {
        if (wildcards.isEmpty())
            return true;

        return std::any_of (wildcards.begin(), wildcards.end(), [&name] (const juce::String& w)
                            { return name.matchesWildcard (w, true); });
    };

    // Opened only to tell a folder that cannot be read from an empty one.
    auto* probe = opendir (folder.getFullPathName().toRawUTF8());
    listing.opened = probe != nullptr;

    if (probe != nullptr)
        closedir (probe);

    const auto names = PrivateFiles::listNames (folder,
                                                [&listing] (const char* name, size_t length)
                                                {
                                                    // Refused ahead of the text check, so a hidden name
                                                    // is never counted in namesNotText.
                                                    if (name[0] == '.')
                                                        return false;

                                                    if (! VireonCommon::isWellFormedUtf8 (name, length))
                                                        ++listing.namesNotText;

                                                    return true;
                                                });

    for (const auto& name : names)
    {
        const auto isFolder = childOf (folder, name).isDirectory();

        // Folders stay whatever the patterns say: "*.xml" keeps the folder "Bass" and drops
        // "a.txt".
        if (isFolder || matches (name))
            listing.entries.push_back ({ name, isFolder });
    }

    std::sort (listing.entries.begin(), listing.entries.end(),
               [] (const Entry& a, const Entry& b)
               {
                   if (a.isFolder != b.isFolder)
                       return a.isFolder;

                   // Natural order puts "Take 2" ahead of "Take 10".
                   return a.name.compareNatural (b.name) < 0;
               });

    return listing;
}

// Trailing slashes go first, so the root folder gives "/name" and not "//name".
juce::File FolderListing::childOf (const juce::File& folder, const juce::String& name)
{
    // The path is absolute, so the framework takes it as it is.
    return juce::File (folder.getFullPathName().trimCharactersAtEnd ("/") + "/" + name);
}
