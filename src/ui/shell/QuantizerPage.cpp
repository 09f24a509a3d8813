/*
 * Edits the chain's scale, root and pitch set and shows what the sequencer manager holds. A combo
 * choice or a pitch toggle ends in scaleChanged, which works out the pitch classes, stores them in
 * the manager, sends them on when a link is connected and lights the toggles from what was stored.
 * The way back starts in paint, whose asynchronous update copies the manager's settings into the
 * controls without notifying, so nothing is written back. setGenericMidi fills the combo for the
 * mode; until it has run, nothing is selected and scale and pitch edits are ignored.
 */
#include "ui/shell/QuantizerPage.h"

#include "chain/PitchSequencerManager.h"
#include "link/CommunicationManager.h"

namespace
{
// The remainder in C++ takes the sign of the value, so 12 is added before the second one: -1 gives
// -1, then 11, and 11 stays 11.
int floorMod12 (int value)
{
    return ((value % 12) + 12) % 12;
}

// The white keys sit on the lower row, the black keys on the upper one.
bool isWhiteKey (int pitch)
{
    return pitch == 0 || pitch == 2 || pitch == 4 || pitch == 5 || pitch == 7 || pitch == 9 || pitch == 11;
}

// One short name for each pitch class, for the toggles and the scale's title; the stepper shows
// the longer noteNames, which give both spellings.
const char* const sharpNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
} // namespace

//==============================================================================
QuantizerPage::ScaleButtonLookAndFeel::ScaleButtonLookAndFeel() = default;
QuantizerPage::ScaleButtonLookAndFeel::~ScaleButtonLookAndFeel() = default;

void QuantizerPage::ScaleButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                                  const juce::Colour&, bool, bool)
{
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();
    g.setColour (colours.colour4);

    // The outline is stroked two pixels wide, centred on its path, so the path is inset by one to
    // keep it inside the button: at width 20 the ellipse starts at 1 and is 18 wide. The limit at
    // 0 keeps a tiny button from giving a negative size.
    if (lit)
        g.fillEllipse (0.0f, 0.0f, w, h);
    else
        g.drawEllipse (1.0f, 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f), 2.0f);
}

void QuantizerPage::ScaleButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // A lit button is filled with colour4, so its text needs the other colour to show.
    g.setColour (lit ? colours.colour0 : colours.colour4);
    g.setFont (dimensions.smallFont);
    g.drawFittedText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 1, 1.0f);
}

//==============================================================================
QuantizerPage::QuantizerPage (CommunicationManager& link, PitchSequencerManager& manager)
    : communicationManager (link),
      sequencerManager (manager)
{
    const juce::Array<int> chromatic { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };
    // The ids double as ScaleOption values, to which scaleChanged casts them, and as the combo's
    // item ids. Custom starts with all twelve pitches and gets its own set from togglePitch or
    // setGenericMidi.
    const Scale table[] = {
        { "None", 1, chromatic },
        { "Octaves", 2, { 0 } },
        { "Octaves and fifths", 3, { 0, 7 } },
        { "Major", 4, { 0, 2, 4, 5, 7, 9, 11 } },
        { "Minor", 5, { 0, 2, 3, 5, 7, 8, 10 } },
        { "Major Pentatonic", 6, { 0, 2, 4, 7, 9 } },
        { "Minor Pentatonic", 7, { 0, 3, 5, 7, 10 } },
        { "Custom", customId, chromatic },
    };

    for (const auto& scale : table)
    {
        scales.add (scale);

        // Custom has to stay last in both lists, where customScale looks for it. Each list holds
        // its own copy, so a set edited in one mode is not in the other's.
        if (scale.id <= 3 || scale.id == customId)
            siblingScales.add (scale);
    }

    noteNames = { "C", "C#/Db", "D", "D#/Eb", "E", "F", "F#/Gb", "G", "G#/Ab", "A", "A#/Bb", "B" };

    comboLookAndFeel.menuParent = this;
    comboLookAndFeel.underline = true;
    comboLookAndFeel.centredText = true;
    scaleCombo.setLookAndFeel (&comboLookAndFeel);
    scaleCombo.onChange = [this] { scaleChanged(); };
    addAndMakeVisible (scaleCombo);

    for (auto* label : { &scaleLabel, &rootLabel })
    {
        label->setJustificationType (juce::Justification::centred);
        label->setColour (juce::Label::textColourId, colours.colour4);
        label->setFont (dimensions.smallFont);
    }

    scaleLabel.setText ("Scale", juce::dontSendNotification);
    addAndMakeVisible (scaleLabel);

    // The root is wrapped only for display, so a root of -1 shows as B.
    rootRocker.displayValue = [this] { return noteNames[floorMod12 (sequencerManager.getPitchSettings().rootNote)]; };
    rootRocker.onChange = [this] (int step)
    {
        // The stepper gives a step, not a root. The toggles are then lit from the manager's set,
        // read again after the change.
        sequencerManager.setRootNote (sequencerManager.getPitchSettings().rootNote + step);
        refreshLitFlags (sequencerManager.getPitchSettings().quantizerPitches);
    };
    rootRocker.buttonsEnabled = [] { return std::make_pair (true, true); };
    addChildComponent (rootRocker);

    rootLabel.setText ("Root note", juce::dontSendNotification);
    addChildComponent (rootLabel);

    const auto pitches = sequencerManager.getPitchSettings().quantizerPitches;

    for (int i = 0; i < (int) pitchButtons.size(); ++i)
    {
        auto& button = pitchButtons[(size_t) i];
        pitchButtonLookAndFeels[(size_t) i].lit = pitches.contains (i);
        // Each button needs a look of its own, because the lit flag lives in the look and not in
        // the button.
        button.setLookAndFeel (&pitchButtonLookAndFeels[(size_t) i]);
        button.setButtonText (juce::String (i));
        button.onClick = [this, i] { togglePitch (i); };
        addAndMakeVisible (button);
    }
}

