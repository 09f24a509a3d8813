#include "plugin/ChooserProgram.h"
#include "support/OverlongName.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

// A chooser program's answer is read as bytes, one path a line: a line that is not
// UTF-8 text, or not an absolute path, is refused and shown as Windows-1252.
TEST (ChooserProgram, AnAnswerIsReadAsBytesAndANameThatIsNotTextIsRefused)
{
    const auto overlong = overlongNulBytes ("/srv/nul");
    const struct
    {
        std::string output;
        juce::StringArray files;
        juce::StringArray refused;
    } cases[] = {
        { "/srv/Good.lumivane\n", { "/srv/Good.lumivane" }, {} },
        { "/srv/a b.lumivane\n/srv/caf\xc3\xa9.lumivane", { "/srv/a b.lumivane", juce::String::fromUTF8 ("/srv/caf\xc3\xa9.lumivane") }, {} },
        { overlong + "\n/srv/Good.lumivane\n",
          { "/srv/Good.lumivane" },
          { juce::String::fromUTF8 ("/srv/nul\xc3\x80\xe2\x82\xac") + juce::String::repeatedString ("x", 200) } },
        { "/srv/caf\xe9\n", {}, { juce::String::fromUTF8 ("/srv/caf\xc3\xa9") } },
        { "relative.lumivane\n", {}, { "relative.lumivane" } },
        { "\n", {}, {} },
    };

    for (const auto& c : cases)
    {
        const auto answer = ChooserProgram::readAnswer (c.output);
        juce::StringArray files;

        for (const auto& file : answer.files)
            files.add (file.getFullPathName());

        EXPECT_EQ (files, c.files) << c.output;
        EXPECT_EQ (answer.refused, c.refused) << c.output;
    }
}

// zenity and kdialog are found in PATH (kdialog where zenity is missing) and run
// with arguments built here; the answer comes on the message thread.
TEST (ChooserProgram, TheProgramInPathIsRunWithItsArgumentsAndItsAnswerArrives)
{
    const juce::TemporaryFile folder;
    const auto bin = folder.getFile();
    ASSERT_TRUE (bin.createDirectory());
    const auto arguments = bin.getChildFile ("arguments");
    const ScopedEnvironmentVariable path ("PATH", bin.getFullPathName().toStdString());
    const ScopedEnvironmentVariable session ("KDE_FULL_SESSION", std::nullopt);
    EXPECT_FALSE (ChooserProgram::find().has_value());

    // Records its arguments, NUL-separated, and answers with one good path and one
    // that is not text.
    const auto script = "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + arguments.getFullPathName() + "'\nprintf '/srv/Good.lumivane\\n"
                        + juce::String ("/srv/nul\\300\\200x\\n") + "'\n";

    const auto install = [&] (const char* name, const juce::String& text)
    {
        const auto program = bin.getChildFile (name);
        ASSERT_TRUE (program.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8()));
        chmod (program.getFullPathName().toRawUTF8(), 0700);
    };

    const auto run = [&] (const ChooserProgram::Program& program, const std::vector<std::string>& words)
    {
        std::optional<ChooserProgram::Answer> answer;
        ChooserProgram chooser (program, words, [&answer] (ChooserProgram::Answer a)
                                { answer = std::move (a); });

        for (int i = 0; i < 500 && ! answer.has_value(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        return answer;
    };

    const auto recorded = [&]
    {
        juce::MemoryBlock bytes;
        arguments.loadFileAsData (bytes);
        juce::StringArray words;
        const auto* data = static_cast<const char*> (bytes.getData());

        for (size_t start = 0; start < bytes.getSize();)
        {
            const auto length = strnlen (data + start, bytes.getSize() - start);
            words.add (juce::String::fromUTF8 (data + start, (int) length));
            start += length + 1;
        }

        return words;
    };

    const auto start = bin;
    const auto startPath = bin.getFullPathName();
    const auto openFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                           | juce::FileBrowserComponent::canSelectMultipleItems;
    const auto saveFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                           | juce::FileBrowserComponent::warnAboutOverwriting;

    install ("kdialog", script);
    auto found = ChooserProgram::find();
    ASSERT_TRUE (found.has_value());
    EXPECT_EQ (found->kind, ChooserProgram::Kind::kdialog);
    auto answer = run (*found, ChooserProgram::argumentsFor (found->kind, "Import", start, "*.lumivane", openFlags));
    ASSERT_TRUE (answer.has_value());
    EXPECT_EQ (answer->files, juce::Array<juce::File> { juce::File ("/srv/Good.lumivane") });
    EXPECT_EQ (answer->refused.size(), 1);
    EXPECT_EQ (recorded(), juce::StringArray ("--title", "Import", "--multiple", "--separate-output", "--getopenfilename", startPath + "/",
                                              "(*.lumivane)"));

    install ("zenity", script);
    found = ChooserProgram::find();
    ASSERT_TRUE (found.has_value());
    EXPECT_EQ (found->kind, ChooserProgram::Kind::zenity);
    answer = run (*found, ChooserProgram::argumentsFor (found->kind, "Save", start.getChildFile ("state.bin"), {}, saveFlags));
    ASSERT_TRUE (answer.has_value());
    EXPECT_EQ (recorded(), juce::StringArray ("--file-selection", "--title=Save", "--save", "--confirm-overwrite",
                                              "--filename=" + startPath + "/state.bin"));

    // An answer with a failed exit status is no answer.
    install ("zenity", "#!/bin/sh\necho /srv/Good.lumivane\nexit 1\n");
    answer = run (*found, {});
    ASSERT_TRUE (answer.has_value());
    EXPECT_TRUE (answer->files.isEmpty());

    bin.deleteRecursively();
}
