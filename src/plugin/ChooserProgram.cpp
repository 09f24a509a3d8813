#include "plugin/ChooserProgram.h"

#include "common/SystemPaths.h"
#include "common/VireonCommon.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

extern char** environ;

namespace
{
bool hasChooserFlag (int browserFlags, int flag)
{
    return (browserFlags & flag) != 0;
}

std::optional<std::string> findProgramInPath (const juce::String& name)
{
    const auto path = SystemPaths::variable ("PATH").value_or ("/usr/local/bin:/usr/bin:/bin");

    for (const auto& folder : juce::StringArray::fromTokens (path, ":", {}))
    {
        if (! folder.startsWithChar ('/'))
            continue;

        const auto candidate = (folder.trimCharactersAtEnd ("/") + "/" + name).toStdString();
        struct stat status
        {
        };

        if (stat (candidate.c_str(), &status) == 0 && S_ISREG (status.st_mode) && access (candidate.c_str(), X_OK) == 0)
            return candidate;
    }

    return std::nullopt;
}

std::string argumentText (const juce::String& text)
{
    return text.toStdString();
}

juce::StringArray chooserWildcards (const juce::String& patterns)
{
    juce::StringArray tokens;
    tokens.addTokens (patterns, ";,|", "\"");
    tokens.trim();
    tokens.removeEmptyStrings();
    tokens.removeString ("*");
    tokens.removeString ("*.*");
    return tokens;
}
} // namespace

std::optional<ChooserProgram::Program> ChooserProgram::find()
{
    const auto zenity = findProgramInPath ("zenity");
    const auto kdialog = findProgramInPath ("kdialog");
    const auto kdeSession = SystemPaths::variable ("KDE_FULL_SESSION").value_or (juce::String()).equalsIgnoreCase ("true");

    if (kdialog.has_value() && (kdeSession || ! zenity.has_value()))
        return Program { Kind::kdialog, *kdialog };

    if (zenity.has_value())
        return Program { Kind::zenity, *zenity };

    return std::nullopt;
}

std::vector<std::string> ChooserProgram::argumentsFor (Kind kind, const juce::String& title, const juce::File& initialLocation,
                                                       const juce::String& patterns, int flags)
{
    const auto saving = hasChooserFlag (flags, juce::FileBrowserComponent::saveMode);
    const auto folderOnly = hasChooserFlag (flags, juce::FileBrowserComponent::canSelectDirectories)
                            && ! hasChooserFlag (flags, juce::FileBrowserComponent::canSelectFiles);
    const auto multiple = ! saving && hasChooserFlag (flags, juce::FileBrowserComponent::canSelectMultipleItems);
    const auto wildcards = folderOnly ? juce::StringArray() : chooserWildcards (patterns);

    // A folder is given with its closing slash, for the chooser to start inside it.
    auto start = initialLocation != juce::File() ? initialLocation : SystemPaths::home();
    const auto startPath = start.isDirectory() ? start.getFullPathName().trimCharactersAtEnd ("/") + "/" : start.getFullPathName();

    std::vector<std::string> arguments;

    if (kind == Kind::zenity)
    {
        arguments.push_back ("--file-selection");

        if (title.isNotEmpty())
            arguments.push_back (argumentText ("--title=" + title));

        if (multiple)
        {
            arguments.push_back ("--multiple");
            arguments.push_back ("--separator=\n");
        }

        if (saving)
            arguments.push_back ("--save");

        if (saving && hasChooserFlag (flags, juce::FileBrowserComponent::warnAboutOverwriting))
            arguments.push_back ("--confirm-overwrite");

        if (folderOnly)
            arguments.push_back ("--directory");

        if (! wildcards.isEmpty())
            arguments.push_back (argumentText ("--file-filter=" + wildcards.joinIntoString (" ")));

        if (start != juce::File())
            arguments.push_back (argumentText ("--filename=" + startPath));

        return arguments;
    }

    if (title.isNotEmpty())
    {
        arguments.push_back ("--title");
        arguments.push_back (argumentText (title));
    }

    if (multiple)
    {
        arguments.push_back ("--multiple");
        arguments.push_back ("--separate-output");
    }

    arguments.push_back (saving ? "--getsavefilename" : (folderOnly ? "--getexistingdirectory" : "--getopenfilename"));
    arguments.push_back (argumentText (start != juce::File() ? startPath : juce::String ("/")));

    if (! wildcards.isEmpty())
        arguments.push_back (argumentText ("(" + wildcards.joinIntoString (" ") + ")"));

    return arguments;
}

