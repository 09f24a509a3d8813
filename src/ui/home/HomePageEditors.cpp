/*
 * Builds the chain's editors and moves the page between modules and between its home and module
 * views. A build runs from rebuildSequencer through sequencerChanged and makeEditor to
 * placeEditor, which stores the editor and, for the shown slot, updates the controls around it.
 * navigateToSequencer changes the shown index and mirrors it in the processor. openSequencerPage
 * and backToHome set isSequencerPageOpen first, because the helpers they call read it, and end in
 * finishPageSwitch, which gives all editors the matching form.
 */
#include "ui/home/HomePage.h"

#include "engine/BrownianMidiModule.h"
#include "engine/ChannelsMidiModule.h"
#include "engine/ChordMidiModule.h"
#include "engine/LimiterMidiModule.h"
#include "engine/MidiControllerMidiModule.h"
#include "engine/PitchShifterMidiModule.h"
#include "engine/ProbabilityMidiModule.h"
#include "engine/RandomizerMidiModule.h"
#include "engine/RhythmMidiModule.h"
#include "engine/SquaresMidiModule.h"
#include "engine/StepSequencerMidiModule.h"
#include "engine/TimingMidiModule.h"
#include "engine/TuringMachineMidiModule.h"
#include "plugin/PluginProcessor.h"
#include "ui/editors/BrownianSequencerComponent.h"
#include "ui/editors/ChannelsSequencerComponent.h"
#include "ui/editors/ChordSequencerComponent.h"
#include "ui/editors/LimiterSequencerComponent.h"
#include "ui/editors/PitchMidiSequencerComponent.h"
#include "ui/editors/PitchRandomizerSequencerComponent.h"
#include "ui/editors/PitchShifterSequencerComponent.h"
#include "ui/editors/PitchSquareSumsComponent.h"
#include "ui/editors/PitchStepSequencerComponent.h"
#include "ui/editors/PitchTuringMachineComponent.h"
#include "ui/editors/PlaceholderSequencerComponent.h"
#include "ui/editors/ProbabilitySequencerComponent.h"
#include "ui/editors/RhythmSequencerComponent.h"
#include "ui/editors/TimingSequencerComponent.h"
#include "ui/shell/ResizableComponent.h"
#include "ui/toolkit/EditorClock.h"
#include "ui/toolkit/TextIfChanged.h"

#include <stdexcept>
#include <utility>

namespace
{
// The editor of a slot whose entry disagreed with its type: it shows nothing and
// reads no module.
std::unique_ptr<SequencerComponent> makeEmptyEditor (CommunicationManager& link, PitchSequencerManager& manager)
{
    return std::make_unique<PlaceholderSequencerComponent> (link, manager, nullptr, ModuleTypes::noModule);
}

// The editor of a module type, built with the link, the chain, the module and what
// else the editor takes, when the module is of the type's class.
template <typename Editor, typename Module, typename... Extra>
std::unique_ptr<SequencerComponent> makeEditorOf (CommunicationManager& link, PitchSequencerManager& manager, MidiModule& module,
                                                  Extra&&... extra)
{
    // A chain entry's type number and its module's class can disagree. The pointer cast then gives
    // null instead of throwing, and the caller decides what a missing editor means.
    if (auto* typed = dynamic_cast<Module*> (&module))
        return std::make_unique<Editor> (link, manager, *typed, std::forward<Extra> (extra)...);

    return nullptr;
}
} // namespace

//==============================================================================
// Editors.

