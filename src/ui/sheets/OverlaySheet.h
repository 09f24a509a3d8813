#pragma once

#include "ui/toolkit/Colors.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A sheet over the whole home page: the page dimmed, a panel on top, and a click
// outside the panel that hides the sheet and then tells the owner.
class OverlaySheet : public juce::Component
{
public:
    OverlaySheet();
    ~OverlaySheet() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    // Where the panel lies; the whole sheet when empty.
    virtual juce::Rectangle<int> getPanelBounds() const;

    // After a click outside the panel has hidden the sheet.
    virtual void clickedOutside();

    Colors colours;

    // The right-hand side panel of the presets and parameters sheets: the left half
    // faintly dimmed, the right half in the panel colour with a dark edge.
    static void paintSidePanel (juce::Graphics&, int halfWidth, int height, const Colors&);

protected:
    // A panel of this size centred above the anchor, a margin above it, moved left
    // as far as needed to keep a margin's room inside the sheet's right edge.
    static juce::Rectangle<float> panelAbove (juce::Rectangle<int> anchor, int width, double height, int sheetWidth);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverlaySheet)
};
