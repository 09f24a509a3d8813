/*
 * Checks how presets are stored, listed, loaded back and imported, by driving a processor's
 * Presets object and FileManager against real files in a temporary application data folder. The
 * fixture redirects the folder and installs a chooser with canned answers, and its destructor
 * undoes both, so the tests share that global state and depend on its being restored. Storing is
 * asynchronous: a test starts it through store(), may play the linked sibling's part while it
 * waits, and pumps messages until the result is reported. The assertions then look at the same
 * outcome from several sides: the reported message, the files on disk and the listing read back
 * from them.
 */
#include "common/VireonCommon.h"
#include "plugin/FileChooserService.h"
#include "plugin/Presets.h"
#include "support/EngineFixture.h"
#include "support/FullDisk.h"
#include "support/ProcessorFixture.h"
#include "support/SpecialFiles.h"

#include <fstream>
#include <thread>
#include <vector>

namespace
{
// Answers every chooser with the files it was given.
struct FixedChooser : FileChooserService
{
    // The callback runs before this returns, so an import started through this chooser has already
    // received its files when the call that opened it comes back. That is why the import test can
    // check its results without pumping messages.
    std::shared_ptr<void> choose (const juce::String&, const juce::File&, const juce::String&, int, Callback onChosen) override
    {
        onChosen (answer);
        return {};
    }

    // Set by the test before it opens the chooser. An empty array plays the part of a cancelled
    // dialog.
    juce::Array<juce::File> answer;
};

// A linked sibling that answers settings requests when told to, on a thread of
// its own as the link does.
struct FakeSibling
{
    // The lambdas hold a plain pointer to this object, so the returned link must not be called
    // after the FakeSibling has gone.
    Presets::Link link()
    {
        Presets::Link l;
        l.isLinked = [this] { return linked; };
        // Only keeps the handler and returns, which leaves the store pending until the test calls
        // answer() or the wait runs out.
        l.requestSiblingSettings = [this] (Presets::SiblingReplyHandler handler)
        {
            ++requests;
            waiting.push_back (std::move (handler));
        };
        return l;
    }

    // Runs the kept handler on another thread and joins it, so the handler has finished when this
    // returns. Anything it hands over to the message thread still needs pumping. The request
    // number counts from 0 in the order the requests were made, across all stores of the test.
    void answer (size_t request, const juce::String& settings)
    {
        std::thread link ([this, request, settings] { waiting[request] (settings); });
        link.join();
    }

    // Read at the time of each isLinked call, so a test can change it after the link has been
    // installed.
    bool linked = true;
    int requests = 0;
    // Handlers are never removed, even once answered. Indices therefore stay valid, and a request
    // that was replaced or timed out can still get a late answer.
    std::vector<Presets::SiblingReplyHandler> waiting;
};

struct PresetsTest : ProcessorFixture
{
    // The temporary file object only supplies a unique path, so the directory has to be created
    // here. The previous folder must be read before it is overwritten, or the destructor would
    // have nothing to go back to.
    PresetsTest()
    {
        folder.getFile().createDirectory();
        previous = FileManager::getApplicationDataFolder();
        FileManager::setApplicationDataFolder (folder.getFile());
        FileChooserService::install (chooser);
    }

    // The global chooser and data folder are put back before the directory is deleted, so that
    // neither still refers to this test when the next one starts.
    ~PresetsTest() override
    {
        FileChooserService::install (nullptr);
        FileManager::setApplicationDataFolder (previous);
        folder.getFile().deleteRecursively();
    }

    Presets& presets() { return processor.presets; }
    // Asks FileManager anew on each call, so the path follows the folder set in the constructor.
    juce::File productDir() const { return FileManager().getProductDir(); }

    // Stores and waits for the report, which may come from the link's thread.
    Presets::StoreResult store (const juce::String& name, juce::Array<CurrentDestination> destinations, bool withSibling = false,
                                std::function<void()> whileWaiting = {})
    {
        // Empty until the report arrives, which tells "no report yet" apart from a report of
        // failure.
        std::optional<Presets::StoreResult> result;
        presets().storeUserPreset (name, destinations, withSibling, [&result] (Presets::StoreResult r) { result = r; });

        // Runs after the store has been started and before any message is pumped. What a test
        // checks here, such as the number of requests, must already have happened inside
        // storeUserPreset itself.
        if (whileWaiting)
            whileWaiting();

        // Bounded at 500 rounds, so a report that never comes fails the test instead of hanging
        // it. A report made directly from storeUserPreset skips the loop.
        for (int i = 0; i < 500 && ! result.has_value(); ++i)
            pumpMessages (10);

        // An EXPECT and a default result, because the ASSERT macros of GoogleTest can only be used
        // in functions that return void.
        EXPECT_TRUE (result.has_value()) << name;
        return result.value_or (Presets::StoreResult {});
    }

    juce::StringArray storedFileNames() const
    {
        juce::StringArray names;

        // The search is recursive and the names are relative, so a file that ended up in a
        // subfolder shows as "sub/name" rather than being missed. Leftover temporary files show up
        // as well, since the pattern takes everything.
        for (const auto& file : productDir().findChildFiles (juce::File::findFiles, true, "*"))
            names.add (file.getRelativePathFrom (productDir()));

        // This is not a preset, and its presence would upset the exact comparisons made with this
        // list.
        names.removeString (".config.user");
        // Directory order is not defined, so the names are sorted. The sort is case-sensitive, and
        // expected lists have to be written in that order.
        names.sort (false);
        return names;
    }

    // Looks at direct children of the chain only. A PSM nested deeper is not found.
    static bool holdsPsm (const juce::XmlElement& data, const juce::String& id)
    {
        for (const auto* child : data.getChildWithTagNameIterator ("PSM"))
            if (child->getStringAttribute ("id") == id)
                return true;

        return false;
    }

