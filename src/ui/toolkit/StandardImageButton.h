#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// An image button on one image, rescaled with the button and keeping its
// proportions, with the pointing hand on hover and two optional mouse callbacks
// that run before the button's own handling. The image is drawn by the default
// look-and-feel, which never dims it: a disabled button is shown by its look.
class StandardImageButton : public juce::ImageButton
{
public:
    // Image opacities normal / over / down: active 1.0 / 0.9 / 0.8, inactive
    // 0.7 / 0.8 / 0.9.
    enum class Look
    {
        active = 0,
        inactive = 1
    };

    explicit StandardImageButton (juce::Image& image);
    ~StandardImageButton() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    void setLook (Look newLook);
    Look getLook() const noexcept { return look; }

    std::function<void()> onMouseUp;
    std::function<void()> onMouseDown;

    // Hovering shows the pointing hand while this is set, enabled or not.
    bool handCursor = true;

private:
    juce::Image image;
    Look look = Look::active;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandardImageButton)
};
