/*
 * Tests the home page from construction through editor building, navigation, connection and
 * disconnection. A test makes a shell through the fixture, then either alters the module chain in
 * processor.sequencerManager or calls the page directly, and reads the page's public members back.
 * The page doesn't see a chain edit by itself here: the chain is changed first, and
 * sequencerChanged then rebuilds the editor in that slot. Which slot is shown, and whether its
 * page is open, decides the visibility of editors, buttons and scrim. The processor belongs to the
 * fixture and is shared by the shells a test makes, so state left in it carries over from one
 * shell to the next.
 */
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
#include "support/HomeFixture.h"
#include "support/OnDesktop.h"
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
#include "ui/editors/RhythmSequencerComponent.h"
#include "ui/editors/TimingSequencerComponent.h"
#include "ui/editors/ProbabilitySequencerComponent.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using HomePageTest = HomeFixture;

// Whether another thread could take the lock now.
bool isFreeForOthers (juce::CriticalSection& lock)
{
    // Written by the other thread and read here only after join, so the plain bool needs no
    // atomic.
    auto free = false;
    // juce::CriticalSection is re-entrant: tryEnter on the calling thread would succeed even if
    // that thread still held the lock. Only a second thread can tell a leaked lock from a released
    // one.
    std::thread other ([&] {
        free = lock.tryEnter();

        // The thread that entered must also leave, otherwise this check would itself leave the
        // lock owned by a thread that has ended.
        if (free)
            lock.exit();
    });
    other.join();
    return free;
}

// The module an editor edits: its own editor's, or a placeholder's.
MidiModule* editedModule (SequencerComponent* editor)
{
    // A dynamic_cast of a null pointer gives null, so a null editor falls through every branch and
    // returns nullptr. A new editor class needs its own branch here, or holdsModuleOf reports
    // false for it.
    if (auto* step = dynamic_cast<PitchStepSequencerComponent*> (editor))
        return &step->module;

    if (auto* morph = dynamic_cast<PitchTuringMachineComponent*> (editor))
        return &morph->module;

    if (auto* shift = dynamic_cast<PitchShifterSequencerComponent*> (editor))
        return &shift->module;

    if (auto* midi = dynamic_cast<PitchMidiSequencerComponent*> (editor))
        return &midi->module;

    if (auto* weight = dynamic_cast<PitchRandomizerSequencerComponent*> (editor))
        return &weight->module;

    if (auto* sum = dynamic_cast<PitchSquareSumsComponent*> (editor))
        return &sum->module;

    if (auto* beat = dynamic_cast<RhythmSequencerComponent*> (editor))
        return &beat->module;

    if (auto* timing = dynamic_cast<TimingSequencerComponent*> (editor))
        return &timing->module;
    if (auto* probability = dynamic_cast<ProbabilitySequencerComponent*> (editor))
        return &probability->module;

    if (auto* chord = dynamic_cast<ChordSequencerComponent*> (editor))
        return &chord->module;

    if (auto* channels = dynamic_cast<ChannelsSequencerComponent*> (editor))
        return &channels->module;

    if (auto* limiter = dynamic_cast<LimiterSequencerComponent*> (editor))
        return &limiter->module;

    if (auto* brownian = dynamic_cast<BrownianSequencerComponent*> (editor))
        return &brownian->module;

    // The placeholder's module is already a pointer and is handed on as it is. It can be null, as
    // in the slot whose module has the wrong class.
    if (auto* placeholder = dynamic_cast<PlaceholderSequencerComponent*> (editor))
        return placeholder->module;

    return nullptr;
}

template <typename Module>
bool holdsModuleOf (SequencerComponent* editor)
{
    // A null module also casts to null, so an editor without a module counts as holding none of
    // the classes.
    return dynamic_cast<Module*> (editedModule (editor)) != nullptr;
}
} // namespace

