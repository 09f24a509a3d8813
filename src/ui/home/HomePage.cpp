#include "ui/home/HomePage.h"

#include "LumivaneResources.h"
#include "engine/BrownianMidiModule.h"
#include "engine/ChannelsMidiModule.h"
#include "engine/ChordMidiModule.h"
#include "engine/LimiterMidiModule.h"
#include "engine/MidiControllerMidiModule.h"
#include "engine/PitchShifterMidiModule.h"
#include "engine/ProbabilityMidiModule.h"
#include "engine/RandomizerMidiModule.h"
#include "engine/RhythmMidiModule.h"
#include "engine/SquaresMidiModule.h"
#include "engine/StepSequencerMidiModule.h"
#include "engine/TimingMidiModule.h"
#include "engine/TuringMachineMidiModule.h"
#include "plugin/PluginProcessor.h"
#include "ui/editors/BrownianSequencerComponent.h"
#include "ui/editors/ChannelsSequencerComponent.h"
#include "ui/editors/ChordSequencerComponent.h"
#include "ui/editors/LimiterSequencerComponent.h"
#include "ui/editors/PitchMidiSequencerComponent.h"
#include "ui/editors/PitchRandomizerSequencerComponent.h"
#include "ui/editors/PitchShifterSequencerComponent.h"
#include "ui/editors/PitchSquareSumsComponent.h"
#include "ui/editors/PitchStepSequencerComponent.h"
#include "ui/editors/PitchTuringMachineComponent.h"
#include "ui/editors/PlaceholderSequencerComponent.h"
#include "ui/editors/RhythmSequencerComponent.h"
#include "ui/editors/TimingSequencerComponent.h"
#include "ui/editors/ProbabilitySequencerComponent.h"
#include "ui/shell/ResizableComponent.h"
#include "ui/shell/SplashPage.h"
#include "ui/toolkit/TextIfChanged.h"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace
{
// Decoded into the page's own members, never into the framework's image cache,
// which outlives the editor (see ResizableComponent).
juce::Image loadHomeImage (const char* data, int size)
{
    return juce::ImageFileFormat::loadFrom (data, (size_t) size);
}

// The module-type button's name of each type number (none for the sibling-only
// types); the module label uses the type table's names.
const char* moduleTypeButtonName (int type)
{
    switch (type)
    {
        case ModuleTypes::stepType: return "Step";
        case ModuleTypes::morphType: return "Morph";
        case ModuleTypes::weightType: return "Weight";
        case ModuleTypes::sumType: return "Sum";
        case ModuleTypes::brownianType: return "Brownian";
        case ModuleTypes::probabilityType: return "Probability";
        case ModuleTypes::chordType: return "Chord";
        case ModuleTypes::channelType: return "Channels";
        case ModuleTypes::beatType: return "Beat";
        case ModuleTypes::limiterType: return "Limiter";
        case ModuleTypes::timingType: return "Timing";
        default: return "";
    }
}

// Note value names of the progression button with the bar fraction, by index.
const char* const noteValueTexts[] = {
    "Sixty-fourth note (1/64 bar)", "Thirty-second note (1/32 bar)", "Triplet sixteenth note (1/24 bar)",
    "Sixteenth note (1/16 bar)",    "Dotted sixteenth note (3/32 bar)", "Triplet eighth note (1/12 bar)",
    "Eighth note (1/8 bar)",        "Dotted eighth note (3/16 bar)",    "Triplet quarter note (1/6 bar)",
    "Quarter note (1/4 bar)",       "Dotted quarter note (3/8 bar)",    "Triplet half note (1/3 bar)",
    "Half note (1/2 bar)",          "Dotted half note (3/4 bar)",       "Whole note (1 bar)",
    "Dotted whole note (3/2 bars)", "2 whole notes (2 bars)",           "3 whole notes (3 bars)",
    "4 whole notes (4 bars)",       "6 whole notes (6 bars)",           "8 whole notes (8 bars)",
    "12 whole notes (12 bars)",     "16 whole notes (16 bars)",
};

const juce::String editStagesText { "Edit stages" };
const juce::String hideStagesText { "Hide stages" };

const juce::String downTriangle = juce::String::fromUTF8 (" \xe2\x96\xbe");
const juce::String upTriangle = juce::String::fromUTF8 (" \xe2\x96\xb4");
const juce::String emDash = juce::String::fromUTF8 (" \xe2\x80\x94 ");

// The editor of a slot whose entry disagreed with its type: it shows nothing and
// reads no module.
std::unique_ptr<SequencerComponent> makeEmptyEditor (CommunicationManager& link, PitchSequencerManager& manager)
{
    return std::make_unique<PlaceholderSequencerComponent> (link, manager, nullptr, ModuleTypes::noModule);
}

// The editor of a module type, built with the link, the chain, the module and what
// else the editor takes, when the module is of the type's class.
template <typename Editor, typename Module, typename... Extra>
std::unique_ptr<SequencerComponent> makeEditorOf (CommunicationManager& link, PitchSequencerManager& manager, MidiModule& module,
                                                  Extra&&... extra)
{
    if (auto* typed = dynamic_cast<Module*> (&module))
        return std::make_unique<Editor> (link, manager, *typed, std::forward<Extra> (extra)...);

    return nullptr;
}
} // namespace

//==============================================================================
HomePage::ScrimComponent::ScrimComponent (std::function<void()> callback)
    : onClick (std::move (callback))
{
}

HomePage::ScrimComponent::~ScrimComponent() = default;

void HomePage::ScrimComponent::mouseEnter (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    updateMouseCursor();
    isHovered = true;
    repaint();
}

void HomePage::ScrimComponent::mouseExit (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::ParentCursor);
    updateMouseCursor();
    isHovered = false;
    repaint();
}

void HomePage::ScrimComponent::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

void HomePage::ScrimComponent::paint (juce::Graphics& g)
{
    if (! isHovered)
        return;

    g.setColour (juce::Colour (0x1a000000));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 8.0f);
}

//==============================================================================
HomePage::RecordButtonLookAndFeel::RecordButtonLookAndFeel() = default;

HomePage::RecordButtonLookAndFeel::~RecordButtonLookAndFeel() = default;

