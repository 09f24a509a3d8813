#include "plugin/FileChooserService.h"

#include "common/CallbackGate.h"
#include "common/MessageThreadRelease.h"

namespace
{
class NativeFileChooserService : public FileChooserService
{
public:
    std::shared_ptr<void> choose (const juce::String& title, const juce::File& initialLocation, const juce::String& patterns,
                                  int flags, Callback onChosen) override
    {
        auto chooser = std::make_shared<juce::FileChooser> (title, initialLocation, patterns, true, false, nullptr);
        chooser->launchAsync (flags, [callback = std::move (onChosen)] (const juce::FileChooser& fc)
                              { callback (fc.getResults()); });
        return chooser;
    }
};

std::shared_ptr<FileChooserService>& installedService()
{
    static std::shared_ptr<FileChooserService> service = std::make_shared<NativeFileChooserService>();
    return service;
}
} // namespace

struct FileChooserService::Dialog::Answer
{
    CallbackGate gate;
    Callback onChosen;
};

FileChooserService::Dialog::Dialog (std::shared_ptr<Answer> a) : answer (std::move (a)) {}

FileChooserService::Dialog::~Dialog()
{
    answer->gate.close();
    releaseOnMessageThread (std::move (chooser));
}

std::unique_ptr<FileChooserService::Dialog> FileChooserService::open (const juce::String& title, const juce::File& initialLocation,
                                                                      const juce::String& patterns, int flags, Callback onChosen)
{
    auto answer = std::make_shared<Dialog::Answer>();
    answer->onChosen = std::move (onChosen);
    std::unique_ptr<Dialog> dialog (new Dialog (answer));

    dialog->chooser = get().choose (title, initialLocation, patterns, flags, [answer] (juce::Array<juce::File> files)
                                    { answer->gate.run ([&] { answer->onChosen (std::move (files)); }); });
    return dialog;
}

FileChooserService& FileChooserService::get()
{
    return *installedService();
}

void FileChooserService::install (std::shared_ptr<FileChooserService> service)
{
    installedService() = service != nullptr ? std::move (service) : std::make_shared<NativeFileChooserService>();
}
