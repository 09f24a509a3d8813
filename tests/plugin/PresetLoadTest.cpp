/*
 * Loads the stock presets into a processor and checks what each load leaves behind: the chain, the
 * parameter bindings, the transport, the undo history and the text sent to a linked sibling. A
 * test compares the live chain with the preset's own XML, or with a snapshot taken before the
 * load, then goes back and forth through the history. Many checks come both before and after an
 * audio block, since a load has to be complete when the call returns and the next block must not
 * disturb it. Presets are picked by their index in the stock list, so the expected values depend
 * on that list's order.
 */
#include "plugin/PluginIds.h"
#include "support/ProcessorFixture.h"
#include "tools/headless/HeadlessHost.h"

#include <map>
#include <set>
#include <vector>

namespace
{
struct PresetLoadTest : ProcessorFixture
{
    PitchSequencerManager& chain() { return processor.sequencerManager; }

    // Takes the manager as an argument so that a chain read back into a second manager can be
    // written the same way and compared as text. The caller owns the element.
    std::unique_ptr<juce::XmlElement> writeChain (PitchSequencerManager& manager)
    {
        auto data = std::make_unique<juce::XmlElement> ("Data");
        manager.writeToXml (data.get());
        return data;
    }

    std::vector<int> moduleTypes()
    {
        std::vector<int> types;

        for (int i = 0; i < chain().getNumModules(); ++i)
            types.push_back ((int) chain().getModuleType (i));

        return types;
    }

    // Counts direct children only; elements nested deeper are not seen.
    static int countChildren (const juce::XmlElement& parent, const juce::String& tag)
    {
        auto count = 0;

        for (const auto* child : parent.getChildWithTagNameIterator (tag))
            count += child != nullptr ? 1 : 0;

        return count;
    }

    // The types stored in a preset, in the order of its MODULE elements, to be compared with
    // moduleTypes(), which lists the live chain in the same form. A MODULE without a "value"
    // attribute would read as type 0.
    static std::vector<int> moduleTypesOf (const juce::XmlElement& data)
    {
        std::vector<int> types;

        for (const auto* module : data.getChildWithTagNameIterator ("MODULE"))
            types.push_back (module->getIntAttribute ("value"));

        return types;
    }

    void load (const Presets::Preset& preset, bool withSibling = true)
    {
        processor.loadPreset (preset.name, preset.chainXml, withSibling ? preset.siblingXml : std::nullopt);
    }

    // The direction is an argument so that a loop over true and false can walk the history both
    // ways. It calls the processor rather than its undo manager.
    void undo (bool back)
    {
        if (back)
            processor.undo();
        else
            processor.redo();
    }

    int activeAssignments() const
    {
        const auto slots = processor.parameterBindings.getAssignments();
        return (int) std::count_if (slots.begin(), slots.end(), [] (const auto& slot) { return slot.active; });
    }

    // Initialised from the processor, which belongs to the base class and so is already built
    // here.
    const juce::Array<Presets::Preset> stock = processor.presets.getStockPresets();
};

// Sends what a linked sibling would receive.
struct RecordedSends
{
    // The callback keeps a pointer to this recorder, so loads may go out through the link only
    // while the recorder lives.
    Presets::Link link()
    {
        Presets::Link l;
        l.isLinked = [] { return true; };
        l.sendPresetLoad = [this] (const juce::String& name, const juce::String& block) { sent.push_back ({ name, block }); };
        return l;
    }

    std::vector<std::pair<juce::String, juce::String>> sent;
};
} // namespace

