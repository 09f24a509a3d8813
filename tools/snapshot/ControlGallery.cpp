/*
 * Lays out the toolkit's controls in their various states on one fixed sheet. The constructor
 * builds everything from top to bottom with a running y, giving each control its look and a
 * caption above it. Real components draw themselves, while paint adds the captions, pop-up rows
 * and tooltip, for which the constructor only reserves areas. Controls keep pointers to looks
 * owned by this object, so the destructor detaches them first.
 */
#include "ControlGallery.h"

#include "ui/toolkit/AppLookAndFeel.h"

namespace
{
// Each row advances y by its control height plus this and a gap of 6, which leaves room for the
// next row's captions.
constexpr int captionHeight = 16;

// A plain transport symbol: a cream disc with a play triangle cut out of it.
juce::Image makeTransportImage (juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, 72, 72, true);
    juce::Graphics g (image);

    juce::Path symbol;
    symbol.addEllipse (2.0f, 2.0f, 68.0f, 68.0f);
    symbol.addTriangle (28.0f, 20.0f, 28.0f, 52.0f, 54.0f, 36.0f);
    // Even-odd filling leaves the triangle empty because it lies inside both shapes; with non-zero
    // winding the hole would depend on the directions in which the two were drawn.
    symbol.setUsingNonZeroWinding (false);

    g.setColour (colour);
    g.fillPath (symbol);
    return image;
}
} // namespace

