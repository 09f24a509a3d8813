/*
 * Checks that a path names an existing file, then hands it to the installed drag, which is JUCE's
 * external file drag until install replaces it. One static shared pointer, filled on first use,
 * holds that drag.
 */
#include "ui/settings/ExternalFileDrag.h"

namespace
{
class PlatformFileDrag : public ExternalFileDrag
{
protected:
    bool drag (juce::Component& pressed, const juce::String& path) override
    {
        if (juce::DragAndDropContainer::findParentDragContainerFor (&pressed) == nullptr)
            return false;

        return juce::DragAndDropContainer::performExternalDragDropOfFiles ({ path }, false);
    }
};

std::shared_ptr<ExternalFileDrag>& installedFileDrag()
{
    static std::shared_ptr<ExternalFileDrag> drag = std::make_shared<PlatformFileDrag>();
    return drag;
}
} // namespace

bool ExternalFileDrag::dragFile (juce::Component& pressed, const juce::File& file)
{
    if (! file.existsAsFile())
        return false;

    return drag (pressed, file.getFullPathName());
}

ExternalFileDrag& ExternalFileDrag::get()
{
    return *installedFileDrag();
}

void ExternalFileDrag::install (std::shared_ptr<ExternalFileDrag> drag)
{
    // Null puts the platform's drag back. A reference obtained earlier from get does not keep the
    // replaced drag alive.
    installedFileDrag() = drag != nullptr ? std::move (drag) : std::make_shared<PlatformFileDrag>();
}
