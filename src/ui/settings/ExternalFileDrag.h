#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Drags a file out of the editor, onto a host's track or a folder. The product
// starts the platform's drag through the editor, the nearest drag-and-drop
// container of the component pressed; tests install a fake that records the file
// (JUCE 7 on Linux asserts unless the drag starts during a real press on a window).
// Only an existing file, never a folder, reaches drag.
class ExternalFileDrag
{
public:
    virtual ~ExternalFileDrag() = default;

    // Starts a drag of the file from the component being pressed, when the file
    // exists and is not a folder. Whether a drag started.
    bool dragFile (juce::Component& pressed, const juce::File& file);

    // The drag in use: the platform's unless another one was installed.
    static ExternalFileDrag& get();
    static void install (std::shared_ptr<ExternalFileDrag> drag);

protected:
    // Drags an existing file; the files may be copied, not moved.
    virtual bool drag (juce::Component& pressed, const juce::String& path) = 0;
};
