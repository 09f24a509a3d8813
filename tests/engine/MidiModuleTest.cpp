/*
 * Exercises a MIDI module through three surfaces: its setters, the declarations it reports, and
 * its XML state. Setters change public fields and a callback records each declaration's name, time
 * and state text in a log, either at once or after a debounce that needs the message loop to run.
 * State goes out as an element of id/value children and comes back through loadState or
 * readFromXml, which drop or correct bad values. Direct field writes reach the state text after
 * updateXmlState, so tests call that before reading it. The last test checks scale-degree
 * transposition against an independent calculation.
 */
#include "support/EngineFixture.h"
#include "support/TestModule.h"

#include <gtest/gtest.h>

namespace
{
// Googletest builds a new fixture object for each test, so the log starts empty every time and
// counts of declarations need no reset. The log outlives the modules, which are locals of the test
// bodies and hold its callback.
struct MidiModuleTest : EngineFixture, ::testing::Test
{
    DeclarationLog log;
};

// Gives the ids in document order with duplicates kept, so comparing arrays checks order and count
// together. Text that does not parse yields an empty array, and a child without an id yields an
// empty string.
juce::StringArray paramIds (const juce::String& state)
{
    juce::StringArray ids;
    if (auto xml = juce::parseXML (state))
        for (auto* child : xml->getChildIterator())
            ids.add (child->getStringAttribute ("id"));
    return ids;
}

// Returns the value of the first child with this id, so a later duplicate stays hidden and has to
// be read by child index. The "<missing>" result tells an absent key from one whose value is
// empty.
juce::String paramValue (const juce::String& state, const juce::String& id)
{
    if (auto xml = juce::parseXML (state))
        for (auto* child : xml->getChildIterator())
            if (child->getStringAttribute ("id") == id)
                return child->getStringAttribute ("value");
    return "<missing>";
}

// Builds loadable text from id/value pairs in the order given. Nothing is checked or merged, which
// lets tests write unknown keys, bad values and duplicates. The tag applies to every child.
juce::String moduleXml (std::initializer_list<std::pair<const char*, juce::String>> params, const char* tag = "MODULE_PARAM")
{
    juce::XmlElement element ("MODULE");
    for (const auto& [id, value] : params)
    {
        // The parent element owns the new child, so the raw pointer is for setting attributes and
        // must not be deleted.
        auto* child = element.createNewChildElement (tag);
        child->setAttribute ("id", id);
        child->setAttribute ("value", value);
    }
    return element.toString();
}
} // namespace

TEST_F (MidiModuleTest, AddRoleCreatesTenChildSequencesOnceAndDeclaresAtOnce)
{
    // Starts in everyNote so that finding regular after the role change proves the change set the
    // style.
    TestModule module (info, log.callback(), { 0, 1, 2, 3 }, ModulatorProgressionStyle::everyNote);

    module.setModuleType (MidiModule::add, false, false);
    EXPECT_EQ (module.childSequences.size(), 10);
    EXPECT_EQ (module.progression.style, ModulatorProgressionStyle::regular);
    // No messages are pumped before this check, so the declaration has to come from inside
    // setModuleType. The assertion stops the test before names[0] could index an empty log.
    ASSERT_EQ (log.names.size(), 1u);
    EXPECT_EQ (log.names[0], "sequencer mode");

    // Repeating the role must reuse the child sequences: 10 stays 10 instead of growing to 20. The
    // call still counts as a declaration, so the log goes from 1 to 2.
    module.setModuleType (MidiModule::add, false, false);
    EXPECT_EQ (module.childSequences.size(), 10);
    EXPECT_EQ (log.names.size(), 2u);

    // Leaving the add role empties the child sequences. With the last argument true the log stays
    // at 2, which is how other tests change the role without a declaration.
    module.setModuleType (MidiModule::generate, false, true);
    EXPECT_TRUE (module.childSequences.isEmpty());
    EXPECT_EQ (log.names.size(), 2u);
}

