/*
 * Checks which folders SystemPaths reports when the environment, the account entry or
 * user-dirs.dirs gives it usable text, nothing, or bytes that are not UTF-8. The tests change
 * variables through scoped objects and then ask again within one process, so the answers have to
 * follow the environment at the time of the call. Expected fallbacks come from the account
 * database or from fixed names.
 */
#include "common/SystemPaths.h"
#include "support/OverlongName.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace
{
juce::File accountHome()
{
    // getpwuid returns null when the user id has no entry, as can happen in a container; an empty
    // File then stands for the missing home.
    const auto* account = getpwuid (getuid());
    return account != nullptr ? juce::File (juce::String::fromUTF8 (account->pw_dir)) : juce::File();
}
} // namespace

// HOME and TMPDIR are taken when they are absolute paths in UTF-8; otherwise the
// account's home folder and /tmp stand in, and the framework never decodes them.
TEST (SystemPaths, HomeAndTemporaryFolderComeFromTheEnvironmentOnlyWhenItIsText)
{
    const struct
    {
        std::optional<std::string> value;
        juce::File home;
        juce::File temporary;
    } cases[] = {
        { "/srv/someone", juce::File ("/srv/someone"), juce::File ("/srv/someone") },
        { "/srv/caf\xc3\xa9", juce::File (juce::String::fromUTF8 ("/srv/caf\xc3\xa9")), juce::File (juce::String::fromUTF8 ("/srv/caf\xc3\xa9")) },
        { overlongNulBytes ("/tmp/"), accountHome(), juce::File ("/tmp") },
        { "/srv/caf\xe9", accountHome(), juce::File ("/tmp") },
        { "relative", accountHome(), juce::File ("/tmp") },
        { "", accountHome(), juce::File ("/tmp") },
        { std::nullopt, accountHome(), juce::File ("/tmp") },
    };

    for (const auto& c : cases)
    {
        // Both objects have to live to the end of the iteration, because the paths are looked up
        // while the variables are set.
        const ScopedEnvironmentVariable home ("HOME", c.value);
        const ScopedEnvironmentVariable temporary ("TMPDIR", c.value);
        EXPECT_EQ (SystemPaths::home(), c.home) << c.value.value_or ("(unset)");
        EXPECT_EQ (SystemPaths::temporary(), c.temporary) << c.value.value_or ("(unset)");
        // The fallback carries through: with an unusable HOME this is .config under the account's
        // home.
        EXPECT_EQ (SystemPaths::applicationData(), c.home.getChildFile (".config"));
    }
}

// The user's folders follow ~/.config/user-dirs.dirs where it names one that
// exists, and a file that is not text is not read.
TEST (SystemPaths, UserFoldersFollowTheUserDirsFileWhenItIsText)
{
    const juce::TemporaryFile folder;
    const auto home = folder.getFile();
    ASSERT_TRUE (home.getChildFile ("Work Desk").createDirectory());
    ASSERT_TRUE (home.getChildFile (".config").createDirectory());
    const auto dirs = home.getChildFile (".config/user-dirs.dirs");
    const ScopedEnvironmentVariable variable ("HOME", home.getFullPathName().toStdString());

    // Missing is never created, so the documents line is passed over and the default name
    // Documents is used, although that folder does not exist either.
    ASSERT_TRUE (dirs.replaceWithText ("# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Work Desk\"\n"
                                       "XDG_DOCUMENTS_DIR=\"$HOME/Missing\"\n"));
    EXPECT_EQ (SystemPaths::desktop(), home.getChildFile ("Work Desk"));
    EXPECT_EQ (SystemPaths::documents(), home.getChildFile ("Documents"));

    // The desktop line is still valid and comes first, yet the bad bytes in the later comment make
    // the whole file count as unread. The desktop therefore falls back from Work Desk to Desktop.
    const auto notText = "XDG_DESKTOP_DIR=\"$HOME/Work Desk\"\n# " + overlongNulBytes() + "\n";
    ASSERT_TRUE (dirs.replaceWithData (notText.data(), notText.size()));
    EXPECT_EQ (SystemPaths::desktop(), home.getChildFile ("Desktop"));

    // TemporaryFile does not remove a folder that still has contents, so the tree is deleted here.
    home.deleteRecursively();
}

TEST (SystemPaths, TheVariablesThatAreNotTextAreNamed)
{
    const ScopedEnvironmentVariable home ("HOME", overlongNulBytes ("/tmp/"));
    const ScopedEnvironmentVariable temporary ("TMPDIR", "/tmp");
    const ScopedEnvironmentVariable language ("LANG", "caf\xe9");
    const ScopedEnvironmentVariable user ("USER", std::nullopt);

    // Unset and not text both return nullopt; only this flag tells them apart. It is reused on
    // purpose: HOME sets it to true, so the TMPDIR call has to write false and not merely leave it
    // alone.
    bool notText = false;
    EXPECT_EQ (SystemPaths::variable ("HOME", &notText), std::nullopt);
    EXPECT_TRUE (notText);
    EXPECT_EQ (SystemPaths::variable ("TMPDIR", &notText), juce::String ("/tmp"));
    EXPECT_FALSE (notText);
    EXPECT_EQ (SystemPaths::variable ("USER", &notText), std::nullopt);
    EXPECT_FALSE (notText);

    // Nothing reads the language or the user's name: they may hold any bytes.
    const auto found = SystemPaths::variablesThatAreNotText();
    EXPECT_TRUE (found.contains ("HOME"));
    EXPECT_FALSE (found.contains ("LANG"));
    EXPECT_FALSE (found.contains ("TMPDIR"));
}