    juce::TemporaryFile folder;
    juce::File previous;
    std::shared_ptr<FixedChooser> chooser = std::make_shared<FixedChooser>();
};

// A preset the import accepts: one chain and one destination, 1. The import tests write it under
// various file names, so only the name differs between their cases.
const char* const validPreset = R"(<Lumivane><Data><PSM id="saveStateOctave" value="4"/>
  <MODULE id="saveStateModuleType" index="0" value="3"/></Data><ValidProduct value="1"/></Lumivane>)";
} // namespace

TEST_F (PresetsTest, TheFactoryCatalogue)
{
    const auto stock = presets().getStockPresets();
    const juce::StringArray names { "(KF) Dense Pseudo-verb", "(SM) Sliding Loops", "Random Octave per Loop", "Pseudo-shimmer",
                                    "Octaves are Reversed", "Offset Looper Positions", "Hemiolic Sequence", "Init", "Basic Morph",
                                    "Implied Chord Progression", "Random Octave Jumps", "Phasing Loops", "Play Along With Me",
                                    "Pseudo-Arpeggiator", "Rhythmic Melodic Sequence", "Irregular Resets", "Rhythmic Quantizer",
                                    "Add Trills", "Brownian Chords", "Randomly Advancing Sequence", "Random Chord Extensions",
                                    "Random Rhythmic Chords", "Added Glitter", "Remove Every Third Note", "Rearrange Chord Voicing",
                                    "Step (Pre-assigned Params)", "Morph (Pre-assigned Params)", "Weight (Pre-assigned Params)",
                                    "Sum (Pre-assigned Params)" };
    ASSERT_EQ (stock.size(), 29);

    for (int i = 0; i < stock.size(); ++i)
    {
        const auto& preset = stock[i];
        // The conditions below count from 1 while the arrays count from 0, so number 8, "Init", is
        // stock[7].
        const auto number = i + 1;
        SCOPED_TRACE (number);
        EXPECT_EQ (preset.name, names[i]);
        // Number 1 is for destination 3 alone and number 2 for destination 2 alone. Numbers 3 to 7
        // are for both, and 8 to 29 for destination 1.
        const auto destinations = number == 1   ? juce::Array<int> { 3 }
                                  : number == 2 ? juce::Array<int> { 2 }
                                  : number <= 7 ? juce::Array<int> { 2, 3 }
                                                : juce::Array<int> { 1 };
        EXPECT_EQ (preset.destinations, destinations);
        EXPECT_EQ (preset.description.has_value(), number >= 9 && number <= 25);
        EXPECT_EQ (preset.hasSiblingData, number <= 2);
        EXPECT_EQ (preset.siblingXml.has_value(), number <= 2);
        // Ties the parsed list to the raw texts by index, so reordering one without the other
        // fails here.
        EXPECT_EQ (preset.chainXml, presets().stockPresetTexts[(size_t) i]);
    }

    // "Random Octave Jumps" and "Pseudo-Arpeggiator" are expected to share one description.
    EXPECT_EQ (stock[10].description, stock[13].description);
    EXPECT_EQ (stock[8].description, juce::String ("Generative Morph sequencer initialized to root notes"));
    // The sibling settings have to match the destination: number 1 goes to 3 and carries
    // QZVKelpfold, number 2 goes to 2 and carries QZVSaltmere.
    EXPECT_TRUE (stock[0].siblingXml->contains ("QZVKelpfold"));
    EXPECT_TRUE (stock[1].siblingXml->contains ("QZVSaltmere"));
}

