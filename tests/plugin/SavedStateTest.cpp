#include "common/ThreadRandom.h"
#include "engine/StepSequencerMidiModule.h"
#include "plugin/PluginIds.h"
#include "support/EngineFixture.h"
#include "support/ProcessorFixture.h"

#include <functional>
#include <thread>
#include <vector>

namespace
{
struct SavedStateTest : ProcessorFixture
{
    static juce::MemoryBlock stateOf (LumivaneAudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    static juce::String textOf (const juce::MemoryBlock& block)
    {
        return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
    }

    static int outputChannelOf (LumivaneAudioProcessor& p)
    {
        return dynamic_cast<juce::AudioParameterInt&> (*p.parameters.getParameter (midiOutputChannel1ParameterId)).get();
    }

    static juce::MemoryBlock blobOf (const juce::String& xml)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), block);
        return block;
    }
};

// A processor with a host of its own, for comparing two instances.
struct PlayedProcessor : HostedProcessor
{
    // Plays from the start with a note every 300 samples; every event out, as
    // (block, position, bytes).
    std::vector<std::tuple<int, int, juce::String>> play (int blocks)
    {
        ThreadRandom::get().setSeed (7);
        playHead.playing = true;
        std::vector<std::tuple<int, int, juce::String>> events;

        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi;

            for (int t = 0; t < blockSamples; ++t)
            {
                const auto time = b * blockSamples + t;

                if (time % 300 == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 60 + (time / 300) % 12, (juce::uint8) 100), t);
                else if (time % 300 == 150)
                    midi.addEvent (juce::MidiMessage::noteOff (1, 60 + (time / 300) % 12), t);
            }

            midi = block (midi);

            for (const auto metadata : midi)
                events.emplace_back (b, metadata.samplePosition, juce::String::toHexString (metadata.data, metadata.numBytes));
        }

        return events;
    }

    std::vector<int> roles()
    {
        std::vector<int> roles;

        for (const auto& module : processor.sequencerManager.getChainView().modules)
            roles.push_back ((int) module.summary.role);

        return roles;
    }
};
} // namespace

TEST_F (SavedStateTest, FreshStateHoldsOnlyTheParameters)
{
    const auto block = stateOf (processor);
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (block.getData()), 0x21324356u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + 4), block.getSize() - 9);

    const auto xml = juce::parseXML (textOf (block));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "QZVOstrelle");
    EXPECT_EQ (xml->getNumChildElements(), 38);
    EXPECT_EQ (xml->getChildByName ("GLOBAL"), nullptr);
}

TEST_F (SavedStateTest, MidiOutputStateRoundTripsToIdenticalBytes)
{
    processor.activateMidiOutput (false);
    auto& chain = processor.sequencerManager;
    chain.addSequencer (PitchSequencerManager::stepType, true);
    dynamic_cast<StepSequencerMidiModule&> (*chain.getModule (1)).setSequenceValue (4, -7, true);
    chain.getModule (1)->declareStateChanged ("edit");
    processor.setNewParameterOption (2, std::nullopt, 1, "Glide time");
    processor.setNewParameterOption (7, 1, 20, "Sequence length");
    // Bound parameters are applied again after a restore: give the model their values.
    setParameter (assignableParameterId3, 0.3f);
    setParameter (assignableParameterId8, 0.5f);
    setParameter (midiOutputChannel1ParameterId, 5.0f / 15.0f);

    const auto saved = stateOf (processor);
    const auto xml = juce::parseXML (textOf (saved));
    EXPECT_EQ (xml->getChildByName ("GLOBAL")->getStringAttribute ("value"), "1");
    EXPECT_EQ (xml->getChildElementAllSubText ("ASSIGNMENT", {}).length(), 0);

    int assignments = 0;
    for (auto* child : xml->getChildWithTagNameIterator ("ASSIGNMENT"))
        assignments += child != nullptr ? 1 : 0;
    EXPECT_EQ (assignments, 2);

    LumivaneAudioProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (restored.currentDestination.load(), destinationMidiOutput);
    EXPECT_TRUE (restored.stateRestoredFlag.load());
    EXPECT_EQ (restored.sequencerManager.getNumModules(), 2);
    EXPECT_FALSE (restored.undoManager.canUndo());
    EXPECT_EQ (outputChannelOf (restored), 6);

    const auto again = stateOf (restored);
    EXPECT_EQ (textOf (again), textOf (saved));
    EXPECT_EQ (again, saved);
}

