/*
 * Foretells which bytes the framework will decode and checks them before it does. The font check
 * follows the framework's own route: working folder, then JUCE_FONT_PATH or the first usable
 * fonts.conf, then a walk through each folder named there. FolderNames turns names into paths and
 * keeps the reason for a refusal, while firstNameNotText does the walk. Paths stay byte strings
 * until they have been checked, and the first failure ends the search with its description.
 */
#include "common/FrameworkInputs.h"

#include "common/PrivateFiles.h"
#include "common/SystemPaths.h"
#include "common/VireonCommon.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
bool isText (const std::string& bytes)
{
    return VireonCommon::isWellFormedUtf8 (bytes.data(), bytes.size());
}

// For the wording of an answer only; the paths that are looked up stay as bytes.
juce::String shown (const std::string& bytes)
{
    return VireonCommon::textFromBytes (bytes.data(), bytes.size());
}

// A variable set to nothing gives an empty string, an unset one gives nullopt; resolve() relies on
// the difference for HOME.
std::optional<std::string> environment (const char* name)
{
    if (const auto* value = std::getenv (name))
        return std::string (value);

    return std::nullopt;
}

// The bytes of the working folder, as getcwd gives them.
std::optional<std::string> workingFolderBytes()
{
    std::vector<char> buffer (4096);

    while (getcwd (buffer.data(), buffer.size()) == nullptr)
    {
        // Only a buffer that is too small is worth another try, with 8192 bytes after 4096; any
        // other error would repeat.
        if (errno != ERANGE)
            return std::nullopt;

        buffer.resize (buffer.size() * 2);
    }

    return std::string (buffer.data());
}

// The font scan's folders as the framework makes them from its names, as bytes;
// whyNot names the first value it would decode on the way that is not text.
class FolderNames
{
public:
    // The folder is joined to relative names unchecked, so the caller must have found it to be
    // text.
    explicit FolderNames (std::string workingFolder) : cwd (std::move (workingFolder)) {}

    // "~/x", "~user/x", a relative name or an absolute one, as the framework's File reads it.
    std::optional<std::string> resolve (const std::string& name)
    {
        // An empty name gives an empty path, which stat refuses later, so nothing is walked for
        // it.
        if (name.empty())
            return std::string();

        if (name[0] == '~')
        {
            const auto slash = name.find ('/');
            // "~ann/fonts" splits into user "ann" and rest "/fonts"; "~/fonts" and a bare "~"
            // leave the user empty.
            const auto user = name.substr (1, slash == std::string::npos ? std::string::npos : slash - 1);
            const auto rest = slash == std::string::npos ? std::string() : name.substr (slash);

            if (user.empty())
            {
                // The framework's home folder: HOME, else the account's.
                const auto home = environment ("HOME");
                // The account is looked up only when HOME is unset; a HOME that is set but empty
                // is used as it is.
                const auto* account = home.has_value() ? nullptr : getpwuid (getuid());
                const std::string folder = home.has_value() ? *home : account != nullptr && account->pw_dir != nullptr ? account->pw_dir : "";

                if (! isText (folder))
                    return refuse (home.has_value() ? "HOME" : "the account's home folder");

                return folder + rest;
            }

            // An account that is not found falls through to the relative case: with working folder
            // "/work", "~ann/x" becomes "/work/~ann/x".
            if (const auto* account = getpwnam (user.c_str()); account != nullptr && account->pw_dir != nullptr)
            {
                if (! isText (account->pw_dir))
                    return refuse ("the home folder of the account " + shown (user));

                return std::string (account->pw_dir) + "/" + (rest.empty() ? rest : rest.substr (1));
            }
        }

        return name[0] == '/' ? name : cwd + "/" + name;
    }

    // Keeps the first reason given and returns nullopt, so that resolve() can record and leave in
    // one statement.
    std::optional<std::string> refuse (const juce::String& what)
    {
        if (whyNot.isEmpty())
            whyNot = what;

        return std::nullopt;
    }

    juce::String whyNot;

private:
    const std::string cwd;
};

// Every name in the folder and the folders under it (links followed, each folder
// once), as the framework lists them; the first name that is not text, or nothing.
std::optional<std::string> firstNameNotText (const std::string& folder, std::set<std::pair<dev_t, ino_t>>& seen)
{
    struct stat status {};

    // stat follows links, so a link may lead back to a folder above it. The device and inode pair
    // names the folder itself whatever path led there; a pair already in seen ends the descent,
    // without which such a loop would not end.
    if (stat (folder.c_str(), &status) != 0 || ! S_ISDIR (status.st_mode) || ! seen.insert ({ status.st_dev, status.st_ino }).second)
        return std::nullopt;

    auto* listing = opendir (folder.c_str());

    if (listing == nullptr)
        return std::nullopt;

    // Folders are gathered here and entered only after closedir, so that a deep tree does not hold
    // one open descriptor for each level.
    std::vector<std::string> folders;
    std::optional<std::string> found;

    while (const auto* entry = readdir (listing))
    {
        const std::string name = entry->d_name;

        if (name == "." || name == "..")
            continue;

        if (! isText (name))
        {
            // The answer is the folder that holds the name, since the name itself cannot be shown
            // as text.
            found = folder;
            break;
        }

        // A plain file holds no names; anything else may be a folder or a link to one.
        if (entry->d_type != DT_REG)
            folders.push_back (folder + "/" + name);
    }

    closedir (listing);

    for (size_t i = 0; ! found.has_value() && i < folders.size(); ++i)
        found = firstNameNotText (folders[i], seen);

    return found;
}
} // namespace