ChooserProgram::Answer ChooserProgram::readAnswer (const std::string& output)
{
    Answer answer;
    size_t start = 0;

    while (start < output.size())
    {
        auto end = output.find ('\n', start);

        if (end == std::string::npos)
            end = output.size();

        const auto* line = output.data() + start;
        const auto length = end - start;
        start = end + 1;

        if (length == 0)
            continue;

        if (VireonCommon::isWellFormedUtf8 (line, length) && line[0] == '/')
            answer.files.add (juce::File (juce::String::fromUTF8 (line, (int) length)));
        else
            answer.refused.add (VireonCommon::withoutControlCharacters (VireonCommon::textFromBytes (line, length)));
    }

    return answer;
}

struct ChooserProgram::Run
{
    std::mutex mutex;
    pid_t pid = -1; // until the process is reaped, under the mutex
    std::thread reader;
    std::atomic<bool> cancelled { false };
    Callback onAnswer;
};

ChooserProgram::ChooserProgram (const Program& program, const std::vector<std::string>& arguments, Callback onAnswer)
    : run (std::make_shared<Run>())
{
    run->onAnswer = std::move (onAnswer);

    const auto deliver = [] (std::shared_ptr<Run> r, Answer answer)
    {
        juce::MessageManager::callAsync ([r, a = std::move (answer)]() mutable
                                         {
                                             if (! r->cancelled)
                                                 if (auto callback = std::exchange (r->onAnswer, nullptr))
                                                     callback (std::move (a)); });
    };

    int fds[2] = { -1, -1 };

    if (pipe2 (fds, O_CLOEXEC) != 0)
    {
        deliver (run, {});
        return;
    }

    std::vector<std::string> words { juce::File (juce::String::fromUTF8 (program.path.c_str())).getFileName().toStdString() };
    words.insert (words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;

    for (auto& word : words)
        argv.push_back (word.data());

    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const auto spawned = posix_spawn (&run->pid, program.path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    close (fds[1]);

    if (spawned != 0)
    {
        run->pid = -1;
        close (fds[0]);
        deliver (run, {});
        return;
    }

    run->reader = std::thread ([r = run.get(), keep = std::weak_ptr<Run> (run), descriptor = fds[0], deliver]
                               {
                                   // A chooser answers with a few paths: more than this is no answer.
                                   constexpr size_t maxBytes = 1 << 20;
                                   std::string output;
                                   char buffer[4096];

                                   for (;;)
                                   {
                                       const auto got = read (descriptor, buffer, sizeof (buffer));

                                       if (got < 0 && errno == EINTR)
                                           continue;

                                       if (got <= 0)
                                           break;

                                       if (output.size() < maxBytes)
                                           output.append (buffer, (size_t) got);
                                   }

                                   close (descriptor);
                                   // Left unreaped until the lock is held, so that a kill never
                                   // reaches another process given the same id.
                                   siginfo_t ended {};

                                   while (waitid (P_PID, (id_t) r->pid, &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR)
                                   {
                                   }

                                   int status = 0;

                                   {
                                       const std::lock_guard<std::mutex> lock (r->mutex);

                                       while (waitpid (r->pid, &status, 0) < 0 && errno == EINTR)
                                       {
                                       }

                                       r->pid = -1;
                                   }

                                   const auto accepted = WIFEXITED (status) && WEXITSTATUS (status) == 0 && output.size() < maxBytes;

                                   if (auto owner = keep.lock())
                                       deliver (owner, accepted ? readAnswer (output) : Answer {}); });
}

ChooserProgram::~ChooserProgram()
{
    run->cancelled = true;

    {
        const std::lock_guard<std::mutex> lock (run->mutex);

        if (run->pid > 0)
            kill (run->pid, SIGTERM);
    }

    if (run->reader.joinable())
        run->reader.join();
}
