#include "ui/toolkit/PluginEditor.h"

#include "common/Approximately.h"
#include "plugin/HostIdentity.h"
#include "plugin/PluginProcessor.h"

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
} // namespace

LumivaneAudioProcessorEditor::LumivaneAudioProcessorEditor (LumivaneAudioProcessor& p)
    : LumivaneAudioProcessorEditor (p, takeOpeningScale (p))
{
}

LumivaneAudioProcessorEditor::LumivaneAudioProcessorEditor (LumivaneAudioProcessor& p, double scale)
    : juce::AudioProcessorEditor (p),
      processor (p),
      valueTreeState (p.parameters),
      hostType (HostIdentity::get().getHostType()),
      content (p, p.parameters, p.undoManager, p.communicationManager, p.sequencerManager),
      corner (this, &constrainer)
{
    // The size in double precision, truncated. A size that did not change from the
    // empty one (a scale too small for one pixel) gets no resized() from setBounds:
    // the first layout is run here, so it snaps like any other.
    const auto before = getBounds();
    setBounds (getX(), getY(), (int) (metrics.layoutWidth * scale), (int) (metrics.layoutHeight * scale));

    if (getBounds() == before)
        resized();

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

void LumivaneAudioProcessorEditor::parentHierarchyChanged() {}

void LumivaneAudioProcessorEditor::paint (juce::Graphics& g)
{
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

void LumivaneAudioProcessorEditor::resized()
{
    const auto layoutWidth = (float) metrics.layoutWidth;
    const auto layoutHeight = (float) metrics.layoutHeight;
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    const auto scale = snapScale (w, h, layoutWidth, layoutHeight);
    const auto targetWidth = (int) (layoutWidth * scale);
    const auto targetHeight = (int) (layoutHeight * scale);

    if (getWidth() == targetWidth && getHeight() == targetHeight)
    {
        // The content keeps its logical size; only its transform follows the window.
        const auto factor = juce::jmin (w / (float) metrics.width, h / (float) metrics.height);
        content.setTransform (baseTransform.scaled (factor));
        content.resized();
    }
    else
    {
        // Re-enters resized() at the target size, which then scales the content.
        setBounds (getX(), getY(), targetWidth, targetHeight);
    }

    // Also when the size given was already a step's: the processor always holds the
    // scale shown, and the next editor opens at it.
    keepScale ((double) scale);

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

void LumivaneAudioProcessorEditor::ResizableCornerLookAndFeel::drawCornerResizer (juce::Graphics& g, int w, int h, bool, bool)
{
    const auto width = (float) w;
    const auto height = (float) h;
    const auto thickness = juce::jmin (width, height) * 0.075f;

    g.setColour (palette.colour4.withAlpha ((juce::uint8) 0x40));

    for (const auto i : { 0.0f, 0.3f, 0.6f, 0.9f })
        g.drawLine (width * i, height + 1.0f, width + 1.0f, height * i, thickness);
}
