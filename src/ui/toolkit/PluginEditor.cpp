#include "ui/toolkit/PluginEditor.h"

#include "common/Approximately.h"
#include "plugin/HostIdentity.h"
#include "plugin/PluginProcessor.h"
#include "ui/toolkit/X11ErrorFilter.h"

#include <cmath>
#include <iterator>
#include <limits>

namespace
{
// The stored scale, mended as the editor opens at it; the processor then holds the
// scale the editor shows.
double takeOpeningScale (LumivaneAudioProcessor& processor)
{
    const Dimensions metrics;
    const auto scale = LumivaneAudioProcessorEditor::openingScale (processor.windowScale, metrics.layoutWidth,
                                                                   metrics.layoutHeight);

    processor.windowScale = scale;
    return scale;
}

// The framework makes its first X requests for the editor while it builds it and
// its window (on a server without a window manager some of them fail, naming atoms
// that do not exist): the filter is in front before any of it.
LumivaneAudioProcessor& withX11ErrorFilter (LumivaneAudioProcessor& processor)
{
    X11ErrorFilter::install();
    return processor;
}
} // namespace

LumivaneAudioProcessorEditor::LumivaneAudioProcessorEditor (LumivaneAudioProcessor& p)
    : LumivaneAudioProcessorEditor (p, takeOpeningScale (p))
{
}

LumivaneAudioProcessorEditor::LumivaneAudioProcessorEditor (LumivaneAudioProcessor& p, double scale)
    : juce::AudioProcessorEditor (withX11ErrorFilter (p)),
      processor (p),
      valueTreeState (p.parameters),
      hostType (HostIdentity::get().getHostType()),
      content (p, p.parameters, p.undoManager, p.communicationManager, p.sequencerManager),
      corner (this, &constrainer)
{
    // The size in double precision, truncated, snaps like the corner's: a stored scale
    // that is not a step (or too small for one pixel) opens at the nearest step.
    proposeSize ((int) (metrics.layoutWidth * scale), (int) (metrics.layoutHeight * scale));

    constrainer.setSizeLimits (metrics.layoutWidth / 2, metrics.layoutHeight / 2, metrics.layoutWidth * 2,
                               metrics.layoutHeight * 2);
    constrainer.setFixedAspectRatio ((double) metrics.layoutWidth / (double) metrics.layoutHeight);

    corner.setLookAndFeel (&cornerLook);
    corner.setVisible (true);
    addChildComponent (corner);
    corner.toFront (false);

    content.setVisible (true);
    addChildComponent (content);
    content.toBehind (&corner);

    transportToggle = dynamic_cast<juce::AudioParameterBool*> (valueTreeState.getParameter ("max4LiveToggleTransport"));

    // A state restored while the content was being built is shown now; one restored
    // after this stays raised for the refresh tick.
    if (processor.stateRestoredFlag.exchange (false))
        content.initialize();
}

LumivaneAudioProcessorEditor::~LumivaneAudioProcessorEditor()
{
    corner.setLookAndFeel (nullptr);
}

void LumivaneAudioProcessorEditor::parentHierarchyChanged()
{
    // Put on the desktop, in the host's window or a window of its own: from now on
    // the framework's X connection asks about windows the host owns, and the host
    // may have set a handler of its own since the editor was built.
    if (getPeer() != nullptr)
        X11ErrorFilter::install();
}

void LumivaneAudioProcessorEditor::paint (juce::Graphics& g)
{
    // Only around the content: the framework leaves a transformed child's area in
    // its parent's paint, though the opaque content covers every whole pixel of it.
    const auto shown = content.getLocalBounds().toFloat().transformedBy (content.getTransform());
    g.excludeClipRegion (juce::Rectangle<int>::leftTopRightBottom ((int) std::ceil (shown.getX()), (int) std::ceil (shown.getY()),
                                                                   (int) std::floor (shown.getRight()), (int) std::floor (shown.getBottom())));
    g.fillAll (palette.colour0);
}

bool LumivaneAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    const auto plain = ! (modifiers.isShiftDown() || modifiers.isCtrlDown() || modifiers.isAltDown()
                          || modifiers.isCommandDown());

    if (HostIdentity::isAbletonLive (hostType) && key.getKeyCode() == ' ' && plain && transportToggle != nullptr)
        transportToggle->setValueNotifyingHost (1.0f);

    // Never consumed: the host sees every key, the space bar included.
    return false;
}