void HomePage::RecordButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                              bool highlighted, bool down)
{
    auto colour = armed ? palette.colour8 : palette.colour4;

    if (down)
        colour = colour.contrasting (0.2f);
    else if (highlighted)
        colour = colour.contrasting (0.05f);

    g.setColour (colour);
    g.fillEllipse (5.0f, 5.0f, (float) juce::jmax (button.getWidth() - 10, 0), (float) juce::jmax (button.getHeight() - 10, 0));
}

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
    previousSequencerButton.onClick = [this] { navigateToSequencer (currentSequencerIndex - 1); };
    nextSequencerButton.setButtonText (juce::String::fromUTF8 ("\xe2\x96\xb8"));
    nextSequencerButton.onClick = [this] { navigateToSequencer (currentSequencerIndex + 1); };

    for (auto* b : { &previousSequencerButton, &nextSequencerButton, &addSequencerButton, &insertBeforeButton, &insertAfterButton })
    {
        b->setLookAndFeel (&navigationButtonLookAndFeel);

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
    sequenceLengthRocker.resized();
    sequenceLengthRocker.displayValue = [this] {
        const auto bars = sequencerManager.getSequenceLength().bars;
        return juce::String (bars) + (bars == 1 ? " bar" : " bars");
    };
    sequenceLengthRocker.buttonsEnabled = [this] {
        const auto bars = sequencerManager.getSequenceLength().bars;
        return std::make_pair (bars >= 2, bars < 32);
    };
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
    insertBeforeButton.onClick = [this] { insertNewSequencer (currentSequencerIndex); };
    insertAfterButton.onClick = [this] { insertNewSequencer (currentSequencerIndex + 1); };
    changeSequencerButton.onClick = [this] { changeSequencer(); };
    rearrangeButton.onClick = [this] { openRearrangeSheet(); };
    sequenceResetButton.onClick = [this] { toggleSequenceReset(); };
    sequenceLengthRocker.onChange = [this] (int step) {
        const auto bars = sequencerManager.getSequenceLength().bars;
        sequencerManager.setSequenceLengthBars (juce::jlimit (1, 32, bars + step));
    };
    moduleTypeButton.onClick = [this] { openModuleTypeSheet(); };
    progressionButton.onClick = [this] { openProgressionSheet(); };
    reverseButton.onClick = [this] { openReverseSheet(); };
    glideButton.onClick = [this] { openGlideSheet(); };
    settingsButton.onClick = [this] { openSettings(); };

    // Modules leaving the chain stay alive until this page's editors let go of them.
    sequencerManager.addModuleViewer();
    restoreNavigationPending = true;
}

HomePage::~HomePage()
{
    cancelPendingUpdate();
    clearSequencers();
    sequencerManager.removeModuleViewer();

    for (auto* b : std::initializer_list<juce::Button*> {
             &recordButton, &changeScaleButton, &changeSequencerButton, &rearrangeButton, &sequenceResetButton, &reverseButton,
             &glideButton, &backButton, &editStagesButton, &customModLaneButton, &moduleTypeButton, &progressionButton,
             &previousSequencerButton, &nextSequencerButton, &addSequencerButton, &insertBeforeButton, &insertAfterButton })
        b->setLookAndFeel (nullptr);
}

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

        return juce::jmax (least, (int) std::ceil (widest) + 2 * margin);
    };

    const auto stagesWidth = laneButtonWidth ({ editStagesText, hideStagesText }, 6 * margin);
    const auto lanesWidth = laneButtonWidth (RhythmSequencerComponent::laneButtonTexts(), 8 * margin);
    backButton.setBounds (0, H - bar, 6 * margin, bar);
    editStagesButton.setBounds (W - stagesWidth, H - bar, stagesWidth, bar);
    customModLaneButton.setBounds (W - lanesWidth, H - bar, lanesWidth, bar);

    // 4-7. Connection line, module-type and progression buttons, overlays.
    setFont (connectionLabel, dimensions.smallFont);
    connectionLabel.setBounds ((W - 250) / 2, 0, 250, bar);
    moduleTypeButton.setBounds ((W - 256) / 2, 0, 256, bar);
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

        for (auto* editor : sequencers)
            editor->setBounds (isSequencerPageOpen ? mini.withHeight (dimensions.fullEditorHeight) : mini);
    }

    // 9. Chain navigation columns.
    insertBeforeButton.setBounds (0, top, vx, currentSequencerIndex == 0 ? stageHeight : q);
    previousSequencerButton.setBounds (0, top + q, vx, 3 * q);
    insertAfterButton.setBounds (rx, top, W - rx, q);
    nextSequencerButton.setBounds (rx, top + q, W - rx, 3 * q);
    addSequencerButton.setBounds (rx, top, W - rx, stageHeight);

    // 10. Lane titles, turned to run upwards in the left column.
    const auto laneLabel = [&] (juce::Label& l, juce::Rectangle<int> strip) {
        setFont (l, dimensions.smallFont);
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
    scaleTitleLabel.setBounds (x0, t - captionHeight / 2 + 2, c, captionHeight);
    boxButton (changeScaleButton, { x0 - 2, by, c + 4, 2 * captionHeight });
    setFont (scaleNameLabel, dimensions.largeFont);
    scaleNameLabel.setBounds (x0, t + 2, c, changeScaleButton.getY() - t);

    // 12. Column 1: the chain or the sequencer.
    setFont (titleLabel, dimensions.smallFont);
    titleLabel.setBounds (x1, t - captionHeight / 2 + 2, c, captionHeight);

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
    sequenceLengthRocker.setBounds (x2 + margin, (sequenceResetButton.getY() - rockerHeight - t) / 2 + t + 2, c - 2 * margin,
                                    rockerHeight);
}