TEST_F (SavedStateTest, ThePlaySwitchIsNeverRestored)
{
    processor.activateMidiOutput (false);
    setParameter (externalPlayParameterId, 1.0f);
    const auto saved = stateOf (processor);

    LumivaneAudioProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_FALSE (restored.parameters.getRawParameterValue (externalPlayParameterId)->load() >= 0.5f);
    EXPECT_EQ (restored.playRequests.peek(), PlaySwitchRequests::none);
}

// Note control comes whole from what is restored or loaded: a state saved with
// none set and a factory preset, which holds no note-control keys, leave none of
// the start note, stop note and controller a state restored before them set. The
// sustain pedal then passes to the host and starts nothing.
TEST_F (SavedStateTest, ARestoreOrAPresetLeavesNoteControlAsItHoldsIt)
{
    HostedProcessor plain;
    plain.processor.activateMidiOutput (false);
    const auto withoutControl = stateOf (plain.processor);

    PlaybackNoteControl control;
    control.active = true;
    control.startNote = 60;
    control.stopNote = 62;
    control.latching = false;
    control.controlCc = 64;
    control.pauseOnStop = true;
    plain.processor.sequencerManager.updatePlaybackNoteControl (control, false);
    const auto withControl = stateOf (plain.processor);

    const struct
    {
        const char* name;
        std::function<void (LumivaneAudioProcessor&)> restore;
    } cases[] = {
        { "a state saved without note control",
          [&] (LumivaneAudioProcessor& p) { p.setStateInformation (withoutControl.getData(), (int) withoutControl.getSize()); } },
        { "the factory preset Init",
          [] (LumivaneAudioProcessor& p)
          {
              for (const auto& preset : p.presets.getStockPresets())
                  if (preset.name == "Init")
                      p.loadPreset (preset.name, preset.chainXml, preset.siblingXml);
          } },
    };

    for (const auto& c : cases)
    {
        HostedProcessor h;
        h.processor.setStateInformation (withControl.getData(), (int) withControl.getSize());
        ASSERT_EQ (h.processor.sequencerManager.getPlaybackNoteControl(), control) << c.name;

        c.restore (h.processor);
        EXPECT_EQ (h.processor.sequencerManager.getPlaybackNoteControl(), PlaybackNoteControl()) << c.name;

        juce::MidiBuffer pedal;
        pedal.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 10);
        const auto out = h.block (pedal);
        h.block();
        EXPECT_EQ (out.getNumEvents(), 1) << c.name;
        EXPECT_FALSE (h.processor.sequencerManager.isPlaying()) << c.name;
    }
}

TEST_F (SavedStateTest, AnUnknownDestinationRestoresTheParametersOnly)
{
    const auto blob = blobOf (R"(<QZVOstrelle><PARAM id="midiOutputChannel1" value="9"/>
                                 <GLOBAL id="saveStateCurrentDestination" value="7"/>
                                 <PSM id="saveStateRootNote" value="3"/></QZVOstrelle>)");
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (outputChannelOf (processor), 9);
    EXPECT_EQ (processor.currentDestination.load(), destinationNone);
    EXPECT_FALSE (processor.stateRestoredFlag.load());
    EXPECT_EQ (processor.sequencerManager.getPlaybackInfo().rootNote, 0);
}