QuantizerPage::~QuantizerPage()
{
    // The last paint may have left a re-read pending, which must not reach a page that is being
    // taken apart.
    cancelPendingUpdate();

    // An open pop-up is a child of this page drawn with the combo's look-and-feel,
    // which goes before the combo: close it, and let every child go of its look
    // (the pop-up's window is deleted later, on the message loop).
    scaleCombo.hidePopup();

    // This covers the pitch toggles too: their looks are declared after the buttons and so are
    // destroyed before them.
    for (auto* child : getChildren())
        child->setLookAndFeel (nullptr);
}

//==============================================================================
int QuantizerPage::toggleX (int pitch) const
{
    // Every semitone moves one button's width to the right. Pitches 4 and 5 are both white keys
    // and would touch on the lower row, so a margin is added from 5 on: pitch 4 lies 8 margins
    // from the first toggle, pitch 5 lies 11.
    const auto step = 2 * dimensions.margin;
    return dimensions.metric64b + step + pitch * step + (pitch >= 5 ? dimensions.margin : 0);
}

juce::Rectangle<int> QuantizerPage::getPanelBounds() const
{
    return { dimensions.metric64b, anchorBounds.getY() - dimensions.metric224 - 2 * dimensions.margin,
             dimensions.metric464, dimensions.metric224 };
}

void QuantizerPage::resized()
{
    // Two margins below the panel's top edge, since the panel itself is raised by that much above
    // the anchor.
    const auto top = anchorBounds.getY() - dimensions.metric224;
    const auto side = 2 * dimensions.margin;

    for (int i = 0; i < (int) pitchButtons.size(); ++i)
        pitchButtons[(size_t) i].setBounds (toggleX (i), isWhiteKey (i) ? top + side : top, side, side);

    // The two rows of toggles end 4 margins below top and paint draws the separator at 5, so the
    // controls start at 6.
    const auto rowY = top + 6 * dimensions.margin;
    const auto rockerX = toggleX (0);
    // The stepper spans the toggles 0 to 4 and the combo those from 5 to 11. Without a stepper the
    // combo keeps its width and is centred in the panel.
    const auto rockerWidth = toggleX (4) + side - toggleX (0);
    const auto comboWidth = toggleX (11) + side - toggleX (5);
    const auto comboX = genericMidi ? toggleX (5) : (dimensions.metric464 - comboWidth) / 2 + dimensions.metric64b;

    if (genericMidi)
        rootRocker.setBounds (rockerX, rowY, rockerWidth, dimensions.headerControlHeight);

    scaleCombo.setBounds (comboX, rowY, comboWidth, dimensions.headerControlHeight);

    const auto labelY = rowY + dimensions.headerControlHeight + dimensions.margin;
    rootLabel.setFont (dimensions.smallFont);
    rootLabel.setBounds (rootRocker.getX(), labelY, rockerWidth, dimensions.smallTextHeight);
    scaleLabel.setFont (dimensions.smallFont);
    scaleLabel.setBounds (comboX, labelY, comboWidth, dimensions.smallTextHeight);
}

