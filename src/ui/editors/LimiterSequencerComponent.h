#pragma once

#include "engine/LimiterMidiModule.h"
#include "ui/editors/SequencerComponent.h"
#include "ui/toolkit/Colors.h"
#include "ui/toolkit/Dimensions.h"
#include "ui/toolkit/PitchDialKnobLookAndFeel.h"
#include "ui/toolkit/StandardComboBox.h"
#include "ui/toolkit/StandardComboBoxLookAndFeel.h"

#include <array>

// The Limiter module's editor, edited on the home view itself: the limiting method
// and two note dials for the bottom and top of the permitted range, above a fixed
// grid of fifteen note discs (36 to 42, the middle row marked) on which a cream arc
// shows the range the dials set: a note's marker lies on the arc when the note is
// inside the range.
class LimiterSequencerComponent : public SequencerComponent,
                                  private juce::Slider::Listener
{
public:
    static constexpr int lowestNote = 12;
    static constexpr int highestNote = 96;
    // The grid's discs: their size and the notes they show.
    static constexpr int gridCellSize = 80;
    static constexpr int gridLowestNote = 36;
    static constexpr int gridHighestNote = 42;

    LimiterSequencerComponent (CommunicationManager&, PitchSequencerManager&, LimiterMidiModule&);
    ~LimiterSequencerComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void refreshState() override;
    void updateUiState() override;
    bool isSimpleSequencer() override;

    // One disc of the grid: its cell, marked (an X, else a dot), and its note.
    void paintOutput (juce::Graphics&, juce::Rectangle<int> cell, bool marked, int note) const;

    //==============================================================================
    // What the editor shows, worked out from copies.

    struct KnobRanges
    {
        juce::Range<int> bottom, top;
    };

    // The bottom dial runs from the lowest note to the top, the top dial from the
    // bottom to the highest note; a range that would be empty (both at an end) is
    // given one note, so that either dial can still move.
    static KnobRanges knobRangesFor (int rangeBottom, int rangeTop);

    // The angle of a note on the discs: 12 at half past seven, 96 at half past four.
    static float angleOf (double note);

    struct Cell
    {
        juce::Rectangle<int> bounds;
        bool marked = false;
        int note = 0;
    };

    // The grid of five columns and three rows, ending at the editor's bottom edge.
    static std::array<Cell, 15> gridFor (int width, int height);

    // How the grid is drawn: as laid out where it fits under the controls (the
    // module page); in the shorter chain view, shrunk about the middle of its bottom
    // edge until it does, so that it never covers the dials.
    static juce::AffineTransform gridTransformFor (int width, int height, const Dimensions&);

    struct Layout
    {
        juce::Rectangle<int> methodComboBox, methodLabel, bottomKnob, topKnob, rangeLabel;
    };

    static Layout layoutFor (int width, const Dimensions&);

    // A disc's note name, centred in the disc; and the one font of the grid's names,
    // the largest up to the 32-point one in which every name's outline keeps
    // nameClearance pixels from its disc's ring and from the note's marker (2 px
    // still in the chain view, where the grid is drawn at about 0.7).
    static juce::GlyphArrangement layOutNoteName (const juce::String& name, juce::Rectangle<int> cell, const juce::Font&);
    static juce::Font noteNameFont (const Dimensions&);

    // Where a disc's marker for the note is drawn (an X or a dot, both within this
    // square), and the radius inside which the ring leaves the disc clear.
    static juce::Rectangle<float> markerBounds (juce::Rectangle<int> cell, int note);
    static float ringInside (juce::Rectangle<int> cell);
    static constexpr float nameClearance = 3.0f;

    //==============================================================================
    LimiterMidiModule& module;
    // Declared before the controls that use them, so that they outlive the controls
    // and the value bubbles and menus the controls show with them.
    PitchDialKnobLookAndFeel pitchDialLookAndFeel;
    StandardComboBoxLookAndFeel comboBoxLookAndFeel;
    StandardComboBox methodComboBox;
    juce::Label methodLabel;
    juce::Slider bottomKnob;
    juce::Slider topKnob;
    juce::Label rangeLabel;
    Colors colours;
    Dimensions metrics;
    juce::Font gridFont;

private:
    struct Settings
    {
        int limitMode = LimiterMidiModule::fold;
        int rangeBottom = 24;
        int rangeTop = 60;
    };

    Settings copySettings();
    void sliderValueChanged (juce::Slider*) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LimiterSequencerComponent)
};