// Status 0 disables play alone, 1 disables pause alone, and 2 disables both pause and stop. The
// active look follows the enabled state for play, and the hand cursor does so for stop.
TEST_F (HomePageTest, EachTransportStateEnablesItsButtonsAtConstruction)
{
    struct Case
    {
        int status;
        bool play, pause, stop;
    };

    const Case cases[] = { { 0, false, true, true }, { 1, true, false, true }, { 2, true, false, false } };

    for (const auto& c : cases)
    {
        // The status has to be in the processor before the shell is made, because the test covers
        // what the constructor reads and calls no update afterwards.
        processor.playbackStatus = c.status;
        const auto shell = makeStillShell();
        const auto& home = shell->homePage;
        EXPECT_EQ (home.playButton.isEnabled(), c.play) << c.status;
        EXPECT_EQ (home.pauseButton.isEnabled(), c.pause) << c.status;
        EXPECT_EQ (home.stopButton.isEnabled(), c.stop) << c.status;
        EXPECT_EQ (home.playButton.getLook() == StandardImageButton::Look::active, c.play) << c.status;
        EXPECT_EQ (home.stopButton.handCursor, c.stop) << c.status;
        // Construction sets the buttons from the processor but leaves shownPlaybackStatus at 2,
        // even where the status was 0 or 1.
        EXPECT_EQ (home.shownPlaybackStatus, 2) << c.status;
    }
}

TEST_F (HomePageTest, ANewPageHasNoEditorsAHiddenDisabledRockerAndTheSheetsOnTop)
{
    const auto shell = makeStillShell();
    auto& home = shell->homePage;

    EXPECT_TRUE (home.sequencers.isEmpty());
    EXPECT_EQ (home.currentSequencerIndex, 0);
    EXPECT_EQ (home.clientType, UiCommon::notConnected);
    EXPECT_TRUE (home.restoreNavigationPending);
    // Clearing a list that is already empty must be harmless and leave it empty.
    home.clearSequencers();
    EXPECT_TRUE (home.sequencers.isEmpty());

    EXPECT_FALSE (home.sequenceLengthRocker.isVisible());
    EXPECT_FALSE (home.sequenceLengthRocker.getMinusButton().isEnabled());
    EXPECT_FALSE (home.sequenceLengthRocker.getPlusButton().isEnabled());
    EXPECT_EQ (home.sequenceLengthRocker.getValueLabel().getText(), "4 bars");
    // Compared with the quantizer page's own name, not a literal, so the test holds whatever scale
    // is the default.
    EXPECT_EQ (home.scaleNameLabel.getText(), home.quantizerPage.getScaleName());

    // Shown before any destination: the transport, the gear, the scale box, the
    // sibling's two buttons and the scrim.
    for (auto* c : std::initializer_list<juce::Component*> { &home.playButton, &home.settingsButton, &home.scaleTitleLabel,
                                                             &home.changeScaleButton, &home.reverseButton, &home.glideButton,
                                                             &home.scrim, &home.connectionLabel })
        EXPECT_TRUE (c->isVisible()) << c->getName();

    for (auto* b : { &home.insertBeforeButton, &home.insertAfterButton, &home.addSequencerButton })
        EXPECT_EQ (b->getButtonText(), "+");

    // JUCE draws children in index order, so the highest index is in front. The four sheets must
    // take the last four places, with parametersComponent foremost, or page controls would be
    // drawn over them.
    const auto last = home.getNumChildComponents();
    EXPECT_EQ (home.getChildComponent (last - 4), &home.sequencerSelectComponent);
    EXPECT_EQ (home.getChildComponent (last - 3), &home.overflowMenu);
    EXPECT_EQ (home.getChildComponent (last - 2), &home.presetsComponent);
    EXPECT_EQ (home.getChildComponent (last - 1), &home.parametersComponent);
}

