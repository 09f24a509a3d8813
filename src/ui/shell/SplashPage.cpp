/*
 * Builds and runs the page on which a destination is picked, with found clients on the left and
 * MIDI on the right. updateUiState is the hub: called repeatedly, it shows the reconnect overlay,
 * starts the search after a delay, rebuilds the client buttons when the found clients change, and
 * keeps the update button in step with the download. Clicks go out to the processor, the
 * communication manager or the shell's home page, and late answers return through a SafePointer
 * because the page may have been deleted meanwhile. The flags discovering, connecting and
 * choosingFolder carry the state between these calls. A layout depends on the number of client
 * buttons, so a change to the list has to be followed by resized().
 */
#include "ui/shell/SplashPage.h"

#include "link/CommunicationManager.h"
#include "plugin/DocumentOpener.h"
#include "plugin/PluginProcessor.h"
#include "ui/shell/ResizableComponent.h"
#include "ui/toolkit/MenuButtonLookAndFeel.h"
#include "ui/toolkit/TextIfChanged.h"

#include <cmath>

namespace
{
const juce::String updateText { "Update available! Download" };
const juce::String downloadedText { "Downloaded! Click to open" };
const juce::String downloadFailedText { "Download failed! Retry?" };
// Also the stem that withNextDot extends, so the label and the dots have to use the same constant.
const juce::String searchingText { "Searching for clients" };

void setUpLabel (juce::Label& label, const juce::String& text, juce::Justification justification, juce::Colour colour)
{
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (justification);
    label.setColour (juce::Label::textColourId, colour);
}


// "", ".", ".." and "..." after a stem: one dot more each time, back to one after three.
juce::String withNextDot (const juce::String& current, const juce::String& stem)
{
    if (current == stem + ".")
        return stem + "..";

    if (current == stem + "..")
        return stem + "...";

    // The text itself holds the position in the cycle: "Downloading." becomes "Downloading..",
    // then "Downloading...", and that one matches neither test and falls through to a single dot.
    // Any other text lands here too, which is how the update button passes from its offer to
    // "Downloading." on the first beat of a running download.
    return stem + ".";
}
} // namespace

//==============================================================================
SplashPage::ClientButtonListComponent::ClientButtonListComponent() = default;

SplashPage::ClientButtonListComponent::~ClientButtonListComponent()
{
    // The page's destructor has usually emptied the list already; a second reset finds no buttons
    // and does nothing.
    reset();
}

void SplashPage::ClientButtonListComponent::resized()
{
    // SplashPage::resized computes the same button height for the viewport, so the two formulas
    // have to change together.
    const auto buttonHeight = 2 * dimensions.mediumTextHeight;
    auto y = 0;

    for (auto* button : buttons)
    {
        button->setBounds (0, y, getWidth(), buttonHeight);
        y += buttonHeight + dimensions.margin;
    }

    // -16 for an empty list: whoever sizes the list clamps it.
    stackHeight = buttonHeight * buttons.size() + dimensions.margin * (buttons.size() - 1);
}

// Leaves stackHeight at its old value: callers run resized() on the list afterwards, or the page
// would lay out room for buttons that are gone.
void SplashPage::ClientButtonListComponent::reset()
{
    for (auto* button : buttons)
    {
        // Each button is detached from its parent and from the shared look-and-feel while it still
        // exists; the clear() below then deletes it, as the array owns its buttons.
        removeChildComponent (button);
        button->setLookAndFeel (nullptr);
    }

    buttons.clear();
}

//==============================================================================
SplashPage::BlockOutComponent::BlockOutComponent (const juce::String& message)
{
    setUpLabel (messageLabel, message, juce::Justification::centred, colours.colour4);
    addAndMakeVisible (messageLabel);

    // Keys go nowhere behind the overlay while it shows.
    setWantsKeyboardFocus (true);
}

SplashPage::BlockOutComponent::~BlockOutComponent() = default;