TEST_F (MidiModuleTest, RoleAndTransposeUnitChanges)
{
    TestModule module (info, log.callback());

    module.setModuleType (MidiModule::modify, false, true);
    EXPECT_TRUE (module.transposeTypeChanged.load());
    EXPECT_TRUE (log.names.empty());

    // Cleared by hand because the role change raised it; otherwise the next check could not tell
    // whether setModifyMode had touched it.
    module.transposeTypeChanged = false;
    // The second argument decides whether transposeTypeChanged is raised: false leaves it clear
    // even though the unit changes from scalar, and true in the later call raises it. The last
    // argument false makes the declaration immediate.
    module.setModifyMode (MidiModule::semitones, false, false);
    EXPECT_EQ (module.modifyMode, MidiModule::semitones);
    EXPECT_FALSE (module.transposeTypeChanged.load());
    ASSERT_EQ (log.names.size(), 1u);
    EXPECT_EQ (log.names[0], "transpose settings");

    module.setModifyMode (MidiModule::scalar, true, true);
    EXPECT_TRUE (module.transposeTypeChanged.load());
}

TEST_F (MidiModuleTest, DebouncedSettersDeclareOnceNamedAfterTheLast)
{
    TestModule module (info, log.callback());

    // The setters a while apart, with no message run between them: a debounce that
    // counted from the first would be due before the last, and declare too soon
    // after it. A machine slower than the pauses only hides such a fault.
    auto generate = module.generateMode;
    // Setters take the whole record, so each change starts from a copy of the current one; a
    // default-built record could reset the other fields.
    generate.velocity = 0.5;
    module.setGenerateMode (generate, false);
    juce::Thread::sleep (100);
    auto adding = module.addingMode;
    adding.probability = 0.25;
    module.setAddingMode (adding, false);
    juce::Thread::sleep (100);
    // Taken just before the last setter, so the measured wait can only include a little extra
    // time. The two pauses put this about 200 ms after the first call: a 240 ms wait counted from
    // that call would end some 40 ms from here and fail the check below.
    const auto lastCall = juce::Time::getMillisecondCounterHiRes();
    auto progression = module.progression;
    progression.noteValue = 3;
    module.setProgression (progression, false);

    // The debounce comes due through the message loop, so messages must be run for the log to
    // fill.
    ASSERT_TRUE (pumpMessagesUntil ([this] { return ! log.names.empty(); }));
    EXPECT_GE (log.times[0] - lastCall, 240.0) << "declared before the debounce ran out";
    // Runs on for longer than the 240 ms threshold, giving a second declaration left over from an
    // earlier setter time to show up.
    pumpMessages (300);
    ASSERT_EQ (log.names.size(), 1u);
    EXPECT_EQ (log.names[0], "sequencer progression");
    // The one declaration bears the last setter's name, but its state must carry the changes of
    // all the setters that it stands for.
    EXPECT_EQ (paramValue (log.states[0], "saveStateGenerateModeVelocity"), "0.5");
    EXPECT_EQ (paramValue (log.states[0], "saveStateAddingModeProbability"), "0.25");
}

TEST_F (MidiModuleTest, ProgressionSetterAppliesTheGateRuleOrKeepsAnUnpermittedStyleOut)
{
    // The list holds the permitted styles. Style none, whose number is 0, is left out so that the
    // second setter call below can be refused.
    TestModule module (info, log.callback(), { 1, 2, 3 });
    auto progression = module.progression;

    progression.style = ModulatorProgressionStyle::everyNote;
    module.setProgression (progression, false);
    // Choosing everyNote also rewrites another record: the gate length type becomes mirror without
    // any call to setGenerateMode.
    EXPECT_EQ (module.generateMode.gateLengthType, MidiModule::mirror);

    progression.style = ModulatorProgressionStyle::none;
    progression.noteValue = 2;
    module.setProgression (progression, false);
    EXPECT_EQ (module.progression.style, ModulatorProgressionStyle::everyNote);
    // A refused style refuses the whole record: the note value 2 passed with it is dropped too,
    // and 9 from the fresh module stays.
    EXPECT_EQ (module.progression.noteValue, 9);
    EXPECT_EQ (module.generateMode.gateLengthType, MidiModule::mirror);

    ASSERT_TRUE (pumpMessagesUntil ([this] { return ! log.names.empty(); }));
    pumpMessages (300);
    // The accepted and the refused call together give a single declaration.
    ASSERT_EQ (log.names.size(), 1u);
    EXPECT_EQ (log.names[0], "sequencer progression");
}

