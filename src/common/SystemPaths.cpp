/*
 * Works out the user's folders from the environment, the account database, the process's working
 * folder and user-dirs.dirs. Text from each source is checked to be UTF-8 before it becomes a
 * string, and a path counts only when it starts with a slash. The desktop, documents and
 * application data look-ups need the home folder first and fail with its reason. An invalid file
 * signals failure, and whyNot is written only then.
 */
#include "common/SystemPaths.h"

#include "common/PrivateFiles.h"
#include "common/VireonCommon.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
std::optional<juce::String> utf8Text (const char* bytes)
{
    const auto length = std::strlen (bytes);

    if (! VireonCommon::isWellFormedUtf8 (bytes, length))
        return std::nullopt;

    return juce::String::fromUTF8 (bytes, (int) length);
}

// An unset variable, an empty one and a relative path all end as nothing, so a caller can turn to
// its fallback.
std::optional<juce::File> absolutePathIn (const std::optional<juce::String>& path)
{
    if (! path.has_value() || ! path->startsWithChar ('/'))
        return std::nullopt;

    return juce::File (*path);
}

// The folder ~/.config/user-dirs.dirs names for the key (XDG_DESKTOP_DIR="$HOME/Desktop"),
// when the file is text and the folder exists.
std::optional<juce::File> userDirectory (const juce::File& home, const char* key)
{
    const auto bytes = PrivateFiles::readRegularFile (home.getChildFile (".config/user-dirs.dirs"), 64 * 1024,
                                                      PrivateFiles::Links::follow);

    // One malformed sequence anywhere drops the whole file, whichever key is asked for.
    if (! bytes.has_value() || ! VireonCommon::isWellFormedUtf8 (static_cast<const char*> (bytes->getData()), bytes->getSize()))
        return std::nullopt;

    const auto lines = juce::StringArray::fromLines (juce::String::fromUTF8 (static_cast<const char*> (bytes->getData()), (int) bytes->getSize()));

    for (const auto& line : lines)
    {
        const auto trimmed = line.trimStart();

        // With the = in the match, a longer key that begins the same does not count, nor does a
        // line commented out with #.
        if (! trimmed.startsWith (juce::String (key) + "="))
            continue;

        // Trimmed before unquoting, since a trailing space would hide the closing quote. With
        // /home/u as home, "$HOME/Desktop" becomes /home/u/Desktop.
        const auto path = trimmed.fromFirstOccurrenceOf ("=", false, false).trim().unquoted().replace ("$HOME", home.getFullPathName());

        // A line naming a missing folder is passed over; a later line for the same key may still
        // serve.
        if (const auto folder = absolutePathIn (path); folder.has_value() && folder->isDirectory())
            return folder;
    }

    return std::nullopt;
}

juce::File userFolder (const char* key, const char* fallbackName, juce::String* whyNot)
{
    const auto home = SystemPaths::home (whyNot);

    if (home == juce::File())
        return {};

    if (const auto named = userDirectory (home, key))
        return *named;

    // Not checked to exist, unlike a folder taken from user-dirs.dirs.
    return home.getChildFile (fallbackName);
}
} // namespace

std::optional<juce::String> SystemPaths::variable (const char* name, bool* notText)
{
    const auto* bytes = std::getenv (name);
    const auto value = bytes != nullptr ? utf8Text (bytes) : std::nullopt;

    // Written on each call that passes it, so the caller's old value never lingers; a variable set
    // to nothing counts as text.
    if (notText != nullptr)
        *notText = bytes != nullptr && ! value.has_value();

    return value;
}

juce::File SystemPaths::home (juce::String* whyNot)
{
    if (const auto fromEnvironment = absolutePathIn (variable ("HOME")))
        return *fromEnvironment;

    // As the system's own tools do when HOME is missing: the account's home folder.
    if (const auto* account = getpwuid (getuid()); account != nullptr && account->pw_dir != nullptr)
        if (const auto fromAccount = absolutePathIn (utf8Text (account->pw_dir)))
            return *fromAccount;

    if (whyNot != nullptr)
        *whyNot = "the home folder is not known: HOME and the account's home folder are not paths in UTF-8 text";

    return {};
}

juce::File SystemPaths::temporary()
{
    return absolutePathIn (variable ("TMPDIR")).value_or (juce::File ("/tmp"));
}

juce::File SystemPaths::workingFolder (juce::String* whyNot)
{
    std::vector<char> buffer (4096);

    while (getcwd (buffer.data(), buffer.size()) == nullptr)
    {
        // ERANGE means the path did not fit: the buffer doubles, 4096 to 8192 and on, for another
        // try. Other errors, such as a deleted working folder, would not go away with more room.
        if (errno != ERANGE)
        {
            if (whyNot != nullptr)
                *whyNot = "the working folder is not known (" + juce::String (std::strerror (errno)) + ")";

            return {};
        }

        buffer.resize (buffer.size() * 2);
    }

    if (const auto folder = absolutePathIn (utf8Text (buffer.data())))
        return *folder;

    if (whyNot != nullptr)
        *whyNot = "the working folder's path is not UTF-8 text";

    return {};
}

juce::File SystemPaths::applicationData (juce::String* whyNot)
{
    return userFolder ("XDG_CONFIG_HOME", ".config", whyNot);
}

juce::File SystemPaths::desktop (juce::String* whyNot)
{
    return userFolder ("XDG_DESKTOP_DIR", "Desktop", whyNot);
}

juce::File SystemPaths::documents (juce::String* whyNot)
{
    return userFolder ("XDG_DOCUMENTS_DIR", "Documents", whyNot);
}

const juce::StringArray& SystemPaths::variablesRead()
{
    // HOME and TMPDIR for the special folders, and the product's own update host.
    // (The font scan's are FrameworkInputs'; nothing reads USER or LANG.)
    static const juce::StringArray names { "HOME", "TMPDIR", "LUMIVANE_UPDATE_HOST" };
    return names;
}

juce::StringArray SystemPaths::variablesThatAreNotText()
{
    juce::StringArray found;

    for (const auto& name : variablesRead())
    {
        auto notText = false;
        // The value is dropped, as only the flag matters; an unset variable is not reported.
        variable (name.toRawUTF8(), &notText);

        if (notText)
            found.add (name);
    }

    return found;
}