void SplashPage::BlockOutComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x59));

    // The panel hangs from the top edge behind the message.
    const auto label = messageLabel.getBounds();
    // Starting at -8 with 8 added to the height puts the lower edge one margin below the label,
    // while the upper corners, rounded by 6, fall outside the component. The panel therefore looks
    // cut off by the top edge.
    g.setColour (colours.colour3.withAlpha ((juce::uint8) 0xBF));
    g.fillRoundedRectangle (juce::Rectangle<int> (label.getX(), -8, label.getWidth(),
                                                  label.getBottom() + dimensions.margin + 8)
                                .toFloat(),
                            6.0f);
}

void SplashPage::BlockOutComponent::resized()
{
    // The wording picks the layout: a message without the reconnect phrase gets half the width and
    // three lines of height. For a width of 1000 the notice spans 308 to 692, any other message
    // 250 to 750. Rewording the overlay's message in the header can thus change its layout.
    const auto w = getWidth();

    // The reconnect notice on one line, as wide as it needs at its size.
    if (messageLabel.getText().contains ("Attempting to reconnect"))
        messageLabel.setBounds (w / 2 - 192, dimensions.margin, 384, dimensions.mediumTextHeight);
    else
        messageLabel.setBounds (w / 4, dimensions.margin, w / 2, 3 * dimensions.mediumTextHeight);

    messageLabel.setFont (dimensions.mediumFont);
}

//==============================================================================
SplashPage::ClientOptionLookAndFeel::ClientOptionLookAndFeel() = default;
SplashPage::ClientOptionLookAndFeel::~ClientOptionLookAndFeel() = default;

void SplashPage::ClientOptionLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                                bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // Pressed wins over highlighted, since a pressed button is normally under the mouse as well.
    // The panel gets denser from idle to highlighted to pressed: 38, 51 and 64 of 255, or about
    // 15, 20 and 25 percent.
    const auto alpha = shouldDrawButtonAsDown ? 0x40 : shouldDrawButtonAsHighlighted ? 0x33 : 0x26;
    g.setColour (colours.colour3.withAlpha ((juce::uint8) alpha));
    g.fillRoundedRectangle (button.getLocalBounds().toFloat(), 6.0f);

    // The chevron at the left edge.
    const auto middle = (float) button.getHeight() / 2.0f;
    // drawButtonText repeats this half margin and the width of 12 to keep its text clear of the
    // chevron, so a change here belongs there too.
    const auto left = (float) dimensions.margin / 2.0f;
    const auto tip = left + 12.0f;
    g.setColour (colours.colour4);
    g.drawLine (left, middle - 8.0f, tip, middle, 2.0f);
    g.drawLine (left, middle + 8.0f, tip, middle, 2.0f);
}

void SplashPage::ClientOptionLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // The caption alone decides the drawing, so these tests depend on the wording that
    // getDestinationOptionName produces. The MIDI and update buttons name no product and take the
    // plain branch.
    const auto text = button.getButtonText();

    if (! text.contains ("Saltmere") && ! text.contains ("Kelpfold"))
    {
        g.setColour (colours.colour4);
        MenuButtonLookAndFeel::drawTextAfterChevron (g, text, dimensions.mediumFont, button.getLocalBounds(), dimensions);
        return;
    }

    // The product in full colour, the id or "Outdated" after it set apart, a gap
    // clear of the chevron and as much clear of the right edge.
    const auto gap = dimensions.margin / 2;
    // With a margin of 16 the gap is 8 and the chevron ends at 20. The text area then starts at 28
    // and is 36 narrower than the button, which leaves 8 free at the right.
    const auto chevronRight = gap + 12;
    // The bracket stays with the tail: a caption ending in "(00AB12)" is split just before "(".
    // Without a bracket the tail is empty and the first part holds the whole caption.
    const auto tail = text.fromFirstOccurrenceOf ("(", true, false);

    juce::AttributedString attributed;
    attributed.setJustification (juce::Justification::centred);
    attributed.setWordWrap (juce::AttributedString::byWord);
    attributed.append (text.upToFirstOccurrenceOf ("(", false, false), dimensions.mediumFont, colours.colour4);
    attributed.append (tail, dimensions.mediumFont,
                       tail.contains ("Outdated") ? colours.colour2 : colours.colour4.withAlpha ((juce::uint8) 0x80));
    attributed.draw (g, juce::Rectangle<int> (chevronRight + gap, 0, button.getWidth() - chevronRight - 2 * gap, button.getHeight())
                            .toFloat());
}

