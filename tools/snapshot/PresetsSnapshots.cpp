/*
 * Draws the presets browser in its browsing, naming and refused-store states, and the assignable
 * parameters sheet. Two user presets are stored once, then each scene builds a processor and a
 * shell, ticks the shell and drives the sheet by calling its buttons' actions and filling its name
 * field. The refused store needs no real sibling: the scene replaces the link functions that the
 * presets object calls. Those replacements end with the scene's processor, while the stored
 * presets remain for the scenes that follow.
 */
#include "PresetsSnapshots.h"
#include "SnapshotScenes.h"

#include "common/VireonCommon.h"
#include "plugin/FileManager.h"
#include "plugin/PluginProcessor.h"
#include "ui/shell/ResizableComponent.h"

#include <cstdlib>

namespace
{
enum class PresetsScene
{
    stockMidi,
    userSaltmere,
    nameEntry,
    nameEntryEmpty,
    nameAtLimit,
    storeRefused,
    parameters
};

// Two user presets for the loopers, one carrying Saltmere's own settings.
void writeSnapshotUserPresets()
{
    const FileManager files;
    const char* const withSettings = R"(<Lumivane><Data><PSM id="saveStateOctave" value="4"/>
      <MODULE id="saveStateModuleType" index="0" value="3"/></Data><ClientData><QZVSaltmere/></ClientData>
      <ValidProduct value="2"/></Lumivane>)";
    // Differs from the text above in two ways: it has no ClientData, and it lists two ValidProduct
    // values, 2 and 3, where the other lists only 2.
    const char* const plain = R"(<Lumivane><Data><PSM id="saveStateOctave" value="4"/>
      <MODULE id="saveStateModuleType" index="0" value="3"/></Data><ValidProduct value="2"/><ValidProduct value="3"/></Lumivane>)";

    // The parsed result is dereferenced as it comes, so both texts must stay well-formed XML when
    // they are edited.
    for (const auto& [name, text] : { std::pair ("Night Drive", withSettings), std::pair ("Tape Echo", plain) })
        files.storePreset (name, *VireonCommon::parseXml (text));
}

void renderPresetsScene (const std::function<void (juce::Component&, const juce::String&)>& render, PresetsScene scene, const juce::String& name,
                  const juce::File& linkFolder)
{
    LumivaneAudioProcessor processor;
    SnapshotScenes::prepareProcessor (processor, linkFolder);
    auto& chain = processor.sequencerManager;
    const auto sibling = scene == PresetsScene::userSaltmere || scene == PresetsScene::storeRefused;

    if (sibling)
    {
        chain.resetForDestination (false);
        chain.setSequencerTypeImpl ({ ModuleTypes::stepType, 0, true, {} });
        chain.setActiveLooperCount (4);
        processor.currentDestination = destinationSaltmere;
    }
    else
    {
        processor.activateMidiOutput (false);

        if (scene == PresetsScene::parameters)
        {
            chain.addSequencer (ModuleTypes::limiterType, true);
            // The first arguments are 0, 2 and 3, so 1 is passed over and the sheet has a gap
            // among the assigned entries. The last call gives std::nullopt where the other two
            // give a number.
            processor.setNewParameterOption (0, 0, 1, "Velocity");
            processor.setNewParameterOption (2, 1, 0, "Range bottom");
            processor.setNewParameterOption (3, std::nullopt, 0, "Octave");
        }
    }

    ResizableComponent shell (processor, processor.parameters, processor.undoManager, processor.communicationManager, chain);
    shell.stopTimer();
    auto& home = shell.homePage;

    if (sibling)
        SnapshotScenes::showSaltmereHome (shell);

    SnapshotScenes::tickSeeded (shell, 24);

    auto& presets = home.presetsComponent;

    switch (scene)
    {
        case PresetsScene::stockMidi:
            presets.open (UiCommon::midiOutput);
            break;

        case PresetsScene::userSaltmere:
            presets.open (UiCommon::saltmere);

            // The rows come from what is stored, so the first is picked only if there is one; with
            // an empty list the picture is still taken, with nothing picked.
            if (! presets.userList.rows.isEmpty())
                presets.userList.rows[0]->onClick();

            break;

        case PresetsScene::nameEntry:
            presets.open (UiCommon::midiOutput);
            // Calling onClick runs the action before the next line, which fills the field it has
            // opened; a click posted by the framework would run only later, from the message loop.
            presets.createButton.onClick();
            presets.nameEditor.setText ("Evening Walk");
            break;

        case PresetsScene::nameEntryEmpty:
            presets.open (UiCommon::midiOutput);
            presets.createButton.onClick();
            break;

        case PresetsScene::nameAtLimit:
            // More pasted than a preset name can hold: the field keeps what fits and
            // the sheet says why it took no more.
            presets.open (UiCommon::midiOutput);
            presets.createButton.onClick();
            // The text is 13 characters repeated 30 times, 390 in all. It is inserted at the caret
            // because a juce::TextEditor passes such text through its input filter, as it does
            // typing and pasting, whereas setText bypasses the filter and would not show the limit
            // at work.
            presets.nameEditor.insertTextAtCaret (juce::String::repeatedString ("Evening Walk ", 30));
            break;

        case PresetsScene::storeRefused:
            // Saltmere answers with settings too large for a preset file: the store is
            // refused and the sheet says why.
            processor.presets.link.isLinked = [] { return true; };
            // Answers from inside the request itself, so no other process is waited for. The
            // attribute alone is 6 * 1024 * 1024 = 6291456 characters long. Both link functions
            // must be in place before the save button's action runs.
            processor.presets.link.requestSiblingSettings = [] (Presets::SiblingReplyHandler reply)
            { reply ("<QZVSaltmere a=\"" + juce::String::repeatedString ("x", 6 * 1024 * 1024) + "\"/>"); };
            presets.open (UiCommon::saltmere);
            presets.createButton.onClick();
            presets.nameEditor.setText ("Night Drive");
            presets.saveWithClientButton.onClick();
            // Delivers messages the store may have posted, so that its outcome is on the sheet
            // before the picture is taken.
            SnapshotScenes::dispatchPending();
            break;

        case PresetsScene::parameters:
            home.parametersComponent.open (0, UiCommon::midiOutput);
            break;
    }

    SnapshotScenes::renderSettled (shell, name, render);
}
} // namespace

void renderPresetsSnapshots (const std::function<void (juce::Component&, const juce::String&)>& render)
{
    const SnapshotScenes::LinkFolder linkFolder;
    // Done once and before the loop, so both presets are stored before the first scene's shell is
    // built.
    writeSnapshotUserPresets();

    const std::pair<PresetsScene, const char*> scenes[] {
        { PresetsScene::stockMidi, "presets-stock-midi-output" },
        { PresetsScene::userSaltmere, "presets-user-saltmere-picked" },
        { PresetsScene::nameEntry, "presets-name-entry" },
        { PresetsScene::nameEntryEmpty, "presets-name-entry-empty" },
        { PresetsScene::nameAtLimit, "presets-name-entry-at-limit" },
        { PresetsScene::storeRefused, "presets-store-refused-too-large" },
        { PresetsScene::parameters, "parameters-sheet" },
    };

    for (const auto& [scene, name] : scenes)
        renderPresetsScene (render, scene, name, linkFolder.get());
}