float LumivaneAudioProcessorEditor::snapScale (float w, float h, float layoutWidth, float layoutHeight) noexcept
{
    // Strict comparisons: a tie keeps the smaller scale. The best distance is a width
    // distance only.
    auto scale = scaleSteps[0];
    auto best = std::abs (w - scale * layoutWidth);

    for (size_t i = 1; i < std::size (scaleSteps); ++i)
    {
        const auto step = scaleSteps[i];
        const auto widthDistance = std::abs (w - step * layoutWidth);

        if (best > widthDistance && best > std::abs (h - step * layoutHeight))
        {
            scale = step;
            best = widthDistance;
        }
    }

    return scale;
}

double LumivaneAudioProcessorEditor::openingScale (double storedScale, int layoutWidth, int layoutHeight) noexcept
{
    if (! std::isfinite (storedScale) || storedScale <= 0.0)
        return 1.0;

    const auto largest = (double) juce::jmax (layoutWidth, layoutHeight, 1);
    const auto limit = std::floor ((double) std::numeric_limits<int>::max() / largest);
    return juce::jmin (storedScale, limit);
}

float LumivaneAudioProcessorEditor::shownScale (int width, int height, double chosenScale, int layoutWidth,
                                                int layoutHeight) noexcept
{
    auto shown = scaleSteps[0];

    for (const auto step : scaleSteps)
    {
        const auto fits = (int) ((float) layoutWidth * step) <= width && (int) ((float) layoutHeight * step) <= height;

        if (fits && ((double) step <= chosenScale || Approximately::equal ((double) step, chosenScale)))
            shown = step;
    }

    return shown;
}

void LumivaneAudioProcessorEditor::proposeSize (int width, int height)
{
    const auto layoutWidth = (float) metrics.layoutWidth;
    const auto layoutHeight = (float) metrics.layoutHeight;
    const auto scale = snapScale ((float) width, (float) height, layoutWidth, layoutHeight);

    // Kept first, so that the layout of the new size shows it.
    keepScale ((double) scale);
    setBounds (getX(), getY(), (int) (layoutWidth * scale), (int) (layoutHeight * scale));

    // Also when the window already had that size (a host kept it larger than the
    // step shown before): the content follows the new scale.
    layOutContent();
}

void LumivaneAudioProcessorEditor::resized()
{
    layOutContent();
}

void LumivaneAudioProcessorEditor::layOutContent()
{
    const auto scale = shownScale (getWidth(), getHeight(), processor.windowScale, metrics.layoutWidth, metrics.layoutHeight);
    const auto shownWidth = (int) ((float) metrics.layoutWidth * scale);
    const auto shownHeight = (int) ((float) metrics.layoutHeight * scale);

    // The content keeps its logical size; its transform scales it to the step and
    // centres it in a larger window, whose rest shows the backdrop painted here.
    const auto factor = juce::jmin ((float) shownWidth / (float) metrics.width, (float) shownHeight / (float) metrics.height);
    const auto left = juce::jmax (0, (getWidth() - shownWidth) / 2);
    const auto top = juce::jmax (0, (getHeight() - shownHeight) / 2);
    content.setTransform (baseTransform.scaled (factor).translated ((float) left, (float) top));
    content.resized();

    corner.setBounds (getWidth() - metrics.margin, getHeight() - metrics.margin, metrics.margin, metrics.margin);
}

void LumivaneAudioProcessorEditor::keepScale (double scale)
{
    const auto before = processor.windowScale;
    processor.windowScale = scale;

    if (! Approximately::equal (before, scale))
        saveScale (scale);
}

void LumivaneAudioProcessorEditor::saveScale (double scale)
{
    auto config = processor.fileManager.getUserDataConfig();

    if (config == nullptr)
        return;

    for (auto* child = config->getFirstChildElement(); child != nullptr;)
    {
        auto* next = child->getNextElement();

        if (child->getTagName().equalsIgnoreCase (FileManager::windowSizeKey))
            config->removeChildElement (child, true);

        child = next;
    }

    // The framework's shortest decimal that reads back as the same double ("1.25").
    config->createNewChildElement (FileManager::windowSizeKey)->setAttribute (FileManager::valueAttribute, scale);
    processor.fileManager.writeUserDataConfig (config.get());
}

void LumivaneAudioProcessorEditor::CornerConstrainer::applyBoundsToComponent (juce::Component&, juce::Rectangle<int> bounds)
{
    editor.proposeSize (bounds.getWidth(), bounds.getHeight());
}

void LumivaneAudioProcessorEditor::ResizableCornerLookAndFeel::drawCornerResizer (juce::Graphics& g, int w, int h, bool, bool)
{
    const auto width = (float) w;
    const auto height = (float) h;
    const auto thickness = juce::jmin (width, height) * 0.075f;

    g.setColour (palette.colour4.withAlpha ((juce::uint8) 0x40));

    for (const auto i : { 0.0f, 0.3f, 0.6f, 0.9f })
        g.drawLine (width * i, height + 1.0f, width + 1.0f, height * i, thickness);
}
