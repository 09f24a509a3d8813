/*
 * Builds the plugin's home page, ties its controls to the processor and the chain, and lays out
 * and paints what surrounds the module editors. The constructor sets up the controls and their
 * click handlers, then registers the page as a viewer of the modules; the destructor lets go of
 * the editors before it gives that up. resized() places the components, and paint() repeats its
 * column arithmetic for the header boxes, so a change to one has to be made in the other. Both
 * depend on page state such as isSequencerPageOpen and the visibility of buttons, so a change of
 * state needs a new layout or repaint. Here the list of editors is walked and emptied under
 * sequencersLock.
 */
#include "ui/home/HomePage.h"

#include "LumivaneResources.h"
#include "plugin/PluginProcessor.h"
#include "ui/editors/RhythmSequencerComponent.h"
#include "ui/shell/ResizableComponent.h"
#include "ui/shell/SplashPage.h"

#include <cmath>
#include <iterator>
#include <utility>

namespace
{
// Decoded into the page's own members, never into the framework's image cache,
// which outlives the editor (see ResizableComponent).
juce::Image loadHomeImage (const char* data, int size)
{
    // Decodes at once from the embedded bytes. Data that no image format recognises gives a null
    // image rather than an error, so a bad resource shows up only when the image is used.
    return juce::ImageFileFormat::loadFrom (data, (size_t) size);
}
} // namespace

//==============================================================================
HomePage::ScrimComponent::ScrimComponent (std::function<void()> callback)
    : onClick (std::move (callback))
{
}

HomePage::ScrimComponent::~ScrimComponent() = default;

// The hover flag is what paint() looks at, so each change of it is followed by a repaint; without
// that the tint would appear or vanish only at the next unrelated redraw.
void HomePage::ScrimComponent::mouseEnter (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    updateMouseCursor();
    isHovered = true;
    repaint();
}

void HomePage::ScrimComponent::mouseExit (const juce::MouseEvent&)
{
    // ParentCursor hands the choice of cursor back to the component that holds the scrim, instead
    // of forcing an arrow.
    setMouseCursor (juce::MouseCursor::ParentCursor);
    updateMouseCursor();
    isHovered = false;
    repaint();
}

// Acts on the press, not the release. The callback is tested first because calling an empty
// std::function throws.
void HomePage::ScrimComponent::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

void HomePage::ScrimComponent::paint (juce::Graphics& g)
{
    if (! isHovered)
        return;

    // Black at an alpha of 26 in 255, about a tenth, so the editor beneath stays readable. Without
    // the pointer over it the scrim draws nothing but still takes the mouse.
    g.setColour (juce::Colour (0x1a000000));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 8.0f);
}

//==============================================================================
HomePage::RecordButtonLookAndFeel::RecordButtonLookAndFeel() = default;

HomePage::RecordButtonLookAndFeel::~RecordButtonLookAndFeel() = default;

// Ignores the background colour JUCE passes in: the armed flag picks the base colour and the mouse
// state shifts it. The pressed state is tested before the hover because a button held down is
// usually also highlighted, and the stronger shift has to win.
void HomePage::RecordButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                              bool highlighted, bool down)
{
    auto colour = armed ? palette.colour8 : palette.colour4;

    if (down)
        colour = colour.contrasting (0.2f);
    else if (highlighted)
        colour = colour.contrasting (0.05f);

    g.setColour (colour);
    // The disc keeps 5 pixels from each edge, so a 40 pixel button gets a 30 pixel disc. The lower
    // limit of 0 keeps a button narrower than 10 pixels, or one without bounds yet, from asking
    // for a negative size.
    g.fillEllipse (5.0f, 5.0f, (float) juce::jmax (button.getWidth() - 10, 0), (float) juce::jmax (button.getHeight() - 10, 0));
}

// Left empty so that text set on the button is not drawn over the disc.
void HomePage::RecordButtonLookAndFeel::drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) {}

