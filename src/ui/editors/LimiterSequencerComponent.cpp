/*
 * Edits a module's limiting method and permitted range, and draws a grid of note discs that shows
 * the range. Dial and box callbacks write to the module; refreshState then loads a locked copy
 * back into the controls without notification and repaints. The discs' arc is drawn from the
 * dials' values, so the dials must be up to date before a paint. The static helpers do the
 * geometry, and the name font is fitted with the same glyph layout that painting uses.
 */
#include "ui/editors/LimiterSequencerComponent.h"

#include "common/VireonCommon.h"

LimiterSequencerComponent::LimiterSequencerComponent (CommunicationManager& link, PitchSequencerManager& chain, LimiterMidiModule& m)
    : SequencerComponent (link, chain), module (m), pitchDialLookAndFeel (chain)
{
    const auto settings = copySettings();

    comboBoxLookAndFeel.menuParent = this;
    methodComboBox.addItem ("Fold", LimiterMidiModule::fold);
    methodComboBox.addItem ("Min-max", LimiterMidiModule::clamp);
    methodComboBox.addItem ("Omit", LimiterMidiModule::omit);
    // A method without an item (notes pass unchanged) leaves the box empty.
    methodComboBox.setSelectedId (settings.limitMode, juce::dontSendNotification);
    methodComboBox.setLookAndFeel (&comboBoxLookAndFeel);

    // The module ignores the method already in force.
    methodComboBox.onChange = [this]
    {
        // Id 0 means that no item is selected, which is how the box shows a method without an
        // item, so it is not passed on as a method.
        if (const auto id = methodComboBox.getSelectedId(); id != 0)
            module.setLimitMode (id);
    };

    methodLabel.setText ("Limiting method", juce::dontSendNotification);
    methodLabel.setJustificationType (juce::Justification::centredRight);
    rangeLabel.setText ("Permitted range", juce::dontSendNotification);
    rangeLabel.setJustificationType (juce::Justification::centred);

    for (auto* label : { &methodLabel, &rangeLabel })
    {
        label->setColour (juce::Label::textColourId, colours.colour4);
        label->setFont (metrics.smallFont);
        label->setInterceptsMouseClicks (false, false);
    }

    pitchDialLookAndFeel.displayMode = PitchDialKnobLookAndFeel::NoteName;

    for (auto* knob : { &bottomKnob, &topKnob })
    {
        knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        knob->setPopupDisplayEnabled (false, false, nullptr);
        knob->setLookAndFeel (&pitchDialLookAndFeel);
        knob->addListener (this);
    }

    // The range goes in before the value, because a slider confines a new value to the range it
    // has at that moment.
    const auto ranges = knobRangesFor (settings.rangeBottom, settings.rangeTop);
    bottomKnob.setRange (ranges.bottom.getStart(), ranges.bottom.getEnd(), 1.0);
    bottomKnob.setValue (settings.rangeBottom, juce::dontSendNotification);
    topKnob.setRange (ranges.top.getStart(), ranges.top.getEnd(), 1.0);
    topKnob.setValue (settings.rangeTop, juce::dontSendNotification);

    for (auto* child : std::initializer_list<juce::Component*> { &methodComboBox, &methodLabel, &bottomKnob, &topKnob, &rangeLabel })
        addAndMakeVisible (child);

    // Fitted once and kept, since the search lays out and measures the names again for each size
    // it tries, too much work for every paint.
    gridFont = noteNameFont (metrics);
    keepClicksFromTakingFocus();
    refreshState();
}

LimiterSequencerComponent::~LimiterSequencerComponent()
{
    // An open pop-up is a child of this editor drawn with the combo's look.
    methodComboBox.hidePopup();
    methodComboBox.setLookAndFeel (nullptr);
    bottomKnob.setLookAndFeel (nullptr);
    topKnob.setLookAndFeel (nullptr);
}

//==============================================================================
LimiterSequencerComponent::KnobRanges LimiterSequencerComponent::knobRangesFor (int rangeBottom, int rangeTop)
{
    // Stored bounds outside the dials' span (a preset may hold any note) are shown at
    // the nearer end.
    const auto bottom = juce::jlimit (lowestNote, highestNote, rangeBottom);
    const auto top = juce::jlimit (lowestNote, highestNote, rangeTop);
    return { { lowestNote, juce::jmax (top, lowestNote + 1) }, { juce::jmin (bottom, highestNote - 1), highestNote } };
}

