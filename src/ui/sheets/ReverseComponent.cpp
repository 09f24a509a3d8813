/*
 * Draws a popover with a three-way direction switch per active looper and keeps it in step with
 * the sequencer model. open fixes the anchor, looper count and panel, then lays out the buttons
 * and reads the stored directions before showing the sheet. Each paint posts one asynchronous
 * update, which reads the model again and repaints only what has changed, so the cycle dies down
 * once nothing differs. The highlighted segment is held in the look-and-feel objects, which both
 * refreshState and optionClicked write, so a click shows without waiting for the next update.
 */
#include "ui/sheets/ReverseComponent.h"

#include "link/CommunicationManager.h"

namespace
{
constexpr int reverseMargin = 16;
constexpr int reverseTextHeight = 20;
// Three segments of 120 fill the 360 pixels between the panel's side margins, so this and the
// width in panelFor must change together.
constexpr int reverseButtonWidth = 6 * reverseTextHeight;
constexpr int reverseButtonHeight = 3 * reverseTextHeight / 2;
} // namespace

//==============================================================================
ReverseComponent::OptionButtonLookAndFeel::OptionButtonLookAndFeel() = default;
ReverseComponent::OptionButtonLookAndFeel::~OptionButtonLookAndFeel() = default;

void ReverseComponent::OptionButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                                      bool, bool)
{
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();

    if (selected)
    {
        g.setColour (colors.colour4);
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
        return;
    }

    // Unselected segments are 2 pixels shorter at either end, so the selected one
    // stands out of the row.
    juce::Path segment;
    // The four flags run top left, top right, bottom left, bottom right, so each side's flag is
    // passed twice. The clamp keeps a button under 4 pixels high from giving a negative height.
    segment.addRoundedRectangle (0.0f, 2.0f, w, juce::jmax (0.0f, h - 4.0f), 4.0f, 4.0f, curveLeft, curveRight, curveLeft, curveRight);
    g.setColour (colors.colour0.brighter (0.1f));
    g.fillPath (segment);
}

void ReverseComponent::OptionButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (dimensions.smallFont);
    g.setColour (selected ? colors.colour0 : colors.colour4);
    g.drawFittedText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 1);
}

//==============================================================================
ReverseComponent::ReverseComponent (PitchSequencerManager& manager, CommunicationManager& link)
    : sequencerManager (manager), communicationManager (link)
{
    const auto stored = sequencerManager.getLooperReverse();

    for (int i = 0; i < numRows; ++i)
    {
        const auto row = (size_t) i;
        const auto selection = selectionFor (stored[row]);
        reverseLooks[row].curveLeft = true;
        forwardLooks[row].curveRight = true;

        // The references lead to members, so they outlive this array, which goes at the end of
        // each pass.
        const std::tuple<StandardButton&, OptionButtonLookAndFeel&, const char*, VireonReverseSetting> columns[] {
            { reverseButtons[row], reverseLooks[row], "Reverse", VireonReverseSetting::reverseReverse },
            { autoButtons[row], autoLooks[row], "Auto", VireonReverseSetting::reverseAuto },
            { forwardButtons[row], forwardLooks[row], "Forward", VireonReverseSetting::reverseForward },
        };

        for (size_t column = 0; column < 3; ++column)
        {
            auto& [button, look, text, setting] = columns[column];
            look.selected = selection[column];
            button.setLookAndFeel (&look);
            button.setButtonText (text);
            // The row and setting are captured by value because the handler runs long after the
            // loop has ended.
            button.onClick = [this, i, value = setting] { optionClicked (i, value); };
            addChildComponent (button);
        }
    }
}

ReverseComponent::~ReverseComponent()
{
    // A message still queued would otherwise arrive at a destroyed sheet.
    cancelPendingUpdate();

    // Each array of looks is declared after its buttons and so destroyed before them; the buttons
    // must let go of the looks first.
    for (size_t row = 0; row < (size_t) numRows; ++row)
        for (auto* button : { &reverseButtons[row], &autoButtons[row], &forwardButtons[row] })
            button->setLookAndFeel (nullptr);
}

juce::Rectangle<int> ReverseComponent::getPanelBounds() const
{
    return panelBounds.toNearestInt();
}

std::array<bool, 3> ReverseComponent::selectionFor (int setting)
{
    // The order is that of the columns in the constructor and in refreshState, which index this
    // result by column.
    return { setting == VireonReverseSetting::reverseReverse, setting == VireonReverseSetting::reverseAuto,
             setting == VireonReverseSetting::reverseForward };
}

juce::Rectangle<float> ReverseComponent::panelFor (juce::Rectangle<int> anchor, int rows, int sheetWidth)
{
    constexpr int width = 18 * reverseTextHeight + 2 * reverseMargin;
    // Each row takes 30 pixels and there is one more margin than rows: three rows give 4 * 16 + 3
    // * 30 = 154. The 30 must match reverseButtonHeight, by which resized steps.
    const auto height = (double) (reverseMargin * (rows + 1)) + rows * (1.5 * reverseTextHeight);
    auto panel = panelAbove (anchor, width, height, sheetWidth);

    // Seven rows would rise above the sheet: they start at its top instead.
    if (rows >= numRows)
        panel.setY ((float) (2 * reverseMargin));

    return panel;
}

