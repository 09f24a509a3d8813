#pragma once

#include "ui/toolkit/Colors.h"
#include "ui/toolkit/Dimensions.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Draws a combo box as plain text with a small chevron on its right, optionally
// underlined, and its pop-up as flat rows on colour 0. A list of longer texts lets
// the pop-up show fuller names than the box.
//
// The box's layout follows its text: a short text (109 px or less in largeFont) is
// indented and its chevron moved in. Drawing only notices a change; the box is laid
// out again right after, on the message loop, so painting changes nothing. What a
// box's layout was worked out for is kept with the box itself: editors share one look
// between boxes of different texts.
class StandardComboBoxLookAndFeel : public juce::LookAndFeel_V4,
                                    private juce::AsyncUpdater
{
public:
    StandardComboBoxLookAndFeel();
    ~StandardComboBoxLookAndFeel() override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    juce::Component* getParentComponentForMenuOptions (const juce::PopupMenu::Options&) override;
    // The framework's options, but the menu opens whole above or below the box: lined
    // up with the chosen item instead, it was moved and cut where its parent ends.
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Label* createComboBoxTextBox (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    // The chevron's zone in a box of this size whose text measures measuredWidth.
    static juce::Rectangle<int> arrowZoneFor (int width, int height, int measuredWidth);

    // The zone in the box as it was last laid out.
    juce::Rectangle<int> getArrowZone (const juce::ComboBox&) const;

    // Width of the box's text in largeFont, as the box was last laid out.
    static int measuredTextWidth (const juce::ComboBox&);

    Colors palette;
    Dimensions metrics;
    // An entry that begins with an item's text replaces it in the pop-up, while
    // useLongerTexts is set.
    juce::StringArray longerTexts;
    bool useLongerTexts = false;
    float itemTextHeight = 24.0f;
    bool underline = false;
    bool centredText = false;
    // Off where boxes stand in a column under each other: their texts then start at
    // one x, however long (their chevrons still move in for a short text).
    bool indentsShortText = true;
    // mediumFont and rows of 44 instead of largeFont and rows of 56.
    bool compact = false;
    juce::Component* menuParent = nullptr;

protected:
    // The pop-up text of an item: its longer text when there is one in use.
    juce::String getPopupText (const juce::String& itemText) const;

    // Lays the box out again after this paint, on the message loop.
    void relayoutAfterPaint (juce::ComboBox&);

    // Stores what the box's layout depends on; true when it changed.
    virtual bool updateLayoutState (juce::ComboBox&);

private:
    void handleAsyncUpdate() override;

    juce::Array<juce::Component::SafePointer<juce::ComboBox>> boxesToLayOut;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandardComboBoxLookAndFeel)
};