float LimiterSequencerComponent::angleOf (double note)
{
    const auto pi = juce::MathConstants<double>::pi;
    // Angles run clockwise from the top: note 12 gives 225 degrees, 54 gives 360 and 96 gives 495.
    // The result is not wrapped at a full turn, so an arc across the top still runs from a smaller
    // angle to a larger one.
    return (float) (1.25 * pi + 1.5 * pi * (note - lowestNote) / (highestNote - lowestNote));
}

std::array<LimiterSequencerComponent::Cell, 15> LimiterSequencerComponent::gridFor (int width, int height)
{
    std::array<Cell, 15> cells;
    // Five 80-pixel cells with 16 between them are 464 wide and three are 272 high; the step of 96
    // is one cell and one gap. A new gridCellSize needs all of these changed.
    const auto x0 = (width - 464) / 2;
    const auto y0 = height - 272;

    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c)
            cells[(size_t) (5 * r + c)] = { { x0 + 96 * c, y0 + 96 * r, gridCellSize, gridCellSize }, r == 1, gridLowestNote + c + r };

    return cells;
}

juce::AffineTransform LimiterSequencerComponent::gridTransformFor (int width, int height, const Dimensions& d)
{
    // Must equal the height that gridFor lays out.
    const auto gridHeight = 272;
    const auto room = height - (layoutFor (width, d).rangeLabel.getBottom() + d.margin / 2);

    // A room of 0 or less would give a scale that collapses or flips the grid, so the grid is then
    // left as laid out.
    if (room >= gridHeight || room <= 0)
        return {};

    const auto scale = (float) room / (float) gridHeight;
    // The grid's bottom edge is the fixed line of the scaling, so its top moves down to exactly
    // where the room begins: a room of 204 gives a scale of 0.75 and a grid 204 high.
    return juce::AffineTransform::scale (scale, scale, (float) width / 2.0f, (float) height);
}

LimiterSequencerComponent::Layout LimiterSequencerComponent::layoutFor (int width, const Dimensions& d)
{
    Layout layout;
    const auto m = d.margin;
    // The two range dials keep half a margin apart; the row stays centred.
    const auto apart = m / 2;
    // The centred part is the box and the dials; the method label hangs to the left of x0. With a
    // margin of 16 it starts 176 before x0 and is 168 wide, leaving half a margin before the box.
    const auto x0 = (width - 320 - apart) / 2;
    const auto dial = d.buttonSizeSmall;
    layout.methodComboBox = { x0, m, 9 * m, d.mediumTextHeight };
    layout.methodLabel = { x0 - 11 * m, m, 11 * m - m / 2, d.mediumTextHeight };
    layout.bottomKnob = { x0 + 9 * m, m, dial, dial };
    layout.topKnob = { x0 + 9 * m + dial + apart, m, dial, dial };
    layout.rangeLabel = { layout.bottomKnob.getX(), layout.bottomKnob.getBottom(), layout.topKnob.getRight() - layout.bottomKnob.getX(),
                          d.smallTextHeight };
    return layout;
}

juce::GlyphArrangement LimiterSequencerComponent::layOutNoteName (const juce::String& name, juce::Rectangle<int> cell, const juce::Font& font)
{
    // Centred in the disc: higher up, the names met the markers at ten to eleven.
    juce::GlyphArrangement glyphs;
    // Laid out at the origin, with glyphs beyond the cell's width dropped, and then moved into the
    // cell by justifyGlyphs.
    glyphs.addCurtailedLineOfText (font, name, 0.0f, 0.0f, (float) cell.getWidth(), false);
    glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), (float) cell.getX(), (float) cell.getY(), (float) cell.getWidth(),
                          (float) cell.getHeight(), juce::Justification::centred);
    return glyphs;
}

