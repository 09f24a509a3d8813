#include "common/FrameworkInputs.h"
#include "support/OverlongName.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace
{
// A folder of its own under /tmp, named as bytes, removed with what it holds.
class BytesFolder
{
public:
    BytesFolder() : path (makeFolder()) {}
    ~BytesFolder() { std::system (("rm -rf '" + path + "'").c_str()); }

    // Makes a folder (or, with contents, a file) of that name under this one.
    std::string add (const std::string& name, const std::string* contents = nullptr) const
    {
        const auto made = path + "/" + name;

        if (contents == nullptr)
            mkdir (made.c_str(), 0700);
        else
            std::ofstream (made, std::ios::binary) << *contents;

        return made;
    }

    const std::string path;

private:
    static std::string makeFolder()
    {
        char name[] = "/tmp/lumivane-inputs-XXXXXX";
        return mkdtemp (name) != nullptr ? name : "";
    }
};

// Works in another folder while it lives.
class ScopedWorkingFolder
{
public:
    explicit ScopedWorkingFolder (const std::string& folder) : previous (open (".", O_RDONLY | O_DIRECTORY))
    {
        EXPECT_EQ (chdir (folder.c_str()), 0);
    }

    ~ScopedWorkingFolder()
    {
        EXPECT_EQ (fchdir (previous), 0);
        close (previous);
    }

private:
    const int previous;
};

std::string fontsConf (const std::vector<std::string>& dirs)
{
    std::string text = "<?xml version=\"1.0\"?>\n<fontconfig>\n";

    for (const auto& dir : dirs)
        text += "  " + dir + "\n";

    return text + "</fontconfig>\n";
}
} // namespace

// The font scan decodes the working folder, JUCE_FONT_PATH or the folders
// fonts.conf names (HOME behind "~", XDG_DATA_HOME behind "xdg"), and every name in
// those folders and under them: the first that is not text is named, and nothing
// else (a Latin-1 USER or LANG, a name in a folder it does not list) keeps it from
// running.
TEST (FrameworkInputs, TheFontScanNamesTheFirstNameItWouldDecodeThatIsNotText)
{
    const BytesFolder root;
    const auto home = root.add ("home");
    const auto textFonts = root.add ("home/.fonts");
    const auto dataHome = root.add ("data");
    root.add ("data/fonts");
    const auto deepFonts = root.add ("deep");
    const auto inner = root.add ("deep/inner");
    const std::string empty;
    root.add ("deep/inner/" + overlongNulBytes ("face", ".ttf"), &empty);
    root.add ("elsewhere");
    root.add ("elsewhere/" + overlongNulBytes(), &empty);
    root.add ("plain.ttf", &empty);

    const auto confWith = [&root] (const std::string& name, const std::vector<std::string>& dirs)
    {
        const auto contents = fontsConf (dirs);
        return root.add (name, &contents);
    };
    const auto homeConf = confWith ("home.conf", { "<dir>~/.fonts</dir>" });
    const auto xdgConf = confWith ("xdg.conf", { "<dir prefix=\"xdg\">fonts</dir>" });
    const auto absoluteConf = confWith ("absolute.conf", { "<dir>" + textFonts + "</dir>" });
    const auto deepConf = confWith ("deep.conf", { "<dir>" + textFonts + "</dir>", "<dir>" + deepFonts + "</dir>" });
    const auto relativeConf = confWith ("relative.conf", { "<dir>home</dir>" });
    const auto notTextConf = confWith ("not-text.conf", { "<dir>" + overlongNulBytes ("/tmp/") + "</dir>" });

    const struct
    {
        const char* what;
        std::optional<std::string> home, dataHome, fontPath;
        std::string conf;
        std::string expected;
    } cases[] = {
        { "HOME behind ~/.fonts", overlongNulBytes ("/tmp/"), std::nullopt, std::nullopt, homeConf, "HOME" },
        { "a text HOME", home, std::nullopt, std::nullopt, homeConf, "" },
        { "XDG_DATA_HOME behind an xdg folder", home, overlongNulBytes ("/tmp/"), std::nullopt, xdgConf, "XDG_DATA_HOME" },
        { "HOME behind an xdg folder without XDG_DATA_HOME", overlongNulBytes ("/tmp/"), std::nullopt, std::nullopt, xdgConf, "HOME" },
        { "a text XDG_DATA_HOME", overlongNulBytes ("/tmp/"), dataHome, std::nullopt, xdgConf, "" },
        { "HOME, behind no folder the scan lists", overlongNulBytes ("/tmp/"), std::nullopt, std::nullopt, absoluteConf, "" },
        { "a name under a folder of fonts.conf's", home, std::nullopt, std::nullopt, deepConf, "a name in the font folder " + inner },
        { "a relative folder, from a text working folder", std::nullopt, std::nullopt, std::nullopt, relativeConf, "" },
        { "JUCE_FONT_PATH", home, std::nullopt, overlongNulBytes ("/tmp/"), homeConf, "JUCE_FONT_PATH" },
        { "JUCE_FONT_PATH's folders, fonts.conf left", overlongNulBytes ("/tmp/"), std::nullopt, textFonts + ";" + dataHome, homeConf, "" },
        { "a name under JUCE_FONT_PATH's folder", home, std::nullopt, deepFonts, homeConf, "a name in the font folder " + inner },
        { "a fonts.conf that is not text", home, std::nullopt, std::nullopt, notTextConf, notTextConf },
    };

    const ScopedWorkingFolder working (root.path);
    const ScopedEnvironmentVariable user ("USER", "caf\xe9");
    const ScopedEnvironmentVariable language ("LANG", "caf\xe9");

    for (const auto& c : cases)
    {
        const ScopedEnvironmentVariable homeVariable ("HOME", c.home);
        const ScopedEnvironmentVariable dataHomeVariable ("XDG_DATA_HOME", c.dataHome);
        const ScopedEnvironmentVariable fontPath ("JUCE_FONT_PATH", c.fontPath);
        EXPECT_EQ (FrameworkInputs::whyTheFontScanCannotRun ({ "/nonexistent/fonts.conf", c.conf }), juce::String (c.expected)) << c.what;
    }
}

