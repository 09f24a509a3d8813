#pragma once

#include "chain/PitchSequencerManager.h"
#include "ui/editors/SequencerComponent.h"
#include "ui/toolkit/ClockOptionsDialKnobLookAndFeel.h"
#include "ui/toolkit/Colors.h"
#include "ui/toolkit/DescriptionLookAndFeel.h"
#include "ui/toolkit/Dimensions.h"
#include "ui/toolkit/IntDialKnobLookAndFeel.h"
#include "ui/toolkit/LabelComboBoxLookAndFeel.h"
#include "ui/toolkit/PageSwitcherButtonLookAndFeel.h"
#include "ui/toolkit/PercentDialKnobLookAndFeel.h"
#include "ui/toolkit/RollerKnobLookAndFeel.h"
#include "ui/toolkit/SecondsDialKnobLookAndFeel.h"
#include "ui/toolkit/StandardButton.h"
#include "ui/toolkit/StandardComboBox.h"
#include "ui/toolkit/StandardComboBoxLookAndFeel.h"
#include "ui/toolkit/StandardKnob.h"

#include <atomic>
#include <functional>
#include <optional>

// The popover of the shown module's role (generate, transpose or branch; a Beat
// module rearranges instead of transposing) and the options of that role, hanging
// below the home page's module-type button. Edits go through the module's setters
// and, for the octave, the chain's; the module turns them into undo steps. A press
// on the popover outside the strip of role buttons closes it. Message thread only.
//
// Locks: refreshState copies the chain's octave under the chain's main lock, then
// the module under the module-list lock and the module's lock, and sets the
// controls without notifying, so that it calls no setter: call it holding none of
// the chain's locks. The handlers look the module up, release the lock, and only
// then call the setters, which declare under the main lock.
class ModuleTypeComponent : public juce::Component,
                            public juce::Slider::Listener
{
public:
    // What the popover shows of the edited module, copied at one moment.
    struct ModuleCopy
    {
        int type = ModuleTypes::noModule;
        MidiModule::MidiModuleType role = MidiModule::generate;
        ModulatorProgressionStyle style = ModulatorProgressionStyle::none;
        juce::Array<MidiModule::MidiModuleType> acceptedRoles;
        bool fixedModifyMode = false;
        MidiModule::ModifyMode modifyMode = MidiModule::scalar;
        MidiModule::GenerateMode generateMode;
        MidiModule::AddingMode addingMode;
        // Of a Beat module only.
        std::optional<bool> followPitch;
        std::optional<int> rearrangeMode;
    };

    // What the controls show for a copy: which show, which are enabled, their texts.
    struct Shown
    {
        bool generateButton = false, transposeButton = false, branchButton = false;
        int generateStyle = 2, transposeStyle = 2, branchStyle = 2;
        juce::String transposeText { "Transpose" };
        juce::String resetText { "Reset" };
        bool generateRows = false;
        bool resetEnabled = true;
        bool relativeKnob = false, relativeEnabled = false, secondsKnob = false, syncedKnob = false;
        juce::Array<int> gateItems;
        bool descriptions = false;
        bool followPitchRow = false;
        bool scalarTonesRow = false, scalarTonesEnabled = true;
        bool rearrangeRow = false;
        // None leaves the description as it was.
        std::optional<juce::String> rearrangeDescription;
        bool branchRows = false;
        int panelHeight = 204;
    };

    static Shown shownFor (const ModuleCopy&);

    // The gate types offered for a progression style, as item ids.
    static juce::Array<int> gateItemsFor (ModulatorProgressionStyle);

    // The panel's height for a role.
    static int panelHeightFor (int role);

    // The description of a rearrange mode; none for a value outside 1..3.
    static std::optional<juce::String> rearrangeDescriptionFor (int mode);

    // The short item text of a gate type.
    static juce::String gateItemText (int gateType);

    explicit ModuleTypeComponent (PitchSequencerManager&);
    ~ModuleTypeComponent() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void sliderValueChanged (juce::Slider*) override;

    // The module at moduleIndex shown in the controls, then laid out and repainted;
    // nothing when the index names no module.
    void refreshState();

    // An On/Off toggle's text and colours.
    void setButtonActive (juce::TextButton&, bool on);

    // The panel's top and height as last laid out.
    int getPanelTop() const noexcept { return anchorBounds.getBottom() + 2 * dimensions.margin; }
    int getPanelHeight() const noexcept { return panelHeight; }

    // Raised after a role change and after a Beat rearrange-mode change; the home
    // page's refresh serves and clears it.
    std::atomic<bool> modeChanged { false };
    PitchSequencerManager& sequencerManager;

    StandardButton generateButton, transposeButton, branchButton;
    StandardKnob octaveKnob;
    juce::Label octaveLabel;
    StandardButton allowNotesButton;
    juce::Label allowNotesLabel, allowNotesDescription;
    StandardButton resetButton;
    juce::Label resetLabel, resetDescription;
    StandardComboBox gateTypeComboBox;
    StandardKnob relativeLengthKnob, secondsLengthKnob, syncedLengthKnob;
    juce::Label noteLengthLabel;
    StandardKnob velocityKnob;
    juce::Label velocityLabel;
    StandardButton followPitchButton;
    juce::Label followPitchLabel, followPitchDescription;
    StandardButton scalarTonesButton;
    juce::Label scalarTonesLabel, scalarTonesDescription;
    StandardComboBox rearrangeComboBox;
    juce::Label rearrangeLabel, rearrangeDescription;
    StandardButton keepNoteButton;
    juce::Label keepNoteLabel, keepNoteDescription;
    StandardButton transposedButton;
    juce::Label transposedLabel, transposedDescription;
    StandardButton holdButton;
    juce::Label holdLabel, holdDescription;
    StandardKnob probabilityKnob;
    juce::Label probabilityLabel, probabilityDescription;

    // The edited module's editor: told when the transposition unit changes; gone
    // when a rebuild deleted it.
    juce::Component::SafePointer<SequencerComponent> editor;
    int moduleIndex = -1;
    juce::Rectangle<int> anchorBounds;
    std::function<void()> onSheetChange;
    // Until the first opening the module's knobs change nothing.
    bool hasBeenOpened = false;

    Colors colours;
    Dimensions dimensions;
    PageSwitcherButtonLookAndFeel generateButtonLookAndFeel, transposeButtonLookAndFeel, branchButtonLookAndFeel;
    LabelComboBoxLookAndFeel gateTypeLookAndFeel;
    IntDialKnobLookAndFeel octaveLookAndFeel;
    PercentDialKnobLookAndFeel percentLookAndFeel;
    SecondsDialKnobLookAndFeel secondsLookAndFeel;
    ClockOptionsDialKnobLookAndFeel syncedLookAndFeel;
    RollerKnobLookAndFeel probabilityLookAndFeel;
    StandardComboBoxLookAndFeel rearrangeLookAndFeel;
    DescriptionLookAndFeel descriptionLookAndFeel;

private:
    // The module at moduleIndex, looked up under the module-list lock (released on
    // return); it lives until the current message-thread call returns.
    MidiModule* fetchModule() const;
    std::optional<ModuleCopy> copyModule() const;

    void roleClicked (MidiModule::MidiModuleType);
    void editGenerateMode (const std::function<void (MidiModule::GenerateMode&)>&);
    void editAddingMode (const std::function<void (MidiModule::AddingMode&)>&);
    void followPitchClicked();
    void scalarTonesClicked();
    void rearrangeChanged();
    void gateTypeChanged();
    void notifySheetChange();

    juce::Array<juce::Component*> allControls();
    void layOutRoleButtons (int top);

    int panelHeight = 204;
    bool isBeat = false;
    int shownRole = 0;
    // Set while the model is copied into the controls: their handlers do nothing.
    bool reflectingModel = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModuleTypeComponent)
};
