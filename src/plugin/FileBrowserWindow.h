#pragma once

#include "common/FolderListing.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The file chooser shown where the desktop has no chooser program: a window that
// lists one folder at a time through FolderListing, so a name that is not UTF-8
// text is left out instead of reaching the framework's decoding. It opens files
// or a folder, or names a file to save, by the framework's browser flags.
//
// The answer comes once, when the user confirms or cancels (an empty array) or
// closes the window; the window then hides, and goes at the message thread's next
// turn. Letting go of it answers nothing.
//
// The windows shown belong to a list that the framework's shutdown deletes before
// the desktop (a DeletedAtShutdown made after it): a window whose release was
// posted to a message thread that never runs again (a plug-in freed on a host's
// thread) still goes while the X connection it was made on lives.
class FileBrowserWindow : public juce::DocumentWindow
{
public:
    using Callback = std::function<void (juce::Array<juce::File>)>;

    // Shows a window on the message thread at that scale (0 for the desktop's), on
    // the screen of that area (the main screen's when empty). Returns what keeps it
    // open: letting go of that, on any thread, closes it.
    static std::shared_ptr<void> show (const juce::String& title, const juce::File& initialLocation, const juce::String& patterns,
                                       int flags, float scale, juce::Rectangle<int> screenArea, Callback onChosen);

    // The windows shown and not yet closed.
    static juce::Array<FileBrowserWindow*> getOpenWindows();

    // Opens whole on the screen of that area (desktop coordinates, the main screen's
    // when empty), centred: at that scale and its own size where they fit, less wide
    // or less tall where not, and at a smaller scale only where even its smallest
    // size would not fit.
    FileBrowserWindow (const juce::String& title, const juce::File& initialLocation, const juce::String& patterns, int flags,
                       Callback onChosen, float scale = 0.0f, juce::Rectangle<int> screenArea = {});
    ~FileBrowserWindow() override;

    // The folder shown, and what it lists (folders end in "/").
    juce::File getFolder() const;
    juce::StringArray getShownNames() const;
    // The line under the list: what was left out, or why the choice is not taken.
    juce::String getNote() const;
    // The folder's path as it shows above the list, cut at its start to fit.
    juce::String getShownPath() const;
    // The file types listed ("Supported filetypes: .lumivane"), beside the buttons.
    juce::String getFileTypes() const;

    void showFolder (const juce::File& folder);
    // Selects the listed entries of these names (folders without their "/").
    void selectNames (const juce::StringArray& names);
    // The name typed for a file to save.
    void setFileName (const juce::String& name);
    // As the Open or Save button, and the Cancel button.
    void confirm();
    void cancel();

    void closeButtonPressed() override;
    float getDesktopScaleFactor() const override;

private:
    class Panel;
    class OpenWindows;

    void answer (juce::Array<juce::File> files);
    static void close (juce::Component::SafePointer<FileBrowserWindow> window);

    std::unique_ptr<Panel> panel;
    Callback onChosen;
    float scale;

    JUCE_DECLARE_NON_COPYABLE (FileBrowserWindow)
};
