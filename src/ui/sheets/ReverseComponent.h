#pragma once

#include "chain/PitchSequencerManager.h"
#include "ui/sheets/OverlaySheet.h"
#include "ui/toolkit/Dimensions.h"
#include "ui/toolkit/StandardButton.h"

#include <array>

class CommunicationManager;

// The looper directions of a linked sibling: a popover above the home page's
// "Looper settings" caption with one segmented row per active looper ("Reverse",
// "Auto", "Forward"). A click stores the direction as an undo step and sends all
// seven to the sibling. While open it follows the model: the looper count and the
// stored directions are read again after every paint.
class ReverseComponent : public OverlaySheet,
                         private juce::AsyncUpdater
{
public:
    // One segment of a row. The selection lives here rather than in the button's
    // toggle state; the outer segments round their outer corners.
    class OptionButtonLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        OptionButtonLookAndFeel();
        ~OptionButtonLookAndFeel() override;

        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool highlighted,
                                   bool down) override;
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;

        Colors colors;
        Dimensions dimensions;
        bool selected = false;
        bool curveLeft = false;
        bool curveRight = false;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OptionButtonLookAndFeel)
    };

    static constexpr int numRows = 7;

    ReverseComponent (PitchSequencerManager&, CommunicationManager&);
    ~ReverseComponent() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Rectangle<int> getPanelBounds() const override;

    // Opens above the anchor (in the sheet's coordinates) with a row per active
    // looper.
    void open (juce::Rectangle<int> anchor);

    // The panel for a looper count: 392 wide, 46 per row and 16 high, centred over
    // the anchor but 32 inside the sheet's right edge, 16 above the anchor; with
    // seven loopers at the top of the sheet, 32 down.
    static juce::Rectangle<float> panelFor (juce::Rectangle<int> anchor, int rows, int sheetWidth);

    // Which of "Reverse", "Auto" and "Forward" a stored direction selects: none for
    // a value outside 0..2.
    static std::array<bool, 3> selectionFor (int setting);

    // The rows of the active loopers shown, each with its stored direction; the
    // segments whose selection changed are repainted.
    void refreshState();

    PitchSequencerManager& sequencerManager;
    CommunicationManager& communicationManager;
    std::array<StandardButton, numRows> reverseButtons;
    std::array<OptionButtonLookAndFeel, numRows> reverseLooks;
    std::array<StandardButton, numRows> autoButtons;
    std::array<OptionButtonLookAndFeel, numRows> autoLooks;
    std::array<StandardButton, numRows> forwardButtons;
    std::array<OptionButtonLookAndFeel, numRows> forwardLooks;
    int looperCount = 0;
    juce::Rectangle<int> anchorBounds;
    juce::Rectangle<float> panelBounds;
    Dimensions dimensions;

private:
    void optionClicked (int row, VireonReverseSetting setting);
    void handleAsyncUpdate() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverseComponent)
};