const juce::StringArray& FrameworkInputs::frameworkFontsConfFiles()
{
    // The order counts: the first of these that can be read and parsed decides the folders.
    static const juce::StringArray files { "/etc/fonts/fonts.conf", "/usr/share/fonts/fonts.conf", "/usr/local/etc/fonts/fonts.conf",
                                           "/usr/share/defaults/fonts/fonts.conf" };
    return files;
}

juce::String FrameworkInputs::whyTheFontScanCannotRun()
{
    return whyTheFontScanCannotRun (frameworkFontsConfFiles());
}

juce::String FrameworkInputs::whyTheFontScanCannotRun (const juce::StringArray& fontsConfFiles)
{
    // Each folder is looked up from the working folder, whatever its name.
    const auto cwd = workingFolderBytes();

    // A working folder that cannot be found out is no refusal; "/" stands in for it below.
    if (cwd.has_value() && ! isText (*cwd))
        return "the working folder";

    FolderNames names (cwd.value_or ("/"));
    std::vector<std::string> folders;

    if (const auto fontPath = environment ("JUCE_FONT_PATH"); fontPath.has_value())
    {
        if (! isText (*fontPath))
            return "JUCE_FONT_PATH";

        juce::StringArray tokens;
        // Splits at both separators: "/a;/b,/c" gives three folders. A value of separators or
        // blanks alone gives none, and fonts.conf is then read as if the variable were unset.
        tokens.addTokens (juce::String::fromUTF8 (fontPath->data(), (int) fontPath->size()), ";,", "");
        tokens.removeEmptyStrings (true);

        for (const auto& token : tokens)
            folders.push_back (token.toStdString());
    }

    if (folders.empty())
    {
        for (const auto& path : fontsConfFiles)
        {
            const auto bytes = PrivateFiles::readRegularFile (juce::File (path), 4 * 1024 * 1024, PrivateFiles::Links::follow);

            if (! bytes.has_value())
                continue;

            // Checked before the parse, which needs decoded text. Such a file is the answer
            // itself; the search does not go on to the next one, as it does for a file that cannot
            // be read or parsed.
            if (! VireonCommon::isWellFormedUtf8 (static_cast<const char*> (bytes->getData()), bytes->getSize()))
                return path;

            const auto document = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (bytes->getData()), (int) bytes->getSize()));

            if (document == nullptr)
                continue;

            for (auto* entry : document->getChildWithTagNameIterator ("dir"))
            {
                const auto name = entry->getAllSubText().trim();

                if (name.isEmpty())
                    continue;

                if (entry->getStringAttribute ("prefix") != "xdg")
                {
                    folders.push_back (name.toStdString());
                    continue;
                }

                auto dataHome = environment ("XDG_DATA_HOME").value_or ("");

                if (! isText (dataHome))
                    return "XDG_DATA_HOME";

                // Unset, empty and blank all come to the default folder, whose "~" the next step
                // expands through HOME.
                if (juce::String::fromUTF8 (dataHome.data(), (int) dataHome.size()).trimStart().isEmpty())
                    dataHome = "~/.local/share";

                // Resolved here because the entry's name is appended to it: with HOME "/home/ann"
                // and no XDG_DATA_HOME, "fonts" becomes "/home/ann/.local/share/fonts". That path
                // is absolute unless HOME is not, and passes resolve() again below.
                const auto base = names.resolve (dataHome);

                if (! base.has_value())
                    return names.whyNot;

                folders.push_back (*base + "/" + name.toStdString());
            }

            // The first file that parses settles the matter, even when it names no folder.
            break;
        }
    }

    // The last resort, when neither the variable nor a file named a folder.
    if (folders.empty())
        folders.push_back ("/usr/X11R6/lib/X11/fonts");

    // Shared by all the walks, so a folder listed twice, or lying under another one listed, is
    // read once.
    std::set<std::pair<dev_t, ino_t>> seen;

    for (const auto& folder : folders)
    {
        const auto path = names.resolve (folder);

        if (! path.has_value())
            return names.whyNot;

        if (const auto holder = firstNameNotText (*path, seen))
            return "a name in the font folder " + shown (*holder);
    }

    return {};
}

juce::String FrameworkInputs::whyAProgramCannotStart (int argc, const char* const* argv)
{
    // Starts past the program's own path, so the number in the answer counts from 1 as a user
    // would.
    for (int i = 1; i < argc; ++i)
        if (argv[i] != nullptr && ! VireonCommon::isWellFormedUtf8 (argv[i], std::strlen (argv[i])))
            return "argument " + juce::String (i);

    // The font scan comes last, as it alone walks whole folder trees.
    if (const auto variables = SystemPaths::variablesThatAreNotText(); ! variables.isEmpty())
        return variables[0];

    return whyTheFontScanCannotRun();
}
