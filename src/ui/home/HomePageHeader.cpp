/*
 * Builds the words of the page's header from a copy of one chain module's data and writes them to
 * the labels and buttons. The setters fetch the entry at currentSequencerIndex through
 * copyEntryTexts, pass it to a function that only composes text, and then update the control. A
 * missing entry travels on as an empty optional, or becomes a default progression for the
 * progression button. The enabled state and look of the transport buttons are set here as well.
 */
#include "ui/home/HomePage.h"

#include "engine/RhythmMidiModule.h"
#include "ui/toolkit/TextIfChanged.h"

#include <utility>

namespace
{
// The module-type button's name of each type number (none for the sibling-only
// types); the module label uses the type table's names.
const char* moduleTypeButtonName (int type)
{
    switch (type)
    {
        case ModuleTypes::stepType: return "Step";
        case ModuleTypes::morphType: return "Morph";
        case ModuleTypes::weightType: return "Weight";
        case ModuleTypes::sumType: return "Sum";
        case ModuleTypes::brownianType: return "Brownian";
        case ModuleTypes::probabilityType: return "Probability";
        case ModuleTypes::chordType: return "Chord";
        case ModuleTypes::channelType: return "Channels";
        case ModuleTypes::beatType: return "Beat";
        case ModuleTypes::limiterType: return "Limiter";
        case ModuleTypes::timingType: return "Timing";
        default: return "";
    }
}

// Note value names of the progression button with the bar fraction, by index.
const char* const noteValueTexts[] = {
    "Sixty-fourth note (1/64 bar)", "Thirty-second note (1/32 bar)", "Triplet sixteenth note (1/24 bar)",
    "Sixteenth note (1/16 bar)",    "Dotted sixteenth note (3/32 bar)", "Triplet eighth note (1/12 bar)",
    "Eighth note (1/8 bar)",        "Dotted eighth note (3/16 bar)",    "Triplet quarter note (1/6 bar)",
    "Quarter note (1/4 bar)",       "Dotted quarter note (3/8 bar)",    "Triplet half note (1/3 bar)",
    "Half note (1/2 bar)",          "Dotted half note (3/4 bar)",       "Whole note (1 bar)",
    "Dotted whole note (3/2 bars)", "2 whole notes (2 bars)",           "3 whole notes (3 bars)",
    "4 whole notes (4 bars)",       "6 whole notes (6 bars)",           "8 whole notes (8 bars)",
    "12 whole notes (12 bars)",     "16 whole notes (16 bars)",
};
// Both strings carry their own spaces, so the texts join them without adding any.
const juce::String downTriangle = juce::String::fromUTF8 (" \xe2\x96\xbe");
const juce::String emDash = juce::String::fromUTF8 (" \xe2\x80\x94 ");
} // namespace

//==============================================================================
// Header texts.

std::optional<HomePage::EntryTexts> HomePage::copyEntryTexts (int index) const
{
    // The values are copied out inside the callback, so callers compose their text without keeping
    // a reference to the module.
    return sequencerManager.withModule (index, [] (MidiModule& module, ModuleTypes::SequencerType type) {
        EntryTexts entry;
        entry.type = type;
        entry.role = (int) module.moduleType;
        entry.progression = module.progression;

        // The mode stays empty for a module of another class; moduleTypeButtonText tests for that
        // before reading it.
        if (const auto* beat = dynamic_cast<const RhythmMidiModule*> (&module))
            entry.rearrangeMode = beat->rearrangeMode;

        return entry;
    });
}

std::optional<std::pair<juce::String, juce::String>> HomePage::visualizedSequencerTexts (int index, UiCommon::ClientType client,
                                                                                        const std::optional<EntryTexts>& entry)
{
    const auto midi = client == UiCommon::midiOutput;
    const auto* row = entry.has_value() ? ModuleTypes::find (entry->type) : nullptr;

    // An empty result makes setVisualizedSequencerLabelText leave both labels as they are.
    if (index < 0 || row == nullptr)
        return std::nullopt;

    // Only the MIDI output client gets a number, counted from 1: index 2 gives "3. " before the
    // table's name.
    const auto name = (midi ? juce::String (index + 1) + ". " : juce::String()) + row->displayName;

    // These types have an empty mode text for either client, whatever their role.
    switch (entry->type)
    {
        case ModuleTypes::probabilityType:
        case ModuleTypes::chordType:
        case ModuleTypes::channelType:
        case ModuleTypes::limiterType:
        case ModuleTypes::timingType:
            return std::make_pair (name, juce::String());
        default:
            break;
    }

    if (! midi)
        return std::make_pair (name, juce::String());

    if (entry->role == MidiModule::generate)
        return std::make_pair (name, juce::String ("(Generate)"));

    if (entry->role == MidiModule::modify)
        return std::make_pair (name, juce::String (entry->type == ModuleTypes::beatType ? "(Rearrange)" : "(Transpose)"));

    // Reached by every role other than generate and modify.
    return std::make_pair (name, juce::String ("(Branch)"));
}