//==============================================================================
SplashPage::SplashPage (LumivaneAudioProcessor& p, CommunicationManager& c, PitchSequencerManager&, ResizableComponent& s)
    : processor (p), communicationManager (c), shell (s)
{
    const auto cream = colours.colour4;
    setUpLabel (controllerTitle, "Controller", juce::Justification::centred, cream);
    setUpLabel (midiTitle, "MIDI", juce::Justification::centred, cream);
    setUpLabel (controllerDescription, "Control other Marrowvale products via direct connection.",
                juce::Justification::centredTop, cream);
    setUpLabel (midiDescription, "Create a customizable chain of devices for generating and processing MIDI.",
                juce::Justification::centredTop, cream);
    // A minimum scale of 1 stops the label from squeezing these long sentences horizontally; they
    // wrap in the four lines of height that resized() gives them.
    controllerDescription.setMinimumHorizontalScale (1.0f);
    midiDescription.setMinimumHorizontalScale (1.0f);
    setUpLabel (searchingLabel, searchingText, juce::Justification::centredLeft, cream);
    setUpLabel (connectionLostLabel, "Connection with client lost!", juce::Justification::centred, cream);

    connectToMidiButton.setButtonText ("Connect to MIDI");
    connectToMidiButton.setLookAndFeel (&clientOptionLookAndFeel);
    connectToMidiButton.onClick = [this] { connectToMidi(); };

    updateButton.setButtonText (updateText);
    updateButton.setLookAndFeel (&clientOptionLookAndFeel);
    // Only the first action: updateDownloadButton and folderChoiceFinished replace it as the
    // download moves on, together with the button's text.
    updateButton.onClick = [this] { startDownload(); };

    // False leaves ownership with the page, as clientList is a member and must not be deleted by
    // the viewport.
    clientViewport.setViewedComponent (&clientList, false);
    clientViewport.setScrollBarThickness (6);

    addAndMakeVisible (connectToMidiButton);
    addAndMakeVisible (controllerTitle);
    addAndMakeVisible (midiTitle);
    addAndMakeVisible (controllerDescription);
    addAndMakeVisible (midiDescription);
    addAndMakeVisible (clientViewport);
    addAndMakeVisible (searchingLabel);
    // These three start hidden, unlike the children above. The overlay is added last so that it
    // lies over everything else on the page.
    addChildComponent (connectionLostLabel);
    addChildComponent (updateButton);
    addChildComponent (reconnectOverlay);
}

SplashPage::~SplashPage()
{
    // The MIDI button outlives the look-and-feel it uses.
    connectToMidiButton.setLookAndFeel (nullptr);
    // The update button and the client buttons are declared after the look-and-feel and so are
    // destroyed before it; detaching them here as well keeps the teardown independent of the
    // member order.
    updateButton.setLookAndFeel (nullptr);
    clientList.reset();
}

void SplashPage::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto top = 2 * dimensions.margin;

    g.setColour (colours.colour4.withAlpha ((juce::uint8) 0x80));
    g.drawLine ((float) (w / 2), (float) top, (float) (w / 2), (float) (h - top));

    if (connectionLostLabel.isVisible())
    {
        // A tab hanging from the top edge behind the notice.
        const auto label = connectionLostLabel.getBounds();
        // The label sits at y 0, so the tab ends exactly at its lower edge and its upper rounded
        // corners lie above the page.
        g.setColour (colours.colour3);
        g.fillRoundedRectangle (juce::Rectangle<int> (label.getX(), -8, label.getWidth(), label.getHeight() + 8).toFloat(), 6.0f);
    }
}

