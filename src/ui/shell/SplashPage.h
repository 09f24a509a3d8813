#pragma once

#include "link/AvailableClient.h"
#include "ui/toolkit/Colors.h"
#include "ui/toolkit/Countdown.h"
#include "ui/toolkit/Dimensions.h"
#include "ui/toolkit/StandardButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

class CommunicationManager;
class LumivaneAudioProcessor;
class PitchSequencerManager;
class ResizableComponent;

// The page shown before a destination is chosen and after a link was dropped: one
// button per sibling found on this computer on the left, "Connect to MIDI" on the
// right, the installer download below it, and the page's notices (reconnection
// overlay, lost-connection tab, the searching line). The shell's refresh tick calls
// updateUiState while the page is visible. Message thread only.
class SplashPage : public juce::Component
{
public:
    // The stacked client buttons inside the viewport.
    class ClientButtonListComponent : public juce::Component
    {
    public:
        ClientButtonListComponent();
        ~ClientButtonListComponent() override;

        void resized() override;

        // Removes every button from the list and deletes them.
        void reset();

        juce::OwnedArray<StandardButton> buttons;
        int stackHeight = 0;

    private:
        Colors colours;
        Dimensions dimensions;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClientButtonListComponent)
    };

    // Darkens the page behind a message panel hanging from the top edge.
    class BlockOutComponent : public juce::Component
    {
    public:
        explicit BlockOutComponent (const juce::String& message);
        ~BlockOutComponent() override;

        void paint (juce::Graphics&) override;
        void resized() override;

        juce::Label messageLabel;

    private:
        Colors colours;
        Dimensions dimensions;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BlockOutComponent)
    };

    // The client, MIDI and update buttons: a tinted panel with a chevron.
    class ClientOptionLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        ClientOptionLookAndFeel();
        ~ClientOptionLookAndFeel() override;

        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                             bool shouldDrawButtonAsDown) override;

    private:
        Colors colours;
        Dimensions dimensions;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClientOptionLookAndFeel)
    };

    SplashPage (LumivaneAudioProcessor&, CommunicationManager&, PitchSequencerManager&, ResizableComponent&);
    ~SplashPage() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Empties the discovered list and starts looking for any sibling.
    void discoverClients();

    // The per-tick refresh.
    void updateUiState();

    // A client button's text; the int is ignored.
    static juce::String getDestinationOptionName (AvailableClient client, int);

    // Whether a client connection started from this page is still running; client
    // and MIDI clicks are ignored meanwhile.
    bool isConnecting() const noexcept { return connecting; }

    LumivaneAudioProcessor& processor;
    CommunicationManager& communicationManager;
    ResizableComponent& shell;

    juce::Label controllerTitle;
    juce::Label midiTitle;
    juce::Label controllerDescription;
    juce::Label midiDescription;
    StandardButton connectToMidiButton;
    ClientOptionLookAndFeel clientOptionLookAndFeel;
    ClientButtonListComponent clientList;
    juce::Viewport clientViewport;
    bool discovering = false;
    juce::Label searchingLabel;
    StandardButton updateButton;
    juce::Label connectionLostLabel;
    BlockOutComponent reconnectOverlay { "Attempting to reconnect to client..." };
    Colors colours;
    Dimensions dimensions;
    // The page's first tick starts the search's delay of two seconds and the dots'
    // beat, twice a second.
    bool ticked = false;
    Countdown discoveryDelay { 2.0 };
    Countdown dotsBeat { 0.5 };

private:
    void rebuildClientButtons (const juce::Array<AvailableClient>& clients);
    bool clientButtonsDiffer (const juce::Array<AvailableClient>& clients) const;
    void updateDownloadButton();

    // The buttons' actions.
    void connectToMidi();
    void connectToClient (const AvailableClient& client);
    void connectedToClient (ProductType type);
    void startDownload();
    void folderChoiceFinished (bool downloadQueued);
    void openDownloadFolder();

    // The link connects on its own pool; its answers reach the page here.
    bool connecting = false;

    // Between an update click and the end of its folder choice.
    bool choosingFolder = false;

    // The number of client buttons the last layout placed.
    int laidOutButtons = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SplashPage)
};