//==============================================================================
// Undo and redo go through the processor, under the chain's main lock, never through
// the undo manager itself.
HomePage::HomePage (LumivaneAudioProcessor& p, juce::AudioProcessorValueTreeState& parameterTree, juce::UndoManager&,
                    CommunicationManager& c, PitchSequencerManager& m, ResizableComponent& shell, SplashPage& splash)
    : processor (p),
      parameters (parameterTree),
      communicationManager (c),
      sequencerManager (m),
      resizableComponent (shell),
      sequencerSelectComponent (m),
      rearrangeSequencersComponent (m),
      splashPage (splash),
      playImage (loadHomeImage (LumivaneResources::play_png, LumivaneResources::play_pngSize)),
      pauseImage (loadHomeImage (LumivaneResources::pause_png, LumivaneResources::pause_pngSize)),
      stopImage (loadHomeImage (LumivaneResources::stop_png, LumivaneResources::stop_pngSize)),
      settingsImage (loadHomeImage (LumivaneResources::settings_png, LumivaneResources::settings_pngSize)),
      closeImage (loadHomeImage (LumivaneResources::close_png, LumivaneResources::close_pngSize)),
      talusTexture (loadHomeImage (LumivaneResources::talus_texture_png, LumivaneResources::talus_texture_pngSize)),
      moduleTypeComponent (m),
      progressionComponent (m),
      overflowMenu (p, m, c, parameterTree, presetsComponent, parametersComponent),
      presetsComponent (p),
      parametersComponent (p, m),
      quantizerPage (c, m),
      reverseComponent (m, c),
      slewComponent (m, c),
      scrim ([this] { openSequencerPage (currentSequencerIndex); })
{
    // 1-3: the transport buttons, enabled by the processor's transport state.
    addAndMakeVisible (playButton);
    addAndMakeVisible (pauseButton);
    addAndMakeVisible (stopButton);

    recordButton.setLookAndFeel (&recordButtonLookAndFeel);
    addChildComponent (recordButton);

    // Read once, so that the three flags below agree even if the status changes meanwhile. Status
    // 0 gives false, true, true; status 1 gives true, false, true; status 2 gives true, false,
    // false.
    const auto status = processor.playbackStatus.load();
    setTransportButtonActiveState (status != 0, status == 0, status != 2);

    const auto label = [this] (juce::Label& l, const juce::String& text, juce::Colour colour) {
        l.setText (text, juce::dontSendNotification);
        l.setJustificationType (juce::Justification::centred);
        l.setColour (juce::Label::textColourId, colour);
    };

    // 4-6: the connection line and the chain navigation.
    label (connectionLabel, {}, colors.colour4);
    addAndMakeVisible (connectionLabel);

    previousSequencerButton.setButtonText (juce::String::fromUTF8 ("\xe2\x97\x82"));
    // The current index is read when the button is clicked, not when the handler is made, so the
    // handlers stay right as the page moves along the chain.
    previousSequencerButton.onClick = [this] { navigateToSequencer (currentSequencerIndex - 1); };
    nextSequencerButton.setButtonText (juce::String::fromUTF8 ("\xe2\x96\xb8"));
    nextSequencerButton.onClick = [this] { navigateToSequencer (currentSequencerIndex + 1); };

    for (auto* b : { &previousSequencerButton, &nextSequencerButton, &addSequencerButton, &insertBeforeButton, &insertAfterButton })
    {
        b->setLookAndFeel (&navigationButtonLookAndFeel);

        // The arrows were given their text above, so they keep it, and a button that is still
        // blank gets the plus. An arrow's text therefore has to be set before this loop.
        if (b->getButtonText().isEmpty())
            b->setButtonText ("+");

        addChildComponent (b);
    }

    showProperNavigationButtons();

    // 7-13: the module page's buttons.
    closeButton.onClick = [this] { backToHome(); };
    addChildComponent (closeButton);

    backButtonLookAndFeel.active = true;
    backButton.setLookAndFeel (&backButtonLookAndFeel);
    backButton.setButtonText (juce::String::fromUTF8 ("\xe2\x97\x82 Back"));
    backButton.onClick = [this] { backToHome(); };
    addChildComponent (backButton);

    // One look serves both lane buttons, so whatever is set on it changes both.
    modLaneButtonLookAndFeel.active = true;
    editStagesButton.setLookAndFeel (&modLaneButtonLookAndFeel);
    editStagesButton.setButtonText (editStagesText);
    editStagesButton.onClick = [this] { setModLaneVisible (! isModLaneVisible); };
    addChildComponent (editStagesButton);

    customModLaneButton.setLookAndFeel (&modLaneButtonLookAndFeel);
    customModLaneButton.onClick = [this] { stepCustomModLane(); };
    addChildComponent (customModLaneButton);

    addAndMakeVisible (settingsButton);

    moduleTypeButtonLookAndFeel.textOffset = 2;
    moduleTypeButton.setLookAndFeel (&moduleTypeButtonLookAndFeel);
    addChildComponent (moduleTypeButton);
    addChildComponent (moduleTypeComponent);

    progressionButtonLookAndFeel.textOffset = 2;
    progressionButton.setLookAndFeel (&progressionButtonLookAndFeel);
    progressionButton.setButtonText ("Change progression" + upTriangle);
    addChildComponent (progressionButton);
    addChildComponent (progressionComponent);

    // 14-24: the header boxes.
    label (scaleTitleLabel, "Scale", colors.colour4);
    addAndMakeVisible (scaleTitleLabel);
    label (scaleNameLabel, quantizerPage.getScaleName(), colors.colour4);
    addAndMakeVisible (scaleNameLabel);

    changeScaleButtonLookAndFeel.halfPixelInset = true;
    changeScaleButton.setLookAndFeel (&changeScaleButtonLookAndFeel);
    changeScaleButton.setButtonText ("Change");
    changeScaleButton.onClick = [this] { openScalePage(); };
    addAndMakeVisible (changeScaleButton);
    addChildComponent (quantizerPage);

    label (looperSettingsLabel, "Looper settings", colors.colour4);
    addChildComponent (looperSettingsLabel);

    reverseButtonLookAndFeel.halfPixelInset = true;
    reverseButton.setLookAndFeel (&reverseButtonLookAndFeel);
    reverseButton.setButtonText ("Reverse");
    addAndMakeVisible (reverseButton);

    glideButtonLookAndFeel.halfPixelInset = true;
    glideButton.setLookAndFeel (&glideButtonLookAndFeel);
    glideButton.setButtonText ("Glide");
    addAndMakeVisible (glideButton);
    addChildComponent (reverseComponent);
    addChildComponent (slewComponent);

    sequenceLengthRocker.largeText = true;
    // Called by hand so that the rocker is laid out with the large text flag already set, without
    // waiting for a change of size.
    sequenceLengthRocker.resized();
    // Asks the manager each time instead of keeping a copy, so the text follows changes made
    // elsewhere once the rocker updates: 1 gives "1 bar", 4 gives "4 bars".
    sequenceLengthRocker.displayValue = [this] {
        const auto bars = sequencerManager.getSequenceLength().bars;
        return juce::String (bars) + (bars == 1 ? " bar" : " bars");
    };
    // Whether the length may go down and up: at 1 bar the pair is false, true and at 32 it is
    // true, false. These ends have to match the limits in onChange below.
    sequenceLengthRocker.buttonsEnabled = [this] {
        const auto bars = sequencerManager.getSequenceLength().bars;
        return std::make_pair (bars >= 2, bars < 32);
    };
    // Comes after both callbacks are set, so that the first state is worked out from them.
    sequenceLengthRocker.updateState();
    sequenceLengthRocker.setEnabled (false);
    addChildComponent (sequenceLengthRocker);

    sequenceResetButtonLookAndFeel.halfPixelInset = true;
    sequenceResetButton.setLookAndFeel (&sequenceResetButtonLookAndFeel);
    sequenceResetButton.setButtonText ("Off");
    addChildComponent (sequenceResetButton);

    label (sequenceResetLabel, "Sequence reset", colors.colour4);
    addChildComponent (sequenceResetLabel);

    label (titleLabel, "Chain", colors.colour4);
    addChildComponent (titleLabel);
    label (visualizedSequencerLabel, {}, colors.colour4);
    addChildComponent (visualizedSequencerLabel);
    label (visualizedSequencerModeLabel, {}, colors.colour4.withAlpha ((juce::uint8) 0xbf));
    addChildComponent (visualizedSequencerModeLabel);

    changeSequencerButtonLookAndFeel.halfPixelInset = true;
    changeSequencerButton.setLookAndFeel (&changeSequencerButtonLookAndFeel);
    changeSequencerButton.setButtonText ("Change");
    addChildComponent (changeSequencerButton);

    rearrangeButtonLookAndFeel.halfPixelInset = true;
    rearrangeButton.setLookAndFeel (&rearrangeButtonLookAndFeel);
    rearrangeButton.setButtonText ("Rearrange");
    addChildComponent (rearrangeButton);
    addChildComponent (rearrangeSequencersComponent);

    // 25-27: the lane titles, the scrim, and the sheets above everything.
    label (noteLengthLabel, "Note length", colors.colour4);
    label (velocityLabel, "Velocity", colors.colour4);
    label (customModLaneLabel, {}, colors.colour4);

    for (auto* l : { &noteLengthLabel, &velocityLabel, &customModLaneLabel })
        addChildComponent (l);

    addAndMakeVisible (scrim);

    // JUCE puts later children in front of earlier ones, for drawing and for the mouse. These
    // sheets are added last for that reason; a control added after them would start out in front
    // of an open sheet.
    addChildComponent (sequencerSelectComponent);
    addChildComponent (overflowMenu);
    addChildComponent (presetsComponent);
    addChildComponent (parametersComponent);

    // The actions.
    playButton.onClick = [this] { playClicked(); };
    pauseButton.onClick = [this] { pauseClicked(); };
    stopButton.onClick = [this] { stopClicked(); };
    recordButton.onClick = [this] { recordClicked(); };
    addSequencerButton.onClick = [this] { addNewSequencer(); };
    // The argument is the place the new sequencer is to take: with index 2 current, inserting
    // before passes 2 and inserting after passes 3.
    insertBeforeButton.onClick = [this] { insertNewSequencer (currentSequencerIndex); };
    insertAfterButton.onClick = [this] { insertNewSequencer (currentSequencerIndex + 1); };
    changeSequencerButton.onClick = [this] { changeSequencer(); };
    rearrangeButton.onClick = [this] { openRearrangeSheet(); };
    sequenceResetButton.onClick = [this] { toggleSequenceReset(); };
    sequenceLengthRocker.onChange = [this] (int step) {
        const auto bars = sequencerManager.getSequenceLength().bars;
        // The step is applied to the manager's present length and held to 1..32, so a step of 1 at
        // 32 bars stays at 32 and a step of -1 at 1 bar stays at 1.
        sequencerManager.setSequenceLengthBars (juce::jlimit (1, 32, bars + step));
    };
    moduleTypeButton.onClick = [this] { openModuleTypeSheet(); };
    progressionButton.onClick = [this] { openProgressionSheet(); };
    reverseButton.onClick = [this] { openReverseSheet(); };
    glideButton.onClick = [this] { openGlideSheet(); };
    settingsButton.onClick = [this] { openSettings(); };

    // The panel's undo and redo are followed at once, as the tick follows the chain,
    // and what the page draws straight from the chain is drawn again.
    overflowMenu.settingsList.onHistoryMoved = [this]
    {
        refreshFromModel();
        repaint();
    };

    // Modules leaving the chain stay alive until this page's editors let go of them.
    sequencerManager.addModuleViewer();
    restoreNavigationPending = true;
}