TEST_F (HomePageTest, EditorsLieJustBehindTheScrimAndOnlyTheShownOneIsVisible)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType, ModuleTypes::beatType, ModuleTypes::chordType });
    auto& home = shell->homePage;
    ASSERT_EQ (home.sequencers.size(), 3);

    const auto scrimIndex = home.getIndexOfChildComponent (&home.scrim);

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_LT (home.getIndexOfChildComponent (home.sequencers[i]), scrimIndex);
        // The lower bound matters as well: an editor behind noteLengthLabel would be drawn beneath
        // the page's ordinary controls.
        EXPECT_GT (home.getIndexOfChildComponent (home.sequencers[i]), home.getIndexOfChildComponent (&home.noteLengthLabel));
        EXPECT_EQ (home.sequencers[i]->isVisible(), i == 0);
    }

    // The last slot built sits directly under the scrim, with no other child between the two.
    EXPECT_EQ (home.getIndexOfChildComponent (home.sequencers[2]), scrimIndex - 1);

    // Building slot 2 again while slot 0 shows: hidden, in the page's mode, and the
    // shown editor's buttons untouched.
    home.openSequencerPage (0);
    // Taken before the rebuild, since these buttons speak for the shown slot 0, a Step. Slot 2 is
    // a Chord, which has neither a stage lane nor step recording, so a rebuild that set the
    // buttons from the wrong editor would hide them.
    const auto stagesShown = home.editStagesButton.isVisible();
    home.sequencerChanged (2, true);
    EXPECT_FALSE (home.sequencers[2]->isVisible());
    // displayMode is 1 while a sequencer page is open and 0 on the home view. The hidden editor
    // gets the mode too, so it is right when the user moves to it.
    EXPECT_EQ (home.sequencers[2]->displayMode, 1);
    EXPECT_EQ (home.editStagesButton.isVisible(), stagesShown);
    EXPECT_TRUE (home.recordButton.isVisible());
}

TEST_F (HomePageTest, EveryTypeGetsAnEditorOnAModuleOfItsOwnClassWithItsTypesFlags)
{
    struct Case
    {
        ModuleTypes::SequencerType type;
        // A plain function pointer lets a table row carry a template choice: each row names the
        // instantiation of holdsModuleOf for the module class it expects.
        bool (*ofClass) (SequencerComponent*);
        bool simple, talus, stageLane, customLane, recording, progression;
    };

    const Case cases[] = {
        { ModuleTypes::shiftType, holdsModuleOf<PitchShifterMidiModule>, true, false, false, false, false, true },
        { ModuleTypes::midiType, holdsModuleOf<MidiControllerMidiModule>, true, false, false, false, false, false },
        { ModuleTypes::stepType, holdsModuleOf<StepSequencerMidiModule>, false, true, true, false, true, true },
        { ModuleTypes::morphType, holdsModuleOf<TuringMachineMidiModule>, false, true, true, false, false, true },
        { ModuleTypes::weightType, holdsModuleOf<RandomizerMidiModule>, false, true, true, false, false, true },
        { ModuleTypes::sumType, holdsModuleOf<SquaresMidiModule>, false, true, true, false, false, true },
        { ModuleTypes::brownianType, holdsModuleOf<BrownianMidiModule>, false, true, false, false, false, true },
        { ModuleTypes::probabilityType, holdsModuleOf<ProbabilityMidiModule>, false, true, false, false, false, true },
        { ModuleTypes::chordType, holdsModuleOf<ChordMidiModule>, true, false, false, false, false, true },
        { ModuleTypes::channelType, holdsModuleOf<ChannelsMidiModule>, true, false, false, false, false, true },
        { ModuleTypes::beatType, holdsModuleOf<RhythmMidiModule>, false, false, false, true, false, true },
        { ModuleTypes::limiterType, holdsModuleOf<LimiterMidiModule>, true, false, false, false, false, true },
        { ModuleTypes::timingType, holdsModuleOf<TimingMidiModule>, false, false, false, false, false, true },
    };

    const auto shell = makeMidiHome ({ ModuleTypes::stepType });
    auto& home = shell->homePage;
    auto& chain = processor.sequencerManager;

    for (const auto& c : cases)
    {
        // One slot runs through all the types on one shell, so each row also tests replacing an
        // editor of another type. The assertion after it stops the test if the chain refused the
        // type, before the editor is blamed.
        chain.setSequencerTypeImpl ({ c.type, 0, true, {} });
        ASSERT_EQ (chain.getModuleType (0), c.type);
        home.sequencerChanged (0, true);

        // Fetched again in each pass, because the pointer from the pass before belongs to an
        // editor that has since been replaced.
        auto* editor = sequencerAt (home, 0);
        ASSERT_NE (editor, nullptr) << c.type;
        // Compares addresses: the editor must work on the chain's own module, not on a copy whose
        // edits would never be heard.
        EXPECT_EQ (editedModule (editor), chain.getModule (0)) << c.type;
        EXPECT_TRUE (c.ofClass (editor)) << c.type;
        EXPECT_EQ (editor->isSimpleSequencer(), c.simple) << c.type;
        EXPECT_EQ (editor->hasTalus, c.talus) << c.type;
        EXPECT_EQ (editor->hasStageLane, c.stageLane) << c.type;
        EXPECT_EQ (editor->hasCustomModLane, c.customLane) << c.type;
        EXPECT_EQ (editor->hasStepRecording, c.recording) << c.type;
        EXPECT_EQ (editor->showsProgressionButton, c.progression) << c.type;
        // Only Beat has a text for the custom lane button, matching the one row with customLane
        // set. The others must return an empty string.
        EXPECT_EQ (editor->getDefaultCustomModLaneButtonText(), c.type == ModuleTypes::beatType ? "Edit note lengths" : "");
    }
}

