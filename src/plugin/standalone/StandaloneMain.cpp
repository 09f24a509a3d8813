// The Standalone program: the framework's plug-in window and holder, started only
// once what the framework decodes without checking (the arguments, HOME, TMPDIR,
// the working folder and the font scan's folders) is known to be text (it writes
// past its buffer on some bytes that are not UTF-8), and saving and loading the state
// through the product's own chooser and file writer.
#include "common/FrameworkInputs.h"
#include "common/PrivateFiles.h"
#include "common/SystemPaths.h"
#include "plugin/FileChooserService.h"
#include "plugin/standalone/JackDeviceType.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
// Why the program cannot start on these arguments and this environment, or nothing:
// only what the framework or the product reads is looked at (not the program's own
// path, nor USER or LANG).
std::string whyNotStarted (int argc, char* argv[])
{
    const auto what = FrameworkInputs::whyAProgramCannotStart (argc, argv);

    if (what.isEmpty())
        return {};

    const auto isVariable = what.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZ_");
    const auto advice = what.startsWith ("argument ") ? "give every argument as UTF-8."
                        : what == "the working folder" ? "start the program from a folder whose path is UTF-8."
                        : isVariable ? "start the program with it unset or set to UTF-8 text."
                        : what.startsWith ("a name in the font folder ") ? "rename it, or set JUCE_FONT_PATH to folders whose names are UTF-8."
                                                                          : "set JUCE_FONT_PATH to folders whose names are UTF-8.";
    return what.toStdString() + " is not UTF-8 text: " + advice;
}

// Longest state file loaded: far more than any chain's state.
constexpr size_t maxStateFileBytes = 64 * 1024 * 1024;

class LumivaneStandaloneWindow : public juce::StandaloneFilterWindow
{
public:
    using juce::StandaloneFilterWindow::StandaloneFilterWindow;

private:
    enum MenuItem
    {
        audioSettings = 1,
        saveState,
        loadState,
        resetState
    };

    void buttonClicked (juce::Button*) override
    {
        juce::PopupMenu menu;
        menu.addItem (audioSettings, TRANS ("Audio/MIDI Settings..."));
        menu.addSeparator();
        menu.addItem (saveState, TRANS ("Save current state..."));
        menu.addItem (loadState, TRANS ("Load a saved state..."));
        menu.addSeparator();
        menu.addItem (resetState, TRANS ("Reset to default state"));

        menu.showMenuAsync (juce::PopupMenu::Options(), juce::ModalCallbackFunction::forComponent (menuChosen, this));
    }

    static void menuChosen (int item, LumivaneStandaloneWindow* window)
    {
        if (window == nullptr)
            return;

        switch (item)
        {
            case audioSettings: window->pluginHolder->showAudioSettingsDialog(); break;
            case saveState: window->askForStateFile (true); break;
            case loadState: window->askForStateFile (false); break;
            case resetState: window->resetToDefaultState(); break;
            default: break;
        }
    }

    juce::File lastStateFile() const
    {
        if (auto* settings = pluginHolder->settings.get())
            if (const auto path = settings->getValue ("lastStateFile"); path.startsWithChar ('/'))
                return juce::File (path);

        // The documents folder when there is one, else home: a folder that is not
        // there would be taken for a file to save, named "Documents".
        if (const auto documents = SystemPaths::documents(); documents.isDirectory())
            return documents;

        return SystemPaths::home();
    }

    // The component the editor draws at its scale, for a chooser drawn at that scale.
    juce::Component* scaledEditorContent() const
    {
        auto* editor = pluginHolder->processor != nullptr ? pluginHolder->processor->getActiveEditor() : nullptr;

        if (editor != nullptr)
            for (auto* child : editor->getChildren())
                if (! child->getTransform().isIdentity())
                    return child;

        return editor;
    }