juce::Rectangle<float> LimiterSequencerComponent::markerBounds (juce::Rectangle<int> cell, int note)
{
    // The X's strokes (2 px) reach a pixel past its 8 px square; the dot fills it.
    const auto centre = cell.toFloat().getCentre();
    // For an 80-pixel cell this is 31, the middle of the ring that paintOutput draws between radii
    // 30 and 32. paintOutput works out the same point itself, so the two must change together.
    const auto rho = (float) (juce::jmin (cell.getWidth(), cell.getHeight()) / 2 - 9);
    const auto angle = angleOf (note);
    // Sine goes to x and minus cosine to y because the angle starts at the top and y grows
    // downwards.
    return juce::Rectangle<float> (10.0f, 10.0f).withCentre ({ centre.x + rho * std::sin (angle), centre.y - rho * std::cos (angle) });
}

float LimiterSequencerComponent::ringInside (juce::Rectangle<int> cell)
{
    return (float) (juce::jmin (cell.getWidth(), cell.getHeight()) / 2 - 10);
}

juce::Font LimiterSequencerComponent::noteNameFont (const Dimensions& d)
{
    const juce::Rectangle<int> cell (gridCellSize, gridCellSize);
    const auto centre = cell.toFloat().getCentre();
    // For an 80-pixel cell the names must stay within 30 - 3 = 27 pixels of the centre.
    const auto ring = ringInside (cell) - nameClearance;
    auto font = d.headingFont;

    const auto clearFor = [&] (const juce::Font& f, int note)
    {
        auto glyphs = layOutNoteName (VireonCommon::midiNoteToName (note), cell, f);
        const auto marker = markerBounds (cell, note).expanded (nameClearance);

        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        {
            juce::Path outline;
            glyphs.getGlyph (i).createPath (outline);
            const auto ink = outline.getBounds();

            if (ink.intersects (marker))
                return false;

            // The point of a box farthest from the centre is a corner, so four corners inside the
            // circle put the whole glyph inside. The box may be larger than the ink, which makes
            // the test strict.
            for (const auto corner : { ink.getTopLeft(), ink.getTopRight(), ink.getBottomLeft(), ink.getBottomRight() })
                if (corner.getDistanceFrom (centre) > ring)
                    return false;
        }

        return true;
    };

    // One font serves the whole grid, so a size counts only if the name of every note from 36 to
    // 42 is clear of its own marker, whose place differs from note to note.
    const auto inside = [&] (const juce::Font& f)
    {
        for (auto note = gridLowestNote; note <= gridHighestNote; ++note)
            if (! clearFor (f, note))
                return false;

        return true;
    };

    // Shrinks by half a point at a time, from 32 through 31.5 and so on. The floor at half the
    // heading size ends the search even if a name is still not clear.
    while (! inside (font) && font.getHeight() > 0.5f * d.headingFont.getHeight())
        font.setHeight (font.getHeight() - 0.5f);

    return font;
}

//==============================================================================
LimiterSequencerComponent::Settings LimiterSequencerComponent::copySettings()
{
    // Both bounds are copied in one hold of the lock, so a bottom is not paired with a top from
    // another moment.
    return module.copyUnderLock ([] (MidiModule& m)
    {
        const auto& limiter = static_cast<LimiterMidiModule&> (m);
        return Settings { limiter.limitMode, limiter.rangeBottom, limiter.rangeTop };
    });
}

// Loads the controls but does not write to the module: a stored bound outside 12 to 96 shows at
// the nearer end and stays as stored until a dial is moved.
void LimiterSequencerComponent::refreshState()
{
    const auto settings = copySettings();
    const auto ranges = knobRangesFor (settings.rangeBottom, settings.rangeTop);

    bottomKnob.setRange (ranges.bottom.getStart(), ranges.bottom.getEnd(), 1.0);
    bottomKnob.setValue (settings.rangeBottom, juce::dontSendNotification);
    topKnob.setRange (ranges.top.getStart(), ranges.top.getEnd(), 1.0);
    topKnob.setValue (settings.rangeTop, juce::dontSendNotification);

    const auto shownId = settings.limitMode == LimiterMidiModule::pass ? 0 : settings.limitMode;

    if (methodComboBox.getSelectedId() != shownId)
        methodComboBox.setSelectedId (shownId, juce::dontSendNotification);

    // The arcs belong to this component and not to the dials, so changing the dials' values alone
    // would not redraw them.
    repaint();
}

