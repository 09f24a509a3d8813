/*
 * Puts a file chooser on screen and carries its answer back to the code that asked. A request goes
 * from the static open through the installed service, which picks a chooser program or a browser
 * window, and the answer returns through a gate held in a state shared by the dialog and the
 * chooser's callback. Destroying the dialog closes that gate first and the chooser second. The
 * service itself sits in one process-wide slot that install replaces.
 */
#include "plugin/FileChooserService.h"

#include "common/CallbackGate.h"
#include "plugin/ChooserProgram.h"
#include "plugin/FileBrowserWindow.h"

namespace
{
// The desktop's chooser program where one is installed, otherwise a browser window
// of the product's own: the framework's chooser decodes the names it lists, and a
// program's answer, without checking that they are UTF-8.
class NativeFileChooserService : public FileChooserService
{
public:
    std::shared_ptr<void> choose (const juce::String& title, const juce::File& initialLocation, const juce::String& patterns,
                                  int flags, Callback onChosen) override
    {
        // The empty placement means scale 0 and no area, so a browser window takes the desktop's
        // own scale and the main screen.
        return choosePlaced (title, initialLocation, patterns, flags, {}, std::move (onChosen));
    }

    std::shared_ptr<void> choosePlaced (const juce::String& title, const juce::File& initialLocation, const juce::String& patterns,
                                        int flags, const Placement& placement, Callback onChosen) override
    {
        // Looked up anew on each call. The placement reaches only the browser window; a program
        // gets none of it.
        if (const auto program = ChooserProgram::find())
        {
            const auto arguments = ChooserProgram::argumentsFor (program->kind, title, initialLocation, patterns, flags);

            return std::make_shared<ChooserProgram> (*program, arguments,
                                                     [callback = std::move (onChosen)] (ChooserProgram::Answer answer)
                                                     {
                                                         // The message box is asynchronous, so the callback
                                                         // below follows without waiting for the user to
                                                         // dismiss it.
                                                         if (! answer.refused.isEmpty())
                                                             showRefused (answer.refused);

                                                         callback (answer.files);
                                                     },
                                                     ChooserProgram::listingFor (program->kind, flags));
        }

        return FileBrowserWindow::show (title, initialLocation, patterns, flags, placement.scale, placement.screenArea,
                                        std::move (onChosen));
    }

private:
    static void showRefused (const juce::StringArray& names)
    {
        juce::String message;

        for (const auto& name : names)
            message << "\"" << name << "\" was not opened: its name is not UTF-8 text.\n";

        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Not opened", message.trimEnd());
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
    // The gate closes before the chooser is released, so an answer that arrives while the chooser
    // is being torn down finds it closed already.
    answer->gate.close();
    chooser.reset();
}

std::unique_ptr<FileChooserService::Dialog> FileChooserService::open (const juce::String& title, const juce::File& initialLocation,
                                                                      const juce::String& patterns, int flags, Callback onChosen,
                                                                      juce::Component* opener)
{
    auto answer = std::make_shared<Dialog::Answer>();
    answer->onChosen = std::move (onChosen);
    std::unique_ptr<Dialog> dialog (new Dialog (answer));

    Placement placement;

    if (opener != nullptr)
    {
        // The framework's figure leaves the desktop's own scale out.
        auto& desktop = juce::Desktop::getInstance();
        // With an opener drawn at 1.5 on a desktop scaled by 2, the window gets 3.
        placement.scale = juce::Component::getApproximateScaleFactorForComponent (opener) * desktop.getGlobalScaleFactor();

        // Without a matching display the area stays empty, which stands for the main screen.
        if (const auto* display = desktop.getDisplays().getDisplayForRect (opener->getScreenBounds()))
            placement.screenArea = display->userArea;
    }

    // The callback holds the shared answer, not the dialog, so it stays valid when it runs before
    // choosePlaced returns or after the dialog is gone.
    dialog->chooser = get().choosePlaced (title, initialLocation, patterns, flags, placement, [answer] (juce::Array<juce::File> files)
                                          { answer->gate.run ([&] { answer->onChosen (std::move (files)); }); });
    return dialog;
}

FileChooserService& FileChooserService::get()
{
    return *installedService();
}

void FileChooserService::install (std::shared_ptr<FileChooserService> service)
{
    // Passing null puts a fresh native service back, so the slot is never empty and get can
    // dereference it.
    installedService() = service != nullptr ? std::move (service) : std::make_shared<NativeFileChooserService>();
}