std::unique_ptr<SequencerComponent> HomePage::makeEditor (int type, MidiModule& module, int index)
{
    auto& link = communicationManager;
    auto& manager = sequencerManager;

    switch (type)
    {
        case ModuleTypes::shiftType: return makeEditorOf<PitchShifterSequencerComponent, PitchShifterMidiModule> (link, manager, module, clientType);
        case ModuleTypes::midiType: return makeEditorOf<PitchMidiSequencerComponent, MidiControllerMidiModule> (link, manager, module, clientType);
        // The Step and Morph editors take the processor as their first argument, which
        // makeEditorOf cannot pass because its order is link, chain, module and then the extras.
        // They are therefore cast and built by hand.
        case ModuleTypes::stepType:
            if (auto* step = dynamic_cast<StepSequencerMidiModule*> (&module))
                return std::make_unique<PitchStepSequencerComponent> (processor, link, manager, *step, clientType, index);
            return nullptr;
        case ModuleTypes::morphType:
            if (auto* morph = dynamic_cast<TuringMachineMidiModule*> (&module))
                return std::make_unique<PitchTuringMachineComponent> (processor, link, manager, *morph, clientType);
            return nullptr;
        case ModuleTypes::weightType: return makeEditorOf<PitchRandomizerSequencerComponent, RandomizerMidiModule> (link, manager, module, clientType);
        case ModuleTypes::sumType: return makeEditorOf<PitchSquareSumsComponent, SquaresMidiModule> (link, manager, module, clientType);
        case ModuleTypes::brownianType: return makeEditorOf<BrownianSequencerComponent, BrownianMidiModule> (link, manager, module, clientType);
        case ModuleTypes::probabilityType: return makeEditorOf<ProbabilitySequencerComponent, ProbabilityMidiModule> (link, manager, module);
        case ModuleTypes::chordType: return makeEditorOf<ChordSequencerComponent, ChordMidiModule> (link, manager, module);
        case ModuleTypes::channelType: return makeEditorOf<ChannelsSequencerComponent, ChannelsMidiModule> (link, manager, module);
        case ModuleTypes::beatType: return makeEditorOf<RhythmSequencerComponent, RhythmMidiModule> (link, manager, module, clientType);
        case ModuleTypes::limiterType: return makeEditorOf<LimiterSequencerComponent, LimiterMidiModule> (link, manager, module);
        case ModuleTypes::timingType: return makeEditorOf<TimingSequencerComponent, TimingMidiModule> (link, manager, module);
        // A type that passes isValidType but has no row here ends up as a missing editor, for
        // which sequencerChanged throws.
        default: return nullptr;
    }
}

void HomePage::sequencerChanged (int index, bool lockManager)
{
    // Kept in one lambda so that the same steps run whether the lock is taken here or is already
    // held by the caller. The index is checked inside it, so the chain cannot shrink between the
    // check and the use of the module.
    const auto change = [&]
    {
        if (index < 0 || index >= sequencerManager.getNumModules())
            return;

        const auto type = sequencerManager.getModuleType (index);

        if (! ModuleTypes::isValidType (type))
            return;

        auto* module = sequencerManager.getModule (index);
        std::unique_ptr<SequencerComponent> editor;

        if (module != nullptr)
            editor = makeEditor (type, *module, index);

        if (editor == nullptr)
            throw std::runtime_error ("Requested module not found or invalid type.");

        // Reached only with a finished editor, so a failed build leaves both slot lists untouched.
        placeEditor (index, std::move (editor), module);
    };

    if (lockManager)
        sequencerManager.withModuleList (change);
    else
        change();
}

void HomePage::rebuildSequencer (int index, bool lockManager)
{
    try
    {
        // An index outside the chain or an unknown type returns without throwing, so no empty
        // editor is placed for it.
        sequencerChanged (index, lockManager);
    }
    catch (const std::runtime_error&)
    {
        // Runs once the failed attempt has let go of the lock, so the lock is taken anew and the
        // module looked up again; it may be null.
        const auto placeEmpty = [&]
        {
            // Kept only to tell whether the slot still follows the chain.
            const auto* module = sequencerManager.getModule (index);
            placeEditor (index, makeEmptyEditor (communicationManager, sequencerManager), module);
        };

        if (lockManager)
            sequencerManager.withModuleList (placeEmpty);
        else
            placeEmpty();
    }
}

