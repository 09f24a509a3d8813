#pragma once

#include "ui/shell/ResizableComponent.h"
#include "ui/toolkit/EmbeddedWindowFocus.h"
#include "ui/toolkit/Colors.h"
#include "ui/toolkit/Dimensions.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

class LumivaneAudioProcessor;

// The plug-in's editor window. It holds the whole editor content at its logical size
// of 784 x 580 and draws it through a scaling transform at one of seven scales: 0.5,
// 0.75, 1.0, 1.25, 1.5, 1.75 or 2.0. The resize corner chooses the scale: its size
// snaps to the nearest step, the window takes that step's size, and the scale is kept
// in the processor and in the user settings file, so the next editor opens at it. A
// size given by anything else (a host that sizes the plug-in's window itself, or
// keeps its larger window after the corner asked for a smaller one) is kept: the
// content shows whole at the largest step up to the chosen one that fits, centred on
// the editor's own backdrop. In Ableton Live a plain space bar also sets the transport
// toggle parameter. Message thread only.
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

    // The corner's constrainer: the sizes it settles on are the musician's choice of
    // scale, handed to the editor rather than set as they are.
    class CornerConstrainer : public juce::ComponentBoundsConstrainer
    {
    public:
        explicit CornerConstrainer (LumivaneAudioProcessorEditor& e) : editor (e) {}

        void applyBoundsToComponent (juce::Component&, juce::Rectangle<int> bounds) override;

    private:
        LumivaneAudioProcessorEditor& editor;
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

    // The scale the content shows at in a window of the given size: the largest step
    // up to the chosen scale whose size fits in it; the smallest step when none does.
    static float shownScale (int width, int height, double chosenScale, int layoutWidth, int layoutHeight) noexcept;

    // A size the musician asked for (the corner's, or the opening one): snapped to the
    // nearest step, which the window takes and the processor keeps.
    void proposeSize (int width, int height);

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
    CornerConstrainer constrainer { *this };
    juce::ResizableCornerComponent corner;
    ResizableCornerLookAndFeel cornerLook;
    Colors palette;
    Dimensions metrics;
    EmbeddedWindowFocus windowFocus { *this };

private:
    LumivaneAudioProcessorEditor (LumivaneAudioProcessor&, double scale);

    void layOutContent();
    void keepScale (double scale);
    void saveScale (double scale);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumivaneAudioProcessorEditor)
};
