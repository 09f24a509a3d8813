#include "plugin/scoreboard/Scoreboard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

// Every host kind the plug-in meets, in every scenario, ahead of the host by 0 or
// 512 samples of latency, in blocks of 64, 256 and 1024 samples: each cell scores
// no worse than its row in scores.txt, and no better either, so that the table
// holds what the plug-in does now and never goes back on it. An improved cell is
// written into the table in the same change (tests/plugin/scoreboard/update.py).
//
// A cell plays a Step of eight different pitches, one a quarter note, and is
// scored against the host's true position at each of the plug-in's samples:
// a note is due wherever the host's position reaches a quarter note playing
// forward (one it reaches in a period it dropped, where the plug-in's next block
// begins; never its loop's end, where it wraps), with the pitch of that quarter
// note's stage; each note played is matched with the due note nearest it within
// half a step, of its pitch where one is. Beside them, the host "lv2-ardour-rec"
// plays Ardour's recorded positions (tests/plugin/recordings), each recording a
// scenario, at the latency and in the periods Ardour ran it with, scored against
// the session's map.
namespace
{
using namespace scoreboard;

std::map<std::string, Row> tableRows()
{
    std::map<std::string, Row> rows;
    for (const auto& row : readTable (LUMIVANE_SCOREBOARD_TABLE))
        rows[row.cell.key()] = row;
    return rows;
}

class TransportScoreboardTest : public ::testing::TestWithParam<std::string>
{
};

TEST_P (TransportScoreboardTest, EveryCellScoresAsItsRow)
{
    static const auto rows = tableRows();
    std::vector<Row> scored;
    std::string worse, better;

    for (const auto& cell : allCells())
    {
        if (cell.host != GetParam())
            continue;

        const auto score = play (cell);
        const auto found = rows.find (cell.key());
        Row now { cell, score, found != rows.end() ? found->second.why : std::string() };
        scored.push_back (now);

        if (found == rows.end())
            worse += "\n  no row: " + formatRow (now);
        else if (! score.noWorseThan (found->second.score))
            worse += "\n  row:    " + formatRow (found->second) + "\n  scored: " + formatRow (now);
        else if (score.betterThan (found->second.score))
            better += "\n  row:    " + formatRow (found->second) + "\n  scored: " + formatRow (now);
    }

    // The scores of this run, for the table's update.
    if (const auto* folder = std::getenv ("LUMIVANE_SCOREBOARD_OUT"))
        writeTable (std::string (folder) + "/" + GetParam() + ".txt", scored);

    EXPECT_EQ (worse, "") << "cells scoring worse than their rows";
    EXPECT_EQ (better, "") << "cells scoring better than their rows: write them into the table (tests/plugin/scoreboard/update.py)";
}

INSTANTIATE_TEST_SUITE_P (Hosts, TransportScoreboardTest, ::testing::ValuesIn (hostNames()),
                          [] (const auto& test)
                          {
                              std::string name;
                              for (const auto c : test.param)
                                  name += std::isalnum ((unsigned char) c) ? c : '_';
                              return name;
                          });

// Ardour's recordings are scored against the map Ardour played: every rolling
// position it gave lies within half a tick of the map's quarter note at its frame
// (it rounds to whole ticks, and gives the beat as a float), and every quarter
// note it listed beside the recording within a sample of the map.
TEST (TransportScoreboardRecordings, AreScoredAgainstTheMapArdourPlayed)
{
    const struct
    {
        const char* recording;
        int listed; // quarter notes Ardour listed
    } recordings[] {
        { "loop-with-latency", 0 },
        { "loop-inside-ramp", 0 },
        { "steep-ramp", 35 },
        { "loop-inside-steep-ramp", 25 },
        { "gentle-ramps", 51 },
    };

    ASSERT_EQ (recordingNames().size(), std::size (recordings));

    for (const auto& test : recordings)
    {
        SCOPED_TRACE (test.recording);
        const auto check = checkRecordedMap (test.recording);
        EXPECT_GT (check.positions, 3000);
        EXPECT_LE (check.worstTicks, 0.501);
        EXPECT_EQ (check.listed, test.listed);
        EXPECT_LE (check.worstListed, 1.0);
    }
}

// One cell played with every note and due note printed, to look into a cell:
// LUMIVANE_SCOREBOARD_CELL="vst3-exact steady 0 256".
TEST (TransportScoreboardTrace, PrintsTheCellAsked)
{
    const auto* asked = std::getenv ("LUMIVANE_SCOREBOARD_CELL");

    if (asked == nullptr)
        GTEST_SKIP() << "no cell asked for";

    std::istringstream fields (asked);
    Cell cell;
    fields >> cell.host >> cell.scenario >> cell.latency >> cell.block;
    std::printf ("%s\n", formatRow ({ cell, play (cell, true), {} }).c_str());
}
} // namespace
