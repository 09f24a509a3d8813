/*
 * Links a plug-in processor to a test sibling and checks both ends: the lines the sibling logs,
 * and the flags, chain and files the processor is left with. Most tests follow one path: build a
 * sibling with an id, link to it, call connectedToClient, then wait for the six opening messages
 * before doing anything else. Replies and log lines arrive later than the calls that cause them,
 * so results from the sibling are polled with a wait before they are read. Two tests skip the
 * explicit link and let a restored state make the connection, and the last one needs no link at
 * all.
 */
#include "plugin/PluginIds.h"
#include "plugin/PluginProcessor.h"
#include "engine/StepSequencerMidiModule.h"
#include "plugin/Presets.h"
#include "support/FakePlayHead.h"
#include "support/LinkFixture.h"
#include "support/TestSiblingProcess.h"

namespace
{
// A processor linked to the test sibling, as the start page links them.
struct ProcessorLinkTest : LinkFixture
{
    // The processor is prepared here with the same 512 samples that block() plays, and its IPC
    // manager is configured before a test can open a link.
    ProcessorLinkTest()
    {
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (48000.0, 512);
        configure (processor.communicationManager.ipcManager);
    }

    ::testing::AssertionResult link (TestSiblingProcess& sibling, int id)
    {
        return linkToSibling (processor.communicationManager, sibling, id);
    }

    // The buffer is taken by value, so what processBlock does to it stays here and a test can play
    // the same MidiBuffer twice.
    void block (juce::MidiBuffer midi = {})
    {
        juce::AudioBuffer<float> audio (2, 512);
        processor.processBlock (audio, midi);
    }

    // Declared before the processor, which is given a pointer to it: members are destroyed in
    // reverse order, so the play head outlives its user.
    FakePlayHead playHead;
    LumivaneAudioProcessor processor;
};
} // namespace

TEST_F (ProcessorLinkTest, ConnectingSendsTheWholeStateThenPlays)
{
    TestSiblingProcess sibling (pipeFolder, appData, 5);
    ASSERT_TRUE (link (sibling, 5));

    // Linking alone does not choose a destination. This call does, and it also leaves module 0 as
    // a Shift module, turns the play switch on and sends the opening messages.
    processor.connectedToClient (destinationSaltmere);
    EXPECT_EQ (processor.currentDestination.load(), destinationSaltmere);
    EXPECT_EQ (processor.sequencerManager.getModuleType (0), PitchSequencerManager::shiftType);
    EXPECT_EQ (processor.sequencerManager.getLinkedClient().id, 5);
    EXPECT_TRUE (processor.parameters.getRawParameterValue (externalPlayParameterId)->load() >= 0.5f);
    // This stops the test if fewer than six lines came, because the checks below read the messages
    // by index. The index also fixes their order.
    ASSERT_TRUE (sibling.waitForLines ("message ", 6));

    const auto messages = sibling.messages();
    EXPECT_TRUE (messages[0].startsWith ("message 0 address=0 type=1 style=0"));
    EXPECT_EQ (messages[1], "message 6 enabled=1 pitches=0,7");
    EXPECT_EQ (messages[2], "message 5 enabled=1 seconds=0");
    EXPECT_EQ (messages[3], "message 4 directions=0,0,0,0,0,0,0");
    EXPECT_EQ (messages[4], "message 8 sync=2");
    EXPECT_EQ (messages[5], "message 7 status=0");

    // Transport and chain-wide settings reach the sibling from the audio block.
    processor.pauseSequence();
    // Looper 2 counts from zero, so it is the third of the seven directions: 0,0,0,0,0,0,0 in the
    // opening message becomes 0,0,2,0,0,0,0.
    processor.sequencerManager.setLooperReverse (2, VireonReverseSetting::reverseReverse, false);
    block();
    ASSERT_TRUE (sibling.waitForLines ("message ", 8));
    EXPECT_EQ (sibling.messages()[6], "message 7 status=1");
    EXPECT_EQ (sibling.messages()[7], "message 4 directions=0,0,2,0,0,0,0");

    // The sibling's state replies are kept for the editor.
    processor.communicationManager.getCurrentState();
    // getCurrentState only asks; the optional stays empty until the sibling's reply has arrived.
    ASSERT_TRUE (waitUntil ([&] { return processor.getLastStateResponse().has_value(); }));

    processor.disconnectFromClient();
    EXPECT_EQ (processor.currentDestination.load(), destinationNone);
    // The destination left behind is remembered, while the current one goes back to none. The
    // lost-connection flag is raised for this deliberate disconnect too.
    EXPECT_EQ (processor.previousDestination.load(), destinationSaltmere);
    EXPECT_TRUE (sibling.waitForLine ("disconnect"));
    EXPECT_TRUE (processor.connectionLostFlag.load());
}

