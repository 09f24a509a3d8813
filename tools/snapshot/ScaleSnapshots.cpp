#include "ScaleSnapshots.h"
#include "SnapshotScenes.h"

#include "chain/PitchSequencerManager.h"
#include "link/CommunicationManager.h"
#include "ui/shell/QuantizerPage.h"
#include "ui/toolkit/Colors.h"
#include "ui/toolkit/Dimensions.h"

namespace
{
// The editor's background with the header control that opened the page, and the
// page over both, as the home page lays them out.
class ScaleScene : public juce::Component
{
public:
    ScaleScene (CommunicationManager& link, PitchSequencerManager& chain, bool genericMidi)
        : page (link, chain)
    {
        setOpaque (true);
        setSize (metrics.width, metrics.height);

        header.setJustificationType (juce::Justification::centred);
        header.setColour (juce::Label::textColourId, palette.colour4);
        header.setFont (metrics.largeFont);
        header.setBounds (anchor);
        addAndMakeVisible (header);

        page.anchorBounds = anchor;
        page.setGenericMidi (genericMidi);
        header.setText (page.getScaleName(), juce::dontSendNotification);
        page.setBounds (getLocalBounds());
        addAndMakeVisible (page);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (palette.colour0);
        g.setColour (palette.colour4.withAlpha ((juce::uint8) 0x80));
        g.drawRoundedRectangle (anchor.toFloat().reduced (0.5f), 6.0f, 1.0f);
    }

private:
    Colors palette;
    Dimensions metrics;
    // A header control in the middle of the editor, low enough for the panel's
    // 256 pixels above it.
    const juce::Rectangle<int> anchor { (784 - 256) / 2, 300, 256, 44 };
    juce::Label header;
    QuantizerPage page;
};

void renderScene (const std::function<void (juce::Component&, const juce::String&)>& render, ScaleScene& scene,
                  const juce::String& name)
{
    // The combo box lays its text out after its first paint, on the message loop.
    scene.createComponentSnapshot (scene.getLocalBounds());
    SnapshotScenes::dispatchPending();
    render (scene, name);
}
} // namespace

void renderScaleSnapshots (const std::function<void (juce::Component&, const juce::String&)>& render)
{
    CommunicationManager link;
    PitchSequencerManager chain;

    chain.setRootNote (2);
    chain.setQuantizerPitches ({ 1, 2, 4, 6, 7, 9, 11 }, ScaleOption::scaleMajor);
    {
        ScaleScene scene (link, chain, true);
        renderScene (render, scene, "scale-page-midi");
    }

    chain.setQuantizerPitches ({ 0, 3, 7, 10 }, ScaleOption::scaleCustom);
    {
        ScaleScene scene (link, chain, true);
        renderScene (render, scene, "scale-page-midi-custom");
    }

    chain.setQuantizerPitches ({ 0, 7 }, ScaleOption::scaleOctavesAndFifths);
    {
        ScaleScene scene (link, chain, false);
        renderScene (render, scene, "scale-page-sibling");
    }
}