TEST_F (SavedStateTest, AnotherRootTagStillRestoresTheChain)
{
    const auto blob = blobOf (R"(<Other><GLOBAL id="saveStateCurrentDestination" value="1"/>
                                 <PSM id="saveStateVersionNumber" value="1.0.6"/>
                                 <MODULE id="saveStateModuleType" index="0" value="3"/></Other>)");
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (processor.currentDestination.load(), destinationMidiOutput);
    EXPECT_EQ (processor.sequencerManager.getNumModules(), 1);
}

TEST_F (SavedStateTest, TextThatIsNotUtf8IsReadAsWindows1252)
{
    const auto utf8 = [] (const std::string& text) { return juce::String (juce::CharPointer_UTF8 (text.c_str())); };
    const std::string tail (200, 'x');

    // A binding's name as bytes, and as the text read from them.
    const std::pair<std::string, juce::String> cases[] {
        { "Oct\xe9ve", utf8 ("Oct\xc3\xa9ve") },
        { "nul\xc0\x80" + tail, utf8 ("nul\xc3\x80\xe2\x82\xac" + tail) },
        { "\xed\xa0\x80", utf8 ("\xc3\xad\xc2\xa0\xe2\x82\xac") },
    };

    for (const auto& [name, expected] : cases)
    {
        const auto text = "<QZVOstrelle><GLOBAL id=\"saveStateCurrentDestination\" value=\"1\"/>"
                          "<ASSIGNMENT id=\"2\" destination=\"0\" name=\"" + name + "\"/></QZVOstrelle>";
        juce::MemoryOutputStream blob;
        blob.writeInt (0x21324356);
        blob.writeInt ((int) text.size());
        blob.write (text.data(), text.size());

        processor.setStateInformation (blob.getData(), (int) blob.getDataSize());
        EXPECT_EQ (processor.currentDestination.load(), destinationMidiOutput) << name;
        EXPECT_EQ (processor.parameterBindings.getAssignment (2).name, expected) << name;
    }
}

TEST_F (SavedStateTest, Utf16TextIsReadFromABlockAtAnyAddress)
{
    // A host's block need not be aligned for two-byte reads: this one starts at an
    // odd address.
    const juce::String text ("<QZVOstrelle><GLOBAL id=\"saveStateCurrentDestination\" value=\"1\"/></QZVOstrelle>");
    juce::MemoryOutputStream utf16;
    utf16.writeShort ((short) 0xfeff);

    for (const auto c : text)
        utf16.writeShort ((short) c);

    juce::MemoryOutputStream blob;
    blob.writeByte (0);
    blob.writeInt (0x21324356);
    blob.writeInt ((int) utf16.getDataSize());
    blob << utf16.getMemoryBlock();

    processor.setStateInformation (juce::addBytesToPointer (blob.getData(), 1), (int) blob.getDataSize() - 1);
    EXPECT_EQ (processor.currentDestination.load(), destinationMidiOutput);
}