HomePage::~HomePage()
{
    // Done first, so that a scale name update still waiting in the message queue cannot reach a
    // page that is being taken apart.
    cancelPendingUpdate();
    clearSequencers();
    // Has to follow clearSequencers(): while the page counts as a viewer, modules that have left
    // the chain are kept alive for its editors.
    sequencerManager.removeModuleViewer();

    // Buttons hold a bare pointer to their look, and JUCE expects no component to be using a look
    // when it is destroyed. A button given one of the page's looks in the constructor belongs in
    // this list too.
    for (auto* b : std::initializer_list<juce::Button*> {
             &recordButton, &changeScaleButton, &changeSequencerButton, &rearrangeButton, &sequenceResetButton, &reverseButton,
             &glideButton, &backButton, &editStagesButton, &customModLaneButton, &moduleTypeButton, &progressionButton,
             &previousSequencerButton, &nextSequencerButton, &addSequencerButton, &insertBeforeButton, &insertAfterButton })
        b->setLookAndFeel (nullptr);
}

// Takes the editors off the page in one pass and empties the list in a second, so the list does
// not change while it is being walked. The lock covers both, so other code that takes it sees the
// full list or an empty one.
void HomePage::clearSequencers()
{
    const juce::ScopedLock lock (sequencersLock);

    for (auto* editor : sequencers)
    {
        editor->setVisible (false);
        removeChildComponent (editor);
    }

    while (! sequencers.isEmpty())
        sequencers.removeLast();

    sequencers.clear();
    // Emptied after the editors have left their list, so that whatever it holds lasts at least as
    // long as they are listed.
    editorModules.clear();
}

