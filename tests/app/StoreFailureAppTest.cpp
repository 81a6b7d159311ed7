// Saves that a full disk refuses, as the application object meets them: a file size limit makes
// the writes fail. A dictation caught in the inbox is written at quit at the latest; the history and
// the statistics say in the panel that they can't be saved until a save writes again.
#include "app/AppTestSupport.h"

#include "app/Popover.h"
#include "app/PopoverHost.h"
#include "notes/Inbox.h"
#include "notes/InboxTestSupport.h"
#include "panel/ViewTestSupport.h"
#include "settings/DictationHistory.h"
#include "settings/StatsStore.h"
#include "support/Files.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;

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
        for (const std::string& warning : app->parts().panelModel.state().warnings) {
            if (warning.starts_with(prefix))
                found.push_back(warning);
        }
        return found;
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

TEST_F(StoreFailureAppTest, HistoryAndStatisticsThatCantBeSavedSayItInThePanelUntilTheyAre)
{
    statusItem.onClick();
    scheduler.runPending();
    ASSERT_TRUE(app->parts().popoverHost->isShown());
    const auto now = scheduler.wallNow();
    {
        const FileSizeLimit full(fullDisk);
        DictationHistory::shared().add(longText, std::nullopt, "Editor", "editor", now);
        StatsStore::shared().current.days["2025-03-14"].words = 1;
        StatsStore::shared().current.days["2025-03-14"].dictations = 1;
        for (int month = 1; month <= 3; ++month) {
            for (int day = 1; day <= 28; ++day)
                StatsStore::shared().current.days[fmt::format("2024-{:02}-{:02}", month, day)].words = 123456789;
        }
        StatsStore::shared().save();
        scheduler.runPending();
    }
    const auto history = warningsStarting("Couldn't save history.json: Couldn't write ");
    const auto stats = warningsStarting("Couldn't save stats.json: Couldn't write ");
    ASSERT_EQ(history.size(), 1u) << ::testing::PrintToString(app->parts().panelModel.state().warnings);
    EXPECT_NE(history[0].find("File too large"), std::string::npos) << history[0];
    EXPECT_EQ(stats.size(), 1u);
    // A picture of the pop-up with the warnings, for a look.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    app->parts().popoverHost->popover()->grab().save(
        QString::fromStdString((test::pictureFolder() / "store-failure-warnings.png").string()));

    // Writable again: the next saves clear the warnings.
    DictationHistory::shared().add("short", std::nullopt, "Editor", "editor", now);
    StatsStore::shared().save();
    scheduler.runPending();
    EXPECT_TRUE(warningsStarting("Couldn't save").empty())
        << ::testing::PrintToString(app->parts().panelModel.state().warnings);
}

} // namespace
