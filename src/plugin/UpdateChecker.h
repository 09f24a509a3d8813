#pragma once

#include "plugin/FileChooserService.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <optional>

// The update check and the installer download. Once per instance the check asks the
// maker's web service for the product's current version; when it is newer than the
// own one, the installer can be downloaded into a folder the user chooses. Both run
// as jobs on the processor's worker pool; the start page reads the flags.
class UpdateChecker
{
public:
    static constexpr int downloadIdle = 0;
    static constexpr int downloadRunning = 1;
    static constexpr int downloadDone = 2;
    static constexpr int downloadFailed = 3;

    inline static const juce::String versionKey { "version" };
    inline static const juce::String macUrlKey { "macos_url" };
    inline static const juce::String windowsUrlKey { "windows_url" };

    // The maker's web service: the environment variable LUMIVANE_UPDATE_HOST
    // overrides the built-in address (scheme and host, without a path).
    static juce::String getUpdateServiceHost();

    // Whether a reply's version, "major.minor.patch", is newer than the own one.
    static bool isNewerVersion (const juce::String& replyVersion, const juce::String& currentVersion);

    // What a version reply offers: its version and the installer addresses as given.
    struct UpdateOffer
    {
        juce::String version;
        juce::String macUrl;
        juce::String windowsUrl;
    };

    // Reads the update service's reply: an offer when it is a JSON object whose
    // "version" is a string newer than currentVersion, nothing otherwise.
    static std::optional<UpdateOffer> readVersionReply (const juce::String& reply, const juce::String& currentVersion);

    // The file an installer address is saved as in a folder; an invalid file when
    // the address names no legal file.
    static juce::File getInstallerTarget (const juce::URL& address, const juce::File& folder);

    explicit UpdateChecker (juce::ThreadPool& pool);

    // Queues the check on the worker pool, unless the update host is "none".
    void queueCheck();

    // The check itself, on the worker thread: raises updateAvailable for a newer version.
    void checkForUpdate();

    // On the message thread: asks for a folder and queues the download into it.
    // onChosen runs once, on the message thread, when the choice is over: true
    // when a download was queued (downloadState reads downloadRunning from then
    // on), false when there was nothing to download or the user cancelled.
    void startDownloadingUpdate (std::function<void (bool downloadQueued)> onChosen = {});

    // Closes the folder chooser, if one is open: its answer never comes. Before the
    // worker pool goes, which the answer queues the download on.
    void closeFolderChooser() { downloadChooser.reset(); }

    // The download, on the worker thread: only from the update service itself, and
    // into the folder only, through a temporary file that replaces the target when complete.
    void downloadUpdate (const juce::File& folder, const juce::URL& address);

    // The folder last chosen for a download.
    juce::String getDownloadFolder() const;

    const juce::String versionCheckAddress;
    std::atomic<bool> updateAvailable { false };
    std::atomic<int> downloadState { downloadIdle };

private:
    juce::ThreadPool& workerPool;

    // The addresses are written on the worker thread and the folder on the message
    // thread; both are read on either.
    juce::CriticalSection addressLock;
    juce::URL macInstallerUrl;
    juce::URL windowsInstallerUrl;
    juce::String downloadFolder;

    // The folder chooser, closed when this goes: its answer never reaches a checker
    // that is gone.
    std::unique_ptr<FileChooserService::Dialog> downloadChooser;

    JUCE_DECLARE_NON_COPYABLE (UpdateChecker)
};