TEST_F (MidiModuleTest, AddingModeIsAlwaysPolyphonic)
{
    TestModule module (info);
    auto adding = module.addingMode;
    // The setter overrides this field, so a false passed in comes out as true.
    adding.polyphonic = false;
    module.setAddingMode (adding, false);
    EXPECT_TRUE (module.addingMode.polyphonic);
}

TEST_F (MidiModuleTest, FreshStateListsTheSixteenKeysInOrder)
{
    TestModule module (info);
    const auto state = module.getState();

    EXPECT_TRUE (state.startsWith ("<?xml"));
    // Ids are compared as exact text, so each spelling here is part of the saved format. The order
    // matters as well, since updateXmlState appends missing keys in this same order.
    EXPECT_EQ (paramIds (state), juce::StringArray ({ "saveStateModuleType", "saveStateGenerateModeKeepOriginalNotes",
                                                      "saveStateGenerateModeResetOnMidi", "saveStateGenerateModeGateLengthType",
                                                      "saveStateGenerateModeGateLengthRelativeLength",
                                                      "saveStateGenerateModeGateLengthSecondsLength",
                                                      "saveStateGenerateModeGateLengthSyncedLength", "saveStateGenerateModeVelocity",
                                                      "saveStateModifyModeTransposeType", "saveStateAddingModeKeepOriginalNote",
                                                      "saveStateAddingModeTranposed", "saveStateAddingModePolyphonic",
                                                      "saveStateAddingModeGated", "saveStateAddingModeProbability",
                                                      "saveStateProgression", "saveStateSerializedModuleData" }));
    // Roles are stored as numbers: generate is 1, modify 2 and add 3, as the other tests show.
    EXPECT_EQ (paramValue (state, "saveStateModuleType"), "1");
    EXPECT_EQ (paramValue (state, "saveStateGenerateModeVelocity"), "0.8");
    EXPECT_EQ (paramValue (state, "saveStateGenerateModeGateLengthRelativeLength"), "1");
    EXPECT_EQ (paramValue (state, "saveStateAddingModeGated"), "0");
    // JUCE's base64 text begins with the byte count and a dot, so these prefixes pin the record
    // sizes: 47 bytes for the progression and 8 for the module data.
    EXPECT_TRUE (paramValue (state, "saveStateProgression").startsWith ("47."));
    EXPECT_TRUE (paramValue (state, "saveStateSerializedModuleData").startsWith ("8."));

    // Each child carries exactly id and value.
    auto xml = juce::parseXML (state);
    for (auto* child : xml->getChildIterator())
        EXPECT_EQ (child->getNumAttributes(), 2);
}

TEST_F (MidiModuleTest, StateRoundTripsToIdenticalText)
{
    TestModule source (info);
    auto generate = source.generateMode;
    // Values that six digits cannot hold exactly. The first save writes 0.333333 and 1.23457e+06,
    // and the copy reads those rounded numbers, so it is the text that must survive the trip, not
    // every bit of the doubles.
    generate.relativeLength = 1.0 / 3.0;
    generate.secondsLength = 1234567.0;
    generate.gateLengthType = 3;
    generate.keepOriginalNotes = false;
    source.setGenerateMode (generate, false);
    source.setModuleType (MidiModule::modify, false, true);
    source.lanes[0] = -5;
    source.setting = 42;
    // The lanes and the setting were written straight into fields, so without this call getState
    // would return text from before the changes.
    source.updateXmlState();
    const auto text = source.getState();

    TestModule copy (info);
    copy.loadState (text);
    EXPECT_TRUE (copy.refreshRequested.load());
    EXPECT_EQ (copy.moduleType, MidiModule::modify);
    EXPECT_FALSE (copy.generateMode.keepOriginalNotes);
    EXPECT_EQ (copy.setting, 42);
    EXPECT_EQ (copy.lanes[0], -5);
    // Each counter must stand at exactly 1, so one load may not run either read twice.
    EXPECT_EQ (copy.stateReads, 1);
    EXPECT_EQ (copy.settingsReads, 1);

    // Rebuilds the text from the copy's own fields, so the comparison tests what was read and does
    // not merely echo the loaded entries.
    copy.updateXmlState();
    EXPECT_EQ (copy.getState(), text);
}

