#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Hands a folder to the system's default handler (the file manager), or a page of
// the maker's site to the browser. The product
// opens it for real; tests install a fake that records what would be opened.
// Only what passes the checks here ever reaches open, so no implementation can be
// made to run or open anything else.
class DocumentOpener
{
public:
    virtual ~DocumentOpener() = default;

    // Opens the folder at an absolute path when it names an existing directory;
    // anything else (an empty or relative path, a file, a missing folder) is
    // ignored. Whether it was handed over.
    bool openFolder (const juce::String& path);

    // Opens a page of the maker's site in the system's browser: only an https
    // address on that host is handed over. Whether it was.
    bool openAddress (const juce::String& address);

    inline static const juce::String makerSite { "https://marrowvale.com" };

    // The opener in use: the system's handler unless another one was installed.
    static DocumentOpener& get();
    static void install (std::shared_ptr<DocumentOpener> opener);

protected:
    // Opens a checked target: the full path of an existing directory.
    virtual bool open (const juce::String& target) = 0;
};
