#pragma once

#include "plugin/Presets.h"
#include "ui/toolkit/Colors.h"
#include "ui/toolkit/Dimensions.h"
#include "ui/toolkit/DragGuardedButton.h"
#include "ui/toolkit/KeyConsumer.h"
#include "ui/toolkit/MenuButtonLookAndFeel.h"
#include "ui/toolkit/PageSwitcherButtonLookAndFeel.h"
#include "ui/toolkit/StandardButton.h"
#include "ui/toolkit/UiCommon.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

class LumivaneAudioProcessor;

// The presets browser: the dimmed left half of the page and, on the right half, the
// factory presets ("Stock") and the user's preset files ("User") of the destination
// the editor serves, with loading, storing (with or without the linked sibling's own
// settings), importing and the presets folder. The home page builds it once, hidden;
// the settings panel opens it. Message thread only; it takes no lock itself.
class PresetsComponent : public juce::Component,
                         public KeyConsumer
{
public:
    // A row of a list: its look marks whether it is picked. A release is dropped
    // while ignoreRelease is set, so that the end of a drag picks nothing.
    class IgnoreDragButton : public DragGuardedButton
    {
    public:
        IgnoreDragButton();
        ~IgnoreDragButton() override;

        Colors colors;
        Dimensions dimensions;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IgnoreDragButton)
    };

    // Draws a row: a title line, and a dimmer description line when the text holds
    // a "|"; a separator under every row that is not picked.
    class PresetLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        PresetLookAndFeel();
        ~PresetLookAndFeel() override;

        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                             bool shouldDrawButtonAsDown) override;

        // The description of a row's text (what follows the first "|") on the lines it
        // takes in a row of that width at the 18-point font, broken between words and
        // never squeezed; none for a text without "|".
        static juce::StringArray descriptionLines (const juce::String& text, int rowWidth, const Dimensions&);

        Colors colors;
        Dimensions dimensions;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetLookAndFeel)
    };

    // One row per preset, one under the other. A click marks the row, unmarks the
    // list's other rows and hands the row's preset to the callback.
    class PresetListComponent : public juce::Component
    {
    public:
        using Callback = std::function<void (Presets::Preset)>;

        explicit PresetListComponent (Callback onPicked);
        ~PresetListComponent() override;

        // Replaces the rows. A preset carrying sibling settings shows its name with
        // the suffix; the callback still gets the preset as it was given.
        void setPresets (juce::Array<Presets::Preset> presets, const juce::String& siblingSuffix = {});
        void clear();

        // Every row unmarked.
        void unmarkAll();

        void resized() override;

        // A row's text: the name, or the name and the description joined by "|".
        static juce::String rowText (const Presets::Preset&, const juce::String& siblingSuffix);

        // 40 for a text without "|"; with one, 30 for the name and 20 for each line the
        // description takes in a row of that width (50 for a one-line description).
        static int rowHeight (const juce::String& text, int rowWidth, const Dimensions&);

        // The picked row's colour: colour 2 at alpha 0xbf.
        static juce::Colour markColour (const Colors&);

        Callback onPicked;
        juce::OwnedArray<IgnoreDragButton> rows;
        PresetLookAndFeel rowLook;
        int contentHeight = 0;
        Colors colors;
        Dimensions dimensions;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetListComponent)
    };

    // The name field. Its placeholder shows whenever it is empty: the framework's
    // shows only without the keyboard focus, which the field takes when it opens.
    // Typed or pasted text is taken as far as the name stays within the longest
    // preset name; onTooLong runs when some was left out.
    class NameEditor : public juce::TextEditor, private juce::TextEditor::InputFilter
    {
    public:
        NameEditor (const juce::String& placeholder, juce::Colour placeholderColour);
        ~NameEditor() override;

        void paintOverChildren (juce::Graphics&) override;

        std::function<void()> onTooLong;

        static constexpr int textMargin = 8;

    private:
        juce::String filterNewText (juce::TextEditor&, const juce::String& newInput) override;

        const juce::Colour placeholderColour;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NameEditor)
    };

    explicit PresetsComponent (LumivaneAudioProcessor&);
    ~PresetsComponent() override;

    // Fills both lists for the client type and shows the sheet, on the User tab when
    // it has presets, else on the Stock tab. Client type 0 is only stored.
    void open (UiCommon::ClientType);

    // The browsing arrangement for the current selection, on the User tab.
    void showStandardPresetElements();

    // No preset picked, no row marked in either list.
    void deselectAnyPreset();

    // The lists' callback: the preset becomes the one the load buttons load.
    void selectPresetForLoading (Presets::Preset);

    // The presets of a catalogue offered to a client type, in their order: those
    // whose destinations hold the client's; none for client type 0.
    static juce::Array<Presets::Preset> presetsFor (const juce::Array<Presets::Preset>&, UiCommon::ClientType);

    // The destination code of a client type (0 for none) and the suffix shown after
    // the names of presets carrying sibling settings.
    static int destinationFor (UiCommon::ClientType);
    static juce::String siblingSuffixFor (UiCommon::ClientType);

    // What a store writes for: the sibling's settings with it or not.
    static juce::Array<CurrentDestination> storeDestinations (UiCommon::ClientType, bool withSiblingData);

    // Shown when the name field takes no more of what is typed.
    inline static const juce::String nameAtLimitMessage { "A preset name can't be any longer." };

    // The message that replaces the title until the user's next action; empty for
    // none.
    juce::String getShownFailure() const { return shownFailure; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    LumivaneAudioProcessor& processor;
    UiCommon::ClientType clientType = UiCommon::notConnected;
    PresetListComponent userList;
    juce::Viewport userViewport;
    StandardButton userTab;
    PageSwitcherButtonLookAndFeel userTabLook;
    PresetListComponent stockList;
    juce::Viewport stockViewport;
    StandardButton stockTab;
    PageSwitcherButtonLookAndFeel stockTabLook;
    juce::Label titleLabel;
    StandardButton loadButton;
    StandardButton loadWithClientButton;
    StandardButton createButton;
    NameEditor nameEditor;
    StandardButton saveButton;
    StandardButton saveWithClientButton;
    StandardButton cancelButton;
    StandardButton openFolderButton;
    StandardButton importButton;
    MenuButtonLookAndFeel menuLook;
    MenuButtonLookAndFeel loadLook;
    MenuButtonLookAndFeel loadWithClientLook;
    std::optional<juce::String> selectedName;
    std::optional<juce::String> selectedChain;
    std::optional<juce::String> selectedSibling;
    // Shown over the title row while a store or import failure is reported.
    juce::Label failureLabel;
    Colors colors;
    Dimensions dimensions;

private:
    void showTab (bool user);
    void arrangeForSelection();
    void setLoadHighlight (MenuButtonLookAndFeel&, bool on);
    void load (bool withSiblingData);
    void enterNameEntry();
    void store (bool withSiblingData);
    void cancelNameEntry();
    void openPresetsFolder();
    void importPresets();
    void hideSheet();

    // Failures: kept until the re-open after the action that caused them, then shown
    // until the user's next action.
    void keepFailure (const juce::String& message);
    void showKeptFailure();
    void clearFailure();

    juce::String keptFailure;
    juce::String shownFailure;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetsComponent)
};
