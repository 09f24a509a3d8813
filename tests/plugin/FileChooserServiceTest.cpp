#include "plugin/FileChooserService.h"
#include "plugin/PluginProcessor.h"
#include "support/EngineFixture.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
// A chooser the user answers later: it keeps each question, and what keeps the
// chooser open, to see when its opener lets go of it.
struct WaitingChooser : FileChooserService
{
    struct Question
    {
        juce::String title;
        Callback answer;
        std::weak_ptr<void> open;
    };

    std::shared_ptr<void> choose (const juce::String& title, const juce::File&, const juce::String&, int, Callback onChosen) override
    {
        auto keeper = std::make_shared<int> (0);
        questions.push_back ({ title, std::move (onChosen), keeper });
        return keeper;
    }

    std::vector<Question> questions;
};

struct FileChooserServiceTest : ::testing::Test
{
    FileChooserServiceTest() { FileChooserService::install (chooser); }
    ~FileChooserServiceTest() override { FileChooserService::install (nullptr); }

    const std::shared_ptr<WaitingChooser> chooser = std::make_shared<WaitingChooser>();
};
} // namespace

TEST_F (FileChooserServiceTest, AnAnswerComesOnlyWhileTheDialogIsKeptAndTheChooserClosesWithIt)
{
    juce::StringArray answered;
    const auto record = [&answered] (const juce::String& label)
    { return [&answered, label] (juce::Array<juce::File> files) { answered.add (label + ":" + juce::String (files.size())); }; };

    auto kept = FileChooserService::open ("kept", {}, "*", 0, record ("kept"));
    auto dropped = FileChooserService::open ("dropped", {}, "*", 0, record ("dropped"));
    ASSERT_EQ (chooser->questions.size(), 2u);

    dropped.reset();
    EXPECT_TRUE (chooser->questions[1].open.expired());
    EXPECT_FALSE (chooser->questions[0].open.expired());

    chooser->questions[1].answer ({ juce::File ("/tmp/a") });
    chooser->questions[0].answer ({ juce::File ("/tmp/b"), juce::File ("/tmp/c") });
    EXPECT_EQ (answered, juce::StringArray ("kept:2"));

    kept.reset();
    EXPECT_TRUE (chooser->questions[0].open.expired());
}

// The import's and the download's choosers belong to the processor's file manager
// and update checker: a processor destroyed with both open, on a host's thread as
// some hosts destroy plug-ins, takes them along, and an answer the user gives
// afterwards stores nothing and queues nothing.
TEST_F (FileChooserServiceTest, ChoosersOpenWhenTheProcessorGoesCloseWithItAndTheirAnswersReachNothing)
{
    const auto elsewhere = FileManager::getApplicationDataFolder().getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    const auto chosen = elsewhere.getChildFile ("Too Late.lumivane");
    ASSERT_TRUE (chosen.replaceWithText (R"(<Lumivane><Data><PSM id="saveStateOctave" value="4"/></Data><ValidProduct value="1"/></Lumivane>)"));

    auto processor = std::make_unique<LumivaneAudioProcessor>();
    const auto stored = processor->fileManager.getPresetFileFor ("Too Late");
    auto doneCalls = 0;
    processor->fileManager.importPresets ([&doneCalls] { ++doneCalls; }, nullptr);
    processor->updateChecker.updateAvailable = true;
    processor->startDownloadingUpdate();
    ASSERT_EQ (chooser->questions.size(), 2u);

    std::atomic<bool> destroyed { false };
    std::thread host ([&] { processor.reset(); destroyed = true; });
    EXPECT_TRUE (pumpMessagesUntil ([&] { return destroyed.load(); }));
    host.join();

    // The choosers go on the message thread.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return chooser->questions[0].open.expired() && chooser->questions[1].open.expired(); }));

    for (auto& question : chooser->questions)
        question.answer ({ question.title.contains ("folder") ? elsewhere : chosen });

    EXPECT_FALSE (stored.existsAsFile());
    EXPECT_EQ (doneCalls, 0);
    elsewhere.deleteRecursively();
}
