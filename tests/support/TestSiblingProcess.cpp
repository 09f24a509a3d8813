/*
 * Runs the sibling program and follows it through the log file it is told to write. The
 * constructor only prepares the log and the arguments; start launches the program and fills in
 * pipeName once the program is ready. Each query loads the log again, and the waits repeat a count
 * of lines with a given prefix until it is high enough or time runs out.
 */
#include "support/TestSiblingProcess.h"

#include "support/LinkFixture.h"

TestSiblingProcess::TestSiblingProcess (const juce::File& pipeFolder, const juce::File& appData, int clientId,
                                        const juce::StringArray& extraArguments)
{
    logFile = appData.getParentDirectory().getNonexistentChildFile ("sibling-" + juce::String (clientId), ".log");
    // Created at once, which takes the name before another object with the same id looks for a
    // free one.
    logFile.create();
    arguments.add (LUMIVANE_TEST_SIBLING_PATH);
    arguments.addArray ({ "--pipe-folder", pipeFolder.getFullPathName(), "--app-data", appData.getFullPathName(),
                          "--log", logFile.getFullPathName(), "--id", juce::String (clientId), "--heartbeat-ms", "100",
                          "--lifetime-ms", "60000" });
    arguments.addArray (extraArguments);
}

TestSiblingProcess::~TestSiblingProcess()
{
    kill();
}

bool TestSiblingProcess::start()
{
    // Stream flags of 0 leave the program's output uncaptured, so the log is what tells of its
    // progress.
    if (! process.start (arguments, 0))
        return false;

    if (! waitForLine ("ready "))
        return false;

    // The ready line must be the log's first non-empty line: "ready abc" gives "abc".
    pipeName = lines()[0].fromFirstOccurrenceOf ("ready ", false, false).trim();
    return true;
}

bool TestSiblingProcess::waitForExit (int timeoutMs)
{
    return process.waitForProcessToFinish (timeoutMs);
}

void TestSiblingProcess::kill()
{
    if (process.isRunning())
    {
        process.kill();
        // Gives the killed process up to 10 seconds to be gone before the caller goes on.
        process.waitForProcessToFinish (10000);
    }
}

juce::StringArray TestSiblingProcess::lines() const
{
    juce::StringArray result;
    result.addLines (logFile.loadFileAsString());
    result.removeEmptyStrings();
    return result;
}

int TestSiblingProcess::countLines (const juce::String& prefix) const
{
    int count = 0;

    for (const auto& line : lines())
        if (line.startsWith (prefix))
            ++count;

    return count;
}

bool TestSiblingProcess::waitForLine (const juce::String& prefix, int timeoutMs) const
{
    return waitForLines (prefix, 1, timeoutMs);
}

bool TestSiblingProcess::waitForLines (const juce::String& prefix, int count, int timeoutMs) const
{
    // Counts from the start of the log, so waiting for a second message after one has arrived
    // takes a count of 2.
    return waitUntil ([&] { return countLines (prefix) >= count; }, timeoutMs);
}

juce::StringArray TestSiblingProcess::messages() const
{
    juce::StringArray result;

    for (const auto& line : lines())
        if (line.startsWith ("message "))
            result.add (line);

    return result;
}