TEST_F (PresetLoadTest, EveryFactoryPresetLoadsAsOneUndoableStepAndRoundTrips)
{
    for (const auto& preset : stock)
    {
        SCOPED_TRACE (preset.name);

        const auto destination = (CurrentDestination) preset.destinations.getFirst();

        // The destination carries over from one preset to the next and is switched only when it
        // differs.
        if (processor.currentDestination != destination)
        {
            if (destination == destinationMidiOutput)
                processor.activateMidiOutput (false);
            else
                processor.connectedToClient (destination);
        }

        // Taken after the switch of destination, so that it holds exactly the chain the load
        // replaces and the undo has to give back.
        const auto before = moduleTypes();
        const auto factory = juce::parseXML (preset.chainXml);
        ASSERT_NE (factory, nullptr);

        // In place as the call returns, before any audio block runs.
        load (preset);
        EXPECT_FALSE (processor.isPresetPending());
        EXPECT_EQ (processor.undoManager.getUndoDescription(), "preset load");
        EXPECT_EQ (moduleTypes(), moduleTypesOf (*factory));
        // The same comparison after a block shows that the audio thread's work leaves the loaded
        // chain as it is.
        block();
        EXPECT_EQ (moduleTypes(), moduleTypesOf (*factory));
        EXPECT_EQ (activeAssignments(), countChildren (*factory, "ASSIGNMENT"));

        // The modules keep their stored settings exactly, and a second load of
        // the written chain writes it again unchanged.
        const auto written = writeChain (chain());
        auto factoryModules = factory->getChildWithTagNameIterator ("MODULE").begin();

        for (const auto* module : written->getChildWithTagNameIterator ("MODULE"))
        {
            // Stops the test before a null element is dereferenced if more modules were written
            // than the preset has. Too few modules are caught by the comparison of types above.
            ASSERT_NE (*factoryModules, nullptr);
            // With false as its second argument the comparison also demands the same order of
            // attributes.
            EXPECT_TRUE (module->isEquivalentTo (*factoryModules, false)) << module->toString() << (*factoryModules)->toString();
            ++factoryModules;
        }

        // A manager of its own, so that reading the text back touches neither the processor's
        // chain nor its history.
        PitchSequencerManager other;
        ASSERT_TRUE (other.readFromXml (written.get(), false));
        EXPECT_EQ (writeChain (other)->toString(), written->toString());

        undo (true);
        EXPECT_EQ (moduleTypes(), before);
        undo (false);
        EXPECT_EQ (moduleTypes(), moduleTypesOf (*factory));
        block();
    }
}

TEST_F (PresetLoadTest, MidiOutputPresetsPlayNotesThroughTheHeadlessHost)
{
    // A note every quarter, an eighth long, for the presets that follow incoming
    // MIDI: four bars of E3.
    constexpr int bars = 4;
    constexpr int ticks = 960;
    const juce::TemporaryFile input (".mid");
    const juce::TemporaryFile state;
    std::set<std::pair<int, int>> sent; // milliseconds, note

    {
        juce::MidiMessageSequence notes;

        for (int quarter = 0; quarter < 4 * bars; ++quarter)
        {
            // In ticks, quarter 1 starts at 960 and ends at 1440.
            notes.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), quarter * ticks);
            notes.addEvent (juce::MidiMessage::noteOff (1, 64), quarter * ticks + ticks / 2);
            // The file carries no tempo event, so the MIDI default of 120 quarter notes a minute
            // holds and a quarter lasts 500 ms: quarter 3 starts at 1500. Only starts are kept,
            // not lengths.
            sent.insert ({ quarter * 500, 64 });
        }

        juce::MidiFile file;
        file.setTicksPerQuarterNote (ticks);
        file.addTrack (notes);
        // The stream is closed at the end of this scope, so the file is complete before the
        // headless host opens it.
        juce::FileOutputStream out (input.getFile());
        ASSERT_TRUE (out.openedOk() && file.writeTo (out));
    }

    processor.activateMidiOutput (false);

    for (const auto& preset : stock)
    {
        if (! preset.destinations.contains (destinationMidiOutput))
            continue;

        SCOPED_TRACE (preset.name);

        load (preset);
        block();

        // The host restores the state saved with the preset and plays it.
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        ASSERT_TRUE (state.getFile().replaceWithData (saved.getData(), saved.getSize()));

        // A new host for each preset, so that notes collected from the one before cannot count for
        // this one.
        HeadlessHost host;
        HeadlessHost::Settings settings;
        settings.bars = bars;
        settings.stateFile = state.getFile();
        settings.inputFile = input.getFile();
        ASSERT_EQ (host.run (settings), juce::String());

        std::set<std::pair<int, int>> played;

        // Rounded to whole milliseconds, so that the times compare with those in the set sent.
        for (const auto& note : host.getNotes())
            played.insert ({ (int) std::lround (note.seconds * 1000.0), note.note });

        EXPECT_FALSE (played.empty());
        // Equal sets would mean that the input had merely been passed through; a single note or
        // start time that differs is enough here.
        EXPECT_NE (played, sent);
    }
}