void LimiterSequencerComponent::updateUiState()
{
    if (! isModuleInChain (module))
        return;

    // Undo, redo, presets and assigned parameters change the module elsewhere.
    if (module.refreshRequested.exchange (false))
        refreshState();
}

bool LimiterSequencerComponent::isSimpleSequencer()
{
    return true;
}

void LimiterSequencerComponent::resized()
{
    const auto layout = layoutFor (getWidth(), metrics);
    methodComboBox.setBounds (layout.methodComboBox);
    methodLabel.setBounds (layout.methodLabel);
    bottomKnob.setBounds (layout.bottomKnob);
    topKnob.setBounds (layout.topKnob);
    rangeLabel.setBounds (layout.rangeLabel);
}

void LimiterSequencerComponent::paint (juce::Graphics& g)
{
    // The cells below stay in unscaled coordinates; the transform must be set first for them to
    // shrink as a whole, names and markers included.
    g.addTransform (gridTransformFor (getWidth(), getHeight(), metrics));

    for (const auto& cell : gridFor (getWidth(), getHeight()))
        paintOutput (g, cell.bounds, cell.marked, cell.note);
}

void LimiterSequencerComponent::paintOutput (juce::Graphics& g, juce::Rectangle<int> cell, bool marked, int note) const
{
    const auto x = cell.getX(), y = cell.getY(), w = cell.getWidth(), h = cell.getHeight();
    const auto cx = (float) x + (float) w / 2.0f;
    const auto cy = (float) y + (float) h / 2.0f;
    const auto r = juce::jmin (w / 2, h / 2);
    const auto disc = marked ? colours.colour0 : colours.colour1;

    g.setColour (disc);
    g.fillEllipse (cx - (float) r, cy - (float) r, (float) (2 * r), (float) (2 * r));

    // The permitted range as a 2 px cream arc: a pie segment, its inside covered.
    juce::Path arc;
    // With 24 and 60 set, the segment runs from about 264 to 379 degrees, and the marker of note
    // 42, at about 321, lies on it. The 8 and 16 centre it on the disc because the cells are
    // square.
    arc.addPieSegment ((float) (x + 8), (float) (y + 8), (float) (2 * r - 16), (float) (2 * r - 16), angleOf (bottomKnob.getValue()),
                       angleOf (topKnob.getValue()), 0.0f);
    g.setColour (colours.colour4);
    g.fillPath (arc);
    // The segment's radius is r - 8, so a cover of r - 10 leaves a 2-pixel arc. It has the disc's
    // own colour and must come before the name and the marker, which it would otherwise paint
    // over.
    const auto inner = (float) (r - 10);
    g.setColour (disc);
    g.fillEllipse (cx - inner, cy - inner, 2.0f * inner, 2.0f * inner);

    g.setColour (colours.colour4);
    layOutNoteName (VireonCommon::midiNoteToName (note), cell, gridFont).draw (g);

    const auto angle = angleOf (note);
    const auto rho = (float) (r - 9);
    const juce::Point<float> p (cx + rho * std::sin (angle), cy - rho * std::cos (angle));

    if (marked)
    {
        g.setColour (colours.colour3);
        g.drawLine (p.x - 4.0f, p.y - 4.0f, p.x + 4.0f, p.y + 4.0f, 2.0f);
        g.drawLine (p.x - 4.0f, p.y + 4.0f, p.x + 4.0f, p.y - 4.0f, 2.0f);
    }
    else
    {
        g.setColour (colours.colour4);
        g.fillEllipse (p.x - 4.0f, p.y - 4.0f, 8.0f, 8.0f);
    }
}

void LimiterSequencerComponent::sliderValueChanged (juce::Slider* slider)
{
    // Each value a drag passes through is a change of its own, declared at once.
    if (slider == &bottomKnob)
        module.setRangeBottom ((int) slider->getValue());
    else if (slider == &topKnob)
        module.setRangeTop ((int) slider->getValue());
    else
        return;

    // A moved bound also changes the other dial's limits: a bottom of 48 makes the top dial run
    // from 48 to 96. The refresh applies that and redraws the arcs, and being silent it does not
    // call back here.
    refreshState();
}