void QuantizerPage::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x80));

    const auto panel = getPanelBounds();
    g.setColour (colours.colour2);
    g.fillRoundedRectangle (panel.toFloat(), (float) (dimensions.margin / 2));

    // A one-pixel row, so the line lies on whole pixels.
    const auto separatorY = pitchButtons[0].getBottom() + dimensions.margin;
    const auto separatorRight = dimensions.metric464 + dimensions.metric64b - 2 * dimensions.margin;
    g.setColour (colours.colour4.withAlpha ((juce::uint8) 0x33));
    g.fillRect (toggleX (0), separatorY, separatorRight - toggleX (0), 1);

    const auto centreX = (float) (anchorBounds.getX() + anchorBounds.getWidth() / 2);
    const auto ay = (float) anchorBounds.getY();
    juce::Path pointer;
    // Points down at the middle of the anchor, its tip 16 above the anchor's top edge.
    pointer.addTriangle (centreX - 16.0f, ay - 32.0f, centreX + 16.0f, ay - 32.0f, centreX, ay - 16.0f);
    g.setColour (colours.colour2);
    g.fillPath (pointer);

    // Undo and redo change the scale without the page: re-read it after this paint.
    triggerAsyncUpdate();
}

void QuantizerPage::mouseDown (const juce::MouseEvent& e)
{
    // The position is relative to the component that was pressed, so only a press on the page
    // itself can be compared with the panel.
    if (e.eventComponent != this)
        return;

    if (! getPanelBounds().contains (e.getPosition()))
        setVisible (false);
}

//==============================================================================
juce::Array<QuantizerPage::Scale>& QuantizerPage::activeScales()
{
    return genericMidi ? scales : siblingScales;
}

const QuantizerPage::Scale& QuantizerPage::findScale (int id)
{
    auto& list = activeScales();

    for (const auto& scale : list)
        if (scale.id == id)
            return scale;

    // An id the current mode does not offer falls back to the first entry, None: Major in sibling
    // mode, for example.
    return list.getReference (0);
}

QuantizerPage::Scale& QuantizerPage::customScale()
{
    auto& list = activeScales();
    return list.getReference (list.size() - 1);
}

juce::String QuantizerPage::rootName (int root)
{
    return sharpNames[floorMod12 (root)];
}

juce::Array<int> QuantizerPage::pitchClassesOf (const juce::Array<int>& intervals, int root)
{
    juce::Array<int> pitches;

    // Wrapping breaks the ascending order, hence the sort: Major from root 7 gives 7, 9, 11, 0, 2,
    // 4, 6 and then 0, 2, 4, 6, 7, 9, 11.
    for (const auto interval : intervals)
        pitches.add (floorMod12 (interval + root));

    pitches.sort();
    return pitches;
}

//==============================================================================
void QuantizerPage::scaleChanged()
{
    // The id is 0 while nothing is selected.
    const auto id = scaleCombo.getSelectedId();

    if (id < 1 || id > customId)
        return;

    const auto& scale = findScale (id);
    // Custom holds pitch classes as they sound, already including any root, so adding the root
    // would shift them a second time. Sibling mode has no root.
    const auto root = (genericMidi && id != customId) ? sequencerManager.getPitchSettings().rootNote : 0;
    sequencerManager.setQuantizerPitches (pitchClassesOf (scale.intervals, root), (ScaleOption) id);

    // Read back, so that the link and the toggles get the set the manager holds rather than the
    // one asked for.
    const auto stored = sequencerManager.getPitchSettings().quantizerPitches;

    if (communicationManager.isConnected())
        communicationManager.sendQuantizationSetting (true, stored);

    rootRocker.setEnabled (id != customId);
    refreshLitFlags (stored);
}

void QuantizerPage::togglePitch (int pitch)
{
    const auto id = scaleCombo.getSelectedId();

    if (id < 1 || id > customId)
        return;

    // Custom always starts from the set the chain holds now, also when Custom is
    // already selected: an undo or a loaded preset may have changed the set since
    // the last toggle, and that change must not come back with the next one.
    auto& custom = customScale();
    custom.intervals = sequencerManager.getPitchSettings().quantizerPitches;

    // Selected silently, because a notification would run scaleChanged before the pitch is
    // flipped.
    if (id != customId)
        scaleCombo.setSelectedId (customId, juce::dontSendNotification);

    // A new pitch goes to the end and pitchClassesOf sorts it in later: pressing 1 with 0, 7 lit
    // gives 0, 7, 1, stored as 0, 1, 7. Removing the last pitch passes on an empty set.
    const auto index = custom.intervals.indexOf (pitch);

    if (index >= 0)
        custom.intervals.remove (index);
    else
        custom.intervals.add (pitch);

    // Called directly, since the combo has not notified; it finds the edited set through
    // findScale, as custom refers into the active list.
    scaleChanged();
}

