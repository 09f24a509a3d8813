#pragma once

#include "ui/editors/SequencerComponent.h"
#include "ui/toolkit/Dimensions.h"
#include "ui/toolkit/PitchDialKnobLookAndFeel.h"
#include "ui/toolkit/StandardKnob.h"

#include <array>

class PitchShifterMidiModule;

// The Shift module's editor, edited on the home view itself: one pitch dial per
// active looper, centred in a row. A dial holds the lane's stored offset; its look
// shows the offset quantised to the chain's scale.
class PitchShifterSequencerComponent : public SequencerComponent,
                                       private juce::Slider::Listener
{
public:
    PitchShifterSequencerComponent (CommunicationManager&, PitchSequencerManager&, PitchShifterMidiModule&, UiCommon::ClientType);
    ~PitchShifterSequencerComponent() override;

    void refreshState() override;
    void updateUiState() override;
    bool isSimpleSequencer() override;
    void resized() override;

    // Where dial i lies for a looper count in an editor of the given size; the dials
    // beyond the count continue the row, hidden.
    static juce::Rectangle<int> dialBounds (int index, int looperCount, int width, int height, const Dimensions&);

    PitchShifterMidiModule& module;
    const UiCommon::ClientType clientType;
    int looperCount = 0;
    // Declared before the controls that use them, so that they outlive the controls
    // and the value bubbles and menus the controls show with them.
    PitchDialKnobLookAndFeel pitchDialLook;
    std::array<StandardKnob, 7> pitchDials;
    Dimensions dimensions;

private:
    void sliderValueChanged (juce::Slider*) override;
    void showDialsForCount();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PitchShifterSequencerComponent)
};