TEST_F (SavedStateTest, HostileBlobsRestoreSafely)
{
    processor.activateMidiOutput (false);
    const auto before = stateOf (processor);

    juce::Random random (42);
    juce::MemoryBlock noise (4096);
    random.fillBitsRandomly (noise.getData(), noise.getSize());

    auto truncated = before;
    truncated.setSize (before.getSize() / 2);

    auto wrongMagic = before;
    static_cast<char*> (wrongMagic.getData())[0] = 'X';

    auto longLength = before;
    juce::ByteOrder::littleEndianInt (longLength.getData());
    *reinterpret_cast<juce::uint32*> (static_cast<char*> (longLength.getData()) + 4) = juce::ByteOrder::swapIfBigEndian (1000000u);

    const juce::MemoryBlock blobs[] {
        {},
        juce::MemoryBlock ("VC2!", 4),
        noise,
        truncated,
        wrongMagic,
        longLength,
        blobOf (R"(<QZVOstrelle><PARAM id="midiOutputChannel1" value="900"/><PARAM id="nope" value="x"/></QZVOstrelle>)"),
        blobOf (R"(<QZVOstrelle><GLOBAL id="saveStateCurrentDestination" value="-1"/></QZVOstrelle>)"),
        blobOf (R"(<QZVOstrelle><GLOBAL id="saveStateCurrentDestination" value="1"/>
                   <PSM id="saveStateSequenceLengthBars" value="-5"/><PSM id="saveStateOctave" value="99999"/>
                   <MODULE id="saveStateModuleType" value="3"><MODULE_PARAM id="saveStateSerializedModuleData" value="448.zz"/></MODULE>
                   <MODULE id="saveStateModuleType" value="-2"/>
                   <ASSIGNMENT id="3" sequencer="99" destination="6" name="x"/></QZVOstrelle>)"),
    };

    for (const auto& blob : blobs)
    {
        processor.setStateInformation (blob.getData(), (int) blob.getSize());

        // The plug-in keeps working.
        playHead.playing = true;
        block();
        block();
        processor.parameterChanged (assignableParameterId4, 0.7f);
        EXPECT_LE (outputChannelOf (processor), 16);
        EXPECT_GE (processor.sequencerManager.getPlaybackInfo().sequenceLengthBars, 1);
    }
}

TEST_F (SavedStateTest, ARestoreTellsWhetherTheBlobHeldAState)
{
    processor.activateMidiOutput (false);
    processor.sequencerManager.addSequencer (PitchSequencerManager::beatType, true);
    const auto before = stateOf (processor);

    auto truncated = before;
    truncated.setSize (before.getSize() / 2);

    auto wrongMagic = before;
    static_cast<char*> (wrongMagic.getData())[0] = 'X';

    auto noLength = before;
    std::fill_n (static_cast<char*> (noLength.getData()) + 4, 4, 0);

    juce::MemoryOutputStream notXml;
    notXml.writeInt (0x21324356);
    notXml.writeInt (9);
    notXml.write ("no state!", 9);

    // Nothing of these is a state: the processor saves what it saved before.
    for (const auto& blob : { juce::MemoryBlock(), juce::MemoryBlock ("VC2!", 4), truncated, wrongMagic, noLength, notXml.getMemoryBlock() })
    {
        EXPECT_FALSE (processor.restoreState (blob.getData(), (int) blob.getSize()));
        EXPECT_EQ (stateOf (processor), before);
    }

    LumivaneAudioProcessor restored;
    EXPECT_TRUE (restored.restoreState (before.getData(), (int) before.getSize()));
    EXPECT_EQ (stateOf (restored), before);
}

TEST_F (SavedStateTest, ChainsOfEveryModuleTypeRoundTripToIdenticalBytes)
{
    processor.activateMidiOutput (false);
    auto& chain = processor.sequencerManager;

    for (const auto type : { 11, 4, 5, 6, 7, 8, 9, 10, 12, 13 })
        chain.addSequencer ((PitchSequencerManager::SequencerType) type, true);

    ASSERT_EQ (chain.getNumModules(), 11);

    // Run the chain a little so running state is saved too.
    playHead.playing = true;
    for (int i = 0; i < 50; ++i)
        block();

    for (int i = 0; i < chain.getNumModules(); ++i)
        chain.getModule (i)->declareStateChanged ("settle");

    // The play switch is never restored: save with it off.
    processor.stopSequence();
    const auto saved = stateOf (processor);
    LumivaneAudioProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_EQ (restored.sequencerManager.getNumModules(), 11);
    EXPECT_EQ (textOf (stateOf (restored)), textOf (saved));

    // The sibling-only types round-trip too.
    LumivaneAudioProcessor sibling;
    sibling.connectedToClient (destinationKelpfold);
    sibling.stopSequence();
    const auto linkedState = stateOf (sibling);
    LumivaneAudioProcessor linkedCopy;
    linkedCopy.setStateInformation (linkedState.getData(), (int) linkedState.getSize());
    EXPECT_EQ (linkedCopy.sequencerManager.getModuleType (0), PitchSequencerManager::shiftType);
    EXPECT_EQ (textOf (stateOf (linkedCopy)), textOf (linkedState));
}