TEST_F (MidiModuleTest, DecimalsHaveSixSignificantDigits)
{
    // The format follows printf's %g: trailing zeros go, and exponent form begins below 1e-4 or at
    // 1e6 and above. So 1234567 becomes 1.23457e+06 and 0.00001 becomes 1e-05.
    const std::pair<double, const char*> cases[] {
        { 0.8, "0.8" }, { 1.0, "1" }, { 1.0 / 3.0, "0.333333" }, { 1234567.0, "1.23457e+06" },
        { 0.1234567, "0.123457" }, { 0.00001, "1e-05" }, { -2.5, "-2.5" }, { 0.0, "0" },
    };

    for (const auto& [value, text] : cases)
        EXPECT_EQ (MidiModule::formatDecimal (value), text);
}

TEST_F (MidiModuleTest, ReadingDropsUnknownAndOutOfRangeChildren)
{
    TestModule module (info);
    // Role 4, gate type 6 and transpose type 2 are out of range and leave the fresh values alone.
    // The second key differs from the real one by its capital S alone, so ids are matched with
    // regard to case.
    module.loadState (moduleXml ({ { "saveStateModuleType", "4" },
                                   { "SaveStateModuleType", "2" },
                                   { "someOtherKey", "1" },
                                   { "saveStateGenerateModeGateLengthSyncedLength", "23" },
                                   { "saveStateGenerateModeKeepOriginalNotes", "true" },
                                   { "saveStateGenerateModeGateLengthType", "6" },
                                   { "saveStateModifyModeTransposeType", "2" },
                                   { "saveStateAddingModeProbability", "0.1234567" } }));

    EXPECT_EQ (module.moduleType, MidiModule::generate);
    // An out-of-range synced length is treated unlike an out-of-range role: the child is accepted,
    // the setting ends up as 9, and the raw 23 stays in the element until the next update.
    EXPECT_EQ (module.generateMode.syncedLength, 9);
    // The word "true" reads as false; the state stores flags as digits, such as the "0" of a fresh
    // gated flag.
    EXPECT_FALSE (module.generateMode.keepOriginalNotes);
    EXPECT_EQ (module.generateMode.gateLengthType, 1);
    EXPECT_EQ (module.modifyMode, MidiModule::scalar);

    // Until the next declaration the element holds the accepted children as read.
    EXPECT_EQ (paramIds (module.getState()), juce::StringArray ({ "saveStateGenerateModeGateLengthSyncedLength",
                                                                  "saveStateGenerateModeKeepOriginalNotes",
                                                                  "saveStateAddingModeProbability" }));
    EXPECT_EQ (paramValue (module.getState(), "saveStateGenerateModeGateLengthSyncedLength"), "23");

    module.updateXmlState();
    EXPECT_EQ (paramValue (module.getState(), "saveStateGenerateModeGateLengthSyncedLength"), "9");
    EXPECT_EQ (paramValue (module.getState(), "saveStateAddingModeProbability"), "0.123457");
}

TEST_F (MidiModuleTest, DuplicateKeysAreAppliedInOrderAndBothKept)
{
    TestModule module (info);
    // The lower-case tag is accepted too, and the kept children retain it.
    module.loadState (moduleXml ({ { "saveStateGenerateModeVelocity", "0.3" }, { "saveStateGenerateModeVelocity", "0.6" } }, "module_param"));

    // Children are applied in document order, so the later 0.6 replaces 0.3.
    EXPECT_DOUBLE_EQ (module.generateMode.velocity, 0.6);
    auto xml = juce::parseXML (module.getState());
    ASSERT_EQ (xml->getNumChildElements(), 2);
    EXPECT_EQ (xml->getChildElement (0)->getTagName(), "module_param");

    module.updateXmlState();
    xml = juce::parseXML (module.getState());
    // The update writes the current value into both duplicates, where the first held 0.3 before.
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("value"), "0.6");
    EXPECT_EQ (xml->getChildElement (1)->getStringAttribute ("value"), "0.6");
    EXPECT_EQ (xml->getNumChildElements(), 17); // the duplicate and the 15 other keys
}

