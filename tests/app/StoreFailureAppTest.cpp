// Saves that a full disk refuses, as the application object meets them: a file size limit makes
// the writes fail. A dictation caught in the inbox is written at quit at the latest; the history and
// the statistics say in the panel that they can't be saved until a save writes again, and the pill
// tells the first failure once.
#include "app/AppTestSupport.h"

#include "app/Popover.h"
#include "app/PopoverHost.h"
#include "dictation/DictationController.h"
#include "notes/Inbox.h"
#include "notes/InboxTestSupport.h"
#include "panel/ViewTestSupport.h"
#include "settings/DictationHistory.h"
#include "settings/StatsStore.h"
#include "standins/StandinServer.h"
#include "support/Files.h"

#include <QCoreApplication>
#include <QImage>
#include <QLabel>

#include <gmock/gmock.h>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;
using ::testing::ElementsAreArray;

namespace {

class StoreFailureAppTest : public ::testing::Test, protected AppFixture {
protected:
    static void SetUpTestSuite() { test::ensureViewApplication(); }

    void SetUp() override
    {
        settleFirstRun();
        start();
    }

    // The panel's standing warnings that start so.
    std::vector<std::string> warningsStarting(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& warning : app->partsForTests().panelModel.state().warnings) {
            if (warning.starts_with(prefix))
                found.push_back(warning);
        }
        return found;
    }

    // Statistics of many days this year (a dictation keeps them), too long for a full disk.
    void fillStatistics()
    {
        const auto seconds = std::chrono::time_point_cast<std::chrono::seconds>(scheduler.wallNow());
        const std::string year = fmt::format("{:%Y}", seconds);
        for (int month = 1; month <= 3; ++month) {
            for (int day = 1; day <= 28; ++day)
                StatsStore::shared().current.days[fmt::format("{}-{:02}-{:02}", year, month, day)].words = 123456789;
        }
    }

    // Room for the small files already written, none for a long dictation.
    static constexpr rlim_t fullDisk = 4096;
    const std::string longText = std::string(8192, 'w');
};

TEST_F(StoreFailureAppTest, ADictationCaughtWhileTheDiskIsFullIsWrittenAtQuit)
{
    {
        const FileSizeLimit full(fullDisk);
        Inbox::shared().addCaught(longText, "Editor");
    }
    ASSERT_TRUE(Inbox::shared().hasUnsavedChanges());
    // Space again, and the program quits before its next try.
    quit();
    const auto saved = nlohmann::json::parse(Files::read(Inbox::defaultFile()));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0]["text"], longText);
}

// The disk had no room for the last saves of the history and the statistics, and has some again
// when the program quits: both are written then, as the Inbox is.
TEST_F(StoreFailureAppTest, HistoryAndStatisticsThatFailedToSaveAreWrittenAtQuit)
{
    const auto now = scheduler.wallNow();
    {
        const FileSizeLimit full(fullDisk);
        DictationHistory::shared().add(longText, std::nullopt, "Editor", "editor", now);
        fillStatistics();
        StatsStore::shared().save();
        scheduler.runPending();
    }
    ASSERT_TRUE(DictationHistory::shared().saveFailure().has_value());
    ASSERT_TRUE(StatsStore::shared().saveFailure().has_value());

    quit();
    const auto history = nlohmann::json::parse(Files::read(DictationHistory::defaultFile()));
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]["text"], longText);
    const auto stats = nlohmann::json::parse(Files::read(StatsStore::defaultFile()));
    EXPECT_EQ(stats["days"].size(), StatsStore::shared().current.days.size());
    EXPECT_FALSE(DictationHistory::shared().saveFailure().has_value());
    EXPECT_EQ(log.containing("[INFO] History: history.json saved after the earlier failures").size(), 1u) << log.all();
    EXPECT_EQ(log.containing("[INFO] Stats: stats.json saved after the earlier failures").size(), 1u);
}