TEST_F (SavedStateTest, ChainsBuiltByEditsSaveWhatTheyPlay)
{
    using Chain = PitchSequencerManager;
    using Edit = std::function<void (PlayedProcessor&)>;

    // The edits a user's actions make; queued ones take effect with the next block.
    const auto append = [] (Chain::SequencerType type) -> Edit
    { return [type] (PlayedProcessor& h) { h.processor.sequencerManager.addSequencer (type, false); }; };
    const auto insert = [] (int index, Chain::SequencerType type) -> Edit
    {
        return [index, type] (PlayedProcessor& h)
        {
            h.processor.sequencerManager.insertSequencer (index, type, std::nullopt, std::nullopt, false);
            h.block();
        };
    };
    const auto retype = [] (int index, Chain::SequencerType type) -> Edit
    {
        return [index, type] (PlayedProcessor& h)
        {
            h.processor.sequencerManager.setSequencerType (index, type, false, true);
            h.block();
        };
    };
    const auto move = [] (int from, int to) -> Edit
    {
        return [from, to] (PlayedProcessor& h)
        {
            h.processor.sequencerManager.rearrangeSequencers (from, to, false);
            h.block();
        };
    };
    const auto remove = [] (int index) -> Edit
    { return [index] (PlayedProcessor& h) { h.processor.sequencerManager.deleteSequencer (index); }; };

    std::vector<Edit> everyType;
    std::vector<Edit> everyTypeInserted;
    std::vector<Edit> everyTypeRetyped { append (Chain::stepType) };

    for (int type = Chain::morphType; type <= Chain::timingType; ++type)
    {
        everyType.push_back (append ((Chain::SequencerType) type));
        everyTypeInserted.push_back (insert (0, (Chain::SequencerType) type));
        everyTypeRetyped.push_back (retype (1, (Chain::SequencerType) type));
    }

    // Behind a Beat module every type follows its rhythm.
    everyType.insert (everyType.begin(), append (Chain::beatType));

    const struct
    {
        const char* name;
        std::vector<Edit> edits;
    } cases[] {
        { "three Steps", { append (Chain::stepType), append (Chain::stepType) } },
        { "every type appended", everyType },
        { "every type inserted", everyTypeInserted },
        { "every type in place of another", everyTypeRetyped },
        { "moved and deleted", { append (Chain::beatType), append (Chain::chordType), append (Chain::weightType), move (3, 0),
                                 move (1, 3), remove (0), insert (1, Chain::brownianType) } },
        { "Shift alone", { retype (0, Chain::shiftType) } },
        { "MIDI alone", { retype (0, Chain::midiType) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PlayedProcessor edited;
        edited.processor.activateMidiOutput (false);

        for (const auto& edit : c.edits)
            edit (edited);

        const auto saved = stateOf (edited.processor);
        PlayedProcessor restored;
        restored.processor.setStateInformation (saved.getData(), (int) saved.getSize());

        EXPECT_EQ (restored.roles(), edited.roles());
        EXPECT_EQ (textOf (stateOf (restored.processor)), textOf (saved));
        EXPECT_EQ (restored.play (16), edited.play (16));
    }
}

// A bound parameter's value is the host's: set without automation, it is saved
// with the state and comes back with it, where the host reads it, and its setting
// plays it again. Neither the passes that follow the restore nor the emptied undo
// history move it back to the setting the module stores, which the parameter never
// wrote: the state saved again is the state restored.
TEST_F (SavedStateTest, ABoundParameterSetByTheHostComesBackWithTheState)
{
    constexpr int slot = 1;

    const struct
    {
        const char* name;
        std::optional<int> module;
        int destination;
        float value;
    } cases[] {
        { "Harmony 5", 1, 4, 0.9f },
        { "Step 1 pitch", 0, 4, 0.75f },
        { "Glide time", std::nullopt, 1, 0.3f },
    };

    // What the bound setting plays, as the value that gives it.
    const auto played = [] (LumivaneAudioProcessor& p, const auto& c) -> float
    {
        if (! c.module.has_value())
            return (float) p.sequencerManager.getSlideTime() / 5.0f;

        return p.sequencerManager
            .withModule (*c.module, [&] (MidiModule& m) { return m.getParameterValue (c.destination, MidiModule::DestinationProduct (0)); })
            .value_or (std::nullopt)
            .value_or (-1.0f);
    };

    const auto valueOf = [] (LumivaneAudioProcessor& p)
    { return static_cast<juce::AudioProcessorParameter*> (p.getAssignableParameter (slot))->getValue(); };

    // The host's side of a restored processor: every value of the bound parameter
    // it hears of once the restore has returned.
    struct Host : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            if (index == slot + 1)
                heard.push_back (value);
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        std::vector<float> heard;
    };

    struct Restored
    {
        juce::MemoryBlock saved;
        float value = 0.0f, setting = 0.0f;
        LumivaneAudioProcessor processor;
        Host host;
    };

    std::vector<std::unique_ptr<Restored>> restored;

    for (const auto& c : cases)
    {
        LumivaneAudioProcessor edited;
        edited.activateMidiOutput (false);
        edited.sequencerManager.addSequencer (PitchSequencerManager::chordType, true);
        edited.setNewParameterOption (slot, c.module, c.destination, c.name);
        pumpMessages (50);
        edited.parameters.getParameter (assignableParameterIds[(size_t) slot])->setValueNotifyingHost (c.value);

        auto r = std::make_unique<Restored>();
        r->saved = stateOf (edited);
        r->value = valueOf (edited);
        r->setting = played (edited, c);
        ASSERT_NEAR (r->value, c.value, 1.0e-6f) << c.name;

        r->processor.setStateInformation (r->saved.getData(), (int) r->saved.getSize());
        r->processor.addListener (&r->host);
        restored.push_back (std::move (r));
    }

    // The restores settle side by side: every pass that follows them.
    EXPECT_TRUE (pumpMessagesUntil ([&]
    {
        for (const auto& r : restored)
            if (! r->processor.parameterBindings.postLoadPassesFinished())
                return false;

        return true;
    }, 10000));

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (cases[i].name);
        auto& r = *restored[i];
        r.processor.removeListener (&r.host);

        EXPECT_EQ (valueOf (r.processor), r.value);
        EXPECT_NEAR (played (r.processor, cases[i]), r.setting, 1.0e-6f);
        EXPECT_TRUE (r.host.heard.empty()) << r.host.heard.front();
        EXPECT_TRUE (textOf (stateOf (r.processor)) == textOf (r.saved)) << "the state saved again differs";
    }
}