// With MIDI output a preset's chain starts stopped: the transport status and the
// play switch say so too, without asking for a stop or a start, and playing again
// plays the preset.
TEST_F (PresetLoadTest, APresetLoadedWhilePlayingLeavesTheTransportStopped)
{
    processor.activateMidiOutput (false);
    processor.playSequence();
    // Without a running chain the checks for a stopped one after the load would prove nothing.
    ASSERT_TRUE (chain().isPlaying());

    load (stock[8]);
    EXPECT_EQ (moduleTypes(), std::vector<int> { PitchSequencerManager::morphType });
    EXPECT_FALSE (chain().isPlaying());
    EXPECT_EQ (processor.playbackStatus.load(), LumivaneAudioProcessor::statusStopped);
    EXPECT_LT (processor.parameters.getRawParameterValue (externalPlayParameterId)->load(), 0.5f);
    EXPECT_EQ (processor.playRequests.peek(), PlaySwitchRequests::none);

    processor.playSequence();
    EXPECT_TRUE (chain().isPlaying());
    EXPECT_EQ (processor.playbackStatus.load(), LumivaneAudioProcessor::statusPlaying);
}

TEST_F (PresetLoadTest, EachChainIsInPlaceAtOnceAndEverySiblingBlockIsSent)
{
    RecordedSends link;
    processor.presets.link = link.link();
    processor.connectedToClient (destinationKelpfold);

    const auto& kelpfoldPreset = stock[0];
    const auto& saltmerePreset = stock[1];
    load (kelpfoldPreset);
    ASSERT_EQ (link.sent.size(), 1u);
    EXPECT_EQ (link.sent[0].first, "(KF) Dense Pseudo-verb");
    EXPECT_EQ (link.sent[0].second, kelpfoldPreset.siblingXml);
    EXPECT_EQ (moduleTypes(), moduleTypesOf (*juce::parseXML (kelpfoldPreset.chainXml)));

    // Two loads without a block between them are two steps, each undone by itself.
    load (saltmerePreset);
    ASSERT_EQ (link.sent.size(), 2u);
    EXPECT_EQ (link.sent[1].second, saltmerePreset.siblingXml);
    EXPECT_EQ (moduleTypes(), std::vector<int> { PitchSequencerManager::stepType });
    EXPECT_EQ (chain().getSlideTime(), 0.1);

    // One undo takes back the second load alone: the chain is the first preset's again, not the
    // one before both loads.
    undo (true);
    EXPECT_EQ (moduleTypes(), moduleTypesOf (*juce::parseXML (kelpfoldPreset.chainXml)));
    undo (false);
    block();
    EXPECT_EQ (moduleTypes(), std::vector<int> { PitchSequencerManager::stepType });

    // A chain text that does not parse changes nothing, and its sibling block
    // still goes out.
    load (stock[3]);
    // The chain the broken preset must leave in place, taken from a load that succeeded.
    const auto loaded = moduleTypes();
    processor.loadPreset ("broken", "<Data><PSM", juce::String ("<QZVSaltmere/>"));
    EXPECT_FALSE (processor.isPresetPending());
    // Two sends came from the loads above and the third is the broken preset's, so the load of
    // stock[3] in between sends nothing.
    EXPECT_EQ (link.sent.size(), 3u);
    block();
    EXPECT_EQ (moduleTypes(), loaded);
    EXPECT_EQ (processor.undoManager.getUndoDescription(), "preset load");
}

