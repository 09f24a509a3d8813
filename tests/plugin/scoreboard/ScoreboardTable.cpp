/*
 * Compares two scores figure by figure, and reads and writes the text table that holds one row of
 * scores for each cell. The comparisons allow a small tolerance on onset and tempo and none on the
 * counts. The writer's lines are laid out so that the reader takes them back: header lines start
 * with '#', fields are split at whitespace, and the rest of a line is its reason.
 */
#include "plugin/scoreboard/Scoreboard.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace scoreboard
{
namespace
{
// A note sounds at a whole sample, its beat anywhere between two: onsets within a
// sample of each other are the same. The chain's tempo may differ by a few
// millionths.
constexpr double onsetTolerance = 1.0;
constexpr int tempoTolerancePpm = 2;
} // namespace

bool Score::noWorseThan (const Score& row) const
{
    // The tempo allowance grows with the row: two millionths plus a whole hundredth of its figure.
    // A row of 250 lets 254 pass (250 + 2 + 2), and 255 is worse.
    return onset <= row.onset + onsetTolerance && wrong <= row.wrong && missed <= row.missed && shortNotes <= row.shortNotes
           && twice <= row.twice && hung <= row.hung && tempoPpm <= row.tempoPpm + tempoTolerancePpm + row.tempoPpm / 100;
}

bool Score::betterThan (const Score& row) const
{
    // A gain in one figure does not make up for a loss in another: one wrong note fewer with one
    // missed more is worse, not better. Here the tempo allowance comes from the score itself, so
    // against a row of 250, 245 is better (245 + 2 + 2 = 249) and 246 is not.
    return noWorseThan (row)
           && (onset < row.onset - onsetTolerance || wrong < row.wrong || missed < row.missed || shortNotes < row.shortNotes
               || twice < row.twice || hung < row.hung || tempoPpm + tempoTolerancePpm + tempoPpm / 100 < row.tempoPpm);
}

std::string Cell::key() const
{
    return host + " " + scenario + " " + std::to_string (latency) + " " + std::to_string (block);
}

std::vector<Row> readTable (const std::string& path)
{
    std::vector<Row> rows;
    // A file that can't be opened gives no rows and no error.
    std::ifstream file (path);
    std::string line;

    while (std::getline (file, line))
    {
        if (line.empty() || line[0] == '#')
            continue;

        std::istringstream fields (line);
        Row row;

        // A line short of a figure, or with text in place of one, is dropped whole.
        if (! (fields >> row.cell.host >> row.cell.scenario >> row.cell.latency >> row.cell.block >> row.score.onset >> row.score.wrong
               >> row.score.missed >> row.score.shortNotes >> row.score.twice >> row.score.hung >> row.score.tempoPpm))
            continue;

        std::getline (fields, row.why);
        const auto first = row.why.find_first_not_of (' ');
        // The padding formatRow puts before the reason is taken off, so it doesn't grow each time
        // a table is read and written. substr would throw on npos, hence the case for a line that
        // ends at its figures.
        row.why = first == std::string::npos ? std::string() : row.why.substr (first);
        rows.push_back (row);
    }

    return rows;
}

std::string formatRow (const Row& row)
{
    char text[256];
    std::snprintf (text, sizeof (text), "%-20s %-17s %3d %4d %7.1f %5d %6d %5d %5d %4d %6d", row.cell.host.c_str(),
                   row.cell.scenario.c_str(), row.cell.latency, row.cell.block, row.score.onset, row.score.wrong, row.score.missed,
                   row.score.shortNotes, row.score.twice, row.score.hung, row.score.tempoPpm);
    // The reason is joined outside the buffer, so its length is not bound by it.
    return row.why.empty() ? std::string (text) : std::string (text) + "  " + row.why;
}

bool writeTable (const std::string& path, const std::vector<Row>& rows)
{
    std::ofstream file (path);
    file << "# The transport scoreboard: one row a cell (host, scenario, latency in samples, block size), each\n"
            "# figure the most the cell may score (TransportScoreboardTest.cpp beside this table says how they are\n"
            "# measured). onset: the worst onset of a due note, in samples from the host's true beat; wrong:\n"
            "# notes of a pitch not due sounding half their length or more; missed: due notes never played;\n"
            "# short: notes cut below half their length; twice: notes struck again while sounding or twice\n"
            "# for one beat; hung: notes left sounding; tempo: the chain's tempo off the host's at the end, in\n"
            "# millionths. After the figures, where the cell scores worse than the better of the builds\n"
            "# 660f6e0 and 38bef95 did: their figures as its target, and why (a trade-off a host forces, or\n"
            "# not met yet). An improved cell's figures come down with the commit that improves them\n"
            "# (update.py).\n"
            "#\n"
            "# host              scenario          lat block  onset wrong missed short twice hung  tempo\n";

    for (const auto& row : rows)
        file << formatRow (row) << "\n";

    return file.good();
}
} // namespace scoreboard