//==============================================================================
// Layout and painting.

void HomePage::resized()
{
    const auto W = getWidth();
    const auto H = getHeight();
    const auto margin = dimensions.margin;
    const auto bar = dimensions.topBarHeight;
    const auto gap = dimensions.metric4;
    const auto captionHeight = dimensions.smallTextHeight;
    const auto vx = 2 * margin;
    const auto rx = vx + dimensions.editorWidth;
    const auto stageHeight = dimensions.miniEditorHeight;
    const auto q = stageHeight / 4;
    // Three columns with a margin between them share the editor's width. With a width of 600 and a
    // margin of 20, c is 560 / 3 = 186 in whole pixels and the columns start at 40, 246 and 452.
    // The half column b below is then 93.
    const auto c = (dimensions.editorWidth - 2 * margin) / 3;
    const auto x0 = vx;
    const auto x1 = x0 + c + margin;
    const auto x2 = x1 + c + margin;
    const auto t = margin + dimensions.miniEditorBottom;
    const auto bh = dimensions.lowerAreaHeight - 2 * margin;
    const auto by = t + bh + 2 - 2 * captionHeight;
    const auto b = (dimensions.editorWidth - 2 * margin) / 6;
    const auto top = dimensions.editorTop;
    const auto page = getLocalBounds();

    const auto setFont = [] (juce::Label& l, const juce::Font& font) {
        if (l.getFont() != font)
            l.setFont (font);
    };

    // A header box button: the given rectangle shrunk by 4, then grown by 1.
    const auto boxButton = [] (juce::Component& button, juce::Rectangle<int> area) { button.setBounds (area.reduced (4).expanded (1)); };

    // 1. Top bar.
    for (auto [i, button] : { std::pair<int, juce::Component*> { 0, &playButton }, { 1, &pauseButton }, { 2, &stopButton }, { 3, &recordButton } })
        button->setBounds (i * (bar + gap), 0, bar, bar);

    settingsButton.setBounds (W - bar, 0, bar, bar);
    // Shares its corner with the settings button. The constructor shows that one and keeps this
    // one hidden, so code that shows one has to hide the other.
    closeButton.setBounds (W - bar, 0, bar, bar);

    // 2. Overlays.
    overflowMenu.setBounds (page);
    presetsComponent.setBounds (page);
    parametersComponent.setBounds (page);

    // 3. Bottom bar. The lane buttons are as wide as the longest text each shows, in
    // the font their look draws it in, with a margin on either side.
    const auto laneButtonWidth = [&] (const juce::StringArray& texts, int least) {
        auto widest = 0.0f;

        for (const auto& text : texts)
            widest = juce::jmax (widest, dimensions.smallFont.getStringWidthFloat (text));

        // Rounded up before the margins are added, so the text is not cut by a fraction of a
        // pixel: a text 71.3 wide with a margin of 10 gives 72 + 20 = 92, unless the least width
        // is larger.
        return juce::jmax (least, (int) std::ceil (widest) + 2 * margin);
    };

    const auto stagesWidth = laneButtonWidth ({ editStagesText, hideStagesText }, 6 * margin);
    const auto lanesWidth = laneButtonWidth (RhythmSequencerComponent::laneButtonTexts(), 8 * margin);
    backButton.setBounds (0, H - bar, 6 * margin, bar);
    editStagesButton.setBounds (W - stagesWidth, H - bar, stagesWidth, bar);
    // Takes the same bottom right corner as the edit stages button, so the two are alternatives
    // and not neighbours.
    customModLaneButton.setBounds (W - lanesWidth, H - bar, lanesWidth, bar);

    // 4-7. Connection line, module-type and progression buttons, overlays.
    setFont (connectionLabel, dimensions.smallFont);
    connectionLabel.setBounds ((W - 250) / 2, 0, 250, bar);
    // Has to come after the top bar is placed, because it reads the record button's right edge.
    placeModuleTypeButton();
    moduleTypeComponent.setBounds (page);
    quantizerPage.setBounds (page);
    rearrangeSequencersComponent.setBounds (page);
    progressionButton.setBounds ((W - 300) / 2, H - bar, 300, bar);
    progressionComponent.setBounds (page);
    sequencerSelectComponent.setBounds (page);

    // 8. The visualiser.
    const juce::Rectangle<int> mini (vx, top, dimensions.editorWidth, stageHeight);
    scrim.setBounds (mini);

    {
        const juce::ScopedLock lock (sequencersLock);

        // An open sequencer page keeps the editor's corner and width and only makes it taller, so
        // it reaches down over the area of the header boxes. Opening or closing the page therefore
        // needs a new layout.
        for (auto* editor : sequencers)
            editor->setBounds (isSequencerPageOpen ? mini.withHeight (dimensions.fullEditorHeight) : mini);
    }

    // 9. Chain navigation columns.
    insertBeforeButton.setBounds (0, top, vx, currentSequencerIndex == 0 ? stageHeight : q);
    previousSequencerButton.setBounds (0, top + q, vx, 3 * q);
    insertAfterButton.setBounds (rx, top, W - rx, q);
    nextSequencerButton.setBounds (rx, top + q, W - rx, 3 * q);
    // Covers the whole right column, the same area as the insert and next buttons together, so it
    // stands in for them.
    addSequencerButton.setBounds (rx, top, W - rx, stageHeight);

    // 10. Lane titles, turned to run upwards in the left column.
    const auto laneLabel = [&] (juce::Label& l, juce::Rectangle<int> strip) {
        setFont (l, dimensions.smallFont);
        // The strip is laid out flat, then turned a quarter turn anticlockwise about its bottom
        // left corner. With vx 40, top 100 and a stage 200 high, the note length strip at (40,
        // 160), 100 by 40, ends up at x 0..40 and y 100..200, the upper half of the left column.
        // The velocity title lands on the lower half and the custom lane's on the full height.
        l.setTransform ({});
        l.setBounds (strip);
        l.setTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, (float) strip.getX(),
                                                         (float) strip.getBottom()));
    };

    laneLabel (noteLengthLabel, { vx, top + 2 * q - vx, 2 * q, vx });
    laneLabel (velocityLabel, { vx, top + stageHeight - vx, 2 * q, vx });
    laneLabel (customModLaneLabel, { vx, top + stageHeight - vx, stageHeight, vx });

    // 11. Column 0: the scale.
    setFont (scaleTitleLabel, dimensions.smallFont);
    // The caption straddles the box's top edge, where paint() leaves a gap in the outline for it.
    scaleTitleLabel.setBounds (x0, t - captionHeight / 2 + 2, c, captionHeight);
    // boxButton takes a net 3 pixels off each side, so x0 - 2 with width c + 4 becomes x0 + 1 with
    // width c - 2, and the bottom lands on t + bh - 1. Those are the sides and foot of the box
    // that paint() strokes, so the button fills the lower part of the box.
    boxButton (changeScaleButton, { x0 - 2, by, c + 4, 2 * captionHeight });
    setFont (scaleNameLabel, dimensions.largeFont);
    // Fills the room between the box's top and the button, so the button has to be placed first.
    // The same holds for the sequencer label and the length rocker below.
    scaleNameLabel.setBounds (x0, t + 2, c, changeScaleButton.getY() - t);

    // 12. Column 1: the chain or the sequencer.
    setFont (titleLabel, dimensions.smallFont);
    titleLabel.setBounds (x1, t - captionHeight / 2 + 2, c, captionHeight);

    // Visibility decides the layout here, so showing or hiding the rearrange button needs another
    // resized(). When both show, each is b + 5 wide before the inset and b - 1 after it, which
    // leaves one pixel between them.
    if (rearrangeButton.isVisible())
    {
        boxButton (changeSequencerButton, { x1 - 2, by, b + 5, 2 * captionHeight });
        changeSequencerButtonLookAndFeel.roundTopLeft = false;
        changeSequencerButtonLookAndFeel.roundTopRight = true;
        changeSequencerButtonLookAndFeel.roundBottomLeft = true;
        changeSequencerButtonLookAndFeel.roundBottomRight = false;
        boxButton (rearrangeButton, { x1 - 2 + b, by, b + 5, 2 * captionHeight });
    }
    else
    {
        boxButton (changeSequencerButton, { x1 - 2, by, c + 4, 2 * captionHeight });
        changeSequencerButtonLookAndFeel.roundTopLeft = false;
        changeSequencerButtonLookAndFeel.roundTopRight = false;
        changeSequencerButtonLookAndFeel.roundBottomLeft = true;
        changeSequencerButtonLookAndFeel.roundBottomRight = true;
    }

    // The corner flags are part of the drawing, not of the bounds, so a change of them alone would
    // not redraw the button.
    changeSequencerButton.repaint();
    setFont (visualizedSequencerLabel, dimensions.largeFont);
    visualizedSequencerLabel.setBounds (x1, t + 2, c, changeSequencerButton.getY() - t);
    setFont (visualizedSequencerModeLabel, dimensions.smallFont);
    visualizedSequencerModeLabel.setBounds (x1, changeSequencerButton.getY() - dimensions.largeTextHeight, c, captionHeight);

    // 13. Column 2: looper settings with a sibling, the sequence reset with MIDI output.
    setFont (looperSettingsLabel, dimensions.smallFont);
    looperSettingsLabel.setBounds (x2, t - captionHeight / 2 + 2, c, captionHeight);
    boxButton (reverseButton, { x2 - 2, by, b + 5, 2 * captionHeight });
    boxButton (glideButton, { x2 + b - 2, by, b + 5, 2 * captionHeight });
    reverseComponent.setBounds (page);
    slewComponent.setBounds (page);
    setFont (sequenceResetLabel, dimensions.smallFont);
    sequenceResetLabel.setBounds (x2, t - captionHeight / 2 + 2, c, captionHeight);
    boxButton (sequenceResetButton, { x2 - 2, by, c + 4, 2 * captionHeight });
    const auto rockerHeight = dimensions.headerControlHeight;
    // Centred between the box's top and the reset button, then moved 2 pixels down. With t at 100,
    // the button at 160 and a height of 30, it starts at (160 - 30 - 100) / 2 + 100 + 2 = 117.
    sequenceLengthRocker.setBounds (x2 + margin, (sequenceResetButton.getY() - rockerHeight - t) / 2 + t + 2, c - 2 * margin,
                                    rockerHeight);
}