void SplashPage::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto& d = dimensions;
    // Titles and descriptions are placed by the layout width from the dimensions, the list, the
    // buttons and the divider by the current width. The two halves coincide when the page is as
    // wide as the layout.
    const auto half = d.layoutWidth / 2;
    const auto titleY = 2 * d.margin;
    const auto descriptionY = titleY + d.margin + d.titleTextHeight;
    const auto descriptionWidth = half - 2 * d.margin;
    const auto n = clientList.buttons.size();

    controllerTitle.setFont (d.titleFont);
    midiTitle.setFont (d.titleFont);
    controllerDescription.setFont (d.smallFont);
    midiDescription.setFont (d.smallFont);
    searchingLabel.setFont (d.smallFont);
    connectionLostLabel.setFont (d.smallFont);

    controllerTitle.setBounds (0, titleY, half, d.titleTextHeight);
    midiTitle.setBounds (half, titleY, half, d.titleTextHeight);
    controllerDescription.setBounds (d.margin, descriptionY, descriptionWidth, 4 * d.smallTextHeight);
    midiDescription.setBounds (half + d.margin, descriptionY, descriptionWidth, 4 * d.smallTextHeight);

    // At most three buttons show; the viewport scrolls beyond. No buttons give a
    // negative height, which counts as none.
    const auto buttonHeight = 2 * d.mediumTextHeight;
    // With a margin of 16 and a text height of 20 a button is 40 high: one needs 40, two 96, three
    // 152. Four would need 208 and are held at 152, and none gives -16, which the jmax below turns
    // into 0.
    const auto listHeight = juce::jmin (2 * d.margin + 6 * d.mediumTextHeight, buttonHeight * n + d.margin * (n - 1));
    clientViewport.setBounds (2 * d.margin, (h - listHeight) / 2, w / 2 - 56, juce::jmax (0, listHeight));
    // Reads stackHeight, so the list's own resized() must already have run for the current
    // buttons. The list is 8 narrower than the viewport, which leaves room for the scroll bar of
    // 6.
    clientList.setSize (juce::jmax (0, clientViewport.getWidth() - 8), juce::jmax (0, clientList.stackHeight));

    // Leaves 32 free on either side within the right half: from w / 2 + 32 to w - 32.
    connectToMidiButton.setBounds (w / 2 + 32, (h - buttonHeight) / 2, w / 2 - 64, buttonHeight);
    updateButton.setBounds (connectToMidiButton.getX(), connectToMidiButton.getY() + 198, connectToMidiButton.getWidth(),
                            buttonHeight);

    // With clients listed, the searching line moves to the bottom; with none it takes the place of
    // the list in the middle.
    if (n > 0)
        searchingLabel.setBounds (126, h - 2 * d.margin - d.smallTextHeight, half, d.smallTextHeight);
    else
        searchingLabel.setBounds (126, (h - buttonHeight) / 2, w / 2 - 64, buttonHeight);

    // The tab fits its notice, never squeezed, with a margin on either side.
    const auto lostWidth = (int) std::ceil (d.smallFont.getStringWidthFloat (connectionLostLabel.getText())) + 2 * d.margin;
    connectionLostLabel.setBounds ((w - lostWidth) / 2, 0, lostWidth, 2 * d.margin);
    reconnectOverlay.setBounds (getLocalBounds());
    // Lets updateUiState notice buttons that were removed without a new layout.
    laidOutButtons = n;
}

//==============================================================================
void SplashPage::discoverClients()
{
    communicationManager.startDiscoveringClients (-1);
    // From now on updateUiState reads the found clients on each call instead of waiting for the
    // delay.
    discovering = true;
}

