#include "support/OnDesktop.h"
#include "support/Pixels.h"
#include "ui/toolkit/DefaultLookAndFeel.h"
#include "ui/toolkit/StandardRockerControl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
struct StandardRockerControlTest : ::testing::Test
{
    const DefaultLookAndFeel installed;
    StandardRockerControl rocker;

    // A value the control steps through its functions, as an owner's model.
    int value = 0;
    std::pair<bool, bool> usable { true, true };

    void connect()
    {
        rocker.displayValue = [this] { return juce::String (value); };
        rocker.onChange = [this] (int step) { value += step; };
        rocker.buttonsEnabled = [this] { return usable; };
        rocker.updateState();
    }

    const juce::Point<int> minus { 22, 22 };
    const juce::Point<int> plus { 278, 22 };
};
} // namespace

TEST_F (StandardRockerControlTest, LaysOutTwoSquareButtonsAroundTheLabel)
{
    rocker.setBounds (0, 0, 300, 44);

    EXPECT_EQ (rocker.getMinusButton().getBounds(), juce::Rectangle<int> (0, 0, 44, 44));
    EXPECT_EQ (rocker.getValueLabel().getBounds(), juce::Rectangle<int> (44, 0, 212, 44));
    EXPECT_EQ (rocker.getPlusButton().getBounds(), juce::Rectangle<int> (256, 0, 44, 44));
    EXPECT_FLOAT_EQ (rocker.getValueLabel().getFont().getHeight(), 24.0f);

    rocker.largeText = true;
    rocker.resized();
    EXPECT_FLOAT_EQ (rocker.getValueLabel().getFont().getHeight(), 28.0f);
}

TEST_F (StandardRockerControlTest, AFreshControlShowsNothingAndClicksOnlyRefresh)
{
    OnDesktop desktop (rocker, { 100, 100, 300, 44 });
    EXPECT_EQ (rocker.getValueLabel().getText(), "");
    EXPECT_TRUE (rocker.getMinusButton().isEnabled());
    EXPECT_TRUE (rocker.getPlusButton().isEnabled());

    desktop.click (plus);
    desktop.click (minus);
    EXPECT_EQ (rocker.getValueLabel().getText(), "");
    EXPECT_TRUE (rocker.getMinusButton().isEnabled());
}

TEST_F (StandardRockerControlTest, EachClickStepsAndRefreshesTheButtonsAtOnce)
{
    connect();
    OnDesktop desktop (rocker, { 100, 100, 300, 44 });

    desktop.click (plus);
    EXPECT_EQ (value, 1);
    EXPECT_EQ (rocker.getValueLabel().getText(), "1");

    // The owner's model now allows only "+": the step's own refresh disables "-".
    rocker.onChange = [this] (int step)
    {
        value += step;
        usable = { false, true };
    };
    desktop.click (plus);
    EXPECT_EQ (rocker.getValueLabel().getText(), "2");
    EXPECT_FALSE (rocker.getMinusButton().isEnabled());
    EXPECT_TRUE (rocker.getPlusButton().isEnabled());

    desktop.click (minus);
    EXPECT_EQ (value, 2);
}

// The control's own dimming: half alpha and both buttons off; a refresh enables the
// buttons again as the owner says, while the half alpha stays until it is undone.
TEST_F (StandardRockerControlTest, SetEnabledDimsAndDisablesUntilUndone)
{
    connect();
    usable = { true, false };
    rocker.setEnabled (false);

    EXPECT_TRUE (rocker.isEnabled()); // the component itself
    EXPECT_EQ (rocker.getValueLabel().findColour (juce::Label::textColourId).getAlpha(), 0x80);
    EXPECT_FALSE (rocker.getMinusButton().isEnabled());
    EXPECT_FALSE (rocker.getPlusButton().isEnabled());
    EXPECT_NEAR (rocker.getMinusButton().getAlpha(), 0.5f, 0.01f);
    EXPECT_NEAR (rocker.getPlusButton().getAlpha(), 0.5f, 0.01f);

    rocker.updateState();
    EXPECT_TRUE (rocker.getMinusButton().isEnabled());
    EXPECT_FALSE (rocker.getPlusButton().isEnabled());
    EXPECT_NEAR (rocker.getMinusButton().getAlpha(), 0.5f, 0.01f);

    rocker.setEnabled (true);
    EXPECT_EQ (rocker.getValueLabel().findColour (juce::Label::textColourId).getAlpha(), 0xFF);
    EXPECT_TRUE (rocker.getMinusButton().isEnabled());
    EXPECT_FALSE (rocker.getPlusButton().isEnabled());
    EXPECT_FLOAT_EQ (rocker.getPlusButton().getAlpha(), 1.0f);
}

// A held "+" steps again and again while it is held, and stops with the release
// (which is the click of the press itself): nothing steps at the press. Its delays
// (750 ms, then 250 ms) are the framework's button timer's, which is not timed
// here: that timer may fire early by as long as its thread slept before the press
// (up to a few hundred milliseconds while the message thread is busy).
TEST_F (StandardRockerControlTest, AHeldButtonRepeatsAfterItsDelay)
{
    connect();
    auto steps = 0;
    rocker.onChange = [&] (int step)
    {
        value += step;
        ++steps;
    };
    OnDesktop desktop (rocker, { 100, 100, 300, 44 });

    desktop.pointAt (plus);
    desktop.press (plus);
    EXPECT_EQ (steps, 0);
    ASSERT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return steps >= 3; }, 10000));
    desktop.release (plus);
    EXPECT_EQ (rocker.getValueLabel().getText(), juce::String (value));

    const auto afterRelease = value;
    OnDesktop::runDispatchLoop (300);
    EXPECT_EQ (value, afterRelease);
}

// The label squeezes no text: one too wide for it at the control's font shows whole,
// on one line, at a lower height; a text that fits keeps the font.
TEST_F (StandardRockerControlTest, ATextTooWideShowsWholeOnOneLineAtALowerHeight)
{
    struct Case
    {
        juce::String text;
        bool fits;
    };

    for (const auto& [text, fits] : { Case { "8 Steps", true }, Case { "Root note: C#-1", false } })
    {
        rocker.displayValue = [text = text] { return text; };
        rocker.setBounds (0, 0, 208, 44);
        rocker.updateState();

        const auto& label = rocker.getValueLabel();
        const auto font = label.getFont();
        const auto space = label.getWidth() - label.getBorderSize().getLeftAndRight();
        EXPECT_EQ (font.getHeight() >= 24.0f, fits) << text;
        EXPECT_LE (font.getStringWidthFloat (text), (float) space) << text;

        auto image = rocker.createComponentSnapshot (rocker.getLocalBounds());
        const auto inked = [] (juce::Colour c) { return c.getAlpha() > 0x80; };
        const auto area = label.getBounds();
        const auto top = Pixels::firstRow (image, area, inked);
        int bottom = top;

        for (int y = area.getBottom() - 1; y > top && bottom == top; --y)
            if (Pixels::firstRow (image, area.withY (y).withHeight (1), inked) == y)
                bottom = y;

        ASSERT_GE (top, 0) << text;
        EXPECT_LT (bottom - top, (int) font.getHeight()) << text; // a single line
    }
}