TEST_F (HomePageTest, StageCountsAreClampedBeforeAnyViewUsesThem)
{
    struct Case
    {
        ModuleTypes::SequencerType type;
        int stored, shown;
    };

    // The limits depend on the type. Step turns 0 into 1 and 40 into 16, while Sum already cuts 16
    // down to 8. A value in range passes unchanged, as Morph's 12 does. Brownian answers a stored
    // 0 with 10, and Chord answers 9 with 0.
    const Case cases[] = {
        { ModuleTypes::stepType, 0, 1 },  { ModuleTypes::stepType, 40, 16 }, { ModuleTypes::morphType, -3, 1 },
        { ModuleTypes::morphType, 12, 12 }, { ModuleTypes::sumType, 16, 8 },  { ModuleTypes::sumType, 0, 1 },
        { ModuleTypes::brownianType, 0, 10 }, { ModuleTypes::chordType, 9, 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PlaceholderSequencerComponent::clampStageCount (c.type, c.stored), c.shown) << c.type << " " << c.stored;
}

TEST_F (HomePageTest, AnIndexOutsideTheChainBuildsNothing)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType, ModuleTypes::beatType });
    auto& home = shell->homePage;
    auto* first = home.sequencers[0];
    // The child count is kept as well as the list, so that an editor added to the page but missing
    // from sequencers would still be noticed.
    const auto children = home.getNumChildComponents();

    // With two entries the valid indexes are 0 and 1, so 2 is the first one past the end and -1
    // the first one below the start.
    home.sequencerChanged (2, true);
    home.sequencerChanged (-1, true);

    EXPECT_EQ (home.sequencers.size(), 2);
    EXPECT_EQ (home.sequencers[0], first);
    EXPECT_EQ (home.getNumChildComponents(), children);
}