// Runs again and again, so each step compares before it acts; work done unconditionally here would
// be repeated on every call.
void SplashPage::updateUiState()
{
    // The overlay takes the keyboard focus once, when it appears: taking it on
    // every tick would keep it from the host.
    if (processor.reconnectNoticeFlag)
    {
        if (! reconnectOverlay.isVisible())
        {
            reconnectOverlay.setVisible (true);
            reconnectOverlay.toFront (true);
        }
    }
    else
    {
        reconnectOverlay.setVisible (false);
    }

    if (! ticked)
    {
        // Both countdowns are started here, ahead of the first hasRunOut test below, so the delay
        // counts from the page's first refresh and not from its construction.
        ticked = true;
        discoveryDelay.start();
        dotsBeat.start();
    }

    if (discovering)
    {
        const auto clients = communicationManager.getDiscoveredClients();

        // A change in the clients leads to a rebuild, which also lays out the page. The second
        // branch is for a list that already matches but was laid out differently: three buttons
        // placed, the list then emptied and no clients found gives 0 against 0 here, yet
        // laidOutButtons is still 3.
        if (clientButtonsDiffer (clients))
        {
            rebuildClientButtons (clients);
        }
        else if (laidOutButtons != clientList.buttons.size())
        {
            // The list was emptied from outside (the home page's disconnect): the
            // searching line returns to the middle and the viewport closes.
            clientList.resized();
            resized();
        }
    }
    else if (discoveryDelay.hasRunOut() && ! communicationManager.isConnected())
    {
        discoverClients();
    }

    if (dotsBeat.hasRunOut())
    {
        // One beat drives both texts, so the dots of the search and of a running download advance
        // together.
        setTextIfChanged (searchingLabel, withNextDot (searchingLabel.getText(), searchingText));

        if (processor.updateChecker.downloadState == UpdateChecker::downloadRunning)
            setTextIfChanged (updateButton, withNextDot (updateButton.getButtonText(), "Downloading"));

        dotsBeat.restart();
    }

    updateButton.setVisible (processor.updateChecker.updateAvailable);
    updateDownloadButton();
}

juce::String SplashPage::getDestinationOptionName (AvailableClient client, int)
{
    // An outdated version on either side replaces the id. Otherwise the low 24 bits are shown as
    // six hex digits: 0x1200AB12 is masked to 0x00AB12, printed as "ab12", raised to "AB12" and
    // padded to "00AB12".
    const auto id = client.clientOutdated || client.hostOutdated
                        ? juce::String ("Outdated")
                        : juce::String::toHexString (client.displayId & 0xffffff).toUpperCase().paddedLeft ('0', 6);

    if (client.productType == productSaltmere)
        return "Connect to Saltmere (" + id + ")";

    if (client.productType == productKelpfold)
        return "Connect to Kelpfold (" + id + ")";

    // Other product types get an empty caption, which clientButtonsDiffer compares like any other
    // text.
    return {};
}

// Compares captions, position by position, so the same clients in another order count as
// different. Rebuilding only on a difference matters because it deletes the buttons: one replaced
// between mouse down and mouse up would lose its click.
bool SplashPage::clientButtonsDiffer (const juce::Array<AvailableClient>& clients) const
{
    if (clients.size() != clientList.buttons.size())
        return true;

    // The size test above keeps the unchecked index within the button array.
    for (int i = 0; i < clients.size(); ++i)
        if (! clientList.buttons.getUnchecked (i)->getButtonText().equalsIgnoreCase (getDestinationOptionName (clients.getReference (i), i)))
            return true;

    return false;
}

void SplashPage::rebuildClientButtons (const juce::Array<AvailableClient>& clients)
{
    clientList.reset();

    for (int i = 0; i < clients.size(); ++i)
    {
        // A copy, which the click handler captures in turn: the button outlives the array passed
        // in here.
        const auto client = clients.getReference (i);
        auto* button = new StandardButton();
        button->setLookAndFeel (&clientOptionLookAndFeel);
        button->setButtonText (getDestinationOptionName (client, i));
        button->onClick = [this, client] { connectToClient (client); };
        clientList.addAndMakeVisible (button);
        // From here the list owns the button and deletes it in reset().
        clientList.buttons.add (button);
        clientList.resized();

        // An outdated client keeps a visible but disabled button, and the description says which
        // side to update. If both flags are set, the client's message wins; among several outdated
        // clients the last one in the array sets the text.
        if (client.clientOutdated)
        {
            controllerDescription.setText ("One or more clients are outdated!\nUpdate the client plug-in to connect.",
                                           juce::dontSendNotification);
            button->setEnabled (false);
        }
        else if (client.hostOutdated)
        {
            controllerDescription.setText ("Lumivane is out of date relative to one or more clients! Update Lumivane to connect.",
                                           juce::dontSendNotification);
            button->setEnabled (false);
        }
    }

    // Also for an empty list, whose stack is then empty too.
    clientList.resized();
    // Comes after the list's own layout, because the page takes the height of the stack from it.
    resized();
}