TEST_F (MidiModuleTest, AChangeAfterLoadingADuplicateKeySurvivesTheNextLoad)
{
    TestModule module (info);
    module.loadState (moduleXml ({ { "saveStateGenerateModeVelocity", "0.3" }, { "saveStateGenerateModeVelocity", "0.6" } }));
    // If the update changed just the first duplicate, the stale 0.6 in the second would win on the
    // next load and 0.9 would be lost.
    module.generateMode.velocity = 0.9;
    module.updateXmlState();

    TestModule reloaded (info);
    reloaded.loadState (module.getState());
    EXPECT_DOUBLE_EQ (reloaded.generateMode.velocity, 0.9);
    EXPECT_EQ (juce::parseXML (module.getState())->getNumChildElements(), 17);
}

TEST_F (MidiModuleTest, UpdatingKeepsReadChildrenInPlaceAndAppendsTheMissingKeysInOrder)
{
    TestModule module (info);
    module.loadState (moduleXml ({ { "saveStateAddingModeProbability", "0.25" },
                                   { "saveStateModuleType", "2" },
                                   { "saveStateGenerateModeVelocity", "0.5" } }));
    module.addingMode.probability = 0.75;
    module.updateXmlState();

    // The three children that were read keep their places, although this is not the fresh order,
    // and the other 13 keys follow in fresh order, making 16.
    EXPECT_EQ (paramIds (module.getState()),
               juce::StringArray ({ "saveStateAddingModeProbability", "saveStateModuleType", "saveStateGenerateModeVelocity",
                                    "saveStateGenerateModeKeepOriginalNotes", "saveStateGenerateModeResetOnMidi",
                                    "saveStateGenerateModeGateLengthType", "saveStateGenerateModeGateLengthRelativeLength",
                                    "saveStateGenerateModeGateLengthSecondsLength", "saveStateGenerateModeGateLengthSyncedLength",
                                    "saveStateModifyModeTransposeType", "saveStateAddingModeKeepOriginalNote",
                                    "saveStateAddingModeTranposed", "saveStateAddingModePolyphonic", "saveStateAddingModeGated",
                                    "saveStateProgression", "saveStateSerializedModuleData" }));
    EXPECT_EQ (paramValue (module.getState(), "saveStateAddingModeProbability"), "0.75");
    EXPECT_EQ (paramValue (module.getState(), "saveStateModuleType"), "2");
}

TEST_F (MidiModuleTest, TheStateElementHoldsWhatAReadOfTheStateTextGives)
{
    // Children as a read state may hold them: the chain writes its blocks from the
    // element, and a block must hold what a read of the module's text holds.
    const auto param = [] (const char* id, const char* value)
    {
        // Returned as a unique_ptr so that a case can still add content before the parent takes
        // the child over.
        auto child = std::make_unique<juce::XmlElement> ("MODULE_PARAM");
        child->setAttribute ("id", id);
        child->setAttribute ("value", value);
        return child;
    };

    // Each case adds content that writing and parsing may reshape: line breaks in an attribute,
    // neighbouring text nodes, blank or empty text, mixed line endings and nested elements. The
    // first case adds nothing and serves as the plain comparison.
    const std::function<void (juce::XmlElement&)> contents[] {
        [] (juce::XmlElement&) {},
        [] (juce::XmlElement& c) { c.setAttribute ("note", "line\nbreak\r & <tag> \"quoted\" \t tab " + juce::String::fromUTF8 ("\xc3\xa9")); },
        [] (juce::XmlElement& c)
        {
            // Nothing in written XML separates two neighbouring text nodes, so they come back from
            // a parse as one.
            c.addTextElement ("first");
            c.addTextElement (" second");
        },
        [] (juce::XmlElement& c) { c.addTextElement (" \t\n "); },
        [] (juce::XmlElement& c) { c.addTextElement ("one\r\ntwo\rthree"); },
        [] (juce::XmlElement& c) { c.addTextElement (""); },
        [] (juce::XmlElement& c)
        {
            c.addTextElement ("  ");
            c.createNewChildElement ("INNER")->addTextElement ("  padded  ");
            c.addTextElement ("after ");
            c.createNewChildElement ("EMPTY");
            c.addTextElement ("\n");
        },
    };

    for (size_t i = 0; i < std::size (contents); ++i)
    {
        SCOPED_TRACE (i);
        juce::XmlElement stored ("MODULE");
        auto velocity = param ("saveStateGenerateModeVelocity", "0.5");
        contents[i] (*velocity);
        // addChildElement takes ownership of the raw pointer, hence release; the content had to be
        // added before this point.
        stored.addChildElement (velocity.release());
        stored.addChildElement (param ("saveStateAddingModeProbability", "0.25").release());

        TestModule module (info);
        // The element is a local here, so the module has to leave its ownership with the caller.
        ASSERT_TRUE (module.readFromXml (&stored));

        // The first pass compares the element as it was read, and the second compares it after an
        // update has written 0.75 into the kept children.
        for (auto pass = 0; pass < 2; ++pass)
        {
            const auto read = juce::parseXML (module.getState());
            ASSERT_NE (read, nullptr);
            EXPECT_EQ (module.getStateElement()->toString(), read->toString());
            EXPECT_DOUBLE_EQ (module.generateMode.velocity, 0.5);

            // A change writes the values into the children as they were kept.
            module.addingMode.probability = 0.75;
            module.updateXmlState();
        }
    }
}