juce::String HomePage::moduleTypeButtonText (int index, const std::optional<EntryTexts>& entry)
{
    const auto type = entry.has_value() ? entry->type : (int) ModuleTypes::noModule;
    const auto role = entry.has_value() ? entry->role : 1;
    const auto prefix = juce::String (index + 1) + ". " + moduleTypeButtonName (type);

    juce::String mode = role == MidiModule::generate ? "Generate MIDI" : role == MidiModule::modify ? "Transpose MIDI" : "Add MIDI";

    // The entry can be dereferenced in this branch, because an empty one has set the type to
    // noModule. A beat module that does not generate replaces the role's wording with that of its
    // rearrange mode.
    if (type == ModuleTypes::beatType && role != MidiModule::generate)
    {
        if (! entry->rearrangeMode.has_value())
            mode = "Rearrange MIDI";
        else
            mode = *entry->rearrangeMode == RhythmMidiModule::maskNotes ? "Mask MIDI" : "Hold MIDI";
    }

    // The triangle has to be added before the two types below overwrite the mode, which is how
    // they end up without one. At index 0 a timing module reads "1. Timing", the dash and "Delay
    // MIDI", with no triangle after it.
    mode += downTriangle;

    if (type == ModuleTypes::timingType)
        mode = "Delay MIDI";
    else if (type == ModuleTypes::probabilityType)
        mode = "Mask MIDI";

    return prefix + emDash + mode;
}

std::optional<juce::String> HomePage::progressionButtonText (const ModulatorProgression& progression)
{
    juce::String text;

    switch ((int) progression.style)
    {
        case ModulatorProgressionStyle::everyLoop:
            text = "Every loop";
            break;
        case ModulatorProgressionStyle::everyNote:
            text = "Every MIDI note";
            break;
        case ModulatorProgressionStyle::regular:
            // A synced progression looks its name up by index, and an index outside the table
            // shows "--". Otherwise the time is in seconds: 0.25 is below 1.0 and is formatted as
            // 250 milliseconds, while 1.5 gives "Every 1.5 seconds".
            if (progression.synced)
                text = "Every "
                     + juce::String (juce::isPositiveAndBelow (progression.noteValue, (int) std::size (noteValueTexts))
                                         ? noteValueTexts[progression.noteValue]
                                         : "--");
            else if (progression.seconds < 1.0)
                text = "Every " + MidiModule::formatDecimal (progression.seconds * 1000.0) + " milliseconds";
            else
                text = "Every " + juce::String (progression.seconds, 1) + " seconds";
            break;
        default:
            // Any other style has no text, and setProgressionButtonText then keeps what the button
            // already shows.
            return std::nullopt;
    }

    return text + upTriangle;
}

void HomePage::setVisualizedSequencerLabelText()
{
    // The module list stays held from the lookup to the second label write, so the chain cannot
    // change between reading the entry and showing it.
    sequencerManager.withModuleList ([&]
    {
        const auto texts = visualizedSequencerTexts (currentSequencerIndex, clientType, copyEntryTexts (currentSequencerIndex));

        if (! texts.has_value())
            return;

        visualizedSequencerLabel.setText (texts->first, juce::dontSendNotification);
        visualizedSequencerModeLabel.setText (texts->second, juce::dontSendNotification);
    });
}

void HomePage::setModuleTypeButtonText()
{
    setTextIfChanged (moduleTypeButton, moduleTypeButtonText (currentSequencerIndex, copyEntryTexts (currentSequencerIndex)));
    placeModuleTypeButton();
}

void HomePage::setProgressionButtonText()
{
    const auto entry = copyEntryTexts (currentSequencerIndex);

    // Without a module, the style of a default-constructed progression decides whether the button
    // gets a new text.
    if (const auto text = progressionButtonText (entry.has_value() ? entry->progression : ModulatorProgression()))
        setTextIfChanged (progressionButton, *text);
}

//==============================================================================
// Transport buttons.

void HomePage::setTransportButtonActiveState (bool play, bool pause, bool stop)
{
    // The three flags are applied independently; nothing here stops several buttons from being
    // active at once.
    for (auto [button, enabled] : { std::pair<StandardImageButton*, bool> { &playButton, play }, { &pauseButton, pause }, { &stopButton, stop } })
    {
        button->setEnabled (enabled);
        button->handCursor = enabled;

        const auto look = enabled ? StandardImageButton::Look::active : StandardImageButton::Look::inactive;

        // A look already in place is not set again, so repeated calls with the same flags skip
        // setLook.
        if (button->getLook() != look)
            button->setLook (look);
    }
}