TEST_F(StoreFailureAppTest, HistoryAndStatisticsThatCantBeSavedSayItInThePanelUntilTheyAre)
{
    statusItem.onClick();
    scheduler.runPending();
    ASSERT_TRUE(app->partsForTests().popoverHost->isShown());
    const auto now = scheduler.wallNow();
    {
        const FileSizeLimit full(fullDisk);
        DictationHistory::shared().add(longText, std::nullopt, "Editor", "editor", now);
        StatsStore::shared().current.days["2025-03-14"].words = 1;
        StatsStore::shared().current.days["2025-03-14"].dictations = 1;
        fillStatistics();
        StatsStore::shared().save();
        scheduler.runPending();
    }
    const auto history = warningsStarting("Couldn't save history.json: Couldn't write ");
    const auto stats = warningsStarting("Couldn't save stats.json: Couldn't write ");
    ASSERT_EQ(history.size(), 1u) << ::testing::PrintToString(app->partsForTests().panelModel.state().warnings);
    EXPECT_NE(history[0].find("File too large"), std::string::npos) << history[0];
    EXPECT_EQ(stats.size(), 1u);
    // The pop-up shows both on its first page (and a picture of it is kept, for a look).
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    Popover* popover = app->partsForTests().popoverHost->popover();
    std::vector<std::string> shown;
    for (const QLabel* label : popover->findChildren<QLabel*>(QStringLiteral("warning"))) {
        if (label->isVisibleTo(popover) && label->text().startsWith(QStringLiteral("Couldn't save")))
            shown.push_back(label->text().toStdString());
    }
    EXPECT_THAT(shown, ::testing::UnorderedElementsAre(history[0], stats[0]));
    const QImage picture = popover->grab().toImage();
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(picture.save(QString::fromStdString((test::pictureFolder() / "store-failure-warnings.png").string())));

    // Writable again: the next saves clear the warnings.
    DictationHistory::shared().add("short", std::nullopt, "Editor", "editor", now);
    StatsStore::shared().save();
    scheduler.runPending();
    EXPECT_TRUE(warningsStarting("Couldn't save").empty())
        << ::testing::PrintToString(app->partsForTests().panelModel.state().warnings);
}

// Dictations through the program's own jobs, its remote engine against a stand-in, with nothing
// but the desktop in front: each is caught in the Inbox. The history already holds a long entry and
// the statistics many days, so that neither file fits on a full disk any more, while the small
// Inbox still does.
class StoreFailureDictationTest : public StoreFailureAppTest {
protected:
    void SetUp() override
    {
        // Each dictation's request waits until the test lets it through.
        speech.route("POST", "/openai/v1/audio/transcriptions", [this](const test::StandinRequest&) {
            const std::lock_guard lock(m_mutex);
            return test::StandinReply::with(200, nlohmann::json{{"text", m_heard}}.dump()).heldBy(m_gate);
        });
        speech.start();
        useGroqOnly(speech.baseUrl() + "/openai/v1/");
        start();
        workspace.showDesktop();
        DictationHistory::shared().add(longText, std::nullopt, "Editor", "editor", scheduler.wallNow());
        fillStatistics();
        StatsStore::shared().save();
        scheduler.runPending();
        ASSERT_FALSE(DictationHistory::shared().saveFailure().has_value());
        ASSERT_FALSE(StatsStore::shared().saveFailure().has_value());
    }

    void TearDown() override
    {
        if (app && !app->isQuitting())
            quit();
        speech.stop();
    }

    // The standing warnings that start so, as the panel shows them when it opens.
    std::vector<std::string> warningsNow(const std::string& prefix)
    {
        app->refreshPanel();
        return warningsStarting(prefix);
    }