ControlGallery::ControlGallery()
{
    // Holds because paint fills the whole area first; JUCE then need not draw what lies behind.
    setOpaque (true);
    invertedMenuLook.inverted = true;
    animatedMenuLook.animated = true;
    // A fixed step shows the animated look at one chosen moment, the same in each picture.
    animatedMenuLook.animationStep = 12;

    const std::pair<juce::Button::ButtonState, juce::String> states[] = {
        { juce::Button::buttonNormal, "normal" },
        { juce::Button::buttonOver, "over" },
        { juce::Button::buttonDown, "down" },
    };

    // Menu buttons: plain, inverted and animated, in each state and disabled.
    int y = 8 + captionHeight;
    // Draws one column downwards from a copy of y, so that all three columns start level. With y =
    // 24 and 40 + 16 + 6 = 62 a row, the buttons sit at 24, 86, 148 and 210.
    const auto menuRow = [&] (MenuButtonLookAndFeel& look, const juce::String& name, int x)
    {
        auto rowY = y;

        for (const auto& [state, stateName] : states)
        {
            addTextButton (look, "Menu", { x, rowY, 240, 40 }, state, true, name + " " + stateName);
            rowY += 40 + captionHeight + 6;
        }

        addTextButton (look, "Menu", { x, rowY, 240, 40 }, juce::Button::buttonNormal, false, name + " disabled");
    };
    menuRow (menuLook, "menu", 8);
    menuRow (invertedMenuLook, "menu inverted", 264);
    menuRow (animatedMenuLook, "menu animated", 520);

    // Page switcher buttons: styles 0, 1 and 2 in each state, full bounds, large text.
    y += 4 * (40 + captionHeight + 6);
    // y starts at 24 + 4 * 62 = 272 and grows by 70 a style, so the rows are at 272, 342 and 412
    // and y ends at 482.
    for (int style = 0; style < 3; ++style)
    {
        // Held by pointer because the buttons keep the look's address: moving the pointer into the
        // vector, or the vector growing, leaves the look itself in place.
        auto look = std::make_unique<PageSwitcherButtonLookAndFeel>();
        look->style = style;
        auto x = 8;

        for (const auto& [state, stateName] : states)
        {
            addTextButton (*look, "Page", { x, y, 120, 48 }, state, true,
                           "style " + juce::String (style) + " " + stateName);
            x += 128;
        }

        pageLooks.push_back (std::move (look));
        y += 48 + captionHeight + 6;
    }

    {
        auto full = std::make_unique<PageSwitcherButtonLookAndFeel>();
        full->fullBounds = true;
        // Steps back up to use the space right of the style rows: 482 - 3 * 70 = 272, level with
        // style 0. The large-text button goes one row lower, at 342.
        addTextButton (*full, "Full bounds", { 392, y - 3 * (48 + captionHeight + 6), 184, 48 },
                       juce::Button::buttonOver, true, "fullBounds over");
        auto large = std::make_unique<PageSwitcherButtonLookAndFeel>();
        large->largeText = true;
        large->useCustomTextColour = true;
        large->customTextColour = palette.colour9;
        addTextButton (*large, "Large", { 392, y - 2 * (48 + captionHeight + 6), 184, 48 },
                       juce::Button::buttonNormal, true, "largeText, custom colour");
        pageLooks.push_back (std::move (full));
        pageLooks.push_back (std::move (large));
    }

    // Image buttons: both looks in each state, and disabled.
    {
        transportImage = makeTransportImage (palette.colour4);
        auto x = 600;
        // Also level with style 0, at 272. The loop moves it down 70 for each look, so the
        // disabled button lands at 412, level with style 2.
        auto imageY = y - 3 * (48 + captionHeight + 6);

        for (const auto look : { StandardImageButton::Look::active, StandardImageButton::Look::inactive })
        {
            auto rowX = x;

            for (const auto& [state, stateName] : states)
            {
                auto button = std::make_unique<StandardImageButton> (transportImage);
                button->setLook (look);
                button->setBounds (rowX, imageY, 48, 48);
                addAndMakeVisible (*button);
                // Set after the button is made visible, for the reason given in addTextButton.
                button->setState (state);
                addCaption (juce::String (look == StandardImageButton::Look::active ? "a " : "i ") + stateName,
                            button->getBounds());
                imageButtons.push_back (std::move (button));
                rowX += 60;
            }

            imageY += 48 + captionHeight + 6;
        }

        auto disabled = std::make_unique<StandardImageButton> (transportImage);
        disabled->setBounds (x, imageY, 48, 48);
        disabled->setEnabled (false);
        addAndMakeVisible (*disabled);
        addCaption ("disabled", disabled->getBounds());
        imageButtons.push_back (std::move (disabled));
    }

    // Nestled buttons: a joined row of segments, the special labels, active and hovered.
    {
        const juce::String texts[] = { "Step", "Off", "Random", "LOOPER HERE", "LOOPER NOT HERE", "Rand" };
        const auto count = (int) std::size (texts);
        auto x = 8;

        for (int i = 0; i < count; ++i)
        {
            // Only the ends of the row set flags: the first segment the first and third, the last
            // segment the second and fourth, and those between none. The segments touch because x
            // advances by exactly their width of 96.
            const auto first = i == 0;
            const auto last = i == count - 1;
            auto look = std::make_unique<NestledButtonLookAndFeel> (12.0f, first, last, first, last);
            // The caption drops the "LOOPER " prefix, so "LOOPER NOT HERE" is captioned "NOT
            // HERE"; the button itself keeps the full text.
            addTextButton (*look, texts[i], { x, y, 96, 40 }, juce::Button::buttonNormal, true,
                           texts[i].startsWith ("LOOPER") ? texts[i].fromFirstOccurrenceOf ("LOOPER ", false, false) : texts[i]);
            nestledLooks.push_back (std::move (look));
            x += 96;
        }

        y += 40 + captionHeight + 6;
        x = 8;
        const std::tuple<juce::String, juce::Button::ButtonState, bool, int> variants[] = {
            { "Active", juce::Button::buttonNormal, true, 96 },
            { "Over", juce::Button::buttonOver, false, 96 },
            { "Down", juce::Button::buttonDown, false, 96 },
            { "Off", juce::Button::buttonNormal, false, 220 },
            { "R", juce::Button::buttonNormal, false, 40 },
        };

        // The widths differ, so x adds each one plus a gap of 8: 8, 112, 216, 320, 548, and 596 is
        // left for the tall button.
        for (const auto& [text, state, active, width] : variants)
        {
            auto look = std::make_unique<NestledButtonLookAndFeel> (6.0f, true, true, true, true);
            look->active = active;
            addTextButton (*look, text, { x, y, width, 40 }, state, true,
                           text == "Off" ? juce::String ("Off, 220 wide") : text);
            nestledLooks.push_back (std::move (look));
            x += width + 8;
        }

        auto tall = std::make_unique<NestledButtonLookAndFeel> (6.0f, true, true, true, true);
        tall->topInset = 4;
        // Starting 24 higher and being 64 high, it ends level with its 40 high neighbours: y - 24
        // + 64 = y + 40. It rises beside the joined row above, which ends at x = 584.
        addTextButton (*tall, "Top gap", { x, y - 24, 100, 64 }, juce::Button::buttonNormal, true, "64 high, inset 4");
        nestledLooks.push_back (std::move (tall));
        y += 40 + captionHeight + 6;
    }

    // Rockers: enabled, "-" unusable, dimmed; large text.
    {
        const auto addRocker = [&] (juce::Rectangle<int> bounds, const juce::String& caption, bool minusUsable,
                                    bool enabled, bool large)
        {
            auto rocker = std::make_unique<StandardRockerControl>();
            rocker->displayValue = [] { return juce::String ("16 bars"); };
            // Captured by value, since the control calls this after addRocker has returned. The
            // pair holds "-" first, then "+", which stays usable throughout.
            rocker->buttonsEnabled = [minusUsable] { return std::make_pair (minusUsable, true); };
            rocker->largeText = large;
            // Called once both callbacks are in place, so that the control takes its text and
            // button states from them.
            rocker->updateState();
            rocker->setEnabled (enabled);
            rocker->setBounds (bounds);
            addAndMakeVisible (*rocker);
            addCaption (caption, bounds);
            rockers.push_back (std::move (rocker));
        };

        addRocker ({ 8, y, 240, 44 }, "rocker", true, true, false);
        addRocker ({ 264, y, 240, 44 }, "rocker, \"-\" unusable", false, true, false);
        addRocker ({ 520, y, 256, 44 }, "rocker disabled, large text", true, false, true);
        y += 44 + captionHeight + 6;
    }

    // Combo boxes: short and long texts, underlined, compact, disabled, the label variant.
    {
        underlinedComboLook.underline = true;
        underlinedComboLook.centredText = true;
        compactComboLook.compact = true;

        const auto addCombo = [&] (juce::LookAndFeel& look, const juce::String& text, juce::Rectangle<int> bounds,
                                   bool enabled, const juce::String& caption)
        {
            auto box = std::make_unique<StandardComboBox>();
            box->setLookAndFeel (&look);
            // Item ids start at 1 because JUCE reserves 0 for no selection.
            box->addItem (text, 1);
            box->setSelectedId (1, juce::dontSendNotification);
            box->setEnabled (enabled);
            box->setBounds (bounds);
            addAndMakeVisible (*box);
            addCaption (caption, bounds);
            comboBoxes.push_back (std::move (box));
        };

        addCombo (comboLook, "Major", { 8, y, 180, 40 }, true, "combo, short text");
        addCombo (labelComboLook, "Dorian", { 196, y, 150, 40 }, true, "label variant");
        addCombo (underlinedComboLook, "C#", { 354, y, 140, 40 }, true, "underlined, centred");
        addCombo (compactComboLook, "Compact", { 502, y, 140, 40 }, true, "compact");
        addCombo (labelComboLook, "Lydian", { 650, y, 126, 40 }, false, "label disabled");
        y += 40 + captionHeight + 6;
    }

    // Pop-up rows, a tooltip and a scroll bar thumb.
    popupArea = { 8, y, 300, 4 * 56 };
    addCaption ("pop-up: active, highlighted, inactive, longer text", popupArea);
    // Serves the pop-up rows, which paint draws with this same look; the text begins with
    // "Harmonic minor", the name of the third row.
    comboLook.longerTexts = { "Harmonic minor (Aeolian #7)" };
    comboLook.useLongerTexts = true;
    tooltipArea = { 320, y, 400, 56 };
    addCaption ("tooltip", tooltipArea);
    scrollBar.setRangeLimits (0.0, 100.0);
    scrollBar.setCurrentRange (20.0, 40.0);
    scrollBar.setBounds (740, y, 12, 200);
    addAndMakeVisible (scrollBar);
    // Shifted left so that the caption starts at 740 - 14 = 726, a little before the narrow bar.
    addCaption ("scroll", scrollBar.getBounds().withWidth (40).translated (-14, 0));

    knobs.setTopLeftPosition (0, controlsHeight);
    addAndMakeVisible (knobs);
}