TEST_F (HomePageTest, AModuleOfTheWrongClassThrowsAndLeavesTheListAndTheLockAsTheyWere)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType, ModuleTypes::chordType });
    auto& home = shell->homePage;
    auto& chain = processor.sequencerManager;

    // A chain block whose second entry names Beat while holding a Chord module.
    juce::XmlElement block ("ROOT");
    chain.writeToXml (&block);
    // The modules are built from the block first and handed over later. That gap lets the test
    // alter the type of one, so that its name and its class disagree once the chain takes it.
    auto modules = chain.prepareModules (&block);
    ASSERT_EQ (modules.size(), 2u);
    modules[1]->type = ModuleTypes::beatType;
    // Ownership passes to the chain here, so modules must not be used after this line.
    ASSERT_TRUE (chain.readFromXml (&block, false, std::move (modules)));
    ASSERT_EQ (chain.getModuleType (1), ModuleTypes::beatType);

    // Start from an empty list: slot 0 is then built normally, and slot 1 is a new slot whose
    // construction fails, not a replacement.
    home.clearSequencers();
    home.sequencerChanged (0, true);
    auto* first = home.sequencers[0];

    try
    {
        home.sequencerChanged (1, true);
        // Reached only if nothing was thrown. An exception of another type isn't caught below and
        // fails the test through gtest.
        FAIL() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "Requested module not found or invalid type.");
    }

    // The failed slot must leave nothing behind, neither a null entry nor a half-built editor, and
    // slot 0 must keep the very same editor object.
    EXPECT_EQ (home.sequencers.size(), 1);
    EXPECT_EQ (home.sequencers[0], first);
    // Both locks have to be released while the exception unwinds. One still held here would block
    // the next thread that needs the chain or the editor list.
    EXPECT_TRUE (isFreeForOthers (chain.getModuleListLock()));
    EXPECT_TRUE (isFreeForOthers (home.sequencersLock));

    // The page's own callers catch it and keep one editor per slot, reading no module.
    home.initialize();
    ASSERT_EQ (home.sequencers.size(), 2);
    auto* empty = editorAt (home, 1);
    ASSERT_NE (empty, nullptr);
    EXPECT_EQ (empty->module, nullptr);
    EXPECT_TRUE (empty->isSimpleSequencer());
    home.navigateToSequencer (1);
    EXPECT_EQ (home.currentSequencerIndex, 1);
    // Nothing is asserted after this call: coming back from it with the module-less editor shown
    // is the check.
    home.refreshFromModel();
}

TEST_F (HomePageTest, RebuildingTheShownSlotAfterATypeChangeSetsItsButtonsForTheNewEditor)
{
    struct Case
    {
        bool pageOpen;
        MidiModule::MidiModuleType role;
        bool customLane;
    };

    // The custom lane button needs both an open page and the add role. Each of the last two rows
    // takes away one of the two conditions.
    const Case cases[] = { { true, MidiModule::add, true }, { true, MidiModule::modify, false }, { false, MidiModule::add, false } };

    for (const auto& c : cases)
    {
        // The processor outlives the shell of each pass, and an open page is recorded in it.
        // Without this reset, the third case, which needs a closed page, would start with the
        // state the second one left.
        processor.currentModuleIndex = -1;
        processor.modulePageOpen = false;
        const auto shell = makeMidiHome ({ ModuleTypes::stepType, ModuleTypes::stepType, ModuleTypes::chordType });
        auto& home = shell->homePage;
        auto& chain = processor.sequencerManager;
        home.navigateToSequencer (1);

        if (c.pageOpen)
            home.openSequencerPage (1);

        // Step has step recording, so the record button shows at first. Its disappearance further
        // down is then the work of the rebuild.
        ASSERT_EQ (home.recordButton.isVisible(), true);
        chain.setSequencerTypeImpl ({ ModuleTypes::beatType, 1, true, {} });
        ASSERT_EQ (chain.getModuleType (1), ModuleTypes::beatType);
        // The role is set after the type change, so that it lands on the Beat module, and before
        // sequencerChanged, which sets the buttons from it.
        moduleAt (1).setModuleType (c.role, false, true);
        home.sequencerChanged (1, true);

        auto* editor = dynamic_cast<RhythmSequencerComponent*> (sequencerAt (home, 1));
        ASSERT_NE (editor, nullptr);
        EXPECT_TRUE (editor->isVisible());
        EXPECT_EQ (editor->displayMode, c.pageOpen ? 1 : 0);
        // The open page gives the editor 436 of height and the home view 314, so a rebuilt editor
        // must take its size from the current mode.
        EXPECT_EQ (editor->getHeight(), c.pageOpen ? 436 : 314);
        EXPECT_FALSE (home.recordButton.isVisible());
        EXPECT_FALSE (home.editStagesButton.isVisible());
        EXPECT_EQ (home.customModLaneButton.isVisible(), c.customLane) << c.pageOpen << " " << c.role;
        // Beat is not a simple editor, so on the home view the scrim covers it. Opening its page
        // takes the scrim away.
        EXPECT_EQ (home.scrim.isVisible(), ! c.pageOpen);

        if (c.customLane)

        {

            EXPECT_EQ (home.customModLaneButton.getButtonText(), "Edit note lengths");

        }
    }
}