TEST_F (ProcessorLinkTest, IncomingMidiGoesToTheSiblingWhileModuleZeroFollowsNotes)
{
    TestSiblingProcess sibling (pipeFolder, appData, 6);
    ASSERT_TRUE (link (sibling, 6));
    processor.connectedToClient (destinationSaltmere);
    ASSERT_TRUE (sibling.waitForLines ("message ", 6));

    // The Shift module does not follow notes: nothing is forwarded.
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    block (midi);

    processor.sequencerManager.setSequencerTypeImpl ({ PitchSequencerManager::midiType, 0, true, {} });
    block();
    block (midi);
    ASSERT_TRUE (sibling.waitForLine ("message 3 "));
    // The note was played twice, once under Shift and once under MIDI, so a count of one shows
    // that the first was held back. In the bytes, four zeros are sample position 0, then 3,0 is
    // the length, and 144,60,100 is the note on for channel 1, note 60, velocity 100.
    EXPECT_EQ (sibling.countLines ("message 3 "), 1);
    EXPECT_TRUE (sibling.messages().contains ("message 3 bytes=0,0,0,0,3,0,144,60,100"));
}

TEST_F (ProcessorLinkTest, ARestoredLinkedStateReconnectsToItsSibling)
{
    TestSiblingProcess sibling (pipeFolder, appData, 9);
    // The sibling is only started, not linked: the restored state has to make the connection by
    // itself.
    ASSERT_TRUE (sibling.start());

    // A state saved while linked to sibling 9.
    const auto blob = [&]
    {
        // The client id in the XML must equal the id given to the sibling above, here 9.
        // copyXmlToBinary wraps the text in the binary form that setStateInformation reads.
        juce::MemoryBlock state;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (R"(<QZVOstrelle>
            <GLOBAL id="saveStateCurrentDestination" value="2"/>
            <PSM id="saveStateVersionNumber" value="1.0.6"/>
            <PSM id="saveStateConnectedToClient" value="1"/>
            <PSM id="saveStateConnectedClientId" value="9"/>
            <PSM id="saveStateConnectedClientType" value="2"/>
            <MODULE id="saveStateModuleType" index="0" value="1"/></QZVOstrelle>)"), state);
        return state;
    }();

    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_TRUE (processor.reconnectPending.load());
    EXPECT_TRUE (processor.reconnectNoticeFlag.load());

    ASSERT_TRUE (waitUntil ([&] { return processor.communicationManager.isConnected(); }));
    // The flags are read only after a block has run with the connection up. Message 8 is one of
    // the six opening messages, so its arrival shows that settings are sent again on a reconnect.
    block();
    EXPECT_FALSE (processor.reconnectPending.load());
    EXPECT_FALSE (processor.reconnectNoticeFlag.load());
    EXPECT_TRUE (processor.reinitialiseEditorFlag.load());
    EXPECT_TRUE (sibling.waitForLine ("message 8 "));
}