// Text, enabled state and action are set together, so that a click does what the button says. A
// state other than the three below leaves the button as it was. While the folder is being chosen
// nothing is touched: on a retry the state may still be failed, and that branch would enable the
// button again under the open chooser.
void SplashPage::updateDownloadButton()
{
    // The folder choice decides what the button offers until it is over.
    if (choosingFolder)
        return;

    // Read once, so that all branches judge the same value even if the download moves on
    // meanwhile.
    const auto state = processor.updateChecker.downloadState.load();

    if (state == UpdateChecker::downloadRunning)
    {
        // A running download is not started again.
        updateButton.setEnabled (false);
    }
    else if (state == UpdateChecker::downloadDone)
    {
        setTextIfChanged (updateButton, downloadedText);
        updateButton.setEnabled (true);
        updateButton.onClick = [this] { openDownloadFolder(); };
    }
    else if (state == UpdateChecker::downloadFailed)
    {
        setTextIfChanged (updateButton, downloadFailedText);
        updateButton.setEnabled (true);
        updateButton.onClick = [this] { startDownload(); };
    }
}

//==============================================================================
void SplashPage::connectToMidi()
{
    if (connecting)
        return;

    processor.activateMidiOutput (false);
    // The home page learns its destination before initialize() and is shown last, so it is set up
    // by the time it becomes visible. connectedToClient keeps the same order.
    shell.homePage.connectedToMidi();
    shell.homePage.initialize();
    setVisible (false);
    shell.homePage.setVisible (true);
}

void SplashPage::connectToClient (const AvailableClient& client)
{
    if (connecting)
        return;

    // Blocks further client and MIDI clicks until the second callback below clears it, whatever
    // that callback's bool says. The first callback leaves it set.
    connecting = true;

    // Both answers come on the link's pool and go on to the message thread; the
    // page may be gone by then (the editor closed while connecting).
    const SafePointer<SplashPage> page (this);

    communicationManager.connectToClient (
        client,
        [page] (ProductType type)
        {
            // The page pointer is tested inside the posted call and not before it: only on the
            // message thread, where the page is deleted, does the answer still hold when the page
            // is used.
            juce::MessageManager::callAsync ([page, type]
                                             {
                                                 if (page != nullptr)
                                                     page->connectedToClient (type);
                                             });
        },
        [page] (bool)
        {
            juce::MessageManager::callAsync ([page]
                                             {
                                                 if (page != nullptr)
                                                     page->connecting = false;
                                             });
        });
}

void SplashPage::connectedToClient (ProductType type)
{
    // An answer with any other product type changes nothing, and the page stays up.
    if (type != productSaltmere && type != productKelpfold)
        return;

    // The cast through int relies on both enumerations giving these two products the same numbers.
    processor.connectedToClient ((CurrentDestination) (int) type);
    communicationManager.getCurrentState();

    if (type == productSaltmere)
        shell.homePage.connectedToSaltmere();
    else
        shell.homePage.connectedToKelpfold();

    shell.homePage.initialize();
    setVisible (false);
    shell.homePage.setVisible (true);
}

void SplashPage::startDownload()
{
    // Disabled first: a chooser that answers at once calls back before the call returns.
    updateButton.setEnabled (false);
    choosingFolder = true;

    // The folder chooser may answer after the page has been deleted, so the callback tests the
    // pointer first.
    const SafePointer<SplashPage> page (this);
    processor.startDownloadingUpdate ([page] (bool downloadQueued)
                                      {
                                          if (page != nullptr)
                                              page->folderChoiceFinished (downloadQueued);
                                      });
}

void SplashPage::folderChoiceFinished (bool downloadQueued)
{
    choosingFolder = false;

    // The button stays disabled here; from the next refresh on, updateDownloadButton sets it from
    // the download state.
    if (downloadQueued)
        return;

    // Cancelled: offered again as it was first.
    setTextIfChanged (updateButton, updateText);
    // If an earlier download had failed and its state still says so, the next refresh replaces
    // this offer with the retry text.
    updateButton.onClick = [this] { startDownload(); };
    updateButton.setEnabled (true);
}

void SplashPage::openDownloadFolder()
{
    // Reached only through the action that updateDownloadButton assigns once the download is done.
    DocumentOpener::get().openFolder (processor.updateChecker.getDownloadFolder());
}
