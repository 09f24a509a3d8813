/*
 * Draws the start page in ten states, all from one processor and one shell. Each state gets a
 * fresh SplashPage inside a ShellBackdrop; the loop writes the state's fields into the link, the
 * processor and the page, lets the page update over 25 clock ticks and hands the backdrop to the
 * render function. The link and the processor carry over from state to state, so each pass sets
 * these fields again, even to their resting values.
 */
#include "SplashSnapshots.h"
#include "SnapshotScenes.h"

#include "plugin/PluginProcessor.h"
#include "ui/shell/ResizableComponent.h"
#include "ui/shell/SplashPage.h"
#include "ui/toolkit/Colors.h"
#include "ui/toolkit/Dimensions.h"

#include <cstdlib>

namespace
{
// The editor's whole area: a warm sky behind the page and the bottom bar with the
// product name and the maker's name where the shell draws them.
class ShellBackdrop : public juce::Component
{
public:
    // The page is borrowed, not owned, and has to outlive the backdrop. It covers the area above
    // the bottom bar, and paint draws the sky behind it.
    explicit ShellBackdrop (SplashPage& pageToShow) : page (pageToShow)
    {
        setOpaque (true);
        setSize (dimensions.layoutWidth, dimensions.layoutHeight);
        addAndMakeVisible (page);
        page.setBounds (0, 0, dimensions.layoutWidth, dimensions.layoutHeight - dimensions.bottomBarHeight);
    }

    // Detaches the page while both still exist: the render loop declares the backdrop after the
    // page, so the backdrop is destroyed first.
    ~ShellBackdrop() override { removeChildComponent (&page); }

    void paint (juce::Graphics& g) override
    {
        // The gradient ends at this height too, so the sky reaches its second colour just where
        // the bar begins.
        const auto barTop = (float) (dimensions.layoutHeight - dimensions.bottomBarHeight);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xffe9a089), 0.0f, 0.0f, juce::Colour (0xffd8743f), 0.0f, barTop, false));
        g.fillRect (getLocalBounds().toFloat().withBottom (barTop));

        g.setColour (colours.colour0);
        g.fillRect (0, (int) barTop, dimensions.layoutWidth, dimensions.bottomBarHeight + 1);

        g.setColour (colours.colour4);
        g.setFont (dimensions.titleFont);
        // Both text boxes are centred on y = 544 (522 + 44 / 2 here, 509 + 70 / 2 below), which
        // keeps the two names level despite their different fonts.
        g.drawText ("Lumivane", 14, 522, 392, 44, juce::Justification::centredLeft);
        g.setFont (dimensions.largeFont);
        g.drawText ("Marrowvale", 487, 509, 289, 70, juce::Justification::centred);
    }

private:
    SplashPage& page;
    Colors colours;
    Dimensions dimensions;
};

// The one id fills both the second and the third member.
AvailableClient client (ProductType type, int id, bool clientOutdated = false)
{
    return { type, id, id, clientOutdated, false };
}
} // namespace

void renderSplashSnapshots (const std::function<void (juce::Component&, const juce::String&)>& render)
{
    // The snapshots never ask the maker's web service.
    setenv ("LUMIVANE_UPDATE_HOST", "none", 0);

    LumivaneAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    ResizableComponent shell (processor, processor.parameters, processor.undoManager, processor.communicationManager,
                              processor.sequencerManager);
    // The shell is handed to each page but is never drawn itself.
    shell.stopTimer();

    // Means that no update is offered. It has to differ from the download states used below, since
    // the loop takes any other value as an update to show.
    constexpr int hidden = -1;
    const juce::Array<AvailableClient> four { client (productSaltmere, 42), client (productKelpfold, 0x51ab07),
                                              client (productSaltmere, 7), client (productKelpfold, 1093) };

    // One row for each picture. No row departs from the resting values (false, false, hidden) in
    // more than one of the last three fields.
    struct State
    {
        const char* name;
        juce::Array<AvailableClient> clients;
        bool linkLost;
        bool reconnecting;
        int download;
    };

    const State states[] {
        { "splash-no-clients", {}, false, false, hidden },
        { "splash-one-client", { client (productSaltmere, 42) }, false, false, hidden },
        { "splash-four-clients", four, false, false, hidden },
        { "splash-outdated-client", { client (productSaltmere, 42), client (productKelpfold, 9, true) }, false, false, hidden },
        { "splash-link-lost", {}, true, false, hidden },
        { "splash-reconnecting", {}, false, true, hidden },
        { "splash-update-available", { client (productSaltmere, 42) }, false, false, UpdateChecker::downloadIdle },
        { "splash-update-downloading", { client (productSaltmere, 42) }, false, false, UpdateChecker::downloadRunning },
        { "splash-update-downloaded", { client (productSaltmere, 42) }, false, false, UpdateChecker::downloadDone },
        { "splash-update-failed", { client (productSaltmere, 42) }, false, false, UpdateChecker::downloadFailed },
    };

    auto& link = processor.communicationManager;

    for (const auto& state : states)
    {
        SplashPage page (processor, link, processor.sequencerManager, shell);
        ShellBackdrop view (page);

        // The list as discovery would have found it; the list merges, so it is
        // emptied first.
        page.discovering = true;
        link.clearDiscoveredClients();
        link.setDiscoveredClients (state.clients);

        processor.reconnectNoticeFlag = state.reconnecting;
        processor.updateChecker.updateAvailable = state.download != hidden;
        // For hidden, jmax (0, -1) stores 0, so the marker itself never reaches the checker; the
        // flag set just above is what tells it from a real state.
        processor.updateChecker.downloadState = juce::jmax (0, state.download);
        page.connectionLostLabel.setVisible (state.linkLost);

        // Two dots on the searching line (and the download's): a dot every half
        // second from the first tick on, a second of ticks after it.
        for (int tick = 0; tick <= 24; ++tick)
        {
            // The clock moves before the page updates, in the same order as SnapshotScenes::tick.
            // The 25 passes add about 1042 ms, 1000 of them after the first update.
            SnapshotScenes::advanceTick();
            page.updateUiState();
        }

        render (view, state.name);
    }

    // The last state leaves a client in the link, so it is emptied here before the shell and the
    // processor go.
    link.clearDiscoveredClients();
    processor.reconnectNoticeFlag = false;
}