void ReverseComponent::open (juce::Rectangle<int> anchor)
{
    // The anchor is kept because a later change of looper count places the panel again from it.
    anchorBounds = anchor;
    looperCount = sequencerManager.getActiveLooperCount();
    panelBounds = panelFor (anchor, looperCount, getWidth());
    resized();
    refreshState();
    setVisible (true);
    toFront (true);
}

void ReverseComponent::resized()
{
    // Until open has found an active looper there is no panel to lay the rows out in.
    if (looperCount <= 0)
        return;

    const auto left = (int) panelBounds.getX() + reverseMargin;

    // Rows beyond the count keep their bounds; refreshState hides them.
    for (int i = 0; i < juce::jmin (looperCount, numRows); ++i)
    {
        const auto row = (size_t) i;
        const auto top = (int) (panelBounds.getY() + (float) (reverseMargin + i * (reverseButtonHeight + reverseMargin)));
        reverseButtons[row].setBounds (left, top, reverseButtonWidth, reverseButtonHeight);
        autoButtons[row].setBounds (left + reverseButtonWidth, top, reverseButtonWidth, reverseButtonHeight);
        forwardButtons[row].setBounds (left + 2 * reverseButtonWidth, top, reverseButtonWidth, reverseButtonHeight);
    }
}

void ReverseComponent::refreshState()
{
    const auto stored = sequencerManager.getLooperReverse();

    for (int i = 0; i < numRows; ++i)
    {
        const auto row = (size_t) i;
        const auto selection = selectionFor (stored[row]);
        const std::pair<StandardButton*, OptionButtonLookAndFeel*> columns[] {
            { &reverseButtons[row], &reverseLooks[row] },
            { &autoButtons[row], &autoLooks[row] },
            { &forwardButtons[row], &forwardLooks[row] },
        };

        for (size_t column = 0; column < 3; ++column)
        {
            auto [button, look] = columns[column];

            // The repaint has to stay conditional: these buttons lie over the sheet, so repainting
            // them can paint the sheet too, which posts another update that ends here. Without the
            // test an open sheet would keep repainting itself.
            if (std::exchange (look->selected, selection[column]) != selection[column])
                button->repaint();

            button->setVisible (i < looperCount);
        }
    }
}

void ReverseComponent::optionClicked (int row, VireonReverseSetting setting)
{
    sequencerManager.setLooperReverse (row, setting, false);

    const auto selection = selectionFor (setting);
    const auto index = (size_t) row;
    // Set here at once, so the refresh after the next paint finds nothing to change if the model
    // holds the same direction.
    reverseLooks[index].selected = selection[0];
    autoLooks[index].selected = selection[1];
    forwardLooks[index].selected = selection[2];

    for (auto* button : { &reverseButtons[index], &autoButtons[index], &forwardButtons[index] })
        button->repaint();

    // Always the seven together; the link drops them while no sibling listens.
    juce::Array<VireonReverseSetting> directions;

    // Read from the model after the store above, so the message carries the stored directions and
    // not the state of the buttons.
    for (const auto stored : sequencerManager.getLooperReverse())
        directions.add ((VireonReverseSetting) stored);

    communicationManager.sendReverseSettings (directions);
}

void ReverseComponent::mouseDown (const juce::MouseEvent& e)
{
    // Presses on the segments go to the buttons, so only those on the bare sheet arrive here. The
    // pointer below the panel lies outside these bounds and closes the sheet as well.
    if (! panelBounds.contains (e.position))
        setVisible (false);
}

void ReverseComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x80));

    g.setColour (colours.colour2);
    g.fillRoundedRectangle (panelBounds, (float) reverseMargin / 2.0f);

    // The pointer follows the anchor's centre and not the panel's, so it still marks the anchor
    // when the panel has been shifted away from the sheet's right edge.
    const auto cx = (float) (anchorBounds.getX() + anchorBounds.getWidth() / 2);
    const auto bottom = panelBounds.getBottom();
    juce::Path pointer;
    pointer.addTriangle (cx - (float) reverseMargin, bottom, cx, bottom + (float) reverseMargin, cx + (float) reverseMargin, bottom);
    g.fillPath (pointer);

    // The model is read again one message later: painting changes nothing.
    triggerAsyncUpdate();
}

void ReverseComponent::handleAsyncUpdate()
{
    // The repaint leads to one more update, which finds the counts equal and stops there.
    if (const auto count = sequencerManager.getActiveLooperCount(); count != looperCount)
    {
        looperCount = count;
        panelBounds = panelFor (anchorBounds, looperCount, getWidth());
        resized();
        repaint();
    }

    refreshState();
}
