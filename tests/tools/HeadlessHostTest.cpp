#include "tools/headless/HeadlessHost.h"

#include <gtest/gtest.h>

TEST (HeadlessHost, BadArgumentsAreExplained)
{
    const std::pair<juce::StringArray, const char*> cases[] {
        { { "--bars" }, "missing value" },
        { { "--bars", "0" }, "--bars" },
        { { "--bars", "two" }, "--bars" },
        { { "--bpm", "-3" }, "--bpm" },
        { { "--signature", "4-4" }, "--signature" },
        { { "--block", "1.5" }, "--block" },
        { { "--frobnicate", "1" }, "unknown option" },
    };

    for (const auto& [args, expected] : cases)
    {
        HeadlessHost::Settings settings;
        EXPECT_TRUE (HeadlessHost::parseArguments (args, settings).contains (expected)) << args.joinIntoString (" ");
    }

    HeadlessHost::Settings settings;
    EXPECT_TRUE (HeadlessHost::parseArguments ({ "--bars", "3", "--bpm", "90", "--signature", "6/8" }, settings).isEmpty());
    EXPECT_EQ (settings.bars, 3);
    EXPECT_EQ (settings.numerator, 6);
}

TEST (HeadlessHost, UnreadableFilesAreReportedNotFatal)
{
    const juce::TemporaryFile junk;
    junk.getFile().replaceWithText ("not a MIDI file");

    HeadlessHost host;
    HeadlessHost::Settings settings;
    settings.inputFile = junk.getFile();
    EXPECT_TRUE (host.run (settings).contains ("not a MIDI file"));

    settings = {};
    settings.stateFile = juce::File ("/nonexistent/state.bin");
    EXPECT_TRUE (host.run (settings).contains ("cannot read"));

    settings.stateFile = junk.getFile();
    EXPECT_TRUE (host.run (settings).contains ("no state saved with MIDI output"));
}

TEST (HeadlessHost, PlaysTheDefaultChainOnTheBeat)
{
    HeadlessHost host;
    HeadlessHost::Settings settings;
    settings.bars = 1;
    ASSERT_TRUE (host.run (settings).isEmpty());

    const auto notes = host.getNotes();
    ASSERT_EQ (notes.size(), 4);

    for (int i = 0; i < notes.size(); ++i)
    {
        EXPECT_NEAR (notes[i].seconds, i * 0.5, 1e-6);
        EXPECT_EQ (notes[i].note, 72);
        EXPECT_EQ (notes[i].channel, 1);
        EXPECT_GT (notes[i].lengthSeconds, 0.49);
    }
}
