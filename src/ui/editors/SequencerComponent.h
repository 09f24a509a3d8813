#pragma once

#include "ui/toolkit/UiCommon.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <utility>

class CommunicationManager;
class MidiModule;
class PitchSequencerManager;

// The base of every module editor: the home page shows one per chain entry, as a
// mini view in the chain view or as the module's full edit page, and the shell's
// refresh tick polls the shown one.
class SequencerComponent : public juce::Component
{
public:
    SequencerComponent (CommunicationManager&, PitchSequencerManager&);
    ~SequencerComponent() override;

    virtual void setMiniVisualizer();
    virtual void setFullConfiguration();

    // Copies the module's settings into the controls.
    virtual void refreshState() = 0;

    // The per-tick poll: consumes the module's change flags and follows playback.
    virtual void updateUiState() = 0;

    virtual void modifyTransposeTypeChanged();
    virtual bool isSimpleSequencer();
    virtual int getTalusSliderCount();
    virtual void showModLane (bool show);

    // The custom lane's button text before any lane is picked; empty without one.
    virtual juce::String getDefaultCustomModLaneButtonText();

    // Moves to the next custom lane: the button's next text and the lane's title,
    // or none when the lanes are done.
    virtual std::optional<std::pair<juce::String, juce::String>> incrementCustomModLane();
    virtual void resetCustomModLane();

    CommunicationManager& communicationManager;
    PitchSequencerManager& sequencerManager;

    int displayMode = 0; // 0 mini view, 1 full page
    bool stateReloaded = false;
    bool hasTalus = false;
    juce::Array<juce::Slider*> talusSliders;
    juce::Array<UiCommon::TalusRendering> talusRenderings;
    bool hasStageLane = false;
    bool hasCustomModLane = false;
    bool hasStepRecording = false;
    bool showsProgressionButton = true;

protected:
    // Clicks on the editor's controls leave the keyboard focus where it is (with
    // the host), for every child built so far; constructors call it last.
    void keepClicksFromTakingFocus();

    // Whether the module is still one of the chain's, looked up under the chain's
    // module-list lock (which the refresh tick holds already). An editor whose module
    // the chain replaced or removed reads nothing of it until the home page rebuilds
    // the slot: the chain deletes such modules on the message thread.
    bool isModuleInChain (const MidiModule&) const;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SequencerComponent)
};
