#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The desktop's own file chooser program (zenity, or kdialog), started with
// arguments built here and its answer read as bytes: a chosen name that is not
// UTF-8 text is refused, never handed to the framework's decoding.
class ChooserProgram
{
public:
    enum class Kind
    {
        zenity,
        kdialog
    };

    struct Program
    {
        Kind kind;
        std::string path;
    };

    // The program in PATH's folders: kdialog in a KDE session or where zenity is
    // missing, zenity otherwise; nothing where neither is installed.
    static std::optional<Program> find();

    // The arguments (after the program's name) for a chooser of the framework's
    // browser flags.
    static std::vector<std::string> argumentsFor (Kind kind, const juce::String& title, const juce::File& initialLocation,
                                                  const juce::String& patterns, int flags);

    // How a program's answer lists the chosen paths: one path (a name may hold a
    // newline), paths joined by "//" (zenity's list of several: no path holds "//"),
    // or a path a line (kdialog's list of several).
    enum class Listing
    {
        single,
        zenityList,
        lines
    };

    static Listing listingFor (Kind kind, int flags);

    // A program's answer: absolute paths as the listing gives them. The names that
    // are not UTF-8 text, or not absolute paths, are refused: each is in refused,
    // shown as Windows-1252 without its control characters.
    struct Answer
    {
        juce::Array<juce::File> files;
        juce::StringArray refused;
    };

    static Answer readAnswer (const std::string& output, Listing listing = Listing::lines);

    using Callback = std::function<void (Answer)>;

    // Starts the program; its answer comes on the message thread when it ends
    // (nothing chosen when it could not be started or was cancelled). The program
    // gets none of the host's descriptors but its standard input, output and error.
    ChooserProgram (const Program& program, const std::vector<std::string>& arguments, Callback onAnswer,
                    Listing listing = Listing::lines);
    // Ends the program when it still runs, and what it started where the kernel
    // signals a process group through a process descriptor (Linux 6.9), on any
    // thread, without waiting for them; its answer then never comes.
    ~ChooserProgram();

    // The readers of all choosers so far: how many still run, and how many times they
    // have woken from their waits. A reader wakes a few times in a run, never in a loop.
    struct ReaderCounts
    {
        int running = 0;
        juce::int64 wakeUps = 0;
    };

    static ReaderCounts readerCounts();

    struct Run;

private:
    std::shared_ptr<Run> run;

    JUCE_DECLARE_NON_COPYABLE (ChooserProgram)
};