// JUCE expects no component to be using a look when that look is destroyed. Clearing the pointers
// here makes the declaration order of looks and controls irrelevant. Image buttons and rockers
// were given no look of their own and need nothing.
ControlGallery::~ControlGallery()
{
    for (auto& button : buttons)
        button->setLookAndFeel (nullptr);

    for (auto& box : comboBoxes)
        box->setLookAndFeel (nullptr);
}

// The button keeps a pointer to the look, so the look must last until the destructor detaches it.
// The returned reference stays valid as more buttons are added, because the vector moves only its
// pointers.
StandardButton& ControlGallery::addTextButton (juce::LookAndFeel& look, const juce::String& text,
                                               juce::Rectangle<int> bounds, juce::Button::ButtonState state,
                                               bool enabled, const juce::String& caption)
{
    auto button = std::make_unique<StandardButton>();
    button->setLookAndFeel (&look);
    button->setButtonText (text);
    button->setBounds (bounds);
    button->setEnabled (enabled);
    addAndMakeVisible (*button);
    // After it is shown: showing a button sets its state from the mouse.
    button->setState (state);
    addCaption (caption, bounds);
    buttons.push_back (std::move (button));
    return *buttons.back();
}

// Puts the caption directly above the control and at least 120 wide, so that narrow controls get
// readable text. Bounds of 8, 24, 240, 40 give 8, 8, 240, 16; a 48 wide image button gets 120.
void ControlGallery::addCaption (const juce::String& text, juce::Rectangle<int> above)
{
    captions.push_back ({ text, { above.getX(), above.getY() - captionHeight, juce::jmax (above.getWidth(), 120), captionHeight } });
}

