#include "plugin/UpdateChecker.h"

#include "common/Const.h"
#include "common/PoolJobCancellation.h"
#include "common/PrivateFiles.h"
#include "common/SystemPaths.h"
#include "common/VireonCommon.h"
#include "plugin/FileChooserService.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdio>

juce::String UpdateChecker::getUpdateServiceHost()
{
    const auto configured = SystemPaths::variable ("LUMIVANE_UPDATE_HOST").value_or (juce::String());
    return configured.isNotEmpty() ? configured.trimCharactersAtEnd ("/") : juce::String ("https://marrowvale.com");
}

bool UpdateChecker::isNewerVersion (const juce::String& replyVersion, const juce::String& currentVersion)
{
    const auto parse = [] (const juce::String& text)
    {
        std::array<int, 3> parts {};
        std::sscanf (text.toRawUTF8(), "%d.%d.%d", &parts[0], &parts[1], &parts[2]);
        return parts;
    };

    return parse (replyVersion) > parse (currentVersion);
}

std::optional<UpdateChecker::UpdateOffer> UpdateChecker::readVersionReply (const juce::String& reply, const juce::String& currentVersion)
{
    // The framework's JSON parser recurses once per level of nesting: a reply
    // nested deeper than any version reply could be is refused before it can
    // overflow the stack.
    constexpr int maxDepth = 256;
    auto depth = 0;
    auto inString = false;
    auto escaped = false;

    for (auto p = reply.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
        {
            inString = true;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return std::nullopt;
        }
        else if (c == ']' || c == '}')
        {
            depth = juce::jmax (0, depth - 1);
        }
    }

    juce::var json;

    if (! juce::JSON::parse (reply, json).wasOk() || ! json.isObject())
        return std::nullopt;

    const auto version = json[juce::Identifier (versionKey)];

    if (! version.isString() || ! isNewerVersion (version.toString(), currentVersion))
        return std::nullopt;

    return UpdateOffer { version.toString(), json[juce::Identifier (macUrlKey)].toString(),
                         json[juce::Identifier (windowsUrlKey)].toString() };
}

UpdateChecker::UpdateChecker (juce::ThreadPool& pool)
    : versionCheckAddress (getUpdateServiceHost() + "/api/version?product=2&platform=mac"),
      workerPool (pool)
{
}

void UpdateChecker::queueCheck()
{
    // "none" as the update host turns the check off (the headless host, for one).
    if (getUpdateServiceHost() != "none")
        workerPool.addJob ([this] { checkForUpdate(); });
}

void UpdateChecker::checkForUpdate()
{
    const auto offer = readVersionReply (Const::readReplyFromWebserver (juce::URL (versionCheckAddress), false), VireonCommon::productVersion);

    if (! offer.has_value())
        return;

    {
        const juce::ScopedLock lock (addressLock);
        macInstallerUrl = juce::URL (offer->macUrl);
        windowsInstallerUrl = juce::URL (offer->windowsUrl);
    }

    updateAvailable = true;
}

juce::File UpdateChecker::getInstallerTarget (const juce::URL& address, const juce::File& folder)
{
    const auto name = address.getFileName().replace ("%20", " ");

    if (name.isEmpty() || name == "." || name == ".." || juce::File::createLegalFileName (name) != name)
        return {};

    // A name the framework takes as a path of its own ("~user" is a home folder)
    // would lead out of the folder.
    const auto target = folder.getChildFile (name);
    return target.getParentDirectory() == folder ? target : juce::File();
}

void UpdateChecker::startDownloadingUpdate (std::function<void (bool)> onChosen)
{
    const auto finish = [onChosen] (bool queued)
    {
        if (onChosen)
            onChosen (queued);
    };

    if (! updateAvailable)
    {
        finish (false);
        return;
    }

    juce::URL address;

    {
        const juce::ScopedLock lock (addressLock);
        address = macInstallerUrl;
    }

    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;

    // The earlier chooser goes first: a fake answers before open() returns.
    downloadChooser.reset();
    downloadChooser = FileChooserService::open ("Choose destination folder to save.",
                                                SystemPaths::desktop(), "*", flags,
                                                [this, address, finish] (juce::Array<juce::File> chosen)
                                                {
                                                    if (chosen.isEmpty() || ! chosen[0].isDirectory())
                                                    {
                                                        finish (false);
                                                        return;
                                                    }

                                                    {
                                                        const juce::ScopedLock lock (addressLock);
                                                        downloadFolder = chosen[0].getFullPathName();
                                                    }

                                                    // Running from now on, before the job starts: a
                                                    // failed state left from an earlier try must not
                                                    // offer a retry while this one waits for the worker.
                                                    downloadState = downloadRunning;
                                                    workerPool.addJob ([this, folder = chosen[0], address] { downloadUpdate (folder, address); });
                                                    finish (true);
                                                });
}

void UpdateChecker::downloadUpdate (const juce::File& folder, const juce::URL& address)
{
    downloadState = downloadRunning;

    // Only an installer from the update service itself is fetched.
    const juce::URL service (getUpdateServiceHost());
    const auto sameService = address.getScheme() == service.getScheme() && address.getDomain() == service.getDomain()
                             && address.getPort() == service.getPort();
    const auto target = getInstallerTarget (address, folder);

    if (! sameService || target == juce::File())
    {
        downloadState = downloadFailed;
        return;
    }

    juce::WebInputStream stream (address, false);
    stream.withConnectionTimeout (10000).withNumRedirectsToFollow (3);

    // The processor's destructor tells the job to exit: a slow server must not keep
    // it writing after that, and what arrived until then is no installer.
    const PoolJobCancellation cancellation (stream);

    if (! stream.connect (nullptr) || stream.isError() || stream.getStatusCode() != 200)
    {
        downloadState = downloadFailed;
        return;
    }

    // Written beside the target and moved into place only when complete; a pipe or
    // a device where the installer goes is refused rather than waited on.
    PrivateFiles::WriteOptions options;
    options.access = PrivateFiles::Access::usual;
    PrivateFiles::Writer out (target, options);
    juce::int64 written = 0;
    char buffer[8192];

    while (out.getStatus().wasOk() && ! cancellation.jobShouldExit())
    {
        const auto read = stream.read (buffer, (int) sizeof (buffer));

        if (read <= 0)
            break;

        if (out.write (buffer, (size_t) read))
            written += read;
    }

    const auto announced = stream.getTotalLength();

    if (cancellation.jobShouldExit() || (announced >= 0 && written != announced) || ! out.finish())
    {
        downloadState = downloadFailed;
        return;
    }

    downloadState = downloadDone;
}

juce::String UpdateChecker::getDownloadFolder() const
{
    const juce::ScopedLock lock (addressLock);
    return downloadFolder;
}