TEST_F (PresetsTest, StoredPresetListsAndLoadsBack)
{
    // Gives the chain a second module, at index 1, and an assignment from parameter 2 to it, so
    // that the round trip has something to lose.
    processor.activateMidiOutput (false);
    processor.sequencerManager.addSequencer (PitchSequencerManager::morphType, true);
    processor.setNewParameterOption (2, 1, 4, "Range top");

    const auto result = store ("My Preset", { destinationMidiOutput });
    EXPECT_TRUE (result.stored);
    EXPECT_TRUE (result.message.isEmpty());
    EXPECT_EQ (storedFileNames(), juce::StringArray { "My_Preset.lumivane" });

    const auto file = productDir().getChildFile ("My_Preset.lumivane");
    // Pins the exact start of the file, including the CRLF line ends and the blank line after the
    // declaration, which a comparison of parsed XML would not notice.
    EXPECT_TRUE (file.loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Lumivane>\r\n"));
    const auto root = juce::parseXML (file);
    ASSERT_NE (root, nullptr);
    // The chain and one destination. No sibling block may appear, since the store did not ask for
    // one.
    ASSERT_EQ (root->getNumChildElements(), 2);
    const auto* data = root->getChildElement (0);
    EXPECT_EQ (data->getTagName(), "Data");
    EXPECT_EQ (root->getChildElement (1)->getTagName(), "ValidProduct");
    EXPECT_EQ (root->getChildElement (1)->getStringAttribute ("value"), "1");

    // Root note, scale and connection entries are left out of a preset stored for the MIDI output
    // alone. The next test shows that the scale entries are kept when siblings are the
    // destination.
    for (const auto* gone : { "saveStateRootNote", "saveStateScaleOption", "saveStateScaleHasBeenSet", "saveStateQuantizedPitch",
                              "saveStateConnectedToClient", "saveStateConnectedClientId", "saveStateConnectedClientType" })
        EXPECT_FALSE (holdsPsm (*data, gone)) << gone;

    EXPECT_TRUE (holdsPsm (*data, "saveStateVersionNumber"));
    ASSERT_NE (data->getChildByName ("ASSIGNMENT"), nullptr);
    EXPECT_EQ (data->getChildByName ("ASSIGNMENT")->getIntAttribute ("sequencer"), 1);

    const auto listed = presets().getUserPresets();
    ASSERT_EQ (listed.size(), 1);
    EXPECT_EQ (listed[0].name, "My Preset");
    EXPECT_EQ (listed[0].destinations, juce::Array<int> { 1 });
    EXPECT_FALSE (listed[0].hasSiblingData);
    EXPECT_FALSE (listed[0].siblingXml.has_value());
    EXPECT_FALSE (listed[0].description.has_value());
    // The listed chain is a document of its own, with its own declaration, and can be handed to
    // loadPreset as it is.
    EXPECT_TRUE (listed[0].chainXml.startsWith ("<?xml"));

    // Back into a chain that has since changed.
    const auto init = presets().getStockPresets()[7];
    // Loading Init first means the chain is no longer the one set up above when the stored preset
    // is loaded. A block is processed after each load, before the result is looked at.
    processor.loadPreset (init.name, init.chainXml, {});
    block();
    processor.loadPreset (listed[0].name, listed[0].chainXml, listed[0].siblingXml);
    block();
    // The morph sequencer has to be back at index 1, because the assignment checked below refers
    // to it by that index.
    ASSERT_EQ (processor.sequencerManager.getNumModules(), 2);
    EXPECT_EQ (processor.sequencerManager.getModuleType (1), PitchSequencerManager::morphType);
    EXPECT_TRUE (processor.parameterBindings.getAssignment (2).active);
    EXPECT_EQ (processor.parameterBindings.getAssignment (2).sequencerIndex, 1);
}

TEST_F (PresetsTest, APresetForTheSiblingsKeepsTheScale)
{
    // Makes a connection first, so the missing connection entry checked below was left out by the
    // store and not merely absent from the state.
    processor.connectedToClient (destinationSaltmere);
    EXPECT_TRUE (store ("Loopers", { destinationSaltmere, destinationKelpfold }).stored);

    const auto root = juce::parseXML (productDir().getChildFile ("Loopers.lumivane"));
    ASSERT_NE (root, nullptr);
    const auto* data = root->getChildByName ("Data");
    EXPECT_TRUE (holdsPsm (*data, "saveStateScaleOption"));
    EXPECT_TRUE (holdsPsm (*data, "saveStateQuantizedPitch"));
    EXPECT_FALSE (holdsPsm (*data, "saveStateRootNote"));
    EXPECT_FALSE (holdsPsm (*data, "saveStateConnectedToClient"));
    // Child 0 is the chain; the destinations follow it in the order given to the store, Saltmere
    // as 2 and Kelpfold as 3.
    EXPECT_EQ (root->getChildElement (1)->getStringAttribute ("value"), "2");
    EXPECT_EQ (root->getChildElement (2)->getStringAttribute ("value"), "3");
    EXPECT_EQ (presets().getUserPresets()[0].destinations, (juce::Array<int> { 2, 3 }));
}

TEST_F (PresetsTest, ListingReadsEveryPresetFileByNameIgnoringCase)
{
    // Four of these six are listed, as broken XML and an empty file are passed over. Listing is
    // lenient where importing is not: Beta has another root element and no chain, yet it appears.
    // Its destinations come out as 2 and 3, because 7 is dropped, the tag name matches in any
    // case, and " +3x" reads as 3. In With_Space, lower-case tags are accepted and the underscore
    // becomes a space.
    const struct
    {
        const char* file;
        const char* text;
    } files[] {
        { "gamma.lumivane", R"(<Lumivane><Data/><ValidProduct value="1"/></Lumivane>)" },
        { "Beta.lumivane", R"(<Other><ValidProduct value="2"/><ValidProduct value="7"/><VALIDPRODUCT value=" +3x"/></Other>)" },
        { "alpha.lumivane", R"(<Lumivane><Data/><ClientData/><ValidProduct/></Lumivane>)" },
        { "With_Space.lumivane", R"(<Lumivane><data><PSM/></data><clientdata><QZVSaltmere/></clientdata></Lumivane>)" },
        { "broken.lumivane", "<Lumivane><Data>" },
        { "empty.lumivane", "" },
    };

    for (const auto& f : files)
        productDir().getChildFile (f.file).replaceWithText (f.text);

    const auto listed = presets().getUserPresets();
    ASSERT_EQ (listed.size(), 4);
    // A case-sensitive order would put "Beta" before "alpha".
    EXPECT_EQ (listed[0].name, "alpha");
    EXPECT_EQ (listed[1].name, "Beta");
    EXPECT_EQ (listed[2].name, "gamma");
    EXPECT_EQ (listed[3].name, "With Space");

    EXPECT_TRUE (listed[0].destinations.isEmpty());
    EXPECT_FALSE (listed[0].hasSiblingData); // sibling settings that never arrived
    EXPECT_EQ (listed[1].destinations, (juce::Array<int> { 2, 3 }));
    // A preset without a chain element is still listed, with an empty text in place of the chain.
    EXPECT_TRUE (listed[1].chainXml.isEmpty());
    EXPECT_TRUE (listed[3].hasSiblingData);
    EXPECT_TRUE (listed[3].siblingXml->contains ("<QZVSaltmere/>"));
    EXPECT_TRUE (listed[3].chainXml.contains ("<data>"));

    // Names that differ only in case compare as equal, and a name that is the beginning of another
    // comes before it.
    Presets::Preset lower, upper;
    lower.name = "abc";
    upper.name = "ABC";
    EXPECT_EQ (Presets::PresetComparator::compareElements (lower, upper), 0);
    upper.name = "ABCD";
    EXPECT_LT (Presets::PresetComparator::compareElements (lower, upper), 0);
}

TEST_F (PresetsTest, APresetFileThatIsNotUtf8IsReadAsWindows1252)
{
    // An overlong NUL and a long tail, which the framework's decoding copies past
    // the end of the string it sizes.
    const auto text = "<Lumivane><Data><PSM note=\"nul\xc0\x80" + std::string (200, 'x') + "\"/></Data><ValidProduct value=\"1\"/></Lumivane>";
    // Written as raw bytes, since going through a juce::String would not keep the ill-formed
    // sequence as it is.
    productDir().getChildFile ("Odd.lumivane").replaceWithData (text.data(), text.size());

    const auto listed = presets().getUserPresets();
    ASSERT_EQ (listed.size(), 1);
    const auto chain = VireonCommon::parseXml (listed[0].chainXml);
    ASSERT_NE (chain, nullptr);
    ASSERT_NE (chain->getChildByName ("PSM"), nullptr);
    // Each byte becomes a character of its own: 0xC0 is "À" and 0x80 is "€", which are C3 80 and
    // E2 82 AC in UTF-8. The 200 letters after them must arrive complete.
    EXPECT_EQ (chain->getChildByName ("PSM")->getStringAttribute ("note"),
               juce::String (juce::CharPointer_UTF8 (("nul\xc3\x80\xe2\x82\xac" + std::string (200, 'x')).c_str())));
}

TEST_F (PresetsTest, SiblingSettingsAreTheFirstElementOfTheSiblingBlockNotItsText)
{
    // The text before the element, with its character reference, must be skipped; taking the first
    // child node instead of the first element would yield the words.
    productDir().getChildFile ("Text.lumivane").replaceWithText (
        R"(<Lumivane><Data/><ValidProduct value="3"/><ClientData>words &#8224;<QZVKelpfold a="1"/></ClientData></Lumivane>)");
    productDir().getChildFile ("Only_Text.lumivane").replaceWithText (
        R"(<Lumivane><Data/><ValidProduct value="3"/><ClientData>words</ClientData></Lumivane>)");

    const auto listed = presets().getUserPresets();
    ASSERT_EQ (listed.size(), 2);
    EXPECT_EQ (listed[0].name, "Only Text");
    // A sibling block holding only text counts as having no sibling settings, but the preset is
    // listed all the same.
    EXPECT_FALSE (listed[0].hasSiblingData);
    EXPECT_EQ (listed[1].name, "Text");
    ASSERT_TRUE (listed[1].siblingXml.has_value());
    EXPECT_NE (VireonCommon::parseXml (*listed[1].siblingXml), nullptr);
    EXPECT_TRUE (listed[1].siblingXml->contains ("<QZVKelpfold a=\"1\"/>"));
}

TEST_F (PresetsTest, SiblingSettingsAreStoredWhenTheSiblingAnswers)
{
    FakeSibling sibling;
    presets().link = sibling.link();
    processor.connectedToClient (destinationKelpfold);

    const auto result = store ("Verb", { destinationKelpfold }, true, [&]
    {
        // The request goes out at once, and nothing may be written before the answer, as the file
        // is to contain it.
        EXPECT_EQ (sibling.requests, 1);
        EXPECT_TRUE (storedFileNames().isEmpty());
        sibling.answer (0, R"(<QZVKelpfold a="1"><PARAM id="looperNum" value="3.0"/></QZVKelpfold>)");
    });

    EXPECT_TRUE (result.stored);
    const auto root = juce::parseXML (productDir().getChildFile ("Verb.lumivane"));
    ASSERT_NE (root, nullptr);
    // The sibling block is written last, after the chain and the destinations.
    EXPECT_EQ (root->getChildElement (root->getNumChildElements() - 1)->getTagName(), "ClientData");

    const auto listed = presets().getUserPresets();
    ASSERT_EQ (listed.size(), 1);
    EXPECT_TRUE (listed[0].hasSiblingData);
    const auto settings = juce::parseXML (*listed[0].siblingXml);
    ASSERT_NE (settings, nullptr);
    EXPECT_EQ (settings->getTagName(), "QZVKelpfold");
    // Compared as text, so the value must come through as "3.0" and not be rewritten as a number.
    EXPECT_EQ (settings->getChildByName ("PARAM")->getStringAttribute ("value"), "3.0");

    // A second store before the first answer takes its place; the first one
    // reports that and is never written, even when its answer comes.
    std::optional<Presets::StoreResult> first;
    presets().storeUserPreset ("First", { destinationKelpfold }, true, [&first] (Presets::StoreResult r) { first = r; });
    const auto second = store ("Second", { destinationKelpfold }, true, [&]
    {
        // The first store has to have reported by the time the second call returns, because no
        // messages have been pumped yet.
        ASSERT_TRUE (first.has_value());
        EXPECT_FALSE (first->stored);
        EXPECT_TRUE (first->message.contains ("First"));
        // Request 0 belonged to "Verb", so 1 is the replaced store and 2 the current one. The
        // stale answer arrives first and must neither write "First" nor be taken as the answer for
        // "Second".
        sibling.answer (1, "<QZVKelpfold/>");
        sibling.answer (2, "<QZVKelpfold/>");
    });

    EXPECT_TRUE (second.stored);
    EXPECT_EQ (storedFileNames(), (juce::StringArray { "Second.lumivane", "Verb.lumivane" }));
}

TEST_F (PresetsTest, SiblingSettingsThatNeverComeAreReported)
{
    FakeSibling sibling;
    presets().link = sibling.link();
    // Shortened so that the silent case ends quickly, well within the rounds store() is prepared
    // to wait.
    presets().siblingReplyTimeoutMs = 20;

    // Not linked: refused at once, nothing asked.
    sibling.linked = false;
    const auto unlinked = store ("Alone", { destinationSaltmere }, true);
    EXPECT_FALSE (unlinked.stored);
    EXPECT_TRUE (unlinked.message.contains ("connected"));
    EXPECT_EQ (sibling.requests, 0);

    // Linked but silent: refused when the wait is over; a late answer writes nothing.
    sibling.linked = true;
    // No answer is given while waiting, so the pumping in store() lets the timeout expire.
    const auto silent = store ("Silent", { destinationSaltmere }, true);
    EXPECT_FALSE (silent.stored);
    EXPECT_TRUE (silent.message.contains ("did not send"));
    // This is request 0, since the refused "Alone" never asked. Pumping afterwards gives anything
    // the late answer might have posted a chance to run before the folder is checked.
    sibling.answer (0, "<QZVSaltmere/>");
    pumpMessages (20);
    EXPECT_TRUE (storedFileNames().isEmpty());

    // Settings that cannot be read: stored without them, and said so.
    const auto unreadable = store ("Garbled", { destinationSaltmere }, true, [&] { sibling.answer (1, "not < xml"); });
    // Stored and message are independent: a store can succeed and still have something to report.
    // Callers must not take a message as a sign of failure.
    EXPECT_TRUE (unreadable.stored);
    EXPECT_TRUE (unreadable.message.contains ("could not be read"));
    EXPECT_FALSE (presets().getUserPresets()[0].hasSiblingData);
}

TEST_F (PresetsTest, APresetThatCouldNotBeReadBackIsNotWrittenAndTheEarlierOneStays)
{
    FakeSibling sibling;
    presets().link = sibling.link();
    processor.connectedToClient (destinationKelpfold);

    ASSERT_TRUE (store ("Verb", { destinationKelpfold }, true, [&] { sibling.answer (0, R"(<QZVKelpfold a="1"/>)"); }).stored);
    const auto file = productDir().getChildFile ("Verb.lumivane");
    // Kept as the reference for both failures below, which try to replace this same preset.
    const auto earlier = file.loadFileAsString();

    // Checks that the file's text is unchanged, that no temporary file is left beside it and that
    // the listing still gives the first settings, a="1".
    const auto keptTheEarlierPreset = [&]
    {
        EXPECT_EQ (file.loadFileAsString(), earlier);
        EXPECT_EQ (storedFileNames(), juce::StringArray { "Verb.lumivane" });
        const auto listed = presets().getUserPresets();
        ASSERT_EQ (listed.size(), 1);
        EXPECT_EQ (listed[0].name, "Verb");
        EXPECT_TRUE (listed[0].siblingXml.value_or ("").contains ("a=\"1\""));
    };

    // The sibling's settings of 6 MB would make a file over the size presets are
    // read at: refused, and said so.
    const auto huge = "<QZVKelpfold a=\"" + juce::String::repeatedString ("x", 6 * 1024 * 1024) + "\"/>";
    const auto tooLarge = store ("Verb", { destinationKelpfold }, true, [&] { sibling.answer (1, huge); });
    EXPECT_FALSE (tooLarge.stored);
    EXPECT_TRUE (tooLarge.message.startsWith ("\"Verb\" was not stored")) << tooLarge.message;
    // The refusal must name the limit, so the user can tell it from a write error.
    EXPECT_TRUE (tooLarge.message.contains ("4 MB preset limit")) << tooLarge.message;
    EXPECT_TRUE (tooLarge.message.contains ("kept")) << tooLarge.message;
    keptTheEarlierPreset();

    // A write that fails part-way, as on a full disk, leaves the earlier file whole.
    {
        // The inner scope ends FullDisk before the file is checked. The answer carries a="2", so a
        // write that had got through would show in the comparison.
        const FullDisk full;
        const auto failed = store ("Verb", { destinationKelpfold }, true, [&] { sibling.answer (2, R"(<QZVKelpfold a="2"/>)"); });
        EXPECT_FALSE (failed.stored);
        EXPECT_TRUE (failed.message.startsWith ("The preset file for \"Verb\" could not be written: it would be larger than a file may be."))
            << failed.message;
    }

    keptTheEarlierPreset();
}

TEST_F (PresetsTest, HostileNamesNeverLeaveTheProductFolder)
{
    // The first three are refused, since they leave nothing usable as a file name. The other five
    // are stored with their separators and colons dealt with, not rejected for them.
    const struct
    {
        const char* name;
        bool stored;
    } cases[] { { "", false }, { "   ", false }, { "..", false }, { "../../escape", true }, { "a/../../b", true },
                { "sub/dir", true }, { "con:colon", true }, { "Plain", true } };

    for (const auto& c : cases)
    {
        const auto result = store (c.name, { destinationMidiOutput });
        EXPECT_EQ (result.stored, c.stored) << c.name;
        // Here a message and success exclude each other: a refusal has to give a reason, and a
        // plain success stays silent.
        EXPECT_EQ (result.message.isEmpty(), c.stored) << c.name;
    }

    for (const auto& name : storedFileNames())
        EXPECT_FALSE (name.containsChar ('/')) << name;

    // One file for each of the five accepted names, so none of them has overwritten another.
    EXPECT_EQ (storedFileNames().size(), 5);
    // storedFileNames() only looks below the product folder, so the application data folder is
    // checked separately.
    EXPECT_FALSE (folder.getFile().getChildFile ("escape.lumivane").exists());
}

TEST_F (PresetsTest, ImportTakesOnlyPresetFiles)
{
    const juce::TemporaryFile source;
    source.getFile().createDirectory();

    // Each entry breaks one rule, and the reason is the part of the message that must name it.
    // "huge" exceeds the limit as a file, being padded with as many spaces as the limit has bytes.
    // "grows" is about 1 MB as chosen, but its quotes take six bytes each when written, about 6
    // MB, so the size has to be checked again on the text to be stored.
    const struct
    {
        const char* file;
        juce::String text;
        const char* reason;
    } refused[] {
        { "text.lumivane", "just words", "not an XML document" },
        { "empty.lumivane", "", "not an XML document" },
        { "page.lumivane", "<html><Data/><ValidProduct value=\"1\"/></html>", "not a Lumivane preset" },
        { "nochain.lumivane", "<Lumivane><ValidProduct value=\"1\"/></Lumivane>", "no chain" },
        { "twochains.lumivane", "<Lumivane><Data/><Data/><ValidProduct value=\"1\"/></Lumivane>", "more than one chain" },
        { "extra.lumivane", "<Lumivane><Data/><ValidProduct value=\"1\"/><Script/></Lumivane>", "unknown element <Script>" },
        { "inner.lumivane", "<Lumivane><Data><Other/></Data><ValidProduct value=\"1\"/></Lumivane>", "unknown element <Other>" },
        { "nowhere.lumivane", "<Lumivane><Data/><ValidProduct value=\"7\"/></Lumivane>", "no destination" },
        { "siblings.lumivane", "<Lumivane><Data/><ValidProduct value=\"2\"/><ClientData><A/><B/></ClientData></Lumivane>", "more than one element" },
        { "huge.lumivane", "<Lumivane><Data/><ValidProduct value=\"1\"/></Lumivane>" + juce::String::repeatedString (" ", (int) Presets::maxPresetFileBytes),
          "too large" },
        // Under the size limit as chosen, over it as stored: every quote of the
        // attribute is written as "&quot;".
        { "grows.lumivane", "<Lumivane><Data><PSM id=\"a\" value='" + juce::String::repeatedString ("\"", 1024 * 1024) + "'/></Data><ValidProduct value=\"1\"/></Lumivane>",
          "exceed the 4 MB preset limit" },
    };

    chooser->answer.clear();

    for (const auto& r : refused)
    {
        source.getFile().getChildFile (r.file).replaceWithText (r.text);
        // Added in table order, because the refusals are compared with the table by index further
        // down.
        chooser->answer.add (source.getFile().getChildFile (r.file));
    }

    // Chosen last, so it is only imported if the refusals before it do not end the run.
    source.getFile().getChildFile ("Some Preset.lumivane").replaceWithText (validPreset);
    chooser->answer.add (source.getFile().getChildFile ("Some Preset.lumivane"));

    FileManager files;
    FileManager::ImportResult result;
    auto done = false;
    files.importPresets ([&done] { done = true; }, nullptr, [&result] (const FileManager::ImportResult& r) { result = r; });
    EXPECT_TRUE (done);

    // Imported presets are reported by name, without extension and with the space, while the file
    // on disk has an underscore instead.
    EXPECT_EQ (result.imported, juce::StringArray { "Some Preset" });
    ASSERT_EQ (result.refused.size(), (int) std::size (refused));

    for (size_t i = 0; i < std::size (refused); ++i)
    {
        // Refusals quote the file name with its extension, so the user can find the file that was
        // chosen.
        EXPECT_TRUE (result.refused[(int) i].startsWith (juce::String ("\"") + refused[i].file + "\" was not imported: ")) << result.refused[(int) i];
        EXPECT_TRUE (result.refused[(int) i].contains (refused[i].reason)) << result.refused[(int) i];
    }

    // Nothing may remain of the refused files, not even a partly written copy.
    EXPECT_EQ (storedFileNames(), juce::StringArray { "Some_Preset.lumivane" });
    const auto listed = presets().getUserPresets();
    ASSERT_EQ (listed.size(), 1);
    EXPECT_EQ (listed[0].name, "Some Preset");
    EXPECT_EQ (listed[0].destinations, juce::Array<int> { 1 });

    // Cancelled: nothing chosen, and the completion still runs.
    chooser->answer.clear();
    done = false;
    files.importPresets ([&done] { done = true; }, nullptr);
    EXPECT_TRUE (done);
}

TEST_F (PresetsTest, ANameAlwaysFindsItsOwnFileAndOnlyOtherNamesGetOthers)
{
    processor.activateMidiOutput (false);
    // Counts the modules in a stored chain. The tests below add a module between stores, so the
    // count tells which store wrote a file.
    const auto modulesOf = [] (const Presets::Preset& preset)
    {
        auto count = 0;

        if (const auto data = juce::parseXML (preset.chainXml))
            for (const auto* module : data->getChildWithTagNameIterator ("MODULE"))
                count += module != nullptr ? 1 : 0;

        return count;
    };
    const auto listed = [this, &modulesOf]
    {
        std::vector<std::pair<juce::String, int>> presetsListed;

        for (const auto& preset : presets().getUserPresets())
            presetsListed.emplace_back (preset.name, modulesOf (preset));

        return presetsListed;
    };
    using Listing = std::vector<std::pair<juce::String, int>>;

    // Stored twice under one name that has to be shortened: one file, replaced.
    EXPECT_TRUE (store ("My:Preset", { destinationMidiOutput }).stored);
    // The chain now has two modules, so the listing shows 2 only if the second store replaced the
    // first file.
    processor.sequencerManager.addSequencer (PitchSequencerManager::chordType, false);
    EXPECT_TRUE (store ("My:Preset", { destinationMidiOutput }).stored);
    EXPECT_EQ (listed(), (Listing { { "MyPreset", 2 } }));

    // Another name that shortens to the same file name gets a file of its own, and
    // keeps it.
    processor.sequencerManager.addSequencer (PitchSequencerManager::chordType, false);
    // "My/Preset" also shortens to "MyPreset", which is taken by "My:Preset", so it gets
    // "MyPreset2". Storing it again must find that file and not go on to a third one.
    EXPECT_TRUE (store ("My/Preset", { destinationMidiOutput }).stored);
    EXPECT_TRUE (store ("My/Preset", { destinationMidiOutput }).stored);
    EXPECT_EQ (listed(), (Listing { { "MyPreset", 2 }, { "MyPreset2", 3 } }));

    processor.sequencerManager.addSequencer (PitchSequencerManager::chordType, false);
    // Goes back to the first file although both names shorten alike, so the name as typed has to
    // be told apart from the file name. The count rises to 4 there, and the other preset stays at
    // 3.
    EXPECT_TRUE (store ("My:Preset", { destinationMidiOutput }).stored);
    EXPECT_EQ (listed(), (Listing { { "MyPreset", 4 }, { "MyPreset2", 3 } }));

    // A name stored as typed takes its own file name, the preset listed under it.
    EXPECT_TRUE (store ("MyPreset", { destinationMidiOutput }).stored);
    // Still two files: "MyPreset" replaced the one already listed under that name instead of
    // getting a number.
    EXPECT_EQ (storedFileNames().joinIntoString (" "), "MyPreset.lumivane MyPreset2.lumivane");
}

TEST_F (PresetsTest, NamesAreLimitedInBytesAndEveryNameStoredIsListedUnderIt)
{
    // A file name takes 255 bytes: a name of up to 246 bytes (the extension takes
    // the rest) is stored and listed under itself, however few characters make
    // them, and a longer one is refused for its length, with nothing written.
    const auto repeated = [] (const char* utf8, int times) { return juce::String::repeatedString (juce::String::fromUTF8 (utf8), times); };

    // The extension has 9 bytes, which leaves 255 - 9 = 246. So 82 characters of three bytes just
    // fit, 82 * 3 = 246, while 83 take 249 and are refused, although 200 single-byte letters pass.
    const struct
    {
        const char* what;
        juce::String name;
        bool stored;
    } cases[] {
        { "76 three-byte characters", repeated ("\xe9\x9f\xb3", 76), true },
        { "115 two-byte characters", repeated ("\xc3\xa9", 115), true },
        { "82 three-byte characters, 246 bytes", repeated ("\xe9\x9f\xb3", 82), true },
        { "200 letters", repeated ("a", 200), true },
        { "246 letters", repeated ("a", 246), true },
        { "247 letters", repeated ("a", 247), false },
        { "83 three-byte characters, 249 bytes", repeated ("\xe9\x9f\xb3", 83), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = store (c.name, { destinationMidiOutput });
        EXPECT_EQ (result.stored, c.stored) << result.message;

        if (c.stored)
        {
            EXPECT_TRUE (result.message.isEmpty()) << result.message;
            const auto listed = presets().getUserPresets();
            ASSERT_EQ (listed.size(), 1);
            EXPECT_EQ (listed[0].name, c.name);
        }
        else
        {
            EXPECT_EQ (result.message, Presets::nameTooLongMessage);
        }

        // Nothing is left beside the file.
        EXPECT_EQ (storedFileNames().size(), c.stored ? 1 : 0) << storedFileNames().joinIntoString (" ");

        // Each case starts from an empty folder, because the checks above expect exactly one
        // listed preset or none.
        for (const auto& file : FileManager().findPresetFiles())
            ASSERT_TRUE (file.deleteFile());
    }

    // Names of the longest length that shorten to one file name each get a file of
    // their own, the number in place of the last characters where it would not fit.
    const auto longest = [&] (const char* marker) { return juce::String (marker) + repeated ("a", 244) + "1"; };
    EXPECT_TRUE (store (longest (":"), { destinationMidiOutput }).stored);
    EXPECT_TRUE (store (longest ("|"), { destinationMidiOutput }).stored);
    EXPECT_TRUE (store (longest ("|"), { destinationMidiOutput }).stored);
    // Both names lose their first character and become 244 letters and "1", 245 bytes. Adding "_2"
    // to that would make 247, so the "1" gives way: 244 + 2 = 246, which with the extension is
    // exactly 255. The third store repeats the second name and must find its file again.
    const juce::StringArray both { repeated ("a", 244) + "1.lumivane", repeated ("a", 244) + "_2.lumivane" };
    EXPECT_EQ (storedFileNames(), both) << storedFileNames().joinIntoString (" ");

    // A name whose bytes are not text would be stored where no listing finds it.
    const auto notText = juce::String (juce::CharPointer_UTF8 ("Caf\xe9"));
    // A lone 0xE9 starts a three-byte sequence in UTF-8 that never continues, so the name is not
    // valid text. An import converts such a name, but a store refuses it.
    const auto refused = store (notText, { destinationMidiOutput });
    EXPECT_FALSE (refused.stored);
    EXPECT_TRUE (refused.message.contains ("cannot be used as a preset name")) << refused.message;
    EXPECT_EQ (storedFileNames().size(), 2);
}

TEST_F (PresetsTest, ImportNamesAPresetAfterItsFileNameAsTheFileSystemGivesIt)
{
    // The chooser hands on names the way the framework's file browser reads them:
    // bytes that are not UTF-8 are kept as they are in the file's path.
    const juce::TemporaryFile source;
    source.getFile().createDirectory();
    // Puts the bytes into the string unchecked, just as they are, so the path refers to the file
    // with exactly that name.
    const auto named = [&] (const std::string& bytes) { return source.getFile().getChildFile (juce::String (juce::CharPointer_UTF8 (bytes.c_str()))); };

    // In Windows-1252 the bytes ED A0 80 become "í", a no-break space and "€", and C0 AF becomes
    // "À¯". The longer name ends in ".txt" because 247 + 4 = 251 bytes can still be created on
    // disk, while ".lumivane" would make 256. Some literals are split before "AB", since a hex
    // escape would otherwise swallow those letters as digits.
    const struct
    {
        const char* what;
        std::string fileName;
        juce::String listedAs; // empty: refused
        const char* reason;
    } cases[] {
        { "Latin-1", "Caf\xe9.lumivane", juce::String::fromUTF8 ("Caf\xc3\xa9"), "" },
        { "UTF-8", "Caf\xc3\xa9 Noir.lumivane", juce::String::fromUTF8 ("Caf\xc3\xa9 Noir"), "" },
        { "the longest name", std::string (246, 'n') + ".lumivane", juce::String::repeatedString ("n", 246), "" },
        { "a longer name", std::string (247, 'n') + ".txt", {}, "its name is too long for a preset." },
        // Not UTF-8, so each byte a character of Windows-1252: no byte-order mark
        // is looked for, ill-formed sequences are not taken for characters, and
        // control characters (a byte Windows-1252 leaves undefined too) are left out.
        { "a UTF-16 byte-order mark", "\xff\xfe" "AB.lumivane", juce::String::fromUTF8 ("\xc3\xbf\xc3\xbe" "AB"), "" },
        { "a byte-order mark alone", "\xff\xfe.lumivane", juce::String::fromUTF8 ("\xc3\xbf\xc3\xbe"), "" },
        { "an overlong sequence", "over\xc0\xaflong.lumivane", juce::String::fromUTF8 ("over\xc3\x80\xc2\xaflong"), "" },
        { "a surrogate", "sur\xed\xa0\x80.lumivane", juce::String::fromUTF8 ("sur\xc3\xad\xc2\xa0\xe2\x82\xac"), "" },
        { "an undefined byte", "x\x90y.lumivane", "xy", "" },
        { "a control character", "bell\x07ring.lumivane", "bellring", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = named (c.fileName);
        // Written with the standard library so that the name reaches the file system byte for
        // byte. The temporary stream closes at the end of the statement, so the file is complete
        // before it is imported.
        std::ofstream (source.getFile().getFullPathName().toStdString() + "/" + c.fileName) << validPreset;
        ASSERT_TRUE (file.existsAsFile());

        const auto result = FileManager().importPresetFiles ({ file });

        if (c.listedAs.isNotEmpty())
        {
            EXPECT_TRUE (result.refused.isEmpty()) << result.refused.joinIntoString ("\n");
            EXPECT_EQ (result.imported.joinIntoString ("|"), c.listedAs);
            const auto listed = presets().getUserPresets();
            ASSERT_EQ (listed.size(), 1);
            EXPECT_EQ (listed[0].name, c.listedAs);
        }
        else
        {
            ASSERT_EQ (result.refused.size(), 1);
            // The reason comes at the end of the message, after the file name.
            EXPECT_TRUE (result.refused[0].endsWith (c.reason)) << result.refused[0];
            EXPECT_TRUE (storedFileNames().isEmpty());
        }

        for (const auto& stored : FileManager().findPresetFiles())
            ASSERT_TRUE (stored.deleteFile());
    }
}

TEST_F (PresetsTest, APresetKeptAsALinkIsStoredThroughItAndAPipeInItsPlaceIsRefused)
{
    // A user who keeps a preset in a synced folder links it into the presets.
    const juce::TemporaryFile synced;
    synced.getFile().createDirectory();
    const auto elsewhere = synced.getFile().getChildFile ("Kept.lumivane");
    // Text that is not a preset, so finding a destination in this file afterwards proves the store
    // wrote to the link's target.
    elsewhere.replaceWithText ("<earlier/>");
    const auto link = productDir().getChildFile ("Kept.lumivane");
    ASSERT_TRUE (elsewhere.createSymbolicLink (link, true));

    EXPECT_TRUE (store ("Kept", { destinationMidiOutput }).stored);
    // Replacing the file by renaming a new one over the link would leave an ordinary file here and
    // cut the connection to the synced folder.
    EXPECT_EQ (SpecialFiles::typeOf (link), 'l');
    EXPECT_TRUE (elsewhere.loadFileAsString().contains ("<ValidProduct value=\"1\"/>")) << elsewhere.loadFileAsString();
    // Only the target itself: the store may not leave a temporary file in the folder the link
    // points to.
    EXPECT_EQ (synced.getFile().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    // The plug-in never writes through a pipe: it would wait for a reader.
    const auto fifo = productDir().getChildFile ("Piped.lumivane");
    ASSERT_TRUE (SpecialFiles::makeFifo (fifo));
    const auto refused = store ("Piped", { destinationMidiOutput });
    EXPECT_FALSE (refused.stored);
    EXPECT_TRUE (refused.message.contains ("\"Piped\"") && refused.message.contains ("named pipe")) << refused.message;
    // The refusal leaves the pipe in place, neither deleted nor replaced by a file.
    EXPECT_EQ (SpecialFiles::typeOf (fifo), 'p');

    // The pipe is still in the folder, so this also shows that the listing passes it over and does
    // not wait on it.
    const auto listed = presets().getUserPresets();
    ASSERT_EQ (listed.size(), 1);
    EXPECT_EQ (listed[0].name, "Kept");
    synced.getFile().deleteRecursively();
}