void HomePage::placeEditor (int index, std::unique_ptr<SequencerComponent> editor, const MidiModule* module)
{
    // The list takes ownership below, and this plain pointer serves for the rest of the method.
    auto* shown = editor.get();

    {
        // Both lists change under one lock, so that a slot's editor and its recorded module stay
        // in step.
        const juce::ScopedLock lock (sequencersLock);

        // An index past the end is appended wherever the end is: with two editors, both 2 and 5
        // land in slot 2. Missing slots therefore have to be built in ascending order, as
        // initialize does.
        if (index < sequencers.size())
        {
            if (auto* old = sequencers[index])
                removeChildComponent (old);

            // The last argument deletes the editor being replaced, so a pointer to it kept
            // elsewhere must not be used after this.
            sequencers.set (index, editor.release(), true);
            editorModules.set (index, module);
        }
        else
        {
            sequencers.add (editor.release());
            editorModules.add (module);
        }
    }

    // finishPageSwitch changes the forms only when the view switches, so an editor placed in
    // between has to take the current one itself.
    if (isSequencerPageOpen)
        shown->setFullConfiguration();
    else
        shown->setMiniVisualizer();

    // Added without being made visible; only the shown slot's editor is switched on below. It goes
    // behind the scrim so that presses on the small view reach the scrim first.
    addChildComponent (shown);
    shown->toBehind (&scrim);

    if (index == currentSequencerIndex)
    {
        shown->setVisible (true);
        scrim.setVisible (! shown->isSimpleSequencer() && ! isSequencerPageOpen);
        updateRecordButton (*shown);
        updateLaneButtons (*shown, index);
        setModuleTypeButtonText();

        // Lane titles shown were those of the editor replaced.
        if (isModLaneVisible || customModLaneLabel.isVisible())
            closeLanes (*shown);
    }

    // Needed even when another slot was placed: an appended editor means that the former last slot
    // now offers next instead of add.
    showProperNavigationButtons();
    setVisualizedSequencerLabelText();

    // Only the shown editor changes the page's layout; any other takes the shown
    // one's bounds, which every editor shares: laying out every editor for each
    // one placed would grow with the square of the chain.
    if (auto* current = shownEditor(); index != currentSequencerIndex && current != nullptr)
        shown->setBounds (current->getBounds());
    else
        resized();

    // Drawn last, after the editor has been given its bounds.
    if (index == currentSequencerIndex)
        updateTalus (*shown);
}

SequencerComponent* HomePage::shownEditor() const
{
    // The lock covers the lookup, not the use of the editor returned. An index outside the list
    // gives null, which callers have to check.
    const juce::ScopedLock lock (sequencersLock);
    return sequencers[currentSequencerIndex];
}

void HomePage::updateRecordButton (const SequencerComponent& editor)
{
    recordButton.setVisible (editor.hasStepRecording && clientType == UiCommon::midiOutput);

    // The red look follows recording, not recordArmed, so a request still waiting does not turn
    // the button red.
    if (recordButton.isVisible())
        recordButtonLookAndFeel.armed = sequencerManager.recording.load();
}

void HomePage::updateLaneButtons (SequencerComponent& editor, int index)
{
    // Lane buttons need all three: MIDI output, the open module page and a role other than modify.
    // An editor that has the lanes still shows no button on the home view.
    const auto offered = clientType == UiCommon::midiOutput && isSequencerPageOpen && roleAt (index) != MidiModule::modify;
    editStagesButton.setVisible (editor.hasStageLane && offered);
    customModLaneButton.setVisible (editor.hasCustomModLane && offered);

    if (customModLaneButton.isVisible())
        setTextIfChanged (customModLaneButton, editor.getDefaultCustomModLaneButtonText());
}

void HomePage::updateTalus (SequencerComponent& editor)
{
    if (! editor.hasTalus)
        return;

    const auto start = EditorClock::now();

    if (start < nextTalusTimeMs)
        return;

    // The smallest of the three counts keeps the drawing inside both lists: a count of 8 with 8
    // sliders and 6 renderings draws 6.
    const auto count = juce::jmin (editor.getTalusSliderCount(), editor.talusSliders.size(), editor.talusRenderings.size());
    uiCommon.computeTalusCones (editor.talusSliders, editor.talusRenderings, findParentComponentOfClass<ResizableComponent>(), count,
                                getBoundsInParent(), talusTexture, (float) processor.windowScale);

    // A picture that took longer than a tick to draw (a slow machine, a sanitiser
    // build, sliders that move on every tick) waits three times as long before the
    // next, so that drawing never fills the message thread.
    const auto end = EditorClock::now();
    const auto took = end - start;
    // A drawing that takes 60 ms and ends at 1000 sets the next one to 1180 at the earliest. One
    // within the 40 ms budget sets 0, so the next call may draw at once.
    nextTalusTimeMs = took > talusDrawingBudgetMs ? end + 3.0 * took : 0.0;
}

int HomePage::roleAt (int index) const
{
    const auto entry = copyEntryTexts (index);
    return entry.has_value() ? entry->role : 1;
}

int HomePage::progressionStyleAt (int index) const
{
    const auto entry = copyEntryTexts (index);
    // Outside the chain the style counts as regular, so the progression button's visibility then
    // rests on the editor alone.
    return entry.has_value() ? (int) entry->progression.style : (int) ModulatorProgressionStyle::regular;
}