TEST_F (PresetLoadTest, ScaleRootAndBindingsAfterALoad)
{
    processor.activateMidiOutput (false);
    chain().setRootNote (2);
    chain().setQuantizerPitches ({ 0, 2, 3, 5, 7, 8, 10 }, ScaleOption::scaleMinor);
    // Read back from the chain rather than repeated from the list above, so the later check
    // compares like with like.
    const auto pitches = chain().getPlaybackInfo().quantizerPitches;
    // Binds slot 5 to destination 4 of module 0, so that the count of 0 after the load shows an
    // existing binding being cleared.
    processor.setNewParameterOption (5, 0, 4, "Step 1 pitch");

    // A MIDI-output preset carries no scale and no root, and no bindings.
    load (stock[7]);
    block();
    const auto info = chain().getPlaybackInfo();
    EXPECT_EQ (info.rootNote, 2);
    EXPECT_EQ (info.scaleOption, ScaleOption::scaleMinor);
    EXPECT_EQ (info.quantizerPitches, pitches);
    EXPECT_EQ (info.octave, 3);
    EXPECT_EQ (activeAssignments(), 0);

    load (stock[25]);
    block();
    EXPECT_EQ (activeAssignments(), 16);
    // Slots and modules count from 0 and the name shown from 1, so slot 15 is the sixteenth and
    // module 0 reads "1:". Destination 4 is the pitch of step 1 and 5 that of step 2, hence 19 for
    // step 16.
    EXPECT_EQ (processor.getAssignableParameter (15)->getDisplayName(), "1: Step 16 pitch");
    EXPECT_EQ (processor.parameterBindings.getAssignment (15).destinationId, 19);

    // A sibling preset sets octaves and fifths.
    processor.connectedToClient (destinationSaltmere);
    chain().setRootNote (0);
    load (stock[2]);
    block();
    const auto siblingInfo = chain().getPlaybackInfo();
    EXPECT_EQ (siblingInfo.scaleOption, ScaleOption::scaleOctavesAndFifths);
    // The seven minor pitches set earlier are replaced as a whole, not merged: only the octave, 0,
    // and the fifth, 7, remain.
    EXPECT_EQ (siblingInfo.quantizerPitches, (juce::Array<int> { 0, 7 }));
    EXPECT_EQ (siblingInfo.octave, 0);
    EXPECT_EQ (activeAssignments(), 0);
}

TEST_F (PresetLoadTest, EditsNoticedBeforeTheLoadLeaveThePresetBindingsAlone)
{
    processor.activateMidiOutput (false);
    chain().addSequencer (PitchSequencerManager::weightType, false);
    block();

    // Deleted between two blocks: the removal is noticed by the block that also
    // applies the preset.
    chain().deleteSequencer (0);

    load (stock[25]);
    block();
    EXPECT_EQ (activeAssignments(), 16);

    // The preset binds to module 0, the very index just deleted, so a removal applied late to the
    // new bindings would show as a lost or shifted slot. Inactive slots are passed over.
    for (const auto& slot : processor.parameterBindings.getAssignments())
        EXPECT_TRUE (! slot.active || slot.sequencerIndex == 0);
}