void HomePage::paint (juce::Graphics& g)
{
    const auto margin = dimensions.margin;

    // Separators between a column's "+" and its arrow.
    g.setColour (colors.colour4.withAlpha ((juce::uint8) 0x40));

    const auto separator = [&] (const juce::Component& plus, const juce::Component& arrow) {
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
    const int notches[] = { 64, midi ? 64 : 88, midi ? 136 : 128 };

    g.setColour (colors.colour3);

    for (int i = 0; i < 3; ++i)
    {
        const auto x = 2 * margin + i * (c + margin);
        juce::Path box;
        box.addRoundedRectangle ((float) (x + 1), (float) (t + 1), (float) (c - 2), (float) (bh - 2), 8.0f);

        {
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

    for (int i = 0; i < juce::jmin (n, (int) directions.size()); ++i)
    {
        const auto x = (float) (x2 + ((1 - n) * 8 + c - 16 * n) / 2 + 24 * i);
        const auto y = (float) ((bh - 16) / 2 + t - 16);
        g.drawEllipse (x, y, 16.0f, 16.0f, 1.0f);

        const auto pi = juce::MathConstants<float>::pi;
        juce::Path half;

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

void HomePage::handleAsyncUpdate()
{
    scaleNameLabel.setText (quantizerPage.getScaleName(), juce::dontSendNotification);
}

//==============================================================================
// Editors.

std::unique_ptr<SequencerComponent> HomePage::makeEditor (int type, MidiModule& module, int index)
{
    auto& link = communicationManager;
    auto& manager = sequencerManager;

    switch (type)
    {
        case ModuleTypes::shiftType: return makeEditorOf<PitchShifterSequencerComponent, PitchShifterMidiModule> (link, manager, module, clientType);
        case ModuleTypes::midiType: return makeEditorOf<PitchMidiSequencerComponent, MidiControllerMidiModule> (link, manager, module, clientType);
        case ModuleTypes::stepType:
            if (auto* step = dynamic_cast<StepSequencerMidiModule*> (&module))
                return std::make_unique<PitchStepSequencerComponent> (processor, link, manager, *step, clientType, index);
            return nullptr;
        case ModuleTypes::morphType:
            if (auto* morph = dynamic_cast<TuringMachineMidiModule*> (&module))
                return std::make_unique<PitchTuringMachineComponent> (processor, link, manager, *morph, clientType);
            return nullptr;
        case ModuleTypes::weightType: return makeEditorOf<PitchRandomizerSequencerComponent, RandomizerMidiModule> (link, manager, module, clientType);
        case ModuleTypes::sumType: return makeEditorOf<PitchSquareSumsComponent, SquaresMidiModule> (link, manager, module, clientType);
        case ModuleTypes::brownianType: return makeEditorOf<BrownianSequencerComponent, BrownianMidiModule> (link, manager, module, clientType);
        case ModuleTypes::probabilityType: return makeEditorOf<ProbabilitySequencerComponent, ProbabilityMidiModule> (link, manager, module);
        case ModuleTypes::chordType: return makeEditorOf<ChordSequencerComponent, ChordMidiModule> (link, manager, module);
        case ModuleTypes::channelType: return makeEditorOf<ChannelsSequencerComponent, ChannelsMidiModule> (link, manager, module);
        case ModuleTypes::beatType: return makeEditorOf<RhythmSequencerComponent, RhythmMidiModule> (link, manager, module, clientType);
        case ModuleTypes::limiterType: return makeEditorOf<LimiterSequencerComponent, LimiterMidiModule> (link, manager, module);
        case ModuleTypes::timingType: return makeEditorOf<TimingSequencerComponent, TimingMidiModule> (link, manager, module);
        default: return nullptr;
    }
}

void HomePage::sequencerChanged (int index, bool lockManager)
{
    const auto change = [&]
    {
        if (index < 0 || index >= sequencerManager.getNumModules())
            return;

        const auto type = sequencerManager.getModuleType (index);

        if (! ModuleTypes::isValidType (type))
            return;

        auto* module = sequencerManager.getModule (index);
        std::unique_ptr<SequencerComponent> editor;

        if (module != nullptr)
            editor = makeEditor (type, *module, index);

        if (editor == nullptr)
            throw std::runtime_error ("Requested module not found or invalid type.");

        placeEditor (index, std::move (editor), module);
    };

    if (lockManager)
        sequencerManager.withModuleList (change);
    else
        change();
}

void HomePage::rebuildSequencer (int index, bool lockManager)
{
    try
    {
        sequencerChanged (index, lockManager);
    }
    catch (const std::runtime_error&)
    {
        const auto placeEmpty = [&]
        {
            // Kept only to tell whether the slot still follows the chain.
            const auto* module = sequencerManager.getModule (index);
            placeEditor (index, makeEmptyEditor (communicationManager, sequencerManager), module);
        };

        if (lockManager)
            sequencerManager.withModuleList (placeEmpty);
        else
            placeEmpty();
    }
}

void HomePage::placeEditor (int index, std::unique_ptr<SequencerComponent> editor, const MidiModule* module)
{
    auto* shown = editor.get();

    {
        const juce::ScopedLock lock (sequencersLock);

        if (index < sequencers.size())
        {
            if (auto* old = sequencers[index])
                removeChildComponent (old);

            sequencers.set (index, editor.release(), true);
            editorModules.set (index, module);
        }
        else
        {
            sequencers.add (editor.release());
            editorModules.add (module);
        }
    }

    if (isSequencerPageOpen)
        shown->setFullConfiguration();
    else
        shown->setMiniVisualizer();

    addChildComponent (shown);
    shown->toBehind (&scrim);

    if (index == currentSequencerIndex)
    {
        shown->setVisible (true);
        scrim.setVisible (! shown->isSimpleSequencer() && ! isSequencerPageOpen);
        updateRecordButton (*shown);
        updateLaneButtons (*shown, index);
        setModuleTypeButtonText();

        // Lane titles shown were those of the editor replaced.
        if (isModLaneVisible || customModLaneLabel.isVisible())
            closeLanes (*shown);
    }

    showProperNavigationButtons();
    setVisualizedSequencerLabelText();

    // Only the shown editor changes the page's layout; any other takes the shown
    // one's bounds, which every editor shares: laying out every editor for each
    // one placed would grow with the square of the chain.
    if (auto* current = shownEditor(); index != currentSequencerIndex && current != nullptr)
        shown->setBounds (current->getBounds());
    else
        resized();

    if (index == currentSequencerIndex)
        updateTalus (*shown);
}

SequencerComponent* HomePage::shownEditor() const
{
    const juce::ScopedLock lock (sequencersLock);
    return sequencers[currentSequencerIndex];
}

void HomePage::updateRecordButton (const SequencerComponent& editor)
{
    recordButton.setVisible (editor.hasStepRecording && clientType == UiCommon::midiOutput);

    if (recordButton.isVisible())
        recordButtonLookAndFeel.armed = sequencerManager.recording.load();
}

void HomePage::updateLaneButtons (SequencerComponent& editor, int index)
{
    const auto offered = clientType == UiCommon::midiOutput && isSequencerPageOpen && roleAt (index) != MidiModule::modify;
    editStagesButton.setVisible (editor.hasStageLane && offered);
    customModLaneButton.setVisible (editor.hasCustomModLane && offered);

    if (customModLaneButton.isVisible())
        setTextIfChanged (customModLaneButton, editor.getDefaultCustomModLaneButtonText());
}

void HomePage::updateTalus (SequencerComponent& editor)
{
    if (! editor.hasTalus)
        return;

    const auto start = juce::Time::getMillisecondCounterHiRes();

    if (start < nextTalusTimeMs)
        return;

    const auto count = juce::jmin (editor.getTalusSliderCount(), editor.talusSliders.size(), editor.talusRenderings.size());
    uiCommon.computeTalusCones (editor.talusSliders, editor.talusRenderings, findParentComponentOfClass<ResizableComponent>(), count,
                                getBoundsInParent(), talusTexture, (float) processor.windowScale);

    // A picture that took longer than a tick to draw (a slow machine, a sanitiser
    // build, sliders that move on every tick) waits three times as long before the
    // next, so that drawing never fills the message thread.
    const auto end = juce::Time::getMillisecondCounterHiRes();
    const auto took = end - start;
    nextTalusTimeMs = took > talusDrawingBudgetMs ? end + 3.0 * took : 0.0;
}

int HomePage::roleAt (int index) const
{
    const auto entry = copyEntryTexts (index);
    return entry.has_value() ? entry->role : 1;
}

int HomePage::progressionStyleAt (int index) const
{
    const auto entry = copyEntryTexts (index);
    return entry.has_value() ? (int) entry->progression.style : (int) ModulatorProgressionStyle::regular;
}

void HomePage::refreshSequenceLengthRocker()
{
    // Re-reading the value enables the step buttons as the value allows; the rocker
    // stays usable only while the chain resets.
    sequenceLengthRocker.updateState();
    sequenceLengthRocker.setEnabled (sequencerManager.getSequenceLength().type != 1);
}

//==============================================================================
// Navigation.

void HomePage::showProperNavigationButtons()
{
    const juce::ScopedLock lock (sequencersLock);
    const auto midi = clientType == UiCommon::midiOutput;
    const auto first = currentSequencerIndex == 0;
    const auto last = currentSequencerIndex == sequencers.size() - 1;

    previousSequencerButton.setVisible (midi && ! first);
    nextSequencerButton.setVisible (midi && ! last);
    addSequencerButton.setVisible (midi && last);
    insertBeforeButton.setVisible (midi);
    insertAfterButton.setVisible (midi && ! last);
}

void HomePage::navigateToSequencer (int index)
{
    sequencerManager.withModuleList ([&]
    {
        const juce::ScopedLock lock (sequencersLock);

        if (index < 0 || index >= sequencers.size())
            return;

        if (clientType != UiCommon::midiOutput)
            index = 0;

        for (auto* editor : sequencers)
            editor->setVisible (false);

        auto& editor = *sequencers[index];
        editor.setVisible (true);

        currentSequencerIndex = index;
        processor.currentModuleIndex = index;

        if (editor.isSimpleSequencer())
            backToHome();

        if (isSequencerPageOpen)
        {
            if (index < sequencerManager.getNumModules())
                progressionButton.setVisible (progressionStyleAt (index) != ModulatorProgressionStyle::none && editor.showsProgressionButton);
        }
        else
        {
            scrim.setVisible (! editor.isSimpleSequencer());
        }

        showProperNavigationButtons();
        setVisualizedSequencerLabelText();
        updateRecordButton (editor);
        updateLaneButtons (editor, index);
        customModLaneLabel.setVisible (false);
        setModLaneVisible (false);
        editor.resetCustomModLane();
        resized();
        updateTalus (editor);
        setModuleTypeButtonText();
        setProgressionButtonText();
    });
}

void HomePage::openSequencerPage (int index)
{
    SequencerComponent* editor = nullptr;

    {
        const juce::ScopedLock lock (sequencersLock);
        editor = sequencers[index];
    }

    if (editor == nullptr)
        return;

    isSequencerPageOpen = true;
    connectionLabel.setVisible (false);
    backButton.setVisible (true);
    settingsButton.setVisible (true);
    backButton.toFront (false);
    updateLaneButtons (*editor, index);

    setModuleTypeButtonText();
    moduleTypeButton.setVisible (clientType == UiCommon::midiOutput);
    setProgressionButtonText();
    progressionButton.setVisible (progressionStyleAt (currentSequencerIndex) != ModulatorProgressionStyle::none
                                  && editor->showsProgressionButton);

    for (auto* c : std::initializer_list<juce::Component*> {
             &quantizerPage, &scrim, &scaleTitleLabel, &scaleNameLabel, &changeScaleButton, &changeSequencerButton, &titleLabel,
             &visualizedSequencerLabel, &visualizedSequencerModeLabel, &rearrangeButton, &sequenceLengthRocker, &sequenceResetButton,
             &sequenceResetLabel, &looperSettingsLabel, &reverseButton, &glideButton })
        c->setVisible (false);

    {
        const juce::ScopedLock lock (sequencersLock);

        for (auto* e : sequencers)
            e->setFullConfiguration();
    }

    resized();
    repaint();
    processor.modulePageOpen = true;
}

void HomePage::backToHome()
{
    isSequencerPageOpen = false;
    connectionLabel.setVisible (true);
    settingsButton.setVisible (true);

    for (auto* c : std::initializer_list<juce::Component*> { &backButton, &editStagesButton, &customModLaneButton, &customModLaneLabel,
                                                             &quantizerPage, &moduleTypeButton, &moduleTypeComponent, &progressionButton,
                                                             &progressionComponent })
        c->setVisible (false);

    auto* editor = shownEditor();
    scrim.setVisible (editor != nullptr && ! editor->isSimpleSequencer());

    for (auto* c : std::initializer_list<juce::Component*> { &scaleTitleLabel, &scaleNameLabel, &changeScaleButton,
                                                             &changeSequencerButton, &titleLabel, &visualizedSequencerLabel })
        c->setVisible (true);

    const auto midi = clientType == UiCommon::midiOutput;

    for (auto* c : std::initializer_list<juce::Component*> { &rearrangeButton, &visualizedSequencerModeLabel, &sequenceLengthRocker,
                                                             &sequenceResetButton, &sequenceResetLabel })
        c->setVisible (midi);

    for (auto* c : std::initializer_list<juce::Component*> { &looperSettingsLabel, &reverseButton, &glideButton })
        c->setVisible (! midi);

    refreshSequenceLengthRocker();
    setModLaneVisible (false);

    if (editor != nullptr)
        editor->resetCustomModLane();

    {
        const juce::ScopedLock lock (sequencersLock);

        for (auto* e : sequencers)
            e->setMiniVisualizer();
    }

    resized();
    repaint();
    processor.modulePageOpen = false;
}

void HomePage::setModLaneVisible (bool visible)
{
    isModLaneVisible = visible;
    noteLengthLabel.setVisible (visible);
    velocityLabel.setVisible (visible);

    if (visible)
    {
        for (auto* b : { &previousSequencerButton, &nextSequencerButton, &addSequencerButton, &insertBeforeButton, &insertAfterButton })
            b->setVisible (false);
    }
    else
    {
        showProperNavigationButtons();
    }

    setTextIfChanged (editStagesButton, visible ? hideStagesText : editStagesText);

    if (auto* editor = shownEditor())
    {
        editor->showModLane (visible);
        editor->refreshState();
    }

    repaint();
}

void HomePage::stepCustomModLane()
{
    auto* editor = shownEditor();

    if (editor == nullptr)
        return;

    if (const auto lane = editor->incrementCustomModLane())
    {
        customModLaneLabel.setText (lane->second, juce::dontSendNotification);
        customModLaneLabel.setVisible (true);

        for (auto* b : { &previousSequencerButton, &nextSequencerButton, &addSequencerButton, &insertBeforeButton, &insertAfterButton })
            b->setVisible (false);

        setTextIfChanged (customModLaneButton, lane->first);
    }
    else
    {
        customModLaneLabel.setVisible (false);
        showProperNavigationButtons();
        setTextIfChanged (customModLaneButton, editor->getDefaultCustomModLaneButtonText());
    }

    repaint();
}

//==============================================================================
// Header texts.

std::optional<HomePage::EntryTexts> HomePage::copyEntryTexts (int index) const
{
    return sequencerManager.withModule (index, [] (MidiModule& module, ModuleTypes::SequencerType type) {
        EntryTexts entry;
        entry.type = type;
        entry.role = (int) module.moduleType;
        entry.progression = module.progression;

        if (const auto* beat = dynamic_cast<const RhythmMidiModule*> (&module))
            entry.rearrangeMode = beat->rearrangeMode;

        return entry;
    });
}

std::optional<std::pair<juce::String, juce::String>> HomePage::visualizedSequencerTexts (int index, UiCommon::ClientType client,
                                                                                        const std::optional<EntryTexts>& entry)
{
    const auto midi = client == UiCommon::midiOutput;
    const auto* row = entry.has_value() ? ModuleTypes::find (entry->type) : nullptr;

    if (index < 0 || row == nullptr)
        return std::nullopt;

    const auto name = (midi ? juce::String (index + 1) + ". " : juce::String()) + row->displayName;

    switch (entry->type)
    {
        case ModuleTypes::probabilityType:
        case ModuleTypes::chordType:
        case ModuleTypes::channelType:
        case ModuleTypes::limiterType:
        case ModuleTypes::timingType:
            return std::make_pair (name, juce::String());
        default:
            break;
    }

    if (! midi)
        return std::make_pair (name, juce::String());

    if (entry->role == MidiModule::generate)
        return std::make_pair (name, juce::String ("(Generate)"));

    if (entry->role == MidiModule::modify)
        return std::make_pair (name, juce::String (entry->type == ModuleTypes::beatType ? "(Rearrange)" : "(Transpose)"));

    return std::make_pair (name, juce::String ("(Branch)"));
}

juce::String HomePage::moduleTypeButtonText (int index, const std::optional<EntryTexts>& entry)
{
    const auto type = entry.has_value() ? entry->type : (int) ModuleTypes::noModule;
    const auto role = entry.has_value() ? entry->role : 1;
    const auto prefix = juce::String (index + 1) + ". " + moduleTypeButtonName (type);

    juce::String mode = role == MidiModule::generate ? "Generate MIDI" : role == MidiModule::modify ? "Transpose MIDI" : "Add MIDI";

    if (type == ModuleTypes::beatType && role != MidiModule::generate)
    {
        if (! entry->rearrangeMode.has_value())
            mode = "Rearrange MIDI";
        else
            mode = *entry->rearrangeMode == RhythmMidiModule::maskNotes ? "Mask MIDI" : "Hold MIDI";
    }

    mode += downTriangle;

    if (type == ModuleTypes::timingType)
        mode = "Delay MIDI";
    else if (type == ModuleTypes::probabilityType)
        mode = "Mask MIDI";

    return prefix + emDash + mode;
}

std::optional<juce::String> HomePage::progressionButtonText (const ModulatorProgression& progression)
{
    juce::String text;

    switch ((int) progression.style)
    {
        case ModulatorProgressionStyle::everyLoop:
            text = "Every loop";
            break;
        case ModulatorProgressionStyle::everyNote:
            text = "Every MIDI note";
            break;
        case ModulatorProgressionStyle::regular:
            if (progression.synced)
                text = "Every "
                     + juce::String (juce::isPositiveAndBelow (progression.noteValue, (int) std::size (noteValueTexts))
                                         ? noteValueTexts[progression.noteValue]
                                         : "--");
            else if (progression.seconds < 1.0)
                text = "Every " + MidiModule::formatDecimal (progression.seconds * 1000.0) + " milliseconds";
            else
                text = "Every " + juce::String (progression.seconds, 1) + " seconds";
            break;
        default:
            return std::nullopt;
    }

    return text + upTriangle;
}

void HomePage::setVisualizedSequencerLabelText()
{
    sequencerManager.withModuleList ([&]
    {
        const auto texts = visualizedSequencerTexts (currentSequencerIndex, clientType, copyEntryTexts (currentSequencerIndex));

        if (! texts.has_value())
            return;

        visualizedSequencerLabel.setText (texts->first, juce::dontSendNotification);
        visualizedSequencerModeLabel.setText (texts->second, juce::dontSendNotification);
    });
}

void HomePage::setModuleTypeButtonText()
{
    setTextIfChanged (moduleTypeButton, moduleTypeButtonText (currentSequencerIndex, copyEntryTexts (currentSequencerIndex)));
}

void HomePage::setProgressionButtonText()
{
    const auto entry = copyEntryTexts (currentSequencerIndex);

    if (const auto text = progressionButtonText (entry.has_value() ? entry->progression : ModulatorProgression()))
        setTextIfChanged (progressionButton, *text);
}

//==============================================================================
// Transport buttons.

void HomePage::setTransportButtonActiveState (bool play, bool pause, bool stop)
{
    for (auto [button, enabled] : { std::pair<StandardImageButton*, bool> { &playButton, play }, { &pauseButton, pause }, { &stopButton, stop } })
    {
        button->setEnabled (enabled);
        button->handCursor = enabled;

        const auto look = enabled ? StandardImageButton::Look::active : StandardImageButton::Look::inactive;

        if (button->getLook() != look)
            button->setLook (look);
    }
}

//==============================================================================
// Destinations.

void HomePage::initialize()
{
    // Editors of a chain that a restore replaced may name modules that are gone.
    clearSequencers();

    for (int i = 0; i < sequencerManager.getNumModules(); ++i)
        rebuildSequencer (i, true);

    const auto remembered = processor.currentModuleIndex;

    if (restoreNavigationPending && remembered >= 0 && remembered < sequencers.size())
    {
        navigateToSequencer (remembered);

        if (processor.modulePageOpen)
            openSequencerPage (currentSequencerIndex);
        else
            backToHome();
    }
    else
    {
        currentSequencerIndex = juce::jlimit (0, juce::jmax (0, sequencers.size() - 1), currentSequencerIndex);
        navigateToSequencer (currentSequencerIndex);
        backToHome();
    }

    restoreNavigationPending = false;
}

void HomePage::setDestinationTexts (const juce::String& connection, const juce::String& title, UiCommon::ClientType type)
{
    connectionLabel.setText (connection, juce::dontSendNotification);
    titleLabel.setText (title, juce::dontSendNotification);
    clientType = type;
    quantizerPage.setGenericMidi (type == UiCommon::midiOutput);

    const auto midi = type == UiCommon::midiOutput;
    changeSequencerButton.setVisible (true);
    rearrangeButton.setVisible (midi);
    titleLabel.setVisible (true);
    visualizedSequencerLabel.setVisible (true);
    visualizedSequencerModeLabel.setVisible (midi);
    sequenceLengthRocker.setVisible (midi);
    sequenceResetButton.setVisible (midi);
    sequenceResetLabel.setVisible (midi);
    looperSettingsLabel.setVisible (! midi);
    reverseButton.setVisible (! midi);
    glideButton.setVisible (! midi);

    showProperNavigationButtons();
    setVisualizedSequencerLabelText();

    if (midi)
        refreshSequenceLengthRocker();

    resized();
    repaint();
}

void HomePage::connectedToMidi()
{
    setDestinationTexts ("Connected to MIDI", "Chain", UiCommon::midiOutput);
}

void HomePage::connectedToSaltmere()
{
    setDestinationTexts ("Connected to Saltmere", "Sequencer", UiCommon::saltmere);
}

void HomePage::connectedToKelpfold()
{
    setDestinationTexts ("Connected to Kelpfold", "Sequencer", UiCommon::kelpfold);
}

void HomePage::disconnectFromClient()
{
    // A linked sibling's link reports this disconnect as lost too, and the next tick
    // shows the start page's notice for it.
    processor.disconnectFromClient();
    clearSequencers();
    currentSequencerIndex = 0;
    setVisible (false);
    splashPage.clientList.reset();
    splashPage.connectionLostLabel.setVisible (false);
    splashPage.setVisible (true);
    splashPage.discoverClients();
}

void HomePage::openScalePage()
{
    quantizerPage.anchorBounds = scaleNameLabel.getBounds();
    quantizerPage.setGenericMidi (clientType == UiCommon::midiOutput);
    quantizerPage.resized();
    quantizerPage.setVisible (true);
    quantizerPage.toFront (false);
}

void HomePage::refreshFromModel()
{
    // Declared first, so deleted last: the modules that left the chain, taken once
    // the editors no longer show them, and deleted with no lock held.
    PitchSequencerManager::RemovedModules removedModules;

    // Done once the chain's locks are released: the sheets read the chain's octave
    // under its main lock, which is never taken under the module-list lock (the
    // audio block holds the main lock and takes the list next), and painting the
    // talus must not keep a host's save, which waits for the list, from the block.
    auto refreshRoleSheet = false;
    auto refreshProgressionSheet = false;
    SequencerComponent* talusEditor = nullptr;

    refreshUnderChainLocks (removedModules, refreshRoleSheet, refreshProgressionSheet, talusEditor);

    if (refreshProgressionSheet && progressionComponent.isVisible())
        progressionComponent.refreshState();

    if (refreshRoleSheet && moduleTypeComponent.isVisible())
        moduleTypeComponent.refreshState();

    if (talusEditor != nullptr)
        updateTalus (*talusEditor);
}

void HomePage::refreshUnderChainLocks (PitchSequencerManager::RemovedModules& removedModules, bool& refreshRoleSheet,
                                       bool& refreshProgressionSheet, SequencerComponent*& talusEditor)
{
    sequencerManager.withModuleList ([&]
    {
        auto& chain = sequencerManager;

        if (chain.stateLoadedNotice.exchange (false))
            refreshSequenceLengthRocker();

        if (chain.sequenceLengthNotice.exchange (false))
            refreshSequenceLengthRocker();

        if (chain.typeChangeNotice.exchange (false))
        {
            rebuildSequencer (chain.typeChangeIndex.load(), false);
            updateProgressionButtonOrScrim (true);
        }

        if (chain.progressionTextNotice.exchange (false))
            updateProgressionButtonOrScrim (false);

        if (chain.insertNotice.exchange (false))
        {
            rebuildAllSequencers (false);
            navigateToSequencer (chain.insertIndex.load());
        }

        if (const auto status = processor.playbackStatus.load(); status != shownPlaybackStatus)
            showPlaybackStatus (status);

        if (recordButton.isVisible())
        {
            const auto armed = chain.recording.load();

            if (std::exchange (recordButtonLookAndFeel.armed, armed) != armed)
                recordButton.repaint();
        }

        // Served only while the sheet shows; until then the flag waits.
        if (moduleTypeComponent.isVisible() && processor.octaveChangedFlag.exchange (false))
            refreshRoleSheet = true;

        if (sequenceResetButton.isVisible())
        {
            const auto free = chain.getSequenceLength().type == 1;
            setTextIfChanged (sequenceResetButton, free ? "Off" : "On");
            sequenceLengthRocker.setEnabled (! free);
        }

        const juce::ScopedLock lock (sequencersLock);

        if (chain.modulesChangedNotice.exchange (false))
            rebuildAllSequencers (false);

        if (chain.chainStructureNotice.exchange (false))
        {
            const auto remembered = currentSequencerIndex;
            currentSequencerIndex = 0;
            clearSequencers();
            rebuildAllSequencers (false);

            // The page follows the module it now shows, also when the remembered one is
            // gone and it shows the first.
            if (! sequencers.isEmpty())
                navigateToSequencer (remembered < sequencers.size() ? remembered : 0);
        }

        // Whatever the notices said, no editor stays on a module that left the chain.
        followChainModules();

        if (auto* editor = shownEditor())
        {
            editor->updateUiState();

            if (editor->stateReloaded)
            {
                refreshProgressionSheet = true;
                refreshRoleSheet = true;

                // Undo, redo or a parameter may have changed the module's role too.
                followShownModuleRole (*editor);
                editor->stateReloaded = false;
            }

            talusEditor = editor;
        }

        if (moduleTypeComponent.modeChanged.exchange (false))
        {
            if (auto* editor = shownEditor())
                followShownModuleRole (*editor);
        }

        removedModules = chain.takeRemovedModules();
    });
}

void HomePage::followShownModuleRole (SequencerComponent& editor)
{
    setVisualizedSequencerLabelText();
    setModuleTypeButtonText();
    setProgressionButtonText();
    updateLaneButtons (editor, currentSequencerIndex);

    if ((isModLaneVisible || customModLaneLabel.isVisible()) && roleAt (currentSequencerIndex) == MidiModule::modify)
        closeLanes (editor);
}

void HomePage::closeLanes (SequencerComponent& editor)
{
    setModLaneVisible (false);
    editor.resetCustomModLane();
    customModLaneLabel.setVisible (false);
    showProperNavigationButtons();
    setTextIfChanged (customModLaneButton, editor.getDefaultCustomModLaneButtonText());
}

void HomePage::updateProgressionButtonOrScrim (bool scrimToo)
{
    auto* editor = shownEditor();

    if (editor == nullptr)
        return;

    if (isSequencerPageOpen)
    {
        setProgressionButtonText();
        progressionButton.setVisible (progressionStyleAt (currentSequencerIndex) != ModulatorProgressionStyle::none
                                      && editor->showsProgressionButton);
    }
    else if (scrimToo)
    {
        scrim.setVisible (! editor->isSimpleSequencer());
    }
}

void HomePage::rebuildAllSequencers (bool lockManager)
{
    for (int i = 0; i < sequencerManager.getNumModules(); ++i)
        rebuildSequencer (i, lockManager);
}

void HomePage::followChainModules()
{
    sequencerManager.withModuleList ([&]
    {
        const juce::ScopedLock lock (sequencersLock);
        const auto count = sequencerManager.getNumModules();

        for (int i = 0; i < juce::jmin (count, sequencers.size()); ++i)
            if (editorModules[i] != sequencerManager.getModule (i))
                rebuildSequencer (i, false);

        // Modules the chain gained without a notice to this page get their editors too,
        // while the page is up (without a destination it holds none).
        if (isVisible())
            for (int i = sequencers.size(); i < count; ++i)
                rebuildSequencer (i, false);

        if (sequencers.size() <= count)
            return;

        while (sequencers.size() > count)
        {
            auto* surplus = sequencers.getLast();
            surplus->setVisible (false);
            removeChildComponent (surplus);
            sequencers.removeLast();
            editorModules.removeLast();
        }

        if (! sequencers.isEmpty() && currentSequencerIndex >= sequencers.size())
            navigateToSequencer (sequencers.size() - 1);
        else
            showProperNavigationButtons();
    });
}

//==============================================================================
// Transport actions.

void HomePage::showPlaybackStatus (int status)
{
    if (status == LumivaneAudioProcessor::statusStopped)
        setTransportButtonActiveState (true, false, false);
    else if (status == LumivaneAudioProcessor::statusPaused)
        setTransportButtonActiveState (true, false, true);
    else if (status == LumivaneAudioProcessor::statusPlaying)
        setTransportButtonActiveState (false, true, true);

    // What the buttons show, so that the tick notices any later change of the status.
    shownPlaybackStatus = status;
}

void HomePage::playClicked()
{
    if (clientType == UiCommon::notConnected)
        return;

    processor.playSequence();
    showPlaybackStatus (LumivaneAudioProcessor::statusPlaying);
}

void HomePage::pauseClicked()
{
    if (clientType == UiCommon::notConnected)
        return;

    processor.pauseSequence();
    showPlaybackStatus (LumivaneAudioProcessor::statusPaused);
}

void HomePage::stopClicked()
{
    if (clientType == UiCommon::notConnected)
        return;

    processor.stopSequence();
    showPlaybackStatus (LumivaneAudioProcessor::statusStopped);
}

void HomePage::recordClicked()
{
    auto& chain = sequencerManager;

    if (chain.recording.load())
    {
        chain.endRecording();
        return;
    }

    const auto index = currentSequencerIndex;

    if (chain.getModuleType (index) != ModuleTypes::stepType || chain.recordArmed.load())
        return;

    // Recording starts from a stopped chain, and the buttons say so.
    processor.stopSequence();
    showPlaybackStatus (LumivaneAudioProcessor::statusStopped);
    chain.armRecording (index);
}

//==============================================================================
// Chain edits.

void HomePage::addNewSequencer()
{
    if (clientType != UiCommon::midiOutput)
        return;

    sequencerSelectComponent.open (
        true,
        [this] (PitchSequencerManager::SequencerType type) {
            sequencerManager.addSequencer (type, false);
            const auto index = sequencerManager.getNumModules() - 1;
            rebuildSequencer (index, true);
            navigateToSequencer (index);
        },
        [] {}, true);
}

void HomePage::insertNewSequencer (int index)
{
    if (clientType != UiCommon::midiOutput)
        return;

    // The chain puts the module in place at the end of its next block; the refresh
    // then shows it.
    sequencerSelectComponent.open (
        true, [this, index] (PitchSequencerManager::SequencerType type) {
            sequencerManager.insertSequencer (index, type, std::nullopt, std::nullopt, false);
        },
        [] {}, true);
}

void HomePage::changeSequencer()
{
    sequencerSelectComponent.open (
        clientType == UiCommon::midiOutput, [this] (PitchSequencerManager::SequencerType type) { changeShownSequencerType (type); },
        [this] { deleteShownSequencer(); }, false);
}

void HomePage::changeShownSequencerType (PitchSequencerManager::SequencerType type)
{
    auto& chain = sequencerManager;

    if (chain.getNumModules() == 0)
    {
        chain.addSequencer (type, false);
        return;
    }

    const auto index = currentSequencerIndex;

    // With MIDI output the chain changes the type at the end of its next block.
    if (clientType == UiCommon::midiOutput)
    {
        chain.setSequencerType (index, type, false, true);
        return;
    }

    // A sibling's chain runs no block: the module is replaced at once, and its
    // editor with it, before any tick can paint the old one.
    if (chain.getModuleType (index) == type)
        return;

    chain.setSequencerTypeImpl ({ type, index, false, {} });
    rebuildSequencer (index, true);
    setModuleTypeButtonText();
    setProgressionButtonText();
}

void HomePage::deleteShownSequencer()
{
    const auto index = currentSequencerIndex;
    const auto before = sequencerManager.getNumModules();

    if (before < 2)
        return;

    sequencerManager.deleteSequencer (index);

    if (sequencerManager.getNumModules() == before)
        return;

    clearSequencers();
    rebuildAllSequencers (true);
    navigateToSequencer (juce::jmax (index - 1, 0));
}

void HomePage::openRearrangeSheet()
{
    rearrangeSequencersComponent.sequencerList.updateSequencerList();
    rearrangeSequencersComponent.resized();
    rearrangeSequencersComponent.setVisible (true);
    rearrangeSequencersComponent.toFront (false);
}

void HomePage::toggleSequenceReset()
{
    const auto free = sequencerManager.getSequenceLength().type == 1;

    // Switched on, the chain keeps its bar count.
    if (free)
        sequencerManager.setSequenceLengthBars (-1);
    else
        sequencerManager.setSequenceLengthFree();

    setTextIfChanged (sequenceResetButton, free ? "On" : "Off");
    refreshSequenceLengthRocker();
}

//==============================================================================
// Sheets.

void HomePage::openModuleTypeSheet()
{
    // A Probability module has no role to choose.
    if (sequencerManager.getModuleType (currentSequencerIndex) == ModuleTypes::probabilityType)
        return;

    moduleTypeComponent.editor = shownEditor();
    moduleTypeComponent.anchorBounds = moduleTypeButton.getBounds();
    moduleTypeComponent.moduleIndex = currentSequencerIndex;
    moduleTypeComponent.onSheetChange = [this] { moduleTypeSheetChanged(); };
    moduleTypeComponent.hasBeenOpened = true;
    moduleTypeComponent.refreshState();
    moduleTypeComponent.setVisible (true);
    moduleTypeComponent.toFront (true);
}

void HomePage::moduleTypeSheetChanged()
{
    auto* editor = shownEditor();

    if (editor != nullptr)
        editor->refreshState();

    setModuleTypeButtonText();
    setProgressionButtonText();

    if (editor == nullptr || sequencerManager.getModule (currentSequencerIndex) == nullptr || roleAt (currentSequencerIndex) != MidiModule::modify)
        return;

    closeLanes (*editor);
}

void HomePage::openProgressionSheet()
{
    if (sequencerManager.getModule (currentSequencerIndex) == nullptr)
        return;

    progressionComponent.moduleIndex = currentSequencerIndex;
    progressionComponent.clientType = clientType;
    progressionComponent.anchorBounds = progressionButton.getBounds();
    progressionComponent.onChange = [this] { progressionSheetChanged(); };
    progressionComponent.isOpen = true;
    progressionComponent.refreshState();
    progressionComponent.setVisible (true);
    progressionComponent.toFront (true);
}

void HomePage::progressionSheetChanged()
{
    setProgressionButtonText();

    if (clientType == UiCommon::midiOutput || ! communicationManager.isConnected())
        return;

    // The sibling runs the chain's first module: it gets the module again.
    auto type = 0;
    ModulatorProgression progression;
    juce::MemoryBlock record;

    sequencerManager.withModule (0, [&] (MidiModule& first, PitchSequencerManager::SequencerType firstType) {
        type = (int) firstType;
        progression = first.progression;
        record = first.serializeData();
    });

    communicationManager.sendInstruction (modulatorAddress0, 0, type, progression, record);
}

void HomePage::openReverseSheet()
{
    reverseComponent.open (looperSettingsLabel.getBounds());
}

void HomePage::openGlideSheet()
{
    slewComponent.open (looperSettingsLabel.getBounds());
}

void HomePage::openSettings()
{
    overflowMenu.open (clientType, currentSequencerIndex, [this] { disconnectFromClient(); });
}