TEST_F (MidiModuleTest, AStateElementTakenStaysAsItWasAndTheTextFollowsEachChange)
{
    TestModule module (info);
    module.generateMode.velocity = 0.25;
    module.updateXmlState();
    // Held across the next update to show that a taken element is a snapshot: later changes must
    // go into another element, not this one.
    const auto before = module.getStateElement();
    const auto beforeText = module.getState();

    module.generateMode.velocity = 0.5;
    module.updateXmlState();

    EXPECT_EQ (before->toString(), beforeText);
    EXPECT_EQ (paramValue (beforeText, "saveStateGenerateModeVelocity"), "0.25");
    EXPECT_EQ (paramValue (module.getState(), "saveStateGenerateModeVelocity"), "0.5");
    EXPECT_EQ (module.getState(), module.getStateElement()->toString());
    // Compares the handles themselves, so an update that altered the element in place would fail
    // here.
    EXPECT_NE (module.getStateElement(), before);
}

TEST_F (MidiModuleTest, AReadReplacesTheEntriesOfTheReadBeforeAndLeavesItsElementAsItWas)
{
    TestModule module (info);
    module.loadState (moduleXml ({ { "saveStateGenerateModeVelocity", "0.3" }, { "saveStateModuleType", "2" } }));
    const auto first = module.getStateElement();
    const auto firstText = first->toString();

    // Role 9 is out of range, so it neither changes the role 2 from the first read nor leaves an
    // entry.
    module.loadState (moduleXml ({ { "saveStateAddingModeProbability", "0.2" }, { "saveStateModuleType", "9" } }));

    // The settings the second read leaves out stay; its entries alone are kept.
    EXPECT_DOUBLE_EQ (module.generateMode.velocity, 0.3);
    EXPECT_EQ (module.moduleType, MidiModule::modify);
    EXPECT_DOUBLE_EQ (module.addingMode.probability, 0.2);
    EXPECT_EQ (paramIds (module.getState()), juce::StringArray ({ "saveStateAddingModeProbability" }));
    EXPECT_EQ (first->toString(), firstText);
    EXPECT_EQ (paramIds (firstText), juce::StringArray ({ "saveStateGenerateModeVelocity", "saveStateModuleType" }));

    module.updateXmlState();
    EXPECT_EQ (paramIds (module.getState())[0], "saveStateAddingModeProbability");
    // The one entry that was read stays first and the 15 missing keys are appended. Velocity comes
    // back as 0.3 from the setting, since its entry was gone.
    EXPECT_EQ (paramIds (module.getState()).size(), 16);
    EXPECT_EQ (paramValue (module.getState(), "saveStateGenerateModeVelocity"), "0.3");
}