TEST_F (PresetLoadTest, UndoAndRedoOfALoadGiveBackTheBindingsOfTheStateRestored)
{
    using Binding = std::tuple<int, bool, std::optional<int>, int>; // slot, active, module, destination
    const auto bindings = [this]
    {
        std::vector<Binding> table;

        for (int i = 0; i < LumivaneAudioProcessor::numAssignableSlots; ++i)
        {
            const auto slot = processor.parameterBindings.getAssignment (i);
            table.emplace_back (i, slot.active, slot.sequencerIndex, slot.destinationId);
        }

        return table;
    };

    processor.activateMidiOutput (false);
    chain().addSequencer (PitchSequencerManager::stepType, false);
    chain().addSequencer (PitchSequencerManager::stepType, false);
    // Slot 3 is bound to the module at index 2, the last of those added; slot 20 has no module,
    // since it stands for a setting of the whole chain.
    processor.setNewParameterOption (3, 2, 5, "3: Step 2 pitch");
    processor.setNewParameterOption (20, std::nullopt, 1, "Glide time");

    // The module behind a deleted one moves up, and its binding with it.
    chain().deleteSequencer (1);
    block();
    // The binding has followed its module from index 2 to 1. This must have settled before the
    // snapshot is taken, or the undo would be compared with a table still in change.
    ASSERT_EQ (processor.parameterBindings.getAssignment (3).sequencerIndex, 1);
    const auto before = bindings();

    load (stock[25]);
    block();
    const auto loaded = bindings();
    ASSERT_EQ (activeAssignments(), 16);

    for (const auto back : { true, false, true, false })
    {
        undo (back);
        // Compared before any block runs, since the undo itself has to restore the table; the
        // second check shows that the next block does not renumber it.
        EXPECT_EQ (bindings(), back ? before : loaded) << (back ? "undo" : "redo");
        block();
        EXPECT_EQ (bindings(), back ? before : loaded) << (back ? "undo" : "redo") << ", a block later";
    }
}

TEST_F (PresetLoadTest, UndoAndRedoThroughLoadsAndAssignmentsGiveBackEachStepsBindings)
{
    using Binding = std::tuple<bool, std::optional<int>, int>; // active, module, destination
    const auto bindings = [this]
    {
        std::vector<Binding> table;

        for (const auto& slot : processor.parameterBindings.getAssignments())
            table.emplace_back (slot.active, slot.sequencerIndex, slot.destinationId);

        return table;
    };

    processor.activateMidiOutput (false);
    chain().addSequencer (PitchSequencerManager::stepType, false);
    chain().addSequencer (PitchSequencerManager::stepType, false);
    processor.setNewParameterOption (3, 1, 5, "2: Step 2 pitch");
    block();

    // Each step changes some bindings the one before set and leaves others as they
    // were: a load after the same load changes only those edited in between.
    std::vector<std::vector<Binding>> steps { bindings() };
    const std::function<void()> edits[] {
        [this] { load (stock[25]); },
        [this] { processor.disableParameterOption (0); },
        [this] { processor.setNewParameterOption (31, std::nullopt, 1, "Glide time"); },
        [this] { load (stock[25]); },
        [this] { processor.setNewParameterOption (3, 0, 2, "1: Step 1 gate"); },
    };

    for (const auto& edit : edits)
    {
        edit();
        block();
        steps.push_back (bindings());
    }

    // If two neighbouring steps were equal, an undo that did nothing would pass unnoticed.
    for (size_t step = 1; step < steps.size(); ++step)
        ASSERT_NE (steps[step], steps[step - 1]) << "step " << step;

    // Loading the same preset again brings back slot 0, disabled in step 2, and drops the glide
    // binding set on slot 31 in step 3.
    ASSERT_EQ (steps[4], steps[1]);

    // The index is unsigned, so the loop ends at 0 and step - 1 cannot wrap round.
    for (auto step = steps.size() - 1; step > 0; --step)
    {
        processor.undo();
        block();
        EXPECT_EQ (bindings(), steps[step - 1]) << "undo to step " << step - 1;
    }

    for (size_t step = 1; step < steps.size(); ++step)
    {
        processor.redo();
        block();
        EXPECT_EQ (bindings(), steps[step]) << "redo to step " << step;
    }
}

