#pragma once

#include "ui/toolkit/Colors.h"
#include "ui/toolkit/Dimensions.h"
#include "ui/toolkit/StandardButton.h"
#include "ui/toolkit/StandardComboBox.h"
#include "ui/toolkit/StandardComboBoxLookAndFeel.h"
#include "ui/toolkit/StandardRockerControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class CommunicationManager;
class PitchSequencerManager;

// The overlay on which the user picks the scale the chain quantises to: a scale
// combo box, a root-note stepper and twelve pitch toggles laid out like one octave
// of a keyboard, on a panel above the header control that opened it. Generic MIDI
// mode offers eight scales and a root; sibling mode four scales and no root, and
// the chosen set also goes to the linked sibling. A press outside the panel closes
// the page. Message thread only.
//
// The page keeps no musical state: the chain manager's root, scale and pitch set
// are read as one copy whenever the page shows them. Undo and redo change them
// behind the page's back, so every paint asks for a re-read, which runs right
// after it on the message loop (painting itself changes nothing).
class QuantizerPage : public juce::Component,
                      private juce::AsyncUpdater
{
public:
    struct Scale
    {
        juce::String name;
        int id = 0;
        juce::Array<int> intervals;
    };

    // One round pitch toggle: filled while its pitch is in the set.
    class ScaleButtonLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        ScaleButtonLookAndFeel();
        ~ScaleButtonLookAndFeel() override;

        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                             bool shouldDrawButtonAsDown) override;

        bool lit = true;

    private:
        Colors colours;
        Dimensions dimensions;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScaleButtonLookAndFeel)
    };

    static constexpr int customId = 8;

    QuantizerPage (CommunicationManager&, PitchSequencerManager&);
    ~QuantizerPage() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void setGenericMidi (bool genericMidi);
    void scaleChanged();
    juce::String getScaleName();

    // The pitch classes a scale gives from a root: (interval + root) mod 12 for
    // every interval, in ascending order, duplicates kept.
    static juce::Array<int> pitchClassesOf (const juce::Array<int>& intervals, int root);

    // The panel's rectangle above anchorBounds, and the x of each toggle.
    juce::Rectangle<int> getPanelBounds() const;
    int toggleX (int pitch) const;

    CommunicationManager& communicationManager;
    PitchSequencerManager& sequencerManager;
    juce::Rectangle<int> anchorBounds;
    StandardComboBox scaleCombo;
    juce::Label scaleLabel;
    StandardRockerControl rootRocker;
    juce::Label rootLabel;
    std::array<StandardButton, 12> pitchButtons;
    std::array<ScaleButtonLookAndFeel, 12> pitchButtonLookAndFeels;
    juce::Array<Scale> scales;
    juce::Array<Scale> siblingScales;
    juce::StringArray noteNames;
    bool genericMidi = false;
    Colors colours;
    Dimensions dimensions;
    StandardComboBoxLookAndFeel comboLookAndFeel;

private:
    void handleAsyncUpdate() override;

    // What the page shows of the chain manager, from one copy of its settings: the
    // lit toggles, the stepper's text and enablement, and the combo's scale.
    void refreshFromModel();
    void refreshLitFlags (const juce::Array<int>& pitchClasses);
    void refreshRootStepper();
    void togglePitch (int pitch);

    juce::Array<Scale>& activeScales();
    const Scale& findScale (int id);
    Scale& customScale();
    static juce::String rootName (int root);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuantizerPage)
};
