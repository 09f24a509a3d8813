#pragma once

#include <optional>
#include <string>
#include <vector>

// The transport scoreboard: the processor plays a Step of eight different pitches
// in quarter notes under every kind of host the plug-in meets, in every scenario a
// musician plays, ahead of the host's transport by its latency or not, in blocks
// of several sizes; each cell is scored against the host's true beat. The figures
// live in a table in the repository (scores.txt beside this file): a cell may
// never score worse than its row.
namespace scoreboard
{
// How one cell played. Onsets are measured in samples against where the host's
// true position reached the quarter note.
struct Score
{
    double onset = 0.0;  // the worst onset error of a due note: played with its pitch, or never (half its step)
    int wrong = 0;       // notes sounding half their length or more where another pitch (or none) was due
    int missed = 0;      // due notes never played
    int shortNotes = 0;  // notes cut below half their length
    int twice = 0;       // notes struck again while they sound, or a due note struck twice
    int hung = 0;        // notes left sounding at the end
    int tempoPpm = 0;    // how far the chain's tempo is from the host's at the end, in millionths

    // Whether this scores no worse than a row, within what floating point may move
    // between compilers.
    bool noWorseThan (const Score& row) const;
    bool betterThan (const Score& row) const;
};

struct Cell
{
    std::string host, scenario;
    int latency = 0;
    int block = 256;

    std::string key() const;
};

// Every cell of the matrix, in the table's order.
std::vector<Cell> allCells();

// The hosts and scenarios by name; the recordings of Ardour's positions that the
// host "lv2-ardour-rec" plays, each a scenario of its own.
std::vector<std::string> hostNames();
std::vector<std::string> scenarioNames();
std::vector<std::string> recordingNames();

// Plays one cell. With trace set, prints every note and the blocks about it.
Score play (const Cell& cell, bool trace = false);

// How well the map a recording is scored against agrees with Ardour: the farthest
// any rolling position Ardour gave lies from the map's quarter note at its frame,
// in ticks (1920 a quarter note), of how many positions; the farthest any quarter
// note Ardour listed (NAME.events.txt) lies from the map, in samples, of how many.
struct RecordedMap
{
    double worstTicks = 0.0;
    int positions = 0;
    double worstListed = 0.0;
    int listed = 0;
};

RecordedMap checkRecordedMap (const std::string& recording);

// The table: one row a cell, with its figures and, where a host forces a
// trade-off, why.
struct Row
{
    Cell cell;
    Score score;
    std::string why;
};

std::vector<Row> readTable (const std::string& path);
bool writeTable (const std::string& path, const std::vector<Row>& rows);
std::string formatRow (const Row& row);
} // namespace scoreboard