TEST_F (ProcessorLinkTest, PresetsWithSiblingSettingsTravelOverTheLink)
{
    TestSiblingProcess sibling (pipeFolder, appData, 8);
    ASSERT_TRUE (link (sibling, 8));
    processor.connectedToClient (destinationSaltmere);
    ASSERT_TRUE (sibling.waitForLines ("message ", 6));

    // A factory preset with sibling settings sends them with its name at once.
    const auto stock = processor.presets.getStockPresets();
    // The iterator points into the local copy of the list, which therefore has to live until
    // loadPreset has used it. The assertion below keeps the end iterator from being dereferenced.
    const auto withSibling = std::find_if (stock.begin(), stock.end(), [] (const Presets::Preset& p) { return p.hasSiblingData; });
    ASSERT_NE (withSibling, stock.end());
    processor.loadPreset (withSibling->name, withSibling->chainXml, withSibling->siblingXml);
    ASSERT_TRUE (sibling.waitForLine ("message 11 name=" + withSibling->name));

    // Storing a user preset with sibling settings asks the sibling and writes the
    // file with its answer.
    std::atomic<bool> stored { false };
    // The callback notes only that a result came, not which one; the file is checked instead. The
    // loop below gives it 500 turns of 20 ms, about ten seconds.
    processor.presets.storeUserPreset ("Linked Preset", { destinationSaltmere }, true,
                                       [&] (Presets::StoreResult) { stored = true; });
    // The result is reported on the message thread.
    for (int i = 0; i < 500 && ! stored; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    ASSERT_TRUE (stored.load());

    const auto file = processor.fileManager.getPresetFileFor ("Linked Preset");
    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_NE (xml->getChildByName ("ClientData"), nullptr);
    // An empty ClientData element would pass the check above, so a child is required as proof that
    // the sibling's answer was written.
    EXPECT_NE (xml->getChildByName ("ClientData")->getFirstChildElement(), nullptr);
}

using ProcessorLinkBeforePrepareTest = LinkFixture;

// This uses the plain LinkFixture because the constructor of ProcessorLinkTest already prepares
// its processor, which must not have happened here before the restore.
TEST_F (ProcessorLinkBeforePrepareTest, ALinkedStateRestoredBeforeThePluginIsPreparedIsWatched)
{
    // Hosts often restore the state first: the link comes up while the processor
    // has not yet set its role or its own product type.
    LumivaneAudioProcessor processor;
    auto& link = processor.communicationManager;
    configure (link.ipcManager);
    link.ipcManager.ownProductType = productNone;
    auto timings = fastTimings();
    timings.watchdogTimeoutMs = 3000;
    link.ipcManager.setTimings (timings);

    // The file does not exist yet. Creating it later is the signal for the sibling to stop its
    // heartbeats.
    const auto stopHeartbeats = root.getChildFile ("stop-heartbeats");
    TestSiblingProcess sibling (pipeFolder, appData, 11, { "--heartbeat-stop-file", stopHeartbeats.getFullPathName() });
    ASSERT_TRUE (sibling.start());

    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (R"(<QZVOstrelle>
        <GLOBAL id="saveStateCurrentDestination" value="2"/>
        <PSM id="saveStateVersionNumber" value="1.0.6"/>
        <PSM id="saveStateConnectedToClient" value="1"/>
        <PSM id="saveStateConnectedClientId" value="11"/>
        <PSM id="saveStateConnectedClientType" value="2"/>
        <MODULE id="saveStateModuleType" index="0" value="1"/></QZVOstrelle>)"), state);
    processor.setStateInformation (state.getData(), (int) state.getSize());

    ASSERT_TRUE (waitUntil ([&] { return link.ipcManager.clientConnected.load(); }));
    // At least one heartbeat must have been sent before they are stopped, so that the test covers
    // heartbeats that cease and not ones that never began.
    ASSERT_TRUE (sibling.waitForLine ("sent heartbeat "));
    EXPECT_TRUE (link.isConnected());

    // The sibling stops its heartbeats: once the host prepares, the loss is noticed
    // and reported.
    processor.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (stopHeartbeats.create());
    EXPECT_TRUE (waitUntil ([&] { return processor.connectionLostFlag.load(); }));
    EXPECT_FALSE (link.isConnected());
}

TEST_F (ProcessorLinkTest, TheSiblingsStateReplySetsTheLooperCountAndModuleZerosRunningState)
{
    // The value 5 is what the sibling's reply reports, and it comes back below as the active
    // output count.
    TestSiblingProcess sibling (pipeFolder, appData, 7, { "--final-value", "5" });
    ASSERT_TRUE (link (sibling, 7));
    processor.connectedToClient (destinationSaltmere);
    auto& chain = processor.sequencerManager;

    // Nothing came yet: nothing is handed over.
    EXPECT_FALSE (processor.handOverStateResponse());

    processor.communicationManager.getCurrentState();
    ASSERT_TRUE (waitUntil ([&] { return processor.getLastStateResponse().has_value(); }));

    // Module 0 a Step module whose lanes stand away from the reply's (all at 0).
    chain.setSequencerTypeImpl ({ PitchSequencerManager::stepType, 0, true, {} });
    // The cast is to a reference and throws for any other module type, so the change to Step must
    // already be in effect. Positions of 3 and a pitch of 7 differ from the reply's zeros, so
    // zeros found later can only come from the handover.
    chain.withModule (0, [] (MidiModule& module)
    {
        auto& step = dynamic_cast<StepSequencerMidiModule&> (module);
        step.data.position.fill (3);
        step.data.stages[2].pitch = 7;
    });

    EXPECT_TRUE (processor.handOverStateResponse());
    EXPECT_EQ (chain.getPlaybackInfo().activeOutputCount, 5);
    // The lambda returns a copy of the data, so the checks below work on a snapshot and not on the
    // live module.
    const auto record = chain.withModule (0, [] (MidiModule& module) { return dynamic_cast<StepSequencerMidiModule&> (module).data; });
    ASSERT_TRUE (record.has_value());
    for (const auto position : record->position)
        EXPECT_EQ (position, 0);
    EXPECT_EQ (record->stages[2].pitch, 0);

    // The reply stays stored; with an empty chain only the count follows it.
    chain.setActiveLooperCount (1);
    // The count was just set to 1, so the 5 read below has to come from the second handover and
    // not be left over from the first.
    chain.clearSequencers();
    EXPECT_TRUE (processor.handOverStateResponse());
    EXPECT_EQ (chain.getPlaybackInfo().activeOutputCount, 5);
    EXPECT_EQ (chain.getNumModules(), 0);
}

TEST (ActiveLooperCountTest, AReportedCountIsKeptToTheLoopers)
{
    PitchSequencerManager chain;
    // Each pair is a reported count and the count kept. Values inside the range and both of its
    // ends pass unchanged, -99 is raised to 0 and 1000 is lowered to numLoopers.
    const std::pair<int, int> cases[] = { { 3, 3 }, { 0, 0 }, { -99, 0 }, { PitchSequencerManager::numLoopers, PitchSequencerManager::numLoopers },
                                          { 1000, PitchSequencerManager::numLoopers } };

    for (const auto& [reported, kept] : cases)
    {
        chain.setActiveLooperCount (reported);
        EXPECT_EQ (chain.getPlaybackInfo().activeOutputCount, kept) << reported;
    }
}
