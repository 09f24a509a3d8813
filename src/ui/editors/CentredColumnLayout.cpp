/*
 * Works out the rectangles of a centred row of stage columns and of the control below it. It uses
 * nothing but its arguments and keeps no state, so a caller must ask again after a change of size
 * or stage count.
 */
#include "ui/editors/CentredColumnLayout.h"

CentredColumnLayout CentredColumnLayout::make (int width, int height, int stageCount, const Dimensions& d)
{
    CentredColumnLayout layout;
    const auto n = juce::jlimit (1, maxColumns, stageCount);
    const auto c = width / maxColumns;
    // Each stage fewer widens the gaps by a twelfth of a column: at width 800 with four stages, c
    // is 100, the gap 33.3 and x starts at 150.
    const auto gap = (double) c * (maxColumns - n) / 12.0;
    const auto stageHeight = d.miniEditorHeight;
    const auto inset = d.bodyTextHeight;
    const auto dialSize = d.buttonSizeSmall;
    auto x = ((double) width - n * c - (n - 1) * gap) * 0.5;

    layout.count = n;

    for (int k = 0; k < n; ++k)
    {
        // Stepping on from the truncated xk drops the fraction each time: that example gives 150,
        // 283, 416 and 549.
        const auto xk = (int) x;
        auto& column = layout.columns[(size_t) k];
        column.slider = { xk, inset, c, stageHeight - 2 * inset };
        column.noteLengthKnob = { xk, 0, c, stageHeight / 2 };
        column.velocityKnob = { xk, stageHeight / 2, c, stageHeight / 2 };
        column.dial = { xk + (c - dialSize) / 2, column.slider.getBottom(), dialSize, dialSize };
        x = xk + c + gap;
    }

    const auto rockerWidth = 2 * d.margin + d.headerControlWidth;
    const auto rockerHeight = d.headerControlHeight;
    layout.rocker = { (width - rockerWidth) / 2, (height + layout.columns[0].dial.getBottom() - rockerHeight) / 2, rockerWidth,
                      rockerHeight };
    return layout;
}
