/*
 * Click handlers change active or selectedLooper and then have the editor refresh itself, so both
 * fields hold the mode's state between refreshes. The handlers keep references to the editor and
 * the processor, so both must outlive the buttons.
 */
#include "ui/editors/LooperPositionControls.h"

#include "chain/PitchSequencerManager.h"
#include "plugin/PluginProcessor.h"
#include "ui/editors/SequencerComponent.h"

LooperPositionControls::LooperPositionControls (bool backTopLeft, bool backTopRight, bool backBottomLeft, bool backBottomRight)
    : backLook (12.0f, backTopLeft, backTopRight, backBottomLeft, backBottomRight)
{
}

LooperPositionControls::~LooperPositionControls()
{
    changeButton.setLookAndFeel (nullptr);
    backButton.setLookAndFeel (nullptr);
}

void LooperPositionControls::keepSelectionWithin (int looperCount) noexcept
{
    // With 3 loopers an index of 2 stays and 3 falls back to 0; with a count of 0 the result is
    // also 0.
    if (selectedLooper < 0 || selectedLooper >= looperCount)
        selectedLooper = 0;
}

void LooperPositionControls::attach (SequencerComponent& editor, LumivaneAudioProcessor& processor)
{
    changeButton.setButtonText ("Change looper positions");
    changeButton.setLookAndFeel (&changeLook);
    changeButton.onClick = [this, &editor, &processor]
    {
        processor.stopSequence();
        active = true;
        editor.refreshState();
    };
    editor.addChildComponent (changeButton);

    backButton.setButtonText ("Back");
    backButton.setLookAndFeel (&backLook);
    backButton.onClick = [this, &editor]
    {
        active = false;
        editor.refreshState();
    };
    editor.addChildComponent (backButton);

    rocker.displayValue = [this] { return "Looper " + juce::String (selectedLooper + 1) + " position"; };
    rocker.buttonsEnabled = [this, &editor]
    {
        // Indices start at 0, so with 3 active loopers the upward button is off at 2, which
        // displays as "Looper 3".
        return std::make_pair (selectedLooper > 0, selectedLooper < editor.sequencerManager.getActiveLooperCount() - 1);
    };
    rocker.onChange = [this, &editor] (int step)
    {
        selectedLooper += step;
        editor.refreshState();
    };
    editor.addChildComponent (rocker);
}
