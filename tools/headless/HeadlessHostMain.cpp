#include "tools/headless/HeadlessHost.h"

#include <iostream>

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;

    // A command-line run asks no web service for updates.
    setenv ("LUMIVANE_UPDATE_HOST", "none", 0);

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    HeadlessHost::Settings settings;
    settings.outputFile = juce::File::getCurrentWorkingDirectory().getChildFile ("lumivane-output.mid");

    if (const auto error = HeadlessHost::parseArguments (args, settings); error.isNotEmpty())
    {
        const auto isHelp = error == HeadlessHost::getUsage();
        std::cerr << error << (isHelp ? "" : "\n" + HeadlessHost::getUsage()) << std::endl;
        return isHelp ? 0 : 2;
    }

    if (settings.listPresets)
    {
        std::cout << HeadlessHost::listFactoryPresets();
        return 0;
    }

    HeadlessHost host;

    if (const auto error = host.run (settings); error.isNotEmpty())
    {
        std::cerr << "lumivane_headless: " << error << std::endl;
        return 1;
    }

    std::cout << host.formatSummary() << "\n" << host.formatTable() << "\nwrote " << settings.outputFile.getFullPathName() << "\n";

    if (settings.saveStateFile != juce::File())
        std::cout << "wrote the saved state " << settings.saveStateFile.getFullPathName() << "\n";

    std::cout << std::flush;
    return 0;
}
