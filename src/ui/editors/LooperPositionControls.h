#pragma once

#include "ui/toolkit/NestledButtonLookAndFeel.h"
#include "ui/toolkit/StandardButton.h"
#include "ui/toolkit/StandardRockerControl.h"

class LumivaneAudioProcessor;
class SequencerComponent;

// The looper-position mode's controls of the Step and Morph editors: "Change looper
// positions" stops the sequence and enters the mode, "Back" leaves it, and the rocker
// picks which active looper the stage buttons place. Each ends in the editor's refresh,
// which places and shows the controls.
class LooperPositionControls
{
public:
    // The corners of the "Back" button that are rounded.
    LooperPositionControls (bool backTopLeft, bool backTopRight, bool backBottomLeft, bool backBottomRight);
    ~LooperPositionControls();

    // Adds the controls to the editor, hidden.
    void attach (SequencerComponent& editor, LumivaneAudioProcessor&);

    // The selected looper kept, or 0 when it is not below the active looper count.
    void keepSelectionWithin (int looperCount) noexcept;

    bool active = false;
    int selectedLooper = 0;

private:
    // Before the buttons, which point at them.
    NestledButtonLookAndFeel changeLook { 12.0f, true, true, false, false };
    NestledButtonLookAndFeel backLook;

public:
    StandardButton changeButton;
    StandardButton backButton;
    StandardRockerControl rocker;

    JUCE_DECLARE_NON_COPYABLE (LooperPositionControls)
};