// Uses a Step because its editor has both a stage lane and step recording: with MIDI output, those
// flags would bring up the record and stage buttons. Here the client type has to overrule them,
// while the progression button still shows.
TEST_F (HomePageTest, WithASiblingTheMidiOnlyButtonsNeverShow)
{
    const auto shell = makeSiblingHome (ModuleTypes::stepType);
    auto& home = shell->homePage;
    ASSERT_EQ (home.sequencers.size(), 1);

    home.openSequencerPage (0);
    EXPECT_TRUE (home.isSequencerPageOpen);

    for (auto* b : { &home.recordButton, &home.editStagesButton, &home.customModLaneButton, &home.moduleTypeButton })
        EXPECT_FALSE (b->isVisible()) << b->getButtonText();

    EXPECT_TRUE (home.progressionButton.isVisible());
}

// Follows the scrim through three states: hidden for the simple Chord in slot 0, shown for the
// Step in slot 1, and hidden again once that Step's page opens.
TEST_F (HomePageTest, ASimpleEditorOnTheHomeViewHidesTheScrim)
{
    const auto shell = makeMidiHome ({ ModuleTypes::chordType, ModuleTypes::stepType });
    auto& home = shell->homePage;
    EXPECT_FALSE (home.scrim.isVisible());
    home.navigateToSequencer (1);
    EXPECT_TRUE (home.scrim.isVisible());
    home.openSequencerPage (1);
    EXPECT_FALSE (home.scrim.isVisible());
}

TEST_F (HomePageTest, EachDestinationSetsItsTextsClientTypeAndHeaderControls)
{
    struct Case
    {
        void (HomePage::*connect)();
        juce::String status;
        juce::String title;
        UiCommon::ClientType client;
        bool midi;
    };

    // MIDI comes first and last on the same shell. The last row proves that controls hidden for a
    // sibling come back, and that sibling controls go away again.
    const Case cases[] = {
        { &HomePage::connectedToMidi, "Connected to MIDI", "Chain", UiCommon::midiOutput, true },
        { &HomePage::connectedToSaltmere, "Connected to Saltmere", "Sequencer", UiCommon::saltmere, false },
        { &HomePage::connectedToKelpfold, "Connected to Kelpfold", "Sequencer", UiCommon::kelpfold, false },
        { &HomePage::connectedToMidi, "Connected to MIDI", "Chain", UiCommon::midiOutput, true },
    };

    const auto shell = makeStillShell();
    auto& home = shell->homePage;

    for (const auto& c : cases)
    {
        (home.*c.connect)();
        EXPECT_EQ (home.connectionLabel.getText(), c.status);
        EXPECT_EQ (home.titleLabel.getText(), c.title);
        EXPECT_EQ (home.clientType, c.client) << c.status;
        EXPECT_EQ (home.quantizerPage.genericMidi, c.midi) << c.status;

        // The list type is spelled out because the pointers are to different component classes,
        // from which auto could not deduce one element type.
        for (auto* shown : std::initializer_list<juce::Component*> { &home.changeSequencerButton, &home.titleLabel,
                                                                     &home.visualizedSequencerLabel })
            EXPECT_TRUE (shown->isVisible()) << c.status;

        for (auto* midiOnly : std::initializer_list<juce::Component*> { &home.rearrangeButton, &home.visualizedSequencerModeLabel,
                                                                        &home.sequenceLengthRocker, &home.sequenceResetButton,
                                                                        &home.sequenceResetLabel })
            EXPECT_EQ (midiOnly->isVisible(), c.midi) << c.status;

        for (auto* siblingOnly : std::initializer_list<juce::Component*> { &home.looperSettingsLabel, &home.reverseButton,
                                                                           &home.glideButton })
            EXPECT_EQ (siblingOnly->isVisible(), ! c.midi) << c.status;
    }
}

