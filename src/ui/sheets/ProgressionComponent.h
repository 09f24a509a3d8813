#pragma once

#include "chain/PitchSequencerManager.h"
#include "ui/toolkit/ClockOptionsDialKnobLookAndFeel.h"
#include "ui/toolkit/Colors.h"
#include "ui/toolkit/Dimensions.h"
#include "ui/toolkit/MidiChannelDialKnobLookAndFeel.h"
#include "ui/toolkit/SecondsDialKnobLookAndFeel.h"
#include "ui/toolkit/StandardButton.h"
#include "ui/toolkit/StandardComboBox.h"
#include "ui/toolkit/StandardComboBoxLookAndFeel.h"
#include "ui/toolkit/StandardKnob.h"
#include "ui/toolkit/UiCommon.h"

#include <array>
#include <functional>
#include <optional>
#include <vector>

// The "Advance sequence when" popover of the shown module, above the home page's
// progression button: when the module advances, and for a time period how long
// it is (a note value, or seconds in free timing), for incoming notes which MIDI
// channel advances it. Every change goes to the module at once through its
// progression setter (whose debounce makes it one undo step) and then to the
// home page's change callback. A press outside the panel closes it. Message
// thread only; the module is looked up by index under the module-list lock each
// time, and the setters are called with that lock released.
class ProgressionComponent : public juce::Component,
                             public juce::Slider::Listener
{
public:
    // The selector's items: id and text.
    using Items = std::vector<std::pair<int, juce::String>>;

    // The items for the styles a module permits (indexed by style) and the client.
    static Items itemsFor (const std::array<bool, 4>& permitted, UiCommon::ClientType);

    // The panel's width for the module's style; none when there is no module.
    static int panelWidthFor (std::optional<int> style);

    static constexpr int panelHeight = 116;

    explicit ProgressionComponent (PitchSequencerManager&);
    ~ProgressionComponent() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void sliderValueChanged (juce::Slider*) override;

    // The module's progression shown in the controls, then laid out.
    void refreshState();

    // The panel as it lies for the style last shown, in the popover's coordinates.
    juce::Rectangle<int> getPanelBounds() const;

    PitchSequencerManager& sequencerManager;
    UiCommon::ClientType clientType = UiCommon::notConnected;
    bool isOpen = false;
    int moduleIndex = -1;
    juce::Rectangle<int> anchorBounds;
    // The home page's, installed at every opening: after every change, and when a
    // press outside closes the popover.
    std::function<void()> onChange;
    juce::Label titleLabel;
    const int titleWidth = 240;
    const int selectorWidth = 208;
    StandardKnob secondsKnob;
    StandardKnob noteValueKnob;
    StandardButton freeTimingButton;
    // One per lane; only lane 1's is offered, the others follow the record.
    std::array<StandardKnob, ModulatorProgression::numLanes> channelKnobs;
    juce::Label channelLabel;
    StandardComboBox styleSelector;
    Colors colours;
    Dimensions dimensions;
    MidiChannelDialKnobLookAndFeel channelLookAndFeel;
    SecondsDialKnobLookAndFeel secondsLookAndFeel;
    ClockOptionsDialKnobLookAndFeel noteValueLookAndFeel;
    StandardComboBoxLookAndFeel selectorLookAndFeel;

private:
    struct ModuleCopy
    {
        ModulatorProgression progression;
        std::array<bool, 4> permitted {};
    };

    std::optional<ModuleCopy> copyModule() const;
    MidiModule* fetchModule() const;

    void styleChanged();
    void freeTimingClicked();
    void setFreeTimingColours (bool synced);
    void notifyChange();

    // Set while the model is copied into the controls: their handlers do nothing.
    bool reflectingModel = false;
    // The style the panel was last laid out for; none without a module.
    std::optional<int> shownStyle;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProgressionComponent)
};