void HomePage::refreshSequenceLengthRocker()
{
    // Re-reading the value enables the step buttons as the value allows; the rocker
    // stays usable only while the chain resets.
    sequenceLengthRocker.updateState();
    sequenceLengthRocker.setEnabled (sequencerManager.getSequenceLength().type != 1);
}

//==============================================================================
// Navigation.

void HomePage::showProperNavigationButtons()
{
    // The lock is re-entrant, so navigateToSequencer can call this while holding it.
    const juce::ScopedLock lock (sequencersLock);
    const auto midi = clientType == UiCommon::midiOutput;
    const auto first = currentSequencerIndex == 0;
    const auto last = currentSequencerIndex == sequencers.size() - 1;

    // With three editors, slot 1 shows previous, next and both insert buttons; slot 2 shows
    // previous, add and insert before. Add takes over from next at the end of the chain, where
    // inserting after would mean the same as appending.
    previousSequencerButton.setVisible (midi && ! first);
    nextSequencerButton.setVisible (midi && ! last);
    addSequencerButton.setVisible (midi && last);
    insertBeforeButton.setVisible (midi);
    insertAfterButton.setVisible (midi && ! last);
}

void HomePage::navigateToSequencer (int index)
{
    // The module-list lock is taken out here because the role and progression lookups below take
    // it again while sequencersLock is held. Taking it for the first time there would reverse the
    // lock order.
    sequencerManager.withModuleList ([&]
    {
        const juce::ScopedLock lock (sequencersLock);

        // Tested before the index is forced to 0, so an index without an editor is ignored for a
        // sibling too.
        if (index < 0 || index >= sequencers.size())
            return;

        // A sibling runs only the chain's first module, so no other one is shown for it.
        if (clientType != UiCommon::midiOutput)
            index = 0;

        for (auto* editor : sequencers)
            editor->setVisible (false);

        auto& editor = *sequencers[index];
        editor.setVisible (true);

        // Set before the helpers below, which find the shown editor and the ends of the chain
        // through this index.
        currentSequencerIndex = index;
        processor.currentModuleIndex = index;

        // A simple editor is shown on the home view only. Going back clears isSequencerPageOpen,
        // so the test below then takes its home branch.
        if (editor.isSimpleSequencer())
            backToHome();

        if (isSequencerPageOpen)
        {
            // The editor list can be longer than the chain until followChainModules has dropped
            // the surplus, so the chain's own count is checked as well.
            if (index < sequencerManager.getNumModules())
                progressionButton.setVisible (progressionStyleAt (index) != ModulatorProgressionStyle::none && editor.showsProgressionButton);
        }
        else
        {
            scrim.setVisible (! editor.isSimpleSequencer());
        }

        showProperNavigationButtons();
        setVisualizedSequencerLabelText();
        updateRecordButton (editor);
        updateLaneButtons (editor, index);
        // The newly shown module starts with its lanes closed: both kinds of lane title go, the
        // navigation buttons return and the editor goes back to its default custom lane, matching
        // the button text that updateLaneButtons has just set.
        customModLaneLabel.setVisible (false);
        setModLaneVisible (false);
        editor.resetCustomModLane();
        resized();
        updateTalus (editor);
        setModuleTypeButtonText();
        setProgressionButtonText();
    });
}

void HomePage::openSequencerPage (int index)
{
    SequencerComponent* editor = nullptr;

    {
        const juce::ScopedLock lock (sequencersLock);
        // An index without an editor gives null, and the page is left exactly as it was.
        editor = sequencers[index];
    }

    if (editor == nullptr)
        return;

    // Has to come before updateLaneButtons, which offers the lane buttons only while this is set.
    isSequencerPageOpen = true;
    connectionLabel.setVisible (false);
    backButton.setVisible (true);
    settingsButton.setVisible (true);
    backButton.toFront (false);
    updateLaneButtons (*editor, index);

    setModuleTypeButtonText();
    moduleTypeButton.setVisible (clientType == UiCommon::midiOutput);
    setProgressionButtonText();
    // The style is read for currentSequencerIndex but the editor comes from index, so callers have
    // to pass the shown slot, as initialize does.
    progressionButton.setVisible (progressionStyleAt (currentSequencerIndex) != ModulatorProgressionStyle::none
                                  && editor->showsProgressionButton);

    // The home view's controls are hidden, not removed; backToHome shows again those that suit the
    // destination.
    for (auto* c : std::initializer_list<juce::Component*> {
             &quantizerPage, &scrim, &scaleTitleLabel, &scaleNameLabel, &changeScaleButton, &changeSequencerButton, &titleLabel,
             &visualizedSequencerLabel, &visualizedSequencerModeLabel, &rearrangeButton, &sequenceLengthRocker, &sequenceResetButton,
             &sequenceResetLabel, &looperSettingsLabel, &reverseButton, &glideButton })
        c->setVisible (false);

    finishPageSwitch (true);
}

