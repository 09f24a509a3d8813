#pragma once

#include "engine/MidiModule.h"
#include "plugin/ParameterBindings.h"
#include "ui/toolkit/Colors.h"
#include "ui/toolkit/Dimensions.h"
#include "ui/toolkit/StandardComboBox.h"
#include "ui/toolkit/StandardComboBoxLookAndFeel.h"
#include "ui/toolkit/UiCommon.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <iterator>

class LumivaneAudioProcessor;
class PitchSequencerManager;

// The assignable parameters sheet: one box per host parameter slot, binding it to a
// setting of the module whose page is current, to a global setting, or to nothing.
// The left half of the page is dimmed; a press there hides the sheet. The rows show
// the bindings as they were when the sheet was opened. Message thread only.
//
// Locks: the binding table is copied under its own lock and the chain read under
// its module-list lock afterwards, never the other way round; binding and
// unbinding are called with no lock held.
class ParametersComponent : public juce::Component
{
public:
    // A box that drops presses and releases while ignoreMouse is set: the sheet sets
    // it from a drag until the release, so that the end of a drag opens no menu.
    class IgnoreDragComboBox : public StandardComboBox
    {
    public:
        IgnoreDragComboBox();
        ~IgnoreDragComboBox() override;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        bool ignoreMouse = false;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IgnoreDragComboBox)
    };

    class ParametersListComponent : public juce::Component
    {
    public:
        using AssignmentTable = std::array<ParameterBindings::AssignmentSlot, ParameterBindings::numAssignableSlots>;
        using GlobalNames = std::array<juce::String, 9>;

        static constexpr int numRows = ParameterBindings::numAssignableSlots;

        struct Item
        {
            int id = 0;
            juce::String text;
        };

        // What one box shows: its items in order, the selected id (0 for none), the
        // text shown while nothing is selected, and whether "Unassigned" can be
        // chosen.
        struct RowContents
        {
            juce::Array<Item> items;
            int selectedId = 0;
            juce::String emptyText;
            bool unassignedEnabled = true;
        };

        ParametersListComponent (LumivaneAudioProcessor&, PitchSequencerManager&, juce::Component& menuParent);
        ~ParametersListComponent() override;

        void resized() override;

        // Stores the module index and, when a module stands there, rebuilds every row
        // for it, offering the module's settings for MIDI output or for a sibling.
        void updateParametersList (int moduleIndex, bool forMidiOutput);

        // The global settings offered for a destination: only "Octave" with MIDI
        // output, the glide time and the seven loopers' directions otherwise. Empty
        // names are not offered.
        static GlobalNames globalNames (int currentDestination);

        // The name a module type shows in "In use by": types 3 to 13 only.
        static juce::String typeName (int type);

        // Row row's box for the module at moduleIndex: a setting another slot binds is
        // left out; a slot bound to another module reads "In use by" that module and
        // cannot be unassigned here. chainTypes holds the type of every chain entry.
        static RowContents rowContents (int row, int moduleIndex, const juce::Array<MidiModule::ParameterDestination>& destinations,
                                        const GlobalNames& globals, const AssignmentTable& table, const juce::Array<int>& chainTypes);

        LumivaneAudioProcessor& processor;
        PitchSequencerManager& sequencerManager;
        std::array<juce::Label, numRows> rowLabels;
        std::array<IgnoreDragComboBox, numRows> boxes;
        StandardComboBoxLookAndFeel boxLook;
        juce::Label descriptionLabel;
        int moduleIndex = -1;
        int contentHeight = 0;
        int moduleIdBase = 1;
        int globalIdBase = 1000;
        Colors colors;
        Dimensions dimensions;

    private:
        void applyRow (int row, const RowContents&);
        void rowChanged (int row);

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParametersListComponent)
    };

    ParametersComponent (LumivaneAudioProcessor&, PitchSequencerManager&);
    ~ParametersComponent() override;

    // Fills the rows for the module at moduleIndex (MIDI output's settings for client
    // type 3) and shows the sheet in front with keyboard focus. No module there:
    // the rows stay as they were and the sheet still opens.
    void open (int moduleIndex, UiCommon::ClientType);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    PitchSequencerManager& sequencerManager;
    ParametersListComponent list;
    juce::Viewport viewport;
    juce::Label titleLabel;
    Colors colors;
    Dimensions dimensions;

private:
    void setIgnoreMouse (bool ignore);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParametersComponent)
};
