#pragma once

#include "ui/shell/ResizableComponent.h"
#include "ui/toolkit/Colors.h"
#include "ui/toolkit/Dimensions.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

class LumivaneAudioProcessor;

// The plug-in's editor window. It holds the whole editor content at its logical size
// of 784 x 580 and draws it through a scaling transform; the window itself only takes
// that size times 0.5, 0.75, 1.0, 1.25, 1.5, 1.75 or 2.0. Whatever size it is given
// (by its resize corner or by anything else) snaps to the nearest of these, and a new
// scale is kept in the processor and in the user settings file, so the next editor
// opens at it. In Ableton Live a plain space bar also sets the transport toggle
// parameter. Message thread only.
class LumivaneAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     public juce::DragAndDropContainer
{
public:
    // The handle in the bottom-right corner: four diagonal strokes.
    class ResizableCornerLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;

    private:
        Colors palette;
    };

    // The seven scales, smallest first.
    static constexpr float scaleSteps[] = { 0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f };

    explicit LumivaneAudioProcessorEditor (LumivaneAudioProcessor&);
    ~LumivaneAudioProcessorEditor() override;

    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    // The scale a proposed window size snaps to.
    static float snapScale (float width, float height, float layoutWidth, float layoutHeight) noexcept;

    // The scale a new editor opens at for a stored one: a stored scale that is not
    // finite or not above 0 (a "windowSize" without a number reads as 0) opens at 1;
    // any other as it is, only kept small enough for the window's size to fit an int.
    static double openingScale (double storedScale, int layoutWidth, int layoutHeight) noexcept;

    LumivaneAudioProcessor& processor;
    juce::AudioProcessorValueTreeState& valueTreeState;
    juce::AudioParameterBool* transportToggle = nullptr;
    int hostType = 0;
    ResizableComponent content;
    juce::AffineTransform baseTransform;
    juce::ComponentBoundsConstrainer constrainer;
    juce::ResizableCornerComponent corner;
    ResizableCornerLookAndFeel cornerLook;
    Colors palette;
    Dimensions metrics;

private:
    LumivaneAudioProcessorEditor (LumivaneAudioProcessor&, double scale);

    void keepScale (double scale);
    void saveScale (double scale);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumivaneAudioProcessorEditor)
};