void QuantizerPage::setGenericMidi (bool shouldBeGenericMidi)
{
    genericMidi = shouldBeGenericMidi;
    // The handler stays off while the list is rebuilt and is put back once the selection is
    // settled.
    scaleCombo.onChange = nullptr;
    scaleCombo.clear (juce::dontSendNotification);

    for (const auto& scale : activeScales())
        scaleCombo.addItem (scale.name, scale.id);

    const auto settings = sequencerManager.getPitchSettings();
    const auto stored = (int) settings.scaleOption;
    const auto offered = scaleCombo.indexOfItemId (stored) >= 0;

    if (offered)
    {
        scaleCombo.setSelectedId (stored, juce::dontSendNotification);

        if (stored == customId)
        {
            // The active list's Custom may hold an older set, which choosing Custom again would
            // bring back.
            customScale().intervals = settings.quantizerPitches;
            customScale().intervals.sort();
        }
    }
    else
    {
        // The stored scale does not exist in this mode, such as Major on entering sibling mode, so
        // a default replaces it. This writes to the chain: switching modes can change its scale
        // and pitch set.
        scaleCombo.setSelectedId (genericMidi ? ScaleOption::scaleMajor : ScaleOption::scaleOctavesAndFifths,
                                  juce::dontSendNotification);
        scaleChanged();
    }

    rootRocker.setVisible (genericMidi);
    rootLabel.setVisible (genericMidi);

    for (int i = 0; i < (int) pitchButtons.size(); ++i)
        pitchButtons[(size_t) i].setButtonText (genericMidi ? juce::String (sharpNames[i]) : juce::String (i));

    scaleCombo.onChange = [this] { scaleChanged(); };
    refreshRootStepper();
    refreshLitFlags (sequencerManager.getPitchSettings().quantizerPitches);
    // The combo's place depends on the mode.
    resized();
}

juce::String QuantizerPage::getScaleName()
{
    const auto settings = sequencerManager.getPitchSettings();
    const auto& scale = findScale ((int) settings.scaleOption);

    // A root is named only where it shifts the scale: root 9 with Minor reads "A Minor", while
    // None and Custom stand alone.
    if (genericMidi && scale.id != ScaleOption::scaleNone && scale.id != customId)
        return rootName (settings.rootNote) + " " + scale.name;

    return scale.name;
}

//==============================================================================
void QuantizerPage::handleAsyncUpdate()
{
    refreshFromModel();
}

void QuantizerPage::refreshFromModel()
{
    const auto settings = sequencerManager.getPitchSettings();
    refreshLitFlags (settings.quantizerPitches);

    const auto stored = (int) settings.scaleOption;

    // Silent, so that following an undo does not store the scale again as a new edit. A scale this
    // mode does not offer leaves the selection as it is.
    if (scaleCombo.getSelectedId() != stored && scaleCombo.indexOfItemId (stored) >= 0)
        scaleCombo.setSelectedId (stored, juce::dontSendNotification);

    // After the combo, whose selection decides whether the stepper is enabled.
    refreshRootStepper();
}

void QuantizerPage::refreshLitFlags (const juce::Array<int>& pitchClasses)
{
    for (int i = 0; i < (int) pitchButtons.size(); ++i)
    {
        auto& look = pitchButtonLookAndFeels[(size_t) i];
        const auto lit = pitchClasses.contains (i);

        // Only a change repaints: each paint asks for a re-read that ends here, so repainting
        // regardless would keep the page painting without end.
        if (look.lit != lit)
        {
            look.lit = lit;
            pitchButtons[(size_t) i].repaint();
        }
    }
}

void QuantizerPage::refreshRootStepper()
{
    // The stepper's own refresh enables both arrows; Custom has no root, so the
    // whole stepper stays dimmed while it is selected.
    rootRocker.updateState();
    rootRocker.setEnabled (scaleCombo.getSelectedId() != customId);
}
