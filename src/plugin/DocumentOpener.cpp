#include "plugin/DocumentOpener.h"

namespace
{
class SystemDocumentOpener : public DocumentOpener
{
protected:
    bool open (const juce::String& target) override { return juce::Process::openDocument (target, {}); }
};

std::shared_ptr<DocumentOpener>& installed()
{
    static std::shared_ptr<DocumentOpener> opener = std::make_shared<SystemDocumentOpener>();
    return opener;
}
} // namespace

bool DocumentOpener::openFolder (const juce::String& path)
{
    // A relative path would be taken against the current folder, and the
    // framework's file objects are only made from absolute ones.
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return false;

    const juce::File folder (path);

    if (! folder.isDirectory())
        return false;

    return open (folder.getFullPathName());
}

bool DocumentOpener::openAddress (const juce::String& address)
{
    // The host must end where the path begins: "https://marrowvale.com.example"
    // or "https://marrowvale.com@elsewhere" are other hosts.
    if (! address.startsWith (makerSite + "/") || address.containsAnyOf ("\\@ \t\r\n"))
        return false;

    return open (address);
}

DocumentOpener& DocumentOpener::get()
{
    return *installed();
}

void DocumentOpener::install (std::shared_ptr<DocumentOpener> opener)
{
    installed() = opener != nullptr ? std::move (opener) : std::make_shared<SystemDocumentOpener>();
}
