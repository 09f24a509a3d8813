#pragma once

#include "ui/shell/PictureTiles.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A page of the editor shell kept as a picture of its own drawing (its controls on
// a clear ground), redrawn only where the page repaints. The shell composes the
// picture over its scenery into the one picture it paints, so a page costs no
// drawing when only the scenery behind it moved. Installed as the page's cached
// image: while the shell's paint has composed the page, the page itself draws
// nothing but where an opaque component inside it (a pop-up menu) kept the shell
// from painting; painted on its own (a snapshot of the page alone), it draws its
// picture as the framework's buffered components do. Message thread only.
class PageLayer : public juce::CachedComponentImage
{
public:
    // changed hears of every area of the page that repaints, in the page's
    // coordinates.
    PageLayer (juce::Component& page, std::function<void (juce::Rectangle<int>)> changed);
    ~PageLayer() override;

    // The page's picture at the physical scale, brought up to date where it changed.
    const juce::Image& render (float scale);

    // Which tiles of the picture last rendered are clear.
    const PictureTiles& getTiles() const noexcept { return tiles; }

    // Set by the shell while its paint has drawn the page's picture.
    bool composed = false;

    void paint (juce::Graphics&) override;
    bool invalidateAll() override;
    bool invalidate (const juce::Rectangle<int>& area) override;
    void releaseResources() override;

private:
    juce::Component& page;
    std::function<void (juce::Rectangle<int>)> changed;
    juce::Image image;
    PictureTiles tiles;
    juce::RectangleList<int> valid;
    float scale = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PageLayer)
};