TEST_F (MidiModuleTest, SlotsOfTheAddRoleBuildNoStateElement)
{
    // A slot never saves a state of its own: the chain saves its parent's.
    TestModule module (info);
    // The last argument is true because the declaration itself is of no interest here, just the
    // child sequences the role creates.
    module.setModuleType (MidiModule::add, false, true);
    module.updateXmlState();
    ASSERT_EQ (module.childSequences.size(), 10);

    // A slot's state still parses to a root element, but one without children, even after the
    // parent's update.
    for (auto* slot : module.childSequences)
        EXPECT_EQ (juce::parseXML (slot->module->getState())->getNumChildElements(), 0);

    EXPECT_EQ (juce::parseXML (module.getState())->getNumChildElements(), 16);
    EXPECT_EQ (paramValue (module.getState(), "saveStateModuleType"), "3");

    // A module built outside a slot still has its state from the start.
    EXPECT_EQ (juce::parseXML (module.childSequences[0]->module->getInstance()->getState())->getNumChildElements(), 16);
}

TEST_F (MidiModuleTest, ProgressionTextLongerThan47BytesIsReadFromItsStart)
{
    ModulatorProgression stored;
    stored.style = ModulatorProgressionStyle::everyNote;
    stored.noteValue = 4;
    auto block = stored.toMemoryBlock();
    // Appends the first 17 bytes of the literal, so 47 + 17 = 64. The stated size matches the
    // data, and the reader has to take the first 47 bytes and ignore the rest.
    block.append ("extra bytes that are ignored", 17);
    ASSERT_EQ (block.getSize(), 64u);

    TestModule module (info);
    module.loadState (moduleXml ({ { "saveStateProgression", block.toBase64Encoding() } }));
    EXPECT_EQ (module.progression, stored);
}

TEST_F (MidiModuleTest, UnpermittedStoredStyleFallsBackToTheDefaultRecord)
{
    ModulatorProgression stored;
    stored.style = ModulatorProgressionStyle::everyLoop;
    stored.noteValue = 4;
    const auto text = moduleXml ({ { "saveStateProgression", stored.toMemoryBlock().toBase64Encoding() } });

    // The stored everyLoop is missing from this list, so the whole record gives way to the default
    // one and the stored note value 4 is lost with it.
    TestModule permitsRegular (info, {}, { 0, 2, 3 });
    permitsRegular.loadState (text);
    EXPECT_EQ (permitsRegular.progression, ModulatorProgression());

    // With this shorter list the result is style none with note value 9. Here, and with the list {
    // 3 } below, the style ends up as the first one listed.
    TestModule permitsNoneAndNote (info, {}, { 0, 3 });
    permitsNoneAndNote.loadState (text);
    EXPECT_EQ (permitsNoneAndNote.progression.style, ModulatorProgressionStyle::none);
    EXPECT_EQ (permitsNoneAndNote.progression.noteValue, 9);

    // With no children at all the check still runs and the settings stay.
    TestModule empty (info, {}, { 3 }, ModulatorProgressionStyle::none);
    empty.generateMode.velocity = 0.3;
    empty.loadState ("<MODULE/>");
    EXPECT_EQ (empty.progression.style, ModulatorProgressionStyle::everyNote);
    EXPECT_DOUBLE_EQ (empty.generateMode.velocity, 0.3);
    // A read without children replaces the 16 fresh entries by none, and they stay absent until
    // the next update.
    EXPECT_EQ (juce::parseXML (empty.getState())->getNumChildElements(), 0);
}

TEST_F (MidiModuleTest, TextThatIsNotXmlChangesNothing)
{
    TestModule module (info);
    const auto before = module.getState();
    module.loadState ("this is not xml <");
    // Unparsable text must be turned away before anything is touched: no refresh is requested and
    // the state text is unchanged.
    EXPECT_FALSE (module.refreshRequested.load());
    EXPECT_EQ (module.getState(), before);
    EXPECT_FALSE (module.readFromXml (nullptr));
}

TEST_F (MidiModuleTest, UndecodableDataRecordReadsAsEmpty)
{
    TestModule module (info);
    module.setting = 7;
    module.loadState (moduleXml ({ { "saveStateSerializedModuleData", "not base64 at all" } }));
    // The read still takes place, as the counter shows, but an empty record leaves the setting at
    // 7.
    EXPECT_EQ (module.setting, 7);
    EXPECT_EQ (module.stateReads, 1);
}