TEST_F (PresetLoadTest, UndoAndRedoAcrossALoadGiveBackEachChainAsEditedWithItsTreeEntries)
{
    // The chain and its tree entries stand for each other: same ids in the same
    // order, each entry holding its module's state.
    const auto expectTreeFollowsChain = [this] (const char* when)
    {
        SCOPED_TRACE (when);
        // A failed ASSERT leaves only this lambda, before children that may not exist are read;
        // the test body goes on.
        ASSERT_EQ (chain().modulesTree.getNumChildren(), chain().getNumModules());

        for (int i = 0; i < chain().getNumModules(); ++i)
        {
            const auto entry = chain().modulesTree.getChild (i);
            EXPECT_EQ ((int) entry[PitchSequencerManager::moduleIdProperty], chain().getModuleId (i));
            EXPECT_EQ (entry[PitchSequencerManager::moduleDataProperty][PitchSequencerManager::moduleDataStateIndex].toString(),
                       chain().getModule (i)->getState());
        }
    };

    // Changes one module's velocity as an edit recorded at once instead of debounced, so that each
    // call is a step of its own for the undos counted below.
    const auto editVelocity = [this] (int index, double velocity)
    {
        chain().editModule (index, "generate settings", MidiModule::StateChange::atOnce,
                            [velocity] (MidiModule& module) { module.generateMode.velocity = velocity; });
        block();
    };

    processor.activateMidiOutput (false);
    chain().addSequencer (PitchSequencerManager::stepType, false);
    chain().addSequencer (PitchSequencerManager::stepType, false);
    editVelocity (1, 0.25);
    const auto beforeText = writeChain (chain())->toString();
    // The undo has to give back the same modules by id, not equal ones under new ids.
    std::vector<int> beforeIds;

    for (int i = 0; i < chain().getNumModules(); ++i)
        beforeIds.push_back (chain().getModuleId (i));

    load (stock[25]);
    block();
    editVelocity (0, 0.5);
    const auto loadedText = writeChain (chain())->toString();
    ASSERT_NE (loadedText, beforeText);

    // The second round shows that a chain given back by undo and redo can itself be undone and
    // redone.
    for (int round = 0; round < 2; ++round)
    {
        undo (true); // the edit of the loaded chain
        undo (true); // the load
        EXPECT_EQ (writeChain (chain())->toString(), beforeText);
        expectTreeFollowsChain ("after the undo of the load");

        for (int i = 0; i < (int) beforeIds.size(); ++i)
            EXPECT_EQ (chain().getModuleId (i), beforeIds[(size_t) i]);

        block();
        undo (false);
        undo (false);
        EXPECT_EQ (writeChain (chain())->toString(), loadedText);
        expectTreeFollowsChain ("after the redo of the load");
        block();
    }

    // The edit before the load is undone in the chain given back.
    undo (true);
    undo (true);
    undo (true);
    // The three undos take back the velocity of 0.5, the load and the velocity of 0.25, which
    // leaves module 1 at the 0.8 it had before the first edit.
    EXPECT_NEAR (chain().getModule (1)->generateMode.velocity, 0.8, 1.0e-9);
    expectTreeFollowsChain ("after the undo of the edit before the load");
}

TEST_F (PresetLoadTest, ATreeTheHistoryLetsGoOfIsFreed)
{
    processor.activateMidiOutput (false);
    chain().addSequencer (PitchSequencerManager::stepType, false);
    // A ValueTree copy shares the tree instead of duplicating it, so this is one reference to it
    // and the count tells who else holds it.
    const juce::ValueTree first = chain().modulesTree;
    // Keeps a single transaction: with so low a limit on units, each new step pushes out the one
    // before.
    processor.undoManager.setMaxNumberOfStoredUnits (1, 1);

    // The load that replaced the first tree drops out of the history with the next
    // step, and the tree with it, once the locks are released.
    load (stock[25]);
    // More than the test's own reference: the step that can undo this load still needs the old
    // tree.
    EXPECT_GT (first.getReferenceCount(), 1);
    load (stock[3]);
    // Only the test's reference is left, now that the first load has gone from the history.
    EXPECT_EQ (first.getReferenceCount(), 1);
    // The newest load can still be undone, and nothing is left behind it.
    EXPECT_TRUE (processor.undo());
    EXPECT_FALSE (processor.undoManager.canUndo());
    EXPECT_EQ (chain().getNumModules(), chain().modulesTree.getNumChildren());
}