    // A dictation of one second (each one heard anew: the history keeps no repeats). Its recording is sent while there
    // is room; then, when `diskFull`, the disk fills before the reply comes. The clock runs on until the pill has come
    // to rest; what the pill showed meanwhile, with the seconds since the key went down.
    std::vector<std::string> dictate(bool diskFull)
    {
        auto gate = std::make_shared<test::StandinGate>();
        {
            const std::lock_guard lock(m_mutex);
            m_gate = gate;
            m_heard = fmt::format("Dictation number {}.", ++m_dictations);
        }
        const std::size_t before = pill.shown.size();
        const double pressed = pill.secondsNow();
        hotkey(true);
        EXPECT_TRUE(runUntil([&] { return app->partsForTests().controller->state().isRecording(); }));
        speak(1.0);
        scheduler.advance(1s);
        hotkey(false);
        EXPECT_TRUE(runUntil([&] { return gate->waiting() == 1; })) << log.all();
        {
            std::optional<FileSizeLimit> full;
            if (diskFull)
                full.emplace(fullDisk);
            gate->release();
            EXPECT_TRUE(runUntil([&] {
                return app->partsForTests().controller->state() == DictationController::State::idle();
            })) << log.all();
            scheduler.runPending();
        }
        for (int i = 0; i < 20; ++i)
            scheduler.advance(500ms);
        std::vector<std::string> shown;
        for (std::size_t i = before; i < pill.shown.size(); ++i)
            shown.push_back(fmt::format(
                "{:.2f} {}", pill.shown[i].at - pressed, test::RecordingPill::describe(pill.shown[i].phase)));
        return shown;
    }

    test::StandinServer speech;
    std::mutex m_mutex;
    std::shared_ptr<test::StandinGate> m_gate = std::make_shared<test::StandinGate>();
    std::string m_heard;
    int m_dictations = 0;
};

TEST_F(StoreFailureDictationTest, AFullDiskIsToldOnThePillOnceAfterTheDictationsOwnMessage)
{
    const std::vector<std::string> caught{
        "0.00 listening(hold)", "1.00 transcribing", "1.00 notice: Saved to Inbox [tray.and.arrow.down.fill]"};
    const auto told = [&caught](const std::string& message) {
        std::vector<std::string> shown = caught;
        shown.insert(shown.end(), {"2.60 hidden", "2.60 error: " + message, "5.60 hidden"});
        return shown;
    };
    const auto untold = [&caught] {
        std::vector<std::string> shown = caught;
        shown.push_back("2.60 hidden");
        return shown;
    };

    // Both stores fail in the turn after the dictation: one message, once the dictation's own
    // notice has had its time.
    EXPECT_THAT(dictate(true), ElementsAreArray(told("History and statistics not saved")));
    EXPECT_EQ(log.containing("[ERROR] Couldn't save history.json: Couldn't write ").size(), 1u) << log.all();
    EXPECT_EQ(log.containing("[ERROR] Couldn't save stats.json: Couldn't write ").size(), 1u);
    // Still full: the failures go on in the log and the panel, and the pill says nothing more.
    EXPECT_THAT(dictate(true), ElementsAreArray(untold()));
    EXPECT_EQ(log.containing("[ERROR] Couldn't save history.json: ").size(), 2u);
    EXPECT_EQ(warningsNow("Couldn't save").size(), 2u);

    // Room again: both files are written, and the next failure is told again.
    EXPECT_THAT(dictate(false), ElementsAreArray(untold()));
    EXPECT_TRUE(warningsNow("Couldn't save").empty());
    EXPECT_THAT(dictate(true), ElementsAreArray(told("History and statistics not saved")));

    // Only the statistics: a dictation that the history doesn't keep (paused) fails alone.
    ASSERT_TRUE(app->applyConfigPatches({{{"history", "paused"}, true}}));
    scheduler.runPending();
    EXPECT_THAT(dictate(false), ElementsAreArray(untold()));
    EXPECT_THAT(dictate(true), ElementsAreArray(told("Statistics couldn't be saved")));
}

} // namespace
