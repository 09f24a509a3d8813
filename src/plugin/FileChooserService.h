#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// Asks the user for files or a folder. The product runs the desktop's chooser
// program, or shows a browser window of its own where there is none; tests
// install a fake that answers at once.
//
// A chooser belongs to what opened it: open() hands back the open dialog, which the
// opener keeps. Once the dialog is gone its answer is never delivered, and the
// chooser closes; the dialog may be let go on any thread (a host's, as the
// plug-in is destroyed).
class FileChooserService
{
public:
    using Callback = std::function<void (juce::Array<juce::File>)>;

    class Dialog
    {
    public:
        ~Dialog();

    private:
        friend class FileChooserService;
        struct Answer;

        explicit Dialog (std::shared_ptr<Answer> answer);

        std::shared_ptr<Answer> answer;
        std::shared_ptr<void> chooser;

        JUCE_DECLARE_NON_COPYABLE (Dialog)
    };

    virtual ~FileChooserService() = default;

    // Shows a chooser of the service in use with the framework's browser flags
    // (FileBrowserComponent's); an invalid initial location starts at home. The
    // chosen files, or none when the user cancelled, come on the message thread
    // while the returned dialog lives (a fake may answer before this returns). A
    // window of the product's own is drawn at the scale of the opener's component,
    // on the screen it is on.
    static std::unique_ptr<Dialog> open (const juce::String& title, const juce::File& initialLocation,
                                         const juce::String& patterns, int flags, Callback onChosen,
                                         juce::Component* opener = nullptr);

    // Shows the chooser and calls back with the answer, once. Returns what keeps the
    // chooser open; letting go of it, on any thread, closes the chooser without an
    // answer.
    virtual std::shared_ptr<void> choose (const juce::String& title, const juce::File& initialLocation,
                                          const juce::String& patterns, int flags, Callback onChosen) = 0;

    // Where a window of the product's own opens: drawn at its opener's scale (the
    // desktop's scale included; 0 for the desktop's own), whole on its opener's screen
    // (that screen's area on the desktop; the main screen's when empty).
    struct Placement
    {
        float scale = 0.0f;
        juce::Rectangle<int> screenArea;
    };

    // As choose, for a window placed so.
    virtual std::shared_ptr<void> choosePlaced (const juce::String& title, const juce::File& initialLocation,
                                                const juce::String& patterns, int flags, const Placement& placement,
                                                Callback onChosen)
    {
        juce::ignoreUnused (placement);
        return choose (title, initialLocation, patterns, flags, std::move (onChosen));
    }

    // The service in use: the native chooser unless another one was installed.
    static FileChooserService& get();
    static void install (std::shared_ptr<FileChooserService> service);
};