    void askForStateFile (bool saving)
    {
        using Browser = juce::FileBrowserComponent;
        const auto browserFlags = saving ? Browser::saveMode | Browser::canSelectFiles | Browser::warnAboutOverwriting
                                         : Browser::openMode | Browser::canSelectFiles;

        stateChooser.reset();
        stateChooser = FileChooserService::open (
            saving ? TRANS ("Save current state") : TRANS ("Load a saved state"), lastStateFile(), {},
            browserFlags,
            [this, saving] (juce::Array<juce::File> chosen)
            {
                if (chosen.isEmpty())
                    return;

                if (auto* settings = pluginHolder->settings.get())
                    settings->setValue ("lastStateFile", chosen[0].getFullPathName());

                if (saving)
                    save (chosen[0]);
                else
                    load (chosen[0]);
            },
            scaledEditorContent());
    }

    void save (const juce::File& file)
    {
        juce::MemoryBlock data;
        pluginHolder->processor->getStateInformation (data);

        // A file of the user's, made as the user's programs make files.
        PrivateFiles::WriteOptions options;
        options.access = PrivateFiles::Access::usual;

        if (const auto result = PrivateFiles::replaceWithData (file, data.getData(), data.getSize(), options); result.failed())
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, TRANS ("Error whilst saving"),
                                                    "\"" + file.getFileName() + "\" could not be written: " + result.getErrorMessage() + ".");
    }

    void load (const juce::File& file)
    {
        juce::String whyNot;

        if (const auto data = PrivateFiles::readRegularFile (file, maxStateFileBytes, PrivateFiles::Links::follow, &whyNot))
            pluginHolder->processor->setStateInformation (data->getData(), (int) data->getSize());
        else
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, TRANS ("Error whilst loading"),
                                                    "\"" + file.getFileName() + "\" could not be read: " + whyNot + ".");
    }

    std::unique_ptr<FileChooserService::Dialog> stateChooser;
};

class LumivaneStandaloneApp : public juce::JUCEApplication
{
public:
    LumivaneStandaloneApp()
    {
        // Where the framework's own standalone keeps its settings: ~/.config.
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = SystemPaths::home().getChildFile (".config").getFullPathName();
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        const auto background = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
        // The processor's audio buses are off until a host turns them on, and a device
        // with no channels to play is never opened: the chain would never run. Two
        // outputs (silent) are asked for, and no inputs.
        using Channels = juce::StandalonePluginHolder::PluginInOuts;
        const juce::Array<Channels> channels { Channels { 0, 2 } };
        window = std::make_unique<LumivaneStandaloneWindow> (getApplicationName(), background, appProperties.getUserSettings(), false,
                                                             juce::String(), nullptr, channels);
        window->setVisible (true);

        // A JACK server that goes away is a device that stopped: said so, and any
        // other device can be chosen; the server started again is taken again.
        JackDeviceType::replaceFrameworkType (window->pluginHolder->deviceManager,
                                              [shown = juce::Component::SafePointer<juce::Component> (window.get())] (const juce::String& server)
                                              {
                                                  juce::AlertWindow::showMessageBoxAsync (
                                                      juce::MessageBoxIconType::WarningIcon, TRANS ("Audio device stopped"),
                                                      "The JACK server \"" + server
                                                          + "\" stopped. The program joins it again when it starts, or choose "
                                                            "another device in Options, Audio/MIDI Settings.",
                                                      {}, shown.getComponent());
                                              });
    }

    void shutdown() override
    {
        // The windows still open as the program ends (the Audio/MIDI Settings, a
        // notice) belong to the framework's list of modal components, which it would
        // delete only after this returns: the settings would then stop listening to
        // the device manager of the window's holder, deleted by then. They go first.
        juce::ModalComponentManager::deleteInstance();
        window = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100,
                                         []
                                         {
                                             if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                 app->systemRequestedQuit();
                                         });
        }
        else
        {
            quit();
        }
    }

private:
    juce::ApplicationProperties appProperties;
    std::unique_ptr<LumivaneStandaloneWindow> window;
};
} // namespace

START_JUCE_APPLICATION (LumivaneStandaloneApp)

int main (int argc, char* argv[])
{
    if (const auto why = whyNotStarted (argc, argv); ! why.empty())
    {
        std::fprintf (stderr, "Lumivane: %s\n", why.c_str());
        return 2;
    }

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