// A bound parameter the state holds no value for (a state written by hand) has no
// host value to give back: it takes its setting's value, and the setting stays as
// the state stores it, not set from the parameter's default.
TEST_F (SavedStateTest, ABoundParameterTheStateHoldsNoValueForTakesItsSetting)
{
    processor.activateMidiOutput (false);
    processor.setNewParameterOption (1, 0, 4, "Step 1 pitch");
    processor.sequencerManager.editModule (0, "Step pitch", MidiModule::StateChange::atOnce,
                                           [] (MidiModule& m) { static_cast<StepSequencerMidiModule&> (m).data.stages[0].pitch = 5; });

    auto xml = juce::parseXML (textOf (stateOf (processor)));
    ASSERT_NE (xml, nullptr);
    xml->removeChildElement (xml->getChildByAttribute ("id", assignableParameterId2), true);

    LumivaneAudioProcessor restored;
    const auto blob = blobOf (xml->toString());
    restored.setStateInformation (blob.getData(), (int) blob.getSize());
    const auto& parameter = *static_cast<juce::AudioProcessorParameter*> (restored.getAssignableParameter (1));

    // Pitch 5 shows (5 + 24) / 48 in the parameter's 0.01 steps.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return std::abs (parameter.getValue() - 0.6f) < 1.0e-6f; }));
    EXPECT_EQ (restored.sequencerManager.withModule (0, [] (MidiModule& m) { return static_cast<StepSequencerMidiModule&> (m).data.stages[0].pitch; }),
               5);
}

