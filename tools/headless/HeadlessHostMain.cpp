#include "tools/headless/HeadlessHost.h"

#include "common/GivenDescriptors.h"
#include "common/SystemPaths.h"

#include <algorithm>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// True when the path names what the standard output already is (a pipe, a
// terminal, a file it was sent to), as "/dev/stdout" does.
bool isStandardOutput (const juce::File& file)
{
    struct stat output {}, named {};
    return file != juce::File() && fstat (STDOUT_FILENO, &output) == 0 && stat (file.getFullPathName().toRawUTF8(), &named) == 0
           && output.st_dev == named.st_dev && output.st_ino == named.st_ino;
}

// Each line of the text on the standard error, under the program's name.
void complain (const juce::String& text)
{
    for (const auto& line : juce::StringArray::fromLines (text))
        std::cerr << "lumivane_headless: " << line << "\n";

    std::cerr << std::flush;
}

// A value the options do not take: what they take, and where to read of them.
int refuse (const juce::String& text)
{
    complain (text);
    std::cerr << "lumivane_headless --help lists the options and what they take" << std::endl;
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    // Before the framework opens its own: /dev/stdout or /dev/fd/3 is written
    // through only where the caller gave that descriptor.
    GivenDescriptors::record();

    const juce::ScopedJuceInitialiser_GUI juce;

    // A command-line run asks no web service for updates.
    setenv ("LUMIVANE_UPDATE_HOST", "none", 0);

    // The output goes to the working folder unless --output names another place;
    // a working folder whose path is not text is never decoded.
    HeadlessHost::Settings settings;
    juce::String noWorkingFolder;

    if (const auto folder = SystemPaths::workingFolder (&noWorkingFolder); folder != juce::File())
        settings.outputFile = folder.getChildFile ("lumivane-output.mid");

    if (const auto error = HeadlessHost::parseCommandLine ({ argv + std::min (argc, 1), argv + argc }, settings); error.isNotEmpty())
        return refuse (error);

    if (settings.showHelp)
    {
        std::cout << HeadlessHost::getUsage() << std::endl;
        return 0;
    }

    if (settings.listPresets)
    {
        std::cout << HeadlessHost::listFactoryPresets();
        return 0;
    }

    if (settings.outputFile == juce::File())
        return refuse ("the output goes to lumivane-output.mid in the working folder, and " + noWorkingFolder
                       + ": give --output with an absolute path");

    // A file written to the standard output has it to itself: the notes go to the
    // standard error then. (Asked before the run, which may replace the file.)
    auto& report = isStandardOutput (settings.outputFile) || isStandardOutput (settings.saveStateFile) ? std::cerr : std::cout;
    HeadlessHost host;

    if (const auto error = host.run (settings); error.isNotEmpty())
    {
        complain (error);
        return 1;
    }

    report << host.formatSummary() << "\n" << host.formatTable() << "\nwrote " << settings.outputFile.getFullPathName() << "\n";

    if (settings.saveStateFile != juce::File())
        report << "wrote the saved state " << settings.saveStateFile.getFullPathName() << "\n";

    report << std::flush;
    return 0;
}
