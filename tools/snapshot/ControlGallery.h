#pragma once

#include "KnobGallery.h"
#include "ui/toolkit/Colors.h"
#include "ui/toolkit/Dimensions.h"
#include "ui/toolkit/LabelComboBoxLookAndFeel.h"
#include "ui/toolkit/MenuButtonLookAndFeel.h"
#include "ui/toolkit/NestledButtonLookAndFeel.h"
#include "ui/toolkit/PageSwitcherButtonLookAndFeel.h"
#include "ui/toolkit/StandardButton.h"
#include "ui/toolkit/StandardComboBox.h"
#include "ui/toolkit/StandardComboBoxLookAndFeel.h"
#include "ui/toolkit/StandardImageButton.h"
#include "ui/toolkit/StandardRockerControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// The toolkit's controls in every state, on colour 0, each with a caption: the
// picture a reviewer looks at to see the look as a whole. Button states are set
// directly, as a mouse would leave them.
class ControlGallery : public juce::Component
{
public:
    ControlGallery();
    ~ControlGallery() override;

    void paint (juce::Graphics&) override;

    // Width and height of the whole gallery in logical pixels.
    static constexpr int galleryWidth = 784;
    // The buttons and boxes take the first 1000 pixels, the knobs the rest.
    static constexpr int controlsHeight = 1000;
    static constexpr int galleryHeight = controlsHeight + KnobGallery::galleryHeight;

private:
    struct Caption
    {
        juce::String text;
        juce::Rectangle<int> area;
    };

    StandardButton& addTextButton (juce::LookAndFeel& look, const juce::String& text, juce::Rectangle<int> bounds,
                                   juce::Button::ButtonState state, bool enabled, const juce::String& caption);
    void addCaption (const juce::String& text, juce::Rectangle<int> above);

    Colors palette;
    Dimensions metrics;

    MenuButtonLookAndFeel menuLook;
    MenuButtonLookAndFeel invertedMenuLook;
    MenuButtonLookAndFeel animatedMenuLook;
    std::vector<std::unique_ptr<PageSwitcherButtonLookAndFeel>> pageLooks;
    std::vector<std::unique_ptr<NestledButtonLookAndFeel>> nestledLooks;
    StandardComboBoxLookAndFeel comboLook;
    StandardComboBoxLookAndFeel underlinedComboLook;
    StandardComboBoxLookAndFeel compactComboLook;
    LabelComboBoxLookAndFeel labelComboLook;

    juce::Image transportImage;
    std::vector<std::unique_ptr<StandardButton>> buttons;
    std::vector<std::unique_ptr<StandardImageButton>> imageButtons;
    std::vector<std::unique_ptr<StandardRockerControl>> rockers;
    std::vector<std::unique_ptr<StandardComboBox>> comboBoxes;
    juce::ScrollBar scrollBar { true };
    std::vector<Caption> captions;
    juce::Rectangle<int> popupArea;
    juce::Rectangle<int> tooltipArea;
    KnobGallery knobs;

    JUCE_DECLARE_NON_COPYABLE (ControlGallery)
};