// A host saves from a thread of its own while the audio thread holds the chain's
// locks: the save waits neither for a module the audio block is processing nor,
// for the parameters, for the chain's main lock. Each lock is held by another
// thread until the save has finished (or, should the save wait, for ten seconds).
TEST_F (SavedStateTest, ASaveWaitsForNeitherAModulesLockNorTheMainLockForTheParameters)
{
    using Hold = std::function<void (LumivaneAudioProcessor&, const std::function<void()>&)>;

    struct Case
    {
        const char* held;
        bool midiOutput;
        Hold hold;
    };

    const std::vector<Case> cases {
        { "the main lock, before a destination is chosen", false,
          [] (LumivaneAudioProcessor& p, const std::function<void()>& wait) { p.sequencerManager.withUndoHistory (wait); } },
        { "the first module's lock", true,
          [] (LumivaneAudioProcessor& p, const std::function<void()>& wait)
          {
              const juce::ScopedLock module (p.sequencerManager.getModule (0)->getLock());
              wait();
          } },
    };

    for (const auto& c : cases)
    {
        LumivaneAudioProcessor p;

        if (c.midiOutput)
            p.activateMidiOutput (false);

        juce::WaitableEvent holding, saved;
        std::atomic<bool> savedWhileHeld { false };
        std::thread holder ([&] { c.hold (p, [&] { holding.signal(); savedWhileHeld = saved.wait (10000); }); });
        ASSERT_TRUE (holding.wait (10000));

        const auto state = stateOf (p);
        saved.signal();
        holder.join();

        EXPECT_TRUE (savedWhileHeld) << c.held;
        EXPECT_TRUE (textOf (state).contains ("PARAM")) << c.held;
    }
}