void HomePage::placeModuleTypeButton()
{
    // The text in the font its look draws it in, with half a margin on either side,
    // never narrower than the usual 256; it stays clear of the transport buttons.
    const auto W = getWidth();
    const auto bar = dimensions.topBarHeight;
    // The button is centred, so the room is twice the distance from the middle to the record
    // button's edge plus a gap. With W 800, that edge at 184 and a gap of 8, the room is 416: a
    // text needing 300 gets 300, and one needing 500 gets 416. The room caps even the 256, and a
    // window too narrow for any gives width 0. The width comes from the current text, so a new
    // text needs this call again.
    const auto room = 2 * (W / 2 - recordButton.getRight() - dimensions.metric4);
    const auto needed = (int) std::ceil (dimensions.smallFont.getStringWidthFloat (moduleTypeButton.getButtonText())) + dimensions.margin;
    const auto width = juce::jmax (0, juce::jmin (room, juce::jmax (256, needed)));
    moduleTypeButton.setBounds ((W - width) / 2, 0, width, bar);
}

void HomePage::paint (juce::Graphics& g)
{
    const auto margin = dimensions.margin;

    // Separators between a column's "+" and its arrow.
    g.setColour (colors.colour4.withAlpha ((juce::uint8) 0x40));

    const auto separator = [&] (const juce::Component& plus, const juce::Component& arrow) {
        // A plus that fills its column has no arrow under it, so there is nothing to divide.
        if (! plus.isVisible() || ! arrow.isVisible())
            return;

        const auto r = plus.getBounds();
        g.drawLine ((float) (r.getX() + margin / 2), (float) r.getBottom(), (float) (r.getRight() - margin / 2), (float) r.getBottom(),
                    1.0f);
    };

    separator (insertBeforeButton, previousSequencerButton);
    separator (insertAfterButton, nextSequencerButton);

    if (isSequencerPageOpen)
        return;

    // The header boxes, their top edges opened behind the captions.
    const auto c = (dimensions.editorWidth - 2 * margin) / 3;
    const auto t = margin + dimensions.miniEditorBottom;
    const auto bh = dimensions.lowerAreaHeight - 2 * margin;
    const auto midi = clientType == UiCommon::midiOutput;
    // Captions, gaps and boxes share one index, counted from the left column, so their order has
    // to stay the same.
    const juce::Label* captions[] = { &scaleTitleLabel, &titleLabel, midi ? &sequenceResetLabel : &looperSettingsLabel };
    // Least widths for the gaps, widened below when the caption needs more: a text 70.2 wide with
    // a margin of 20 needs 71 + 20 = 91.
    int notches[] = { 64, midi ? 64 : 88, midi ? 136 : 128 };

    // A caption keeps half a margin of open edge on either side.
    for (size_t i = 0; i < std::size (notches); ++i)
        notches[i] = juce::jmax (notches[i], (int) std::ceil (captions[i]->getFont().getStringWidthFloat (captions[i]->getText())) + margin);

    g.setColour (colors.colour3);

    for (int i = 0; i < 3; ++i)
    {
        const auto x = 2 * margin + i * (c + margin);
        juce::Path box;
        box.addRoundedRectangle ((float) (x + 1), (float) (t + 1), (float) (c - 2), (float) (bh - 2), 8.0f);

        {
            // The excluded strip is dropped at the end of this block; without the saved state the
            // gaps would stay cut out of everything drawn later. The strip covers t - 1 to t + 3,
            // enough for the 2 pixel line centred on t + 1.
            const juce::Graphics::ScopedSaveState saved (g);
            g.excludeClipRegion ({ x + (c - notches[i]) / 2, t - 1, notches[i], 4 });
            g.strokePath (box, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        }

        // The scale name follows the scale; set outside paint, which changes nothing.
        if (i == 0 && scaleNameLabel.getText() != quantizerPage.getScaleName())
            triggerAsyncUpdate();
    }

    if (midi)
        return;

    // With a sibling: the glide time and one disc per active looper, filled on the
    // side it plays towards.
    const auto x2 = 2 * margin + 2 * (c + margin);
    const auto captionHeight = dimensions.smallTextHeight;
    g.setColour (colors.colour4);
    g.setFont (dimensions.smallFont);
    g.drawFittedText (glideText (sequencerManager.getSlideTime()),
                      { x2, reverseButton.getY() - captionHeight - margin / 2, c, captionHeight }, juce::Justification::centred, 1,
                      0.0f);

    const auto n = sequencerManager.getPlaybackInfo().activeOutputCount;
    const auto directions = sequencerManager.getLooperReverse();

    // Stops at the shorter of the two counts, so an output without a stored direction gets no disc
    // and the array is not read past its end.
    for (int i = 0; i < juce::jmin (n, (int) directions.size()); ++i)
    {
        // Discs of 16 pixels with gaps of 8, centred as a row in the column. With c 186 and three
        // discs the offset is (-16 + 186 - 48) / 2 = 61, so they start at 61, 85 and 109 and end
        // at 125, leaving 61 on the right too.
        const auto x = (float) (x2 + ((1 - n) * 8 + c - 16 * n) / 2 + 24 * i);
        const auto y = (float) ((bh - 16) / 2 + t - 16);
        g.drawEllipse (x, y, 16.0f, 16.0f, 1.0f);

        const auto pi = juce::MathConstants<float>::pi;
        juce::Path half;

        // JUCE measures these angles clockwise from the top, so 0 to pi is the right half and pi
        // to 2 pi the left. Any other direction leaves the path empty and the disc a bare outline.
        if (directions[(size_t) i] == 1)
            half.addPieSegment (x, y, 16.0f, 16.0f, 0.0f, pi, 0.0f);
        else if (directions[(size_t) i] == 2)
            half.addPieSegment (x, y, 16.0f, 16.0f, pi, 2.0f * pi, 0.0f);

        g.fillPath (half);
    }
}

juce::String HomePage::glideText (double seconds)
{
    const auto text = seconds < 1.0 ? MidiModule::formatDecimal (seconds * 1000.0) + "ms" : juce::String (seconds, 1) + "s";
    return text + " glide";
}

// Asks for the name again instead of carrying it over from paint(), so it shows the latest one.
// Triggers that pile up before this runs are merged into one call, and once the texts match
// paint() stops asking, so the two do not keep each other going.
void HomePage::handleAsyncUpdate()
{
    scaleNameLabel.setText (quantizerPage.getScaleName(), juce::dontSendNotification);
}