TEST_F (HomePageTest, TheScaleControlOpensTheScalePageAnchoredOnTheScaleName)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType });
    auto& home = shell->homePage;
    ASSERT_TRUE (home.isVisible());
    OnDesktop desktop (*shell, { 100, 100, 784, 580 });

    ASSERT_FALSE (home.quantizerPage.isVisible());
    // Sets the opposite of what is expected, so the true read after the click must have come from
    // opening the page.
    home.quantizerPage.setGenericMidi (false);
    desktop.click (home.changeScaleButton.getBounds().getCentre());

    EXPECT_TRUE (home.quantizerPage.isVisible());
    EXPECT_EQ (home.quantizerPage.anchorBounds, home.scaleNameLabel.getBounds());
    EXPECT_EQ (home.quantizerPage.getBounds(), home.getLocalBounds());
    EXPECT_TRUE (home.quantizerPage.genericMidi);
    // The page has to be the frontmost child, ahead of the sheets, or they could cover it.
    EXPECT_EQ (home.getIndexOfChildComponent (&home.quantizerPage), home.getNumChildComponents() - 1);
}

TEST_F (HomePageTest, TheScaleNameFollowsTheScaleAfterAPaint)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType });
    auto& home = shell->homePage;
    home.scaleNameLabel.setText ("stale", juce::dontSendNotification);

    // Painting only asks for the update; it changes nothing itself.
    (void) home.createComponentSnapshot (home.getLocalBounds());
    EXPECT_EQ (home.scaleNameLabel.getText(), "stale");
    // The update arrives through the message loop, so the loop has to run before the label can
    // change. The wait ends as soon as the text matches.
    EXPECT_TRUE (OnDesktop::runDispatchLoopUntil ([&] { return home.scaleNameLabel.getText() == home.quantizerPage.getScaleName(); },
                                                  2000));
}