// The working folder is decoded for every folder the scan lists, absolute or not.
TEST (FrameworkInputs, AWorkingFolderThatIsNotTextKeepsTheFontScanFromRunning)
{
    const BytesFolder root;
    const ScopedEnvironmentVariable fontPath ("JUCE_FONT_PATH", root.add ("fonts"));
    const auto crafted = root.add (overlongNulBytes());

    EXPECT_EQ (FrameworkInputs::whyTheFontScanCannotRun(), "");

    const ScopedWorkingFolder working (crafted);
    EXPECT_EQ (FrameworkInputs::whyTheFontScanCannotRun(), "the working folder");
}

// A program started on the framework's application: its own path (argv[0]), USER and
// LANG are never decoded and may hold any bytes; its other arguments, HOME and TMPDIR
// are, and so is what its first window's font scan reads.
TEST (FrameworkInputs, AProgramIsRefusedOnlyWhatTheFrameworkOrTheProductReads)
{
    const BytesFolder root;
    const auto crafted = overlongNulBytes();
    const ScopedEnvironmentVariable fontPath ("JUCE_FONT_PATH", root.add ("fonts"));
    const ScopedEnvironmentVariable user ("USER", "caf\xe9");
    const ScopedEnvironmentVariable language ("LANG", "caf\xe9");
    const ScopedEnvironmentVariable home ("HOME", root.path);
    const ScopedEnvironmentVariable temporary ("TMPDIR", "/tmp");

    const std::string latin1Program = "/opt/caf\xe9/Lumivane";
    const char* started[] = { latin1Program.c_str(), "--plain" };
    EXPECT_EQ (FrameworkInputs::whyAProgramCannotStart (2, started), "");

    const char* withArgument[] = { "/opt/Lumivane", "--plain", crafted.c_str() };
    EXPECT_EQ (FrameworkInputs::whyAProgramCannotStart (3, withArgument), "argument 2");

    {
        const ScopedEnvironmentVariable craftedTemporary ("TMPDIR", "/tmp/" + crafted);
        EXPECT_EQ (FrameworkInputs::whyAProgramCannotStart (1, started), "TMPDIR");
    }

    const ScopedWorkingFolder working (root.add (crafted));
    EXPECT_EQ (FrameworkInputs::whyAProgramCannotStart (1, started), "the working folder");
}
