#include "plugin/FileChooserService.h"

namespace
{
class NativeFileChooserService : public FileChooserService
{
public:
    void choose (const juce::String& title, const juce::File& initialLocation, const juce::String& patterns,
                 int flags, Callback onChosen) override
    {
        // The chooser must outlive this call: the latest one is kept here.
        chooser = std::make_shared<juce::FileChooser> (title, initialLocation, patterns, true, false, nullptr);
        chooser->launchAsync (flags, [callback = std::move (onChosen)] (const juce::FileChooser& fc)
                              { callback (fc.getResults()); });
    }

private:
    std::shared_ptr<juce::FileChooser> chooser;
};

std::shared_ptr<FileChooserService>& installedService()
{
    static std::shared_ptr<FileChooserService> service = std::make_shared<NativeFileChooserService>();
    return service;
}
} // namespace

FileChooserService& FileChooserService::get()
{
    return *installedService();
}

void FileChooserService::install (std::shared_ptr<FileChooserService> service)
{
    installedService() = service != nullptr ? std::move (service) : std::make_shared<NativeFileChooserService>();
}
