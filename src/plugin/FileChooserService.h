#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// Asks the user for files or a folder. The product shows the platform's chooser;
// tests install a fake that answers at once.
class FileChooserService
{
public:
    using Callback = std::function<void (juce::Array<juce::File>)>;

    virtual ~FileChooserService() = default;

    // Shows a chooser with the framework's browser flags and calls back on the
    // message thread with the chosen files, or none when the user cancelled.
    virtual void choose (const juce::String& title, const juce::File& initialLocation, const juce::String& patterns,
                         int flags, Callback onChosen) = 0;

    // The service in use: the native chooser unless another one was installed.
    static FileChooserService& get();
    static void install (std::shared_ptr<FileChooserService> service);
};