void ControlGallery::paint (juce::Graphics& g)
{
    g.fillAll (palette.colour0);

    g.setFont (metrics.tinyFont.withHeight (13.0f));
    g.setColour (palette.colour9.withAlpha (0.7f));

    for (const auto& caption : captions)
        g.drawText (caption.text, caption.area, juce::Justification::bottomLeft, false);

    const juce::String rows[] = { "Major", "Minor", "Harmonic minor", "Locrian" };
    for (int i = 0; i < 4; ++i)
    {
        // Each row is a 56 high slice of the pop-up area, whose height of 4 * 56 holds exactly
        // these four.
        const auto row = popupArea.withHeight (56).translated (0, i * 56);
        // Row 1 is highlighted and row 2 inactive; rows 0 and 3 show the plain active state.
        comboLook.drawPopupMenuItem (g, row, false, i != 2, i == 1, false, false, rows[i], {}, nullptr, nullptr);
    }

    // The look is the one inherited from the parent or the default. If it is of another type, the
    // tooltip is left out and only its caption appears.
    if (auto* appLook = dynamic_cast<AppLookAndFeel*> (&getLookAndFeel()))
    {
        const auto text = juce::String ("Hold to repeat: one step every quarter second");
        // Only the size is taken from these bounds; the position comes from the tooltip area
        // through the origin, which the saved state restores at the end of the block.
        const auto bounds = appLook->getTooltipBounds (text, {}, {});
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (tooltipArea.getPosition());
        appLook->drawTooltip (g, text, bounds.getWidth(), bounds.getHeight());
    }
}