TEST_F (HomePageTest, DisconnectingEndsTheLinkAndReturnsToTheStartPageWithTheLostNotice)
{
    TestSiblingProcess sibling (pipeFolder, appData, 8);
    const auto shell = makeLinkedStillShell (sibling, 8);
    ASSERT_NE (shell, nullptr);
    auto& home = shell->homePage;
    ASSERT_TRUE (home.isVisible());
    ASSERT_EQ (home.sequencers.size(), 1);
    ASSERT_TRUE (processor.sequencerManager.getLinkedClient().linked);
    // Plants an old client entry and a visible notice. Disconnecting must clear both, which would
    // prove nothing if they had started out empty and hidden.
    shell->splashPage.clientList.buttons.add (new StandardButton());
    shell->splashPage.connectionLostLabel.setVisible (true);

    home.disconnectFromClient();

    // The sibling is a separate process, so its line may arrive late. Wait for it first, and only
    // then count that it came exactly once.
    EXPECT_TRUE (sibling.waitForLine ("disconnect"));
    EXPECT_EQ (sibling.countLines ("disconnect"), 1);
    EXPECT_FALSE (processor.communicationManager.isConnected());
    EXPECT_EQ (processor.currentDestination.load(), destinationNone);
    EXPECT_EQ (processor.previousDestination.load(), destinationSaltmere);
    EXPECT_EQ (processor.playbackStatus.load(), LumivaneAudioProcessor::statusStopped);
    EXPECT_EQ (processor.currentModuleIndex, -1);
    EXPECT_FALSE (processor.modulePageOpen);

    // Read again after the disconnect. The cleared link has id -1 and type 0 besides the false
    // flag, so no later code can take it for the old client.
    const auto linked = processor.sequencerManager.getLinkedClient();
    EXPECT_FALSE (linked.linked);
    EXPECT_EQ (linked.id, -1);
    EXPECT_EQ (linked.type, 0);

    EXPECT_FALSE (home.isVisible());
    EXPECT_TRUE (home.sequencers.isEmpty());
    EXPECT_EQ (home.currentSequencerIndex, 0);
    EXPECT_TRUE (shell->splashPage.isVisible());
    EXPECT_TRUE (shell->splashPage.clientList.buttons.isEmpty());
    EXPECT_FALSE (shell->splashPage.connectionLostLabel.isVisible());

    // The link reports the disconnect the user chose as a lost link: the next tick
    // shows the notice, and runs no second disconnect.
    shell->timerCallback();
    EXPECT_TRUE (shell->splashPage.connectionLostLabel.isVisible());
    EXPECT_TRUE (shell->splashPage.isVisible());
    // Still the sibling: a second disconnect could have replaced it with destinationNone, the
    // current destination by now.
    EXPECT_EQ (processor.previousDestination.load(), destinationSaltmere);
}

TEST_F (HomePageTest, DisconnectingFromMidiOutputSendsNothingAndShowsTheSearchingStartPage)
{
    prepare();
    const auto shell = makeMidiHome ({ ModuleTypes::stepType, ModuleTypes::beatType });
    auto& home = shell->homePage;
    home.openSequencerPage (1);
    // Starts playback and leaves a module page open, so that the stopped status and the reset page
    // state below are changes made by the disconnect.
    processor.playSequence();

    home.disconnectFromClient();

    EXPECT_FALSE (processor.sequencerManager.isPlaying());
    EXPECT_EQ (processor.playbackStatus.load(), LumivaneAudioProcessor::statusStopped);
    EXPECT_EQ (processor.previousDestination.load(), destinationMidiOutput);
    EXPECT_EQ (processor.currentDestination.load(), destinationNone);
    EXPECT_EQ (processor.currentModuleIndex, -1);
    EXPECT_FALSE (processor.modulePageOpen);
    EXPECT_TRUE (home.sequencers.isEmpty());
    EXPECT_TRUE (shell->splashPage.isVisible());
    EXPECT_TRUE (shell->splashPage.discovering);

    // With MIDI output there was no link to lose, so the same tick that shows the notice after a
    // sibling must leave it hidden here.
    shell->timerCallback();
    EXPECT_FALSE (shell->splashPage.connectionLostLabel.isVisible());
}

TEST_F (HomePageTest, TheRockerIsUsableOnlyWhileTheChainResets)
{
    const auto shell = makeMidiHome ({ ModuleTypes::stepType });
    auto& home = shell->homePage;
    auto& chain = processor.sequencerManager;

    chain.setSequenceLengthFree();
    home.connectedToMidi();
    EXPECT_TRUE (home.sequenceLengthRocker.isVisible());
    EXPECT_FALSE (home.sequenceLengthRocker.getMinusButton().isEnabled());
    EXPECT_FALSE (home.sequenceLengthRocker.getPlusButton().isEnabled());

    // One bar is the lower end of the range: minus stays disabled although the chain now resets,
    // and plus is usable. The text also has to switch to the singular.
    chain.setSequenceLengthBars (1);
    home.backToHome();
    EXPECT_EQ (home.sequenceLengthRocker.getValueLabel().getText(), "1 bar");
    EXPECT_FALSE (home.sequenceLengthRocker.getMinusButton().isEnabled());
    EXPECT_TRUE (home.sequenceLengthRocker.getPlusButton().isEnabled());
}