// Hosts hear of every parameter a restore changes and may call back into the
// plug-in from there, or take their time: no lock the audio thread takes is held
// meanwhile. Each notice checks that another thread gets the chain's main lock
// (waiting ten seconds at most, should it be held).
TEST_F (SavedStateTest, ARestoreTellsTheHostOfItsParametersWithTheMainLockFree)
{
    LumivaneAudioProcessor edited;
    edited.parameters.getParameter (midiOutputChannel1ParameterId)->setValueNotifyingHost (0.5f);
    const auto saved = stateOf (edited);

    struct HostListener : juce::AudioProcessorListener
    {
        explicit HostListener (LumivaneAudioProcessor& p) : processor (p) {}

        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
        {
            auto taken = std::make_shared<juce::WaitableEvent>();
            std::thread other ([this, taken] { processor.sequencerManager.withUndoHistory ([&] { taken->signal(); }); });
            const auto free = taken->wait (10000);
            waiting.push_back (std::move (other));
            ++notices;
            lockFree = lockFree && free;
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        LumivaneAudioProcessor& processor;
        std::vector<std::thread> waiting;
        int notices = 0;
        bool lockFree = true;
    };

    LumivaneAudioProcessor p;
    HostListener host (p);
    p.addListener (&host);
    p.setStateInformation (saved.getData(), (int) saved.getSize());
    p.removeListener (&host);

    for (auto& thread : host.waiting)
        thread.join();

    EXPECT_GT (host.notices, 0);
    EXPECT_TRUE (host.lockFree);
    EXPECT_EQ (outputChannelOf (p), outputChannelOf (edited));
}

// A host calls for a restore holding locks of its own, and a VST3 host hears of
// changed parameter names as a restart request, which such a host may answer by
// taking those locks: nothing is asked of the host from inside a restore. The
// names reach it from the message loop once the restore has returned.
TEST_F (SavedStateTest, ARestoreAsksTheHostForNothingUntilItHasReturned)
{
    LumivaneAudioProcessor bound;
    bound.activateMidiOutput (false);
    bound.setNewParameterOption (0, 0, 4, "Step 1 pitch");

    const juce::MemoryBlock blobs[] {
        stateOf (bound),
        // Output with no chain: the restore builds the default chain and unbinds every slot.
        blobOf (R"(<QZVOstrelle><GLOBAL id="saveStateCurrentDestination" value="1"/></QZVOstrelle>)"),
    };

    struct Host : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            asksInsideTheRestore += restoring ? 1 : 0;
            nameNotices += details.parameterInfoChanged ? 1 : 0;
        }

        bool restoring = false;
        int asksInsideTheRestore = 0, nameNotices = 0;
    };

    for (size_t i = 0; i < std::size (blobs); ++i)
    {
        LumivaneAudioProcessor p;
        p.setNewParameterOption (3, std::nullopt, 1, "Glide time");
        pumpMessages (50);
        Host host;
        p.addListener (&host);

        host.restoring = true;
        p.setStateInformation (blobs[i].getData(), (int) blobs[i].getSize());
        host.restoring = false;

        EXPECT_TRUE (pumpMessagesUntil ([&] { return host.nameNotices > 0; })) << i;
        p.removeListener (&host);
        EXPECT_EQ (host.asksInsideTheRestore, 0) << i;
    }
}

// Opening a session or loading a host preset is the host's own doing: it must leave
// the session unmodified. The plug-in tells the host of no edit after a restore (no
// parameter moved, no state changed) while the loaded bindings settle; a real edit
// afterwards still tells it.
TEST_F (SavedStateTest, ARestoreTellsTheHostOfNoEditWhileARealEditStillDoes)
{
    LumivaneAudioProcessor bound;
    bound.activateMidiOutput (false);
    bound.setNewParameterOption (0, 0, 4, "Step 1 pitch");
    bound.setNewParameterOption (2, std::nullopt, 1, "Glide time");
    bound.setNewParameterOption (31, std::nullopt, 0, "Octave");
    pumpMessages (50);

    const juce::MemoryBlock blobs[] {
        stateOf (bound),
        // Output with no chain: the restore builds the default chain and unbinds every slot.
        blobOf (R"(<QZVOstrelle><GLOBAL id="saveStateCurrentDestination" value="1"/></QZVOstrelle>)"),
        stateOf (processor),
    };

    struct Host : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
        {
            if (listening)
                moved.push_back (index);
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (listening && details.nonParameterStateChanged)
                ++stateChanges;
        }

        std::atomic<bool> listening { false };
        std::vector<int> moved;
        std::atomic<int> stateChanges { 0 };
    };

    for (size_t i = 0; i < std::size (blobs); ++i)
    {
        LumivaneAudioProcessor p;
        pumpMessages (50);
        Host host;
        p.addListener (&host);

        p.setStateInformation (blobs[i].getData(), (int) blobs[i].getSize());
        host.listening = true;
        pumpMessages (1300); // the first passes after the load

        EXPECT_TRUE (host.moved.empty()) << i << ": parameter " << (host.moved.empty() ? -1 : host.moved.front());
        EXPECT_EQ (host.stateChanges.load(), 0) << i;

        p.sequencerManager.updatePlaybackSyncing (PitchSequencerManager::none, false);
        EXPECT_TRUE (pumpMessagesUntil ([&] { return host.stateChanges > 0; })) << i;
        p.removeListener (&host);
    }
}