TEST_F (MidiModuleTest, ARecordWhoseStatedSizeItsTextCannotHoldReadsAsEmpty)
{
    ModulatorProgression stored;
    stored.style = ModulatorProgressionStyle::everyNote;
    const auto encoded = stored.toMemoryBlock().toBase64Encoding();
    const auto characters = encoded.fromFirstOccurrenceOf (".", false, false);

    // What an empty record gives.
    TestModule empty (info);
    // The bad texts are compared with this module instead of a fixed record, so the test asks that
    // they all behave like undecodable text, whatever that yields.
    empty.loadState (moduleXml ({ { "saveStateProgression", "not base64 at all" } }));

    // The characters hold 47 bytes: 376 bits at 6 per character need 63. A size of 48 needs 64,
    // one too many. The others are a negative number, sizes beyond signed 32-bit and 64-bit range,
    // a leading space or plus, and no digits, so even a 47 must be written plainly.
    for (const auto& stated : { "-7", "4000000000", "99999999999999999999", "48", " 47", "+47", "" })
    {
        SCOPED_TRACE (stated);
        TestModule module (info);
        module.setting = 7;
        module.loadState (moduleXml ({ { "saveStateProgression", juce::String (stated) + "." + characters },
                                       { "saveStateSerializedModuleData", juce::String (stated) + "." + characters } }));
        EXPECT_EQ (module.progression, empty.progression);
        EXPECT_EQ (module.setting, 7);
    }

    // The size the record states, with the characters that hold it, still reads.
    TestModule module (info);
    module.loadState (moduleXml ({ { "saveStateProgression", encoded } }));
    EXPECT_EQ (module.progression, stored);
}

// A modifying module in scale degrees moves a note by whole octaves and the
// degrees' semitones (a fifth is 7, a second 1.5), snapped to the chain's scale:
// degrees below zero, across octaves and at the bounds of the degree range, with
// notes far outside MIDI's, for a scale with and one without half steps on the
// grid.
TEST_F (MidiModuleTest, ScalarTranspositionMovesByOctavesAndDegrees)
{
    TestModule module (info);
    module.setModuleType (MidiModule::modify, false, true);
    module.setModifyMode (MidiModule::scalar, false, true);

    static constexpr double degreeSemitones[7] { 0.0, 1.5, 3.5, 5.5, 7.0, 8.5, 10.5 };
    // Recomputes the result by floor division, so negative degrees land in the octave below. For
    // note 60, degree -1 gives octave -1 and index 6: 60 - 12 + 10.5 = 58.5 before snapping.
    // Degree 8 gives octave 1 and index 1: 73.5. Truncating division would leave -1 as an index
    // outside the table.
    const auto expected = [] (int note, int degrees, const juce::Array<int>& scale)
    {
        degrees = juce::jlimit (-10000, 10000, degrees);
        const auto octaves = (int) std::floor (degrees / 7.0);
        return VireonCommon::quantizeNote (note + 12.0 * octaves + degreeSemitones[degrees - 7 * octaves], scale);
    };

    for (const auto& scale : { juce::Array<int> { 0, 2, 4, 5, 7, 9, 11 }, juce::Array<int> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 },
                               juce::Array<int> { 3, 10 }, juce::Array<int>() })
    {
        // Changed after the module was built, and the expected values follow it, so the module
        // must see the current pitches of info and not a copy from its construction.
        info.quantizerPitches = scale;

        // The degrees sit on both sides of octave edges and of the 10000 limit, where 10001 must
        // act like 10000. The notes around 1 << 24 catch single-precision arithmetic, which cannot
        // represent (1 << 24) + 1.
        for (const auto degrees : { 0, 1, 4, 6, 7, 8, 13, 14, -1, -6, -7, -8, -15, 9999, 10000, 10001, -10000, -123456 })
            for (const auto note : { 0, 60, 127, -5, 1 << 24, (1 << 24) + 1, -(1 << 24) - 1, 1 << 30 })
            {
                // For a modifying module the first lane holds the number of degrees to move by.
                module.lanes[0] = degrees;
                EXPECT_EQ (module.transposePitch (note), expected (note, degrees, scale))
                    << "note " << note << ", degrees " << degrees << ", scale of " << scale.size();
            }
    }
}
