/*
 * Draws combo boxes and their pop-up rows, with a layout that depends on the width of each box's
 * text. When drawComboBox finds a width or colour other than the stored one, it queues the box
 * through relayoutAfterPaint. handleAsyncUpdate then stores the new state and calls resized, which
 * leads the framework back to positionComboBoxText.
 */
#include "ui/toolkit/StandardComboBoxLookAndFeel.h"

StandardComboBoxLookAndFeel::StandardComboBoxLookAndFeel()
{
    // Colour 1 darkened by 0.2, each channel truncated.
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xFF5A2E25u));
}

StandardComboBoxLookAndFeel::~StandardComboBoxLookAndFeel()
{
    // A queued update must not arrive once this object's members are gone.
    cancelPendingUpdate();
}

juce::String StandardComboBoxLookAndFeel::getPopupText (const juce::String& itemText) const
{
    // The first match wins, so the list's order matters: "Saw" takes "Saw Up" if that stands
    // before "Sawtooth". An empty item text matches the first entry.
    if (useLongerTexts)
        for (const auto& longer : longerTexts)
            if (longer.startsWith (itemText))
                return longer;

    return itemText;
}

void StandardComboBoxLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int, int)
{
    g.fillAll (palette.colour0);
}

void StandardComboBoxLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool, int, int& idealWidth,
                                                             int& idealHeight)
{
    idealHeight = compact ? (int) ((float) metrics.smallTextHeight + 1.5f * (float) metrics.margin)
                          : (int) (2.0f * (float) metrics.margin + itemTextHeight);
    // The row height doubles as side room: a 100 px text in a row of 56 asks for 212.
    idealWidth = juce::Font (17.0f).getStringWidth (getPopupText (text)) + 2 * idealHeight;
}

juce::Component* StandardComboBoxLookAndFeel::getParentComponentForMenuOptions (const juce::PopupMenu::Options& options)
{
    // Takes precedence over the options' parent. This is a plain pointer, not owned, so its owner
    // must keep it valid or set it back to null.
    if (menuParent != nullptr)
        return menuParent;

    return options.getParentComponent();
}

juce::PopupMenu::Options StandardComboBoxLookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    // Replaces the chosen item's id, which the base options ask to keep visible; 0 is no item's
    // id.
    return juce::LookAndFeel_V4::getOptionsForComboBoxPopupMenu (box, label).withItemThatMustBeVisible (0);
}

juce::Label* StandardComboBoxLookAndFeel::createComboBoxTextBox (juce::ComboBox&)
{
    auto* label = new juce::Label();
    // Clicks pass through the text to the box beneath, so they open the menu. The caller takes
    // ownership of the label.
    label->setInterceptsMouseClicks (false, false);
    return label;
}

juce::Font StandardComboBoxLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return compact ? metrics.mediumFont : metrics.largeFont;
}

namespace
{
const juce::Identifier measuredWidthProperty { "lumivaneMeasuredTextWidth" };

// The indent of a short text, and how far its chevron moves in.
int shortTextInset (int measuredWidth)
{
    // Uses a default Dimensions because no instance is at hand here; changing an instance's
    // metrics doesn't move this inset. 109 still counts as short, 110 doesn't.
    return measuredWidth <= 109 ? Dimensions().margin / 2 : 0;
}
} // namespace

juce::Rectangle<int> StandardComboBoxLookAndFeel::arrowZoneFor (int width, int height, int measuredWidth)
{
    // With a margin of 16, a box 200 wide has its zone at 172 for a text of 80, and at 180 for one
    // of 150.
    return { width - 20 - shortTextInset (measuredWidth), 0, 20, height };
}

int StandardComboBoxLookAndFeel::measuredTextWidth (const juce::ComboBox& box)
{
    // A box not yet measured reads 0 and is therefore laid out as having a short text.
    return (int) box.getProperties().getWithDefault (measuredWidthProperty, 0);
}

juce::Rectangle<int> StandardComboBoxLookAndFeel::getArrowZone (const juce::ComboBox& box) const
{
    return arrowZoneFor (box.getWidth(), box.getHeight(), measuredTextWidth (box));
}

void StandardComboBoxLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    if (centredText)
    {
        label.setBounds (0, 0, getArrowZone (box).getX(), box.getHeight());
        label.setJustificationType (juce::Justification::centred);
    }
    else
    {
        // The label reaches under the chevron here; the font fitted below keeps the text clear of
        // it.
        label.setBounds (indentsShortText ? shortTextInset (measuredTextWidth (box)) : 0, 0, box.getWidth(), box.getHeight());
        label.setJustificationType (juce::Justification::centredLeft);
    }

    // The text is never squeezed and never runs under the chevron: too wide for the
    // room before it, it shows whole at a lower height.
    const auto room = getArrowZone (box).getX() - label.getX()
                      - label.getBorderSize().getLeftAndRight() - 2;
    label.setFont (Dimensions::fitFont (getComboBoxFont (box), box.getText(), (float) juce::jmax (1, room)));
}

bool StandardComboBoxLookAndFeel::updateLayoutState (juce::ComboBox& box)
{
    auto changed = false;

    if (box.findColour (juce::ComboBox::textColourId) != palette.colour4)
    {
        box.setColour (juce::ComboBox::textColourId, palette.colour4);
        changed = true;
    }

    // Measured in largeFont even when compact, as in drawComboBox. With different fonts there, the
    // widths would keep differing and paints would go on queuing the box.
    const auto width = metrics.largeFont.getStringWidth (box.getText());

    if (width != measuredTextWidth (box))
    {
        box.getProperties().set (measuredWidthProperty, width);
        changed = true;
    }

    return changed;
}

void StandardComboBoxLookAndFeel::relayoutAfterPaint (juce::ComboBox& box)
{
    // Several paints can come before the message loop runs; the box is queued once.
    for (const auto& pending : boxesToLayOut)
        if (pending.getComponent() == &box)
            return;

    boxesToLayOut.add (&box);
    triggerAsyncUpdate();
}

void StandardComboBoxLookAndFeel::handleAsyncUpdate()
{
    // The list is emptied before the work starts, so a box queued during it joins the next round
    // instead of changing the array being walked.
    const auto boxes = std::move (boxesToLayOut);
    boxesToLayOut.clear();

    for (const auto& box : boxes)
    {
        // The safe pointer turns null if the box was deleted while it waited.
        if (box == nullptr)
            continue;

        // The state is stored before resized, because positionComboBoxText reads the stored width.
        if (updateLayoutState (*box))
        {
            box->resized();
            box->repaint();
        }
    }
}

void StandardComboBoxLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                                juce::ComboBox& box)
{
    // These tests must match updateLayoutState's: a change seen only here would queue work that
    // stores nothing.
    if (box.findColour (juce::ComboBox::textColourId) != palette.colour4
        || metrics.largeFont.getStringWidth (box.getText()) != measuredTextWidth (box))
        relayoutAfterPaint (box);

    // Uses the stored width even when it is out of date, so the chevron still agrees with the
    // label until both move together.
    const auto zone = arrowZoneFor (width, height, measuredTextWidth (box));
    const auto ax = (float) zone.getX();
    const auto aw = (float) zone.getWidth();
    const auto cy = (float) (zone.getY() + zone.getHeight() / 2);

    juce::Path chevron;
    chevron.startNewSubPath (ax + 3.0f, cy - 2.0f);
    chevron.lineTo (ax + aw / 2.0f, cy + 3.0f);
    chevron.lineTo (ax + aw - 3.0f, cy - 2.0f);

    const auto colour = palette.colour4.withAlpha ((juce::uint8) (box.isEnabled() ? 0xE6 : 0x33));
    g.setColour (colour);
    g.strokePath (chevron, juce::PathStrokeType (2.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    if (underline)
    {
        const auto quarter = (float) metrics.margin / 4.0f;
        g.drawLine (quarter, (float) height - 1.5f, (float) width - quarter, (float) height - 1.5f, 1.5f);
    }
}

void StandardComboBoxLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool,
                                                     bool isActive, bool isHighlighted, bool, bool,
                                                     const juce::String& text, const juce::String&,
                                                     const juce::Drawable*, const juce::Colour*)
{
    // Colour 0 darkened by 0.2.
    g.setColour (isHighlighted ? juce::Colour (0xFF69362Bu) : palette.colour0);
    g.fillRect (area);

    g.setFont (compact ? metrics.mediumFont : juce::Font (itemTextHeight, juce::Font::plain));
    g.setColour (isActive ? palette.colour4 : palette.colour4.withAlpha ((juce::uint8) 0xBF));
    // The margin comes off all four sides: a row of 56 with a margin of 16 leaves 24, the default
    // text height.
    g.drawFittedText (getPopupText (text), area.reduced (metrics.margin),
                      centredText ? juce::Justification::centred : juce::Justification::centredLeft, 1);
}