void HomePage::backToHome()
{
    isSequencerPageOpen = false;
    connectionLabel.setVisible (true);
    settingsButton.setVisible (true);

    for (auto* c : std::initializer_list<juce::Component*> { &backButton, &editStagesButton, &customModLaneButton, &customModLaneLabel,
                                                             &quantizerPage, &moduleTypeButton, &moduleTypeComponent, &progressionButton,
                                                             &progressionComponent })
        c->setVisible (false);

    auto* editor = shownEditor();
    // Without an editor there is nothing to open, so the scrim stays hidden too.
    scrim.setVisible (editor != nullptr && ! editor->isSimpleSequencer());

    for (auto* c : std::initializer_list<juce::Component*> { &scaleTitleLabel, &scaleNameLabel, &changeScaleButton,
                                                             &changeSequencerButton, &titleLabel, &visualizedSequencerLabel })
        c->setVisible (true);

    // The chain controls and the looper settings exclude each other: MIDI output shows the first
    // group, a sibling the second.
    const auto midi = clientType == UiCommon::midiOutput;

    for (auto* c : std::initializer_list<juce::Component*> { &rearrangeButton, &visualizedSequencerModeLabel, &sequenceLengthRocker,
                                                             &sequenceResetButton, &sequenceResetLabel })
        c->setVisible (midi);

    for (auto* c : std::initializer_list<juce::Component*> { &looperSettingsLabel, &reverseButton, &glideButton })
        c->setVisible (! midi);

    refreshSequenceLengthRocker();
    // Also brings the navigation buttons back if open lanes had replaced them.
    setModLaneVisible (false);

    if (editor != nullptr)
        editor->resetCustomModLane();

    finishPageSwitch (false);
}

void HomePage::setModLaneVisible (bool visible)
{
    isModLaneVisible = visible;
    noteLengthLabel.setVisible (visible);
    velocityLabel.setVisible (visible);

    if (visible)
    {
        // The lane titles stand in for the navigation buttons, so the two are not shown together;
        // closing the lanes works out again which buttons suit the slot.
        for (auto* b : { &previousSequencerButton, &nextSequencerButton, &addSequencerButton, &insertBeforeButton, &insertAfterButton })
            b->setVisible (false);
    }
    else
    {
        showProperNavigationButtons();
    }

    setTextIfChanged (editStagesButton, visible ? hideStagesText : editStagesText);

    if (auto* editor = shownEditor())
    {
        // The lanes are switched before the refresh, so that the editor refreshes in the form it
        // now has.
        editor->showModLane (visible);
        editor->refreshState();
    }

    repaint();
}

void HomePage::stepCustomModLane()
{
    auto* editor = shownEditor();

    if (editor == nullptr)
        return;

    // The pair holds the button's text first and the lane's title second. No pair means that the
    // stepping has come round to the default lane, so the title goes and the navigation returns.
    if (const auto lane = editor->incrementCustomModLane())
    {
        customModLaneLabel.setText (lane->second, juce::dontSendNotification);
        customModLaneLabel.setVisible (true);

        for (auto* b : { &previousSequencerButton, &nextSequencerButton, &addSequencerButton, &insertBeforeButton, &insertAfterButton })
            b->setVisible (false);

        setTextIfChanged (customModLaneButton, lane->first);
    }
    else
    {
        customModLaneLabel.setVisible (false);
        showProperNavigationButtons();
        setTextIfChanged (customModLaneButton, editor->getDefaultCustomModLaneButtonText());
    }

    repaint();
}

void HomePage::finishPageSwitch (bool modulePage)
{
    {
        const juce::ScopedLock lock (sequencersLock);

        // Hidden editors change form as well, so that navigating later only has to switch
        // visibility.
        for (auto* e : sequencers)
        {
            if (modulePage)
                e->setFullConfiguration();
            else
                e->setMiniVisualizer();
        }
    }

    resized();
    repaint();
    // Kept in the processor so that initialize can open the same view again after a restore.
    processor.modulePageOpen = modulePage;
}
