// Each owner of what the panel shows tells the panel itself: a change reaches the open panel with
// nobody asking for a refresh, and a change while the panel is closed is written into the model
// without a redraw. The application object on simulated services and the virtual clock; the panel
// offscreen. (The controller, the downloader, the catalogue, host prices, the devices and the
// history have theirs in PanelFollowsAppTest.)
#include "app/AppTestSupport.h"

#include "app/Popover.h"
#include "app/PopoverHost.h"
#include "cleanup/SpendTracker.h"
#include "notes/Inbox.h"
#include "notes/views/LatestNoteCard.h"
#include "panel/PanelModel.h"
#include "panel/ViewTestSupport.h"
#include "platform/linux/XdgAutostartLoginItem.h"
#include "settings/StatsStore.h"
#include "support/Files.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;

namespace {

class PanelOwnersAppTest : public ::testing::Test, protected AppFixture {
protected:
    static void SetUpTestSuite() { test::ensureViewApplication(); }

    void TearDown() override
    {
        if (app && !app->isQuitting())
            quit();
        app.reset();
    }

    void openPanel()
    {
        statusItem.onClick();
        scheduler.runPending();
        ASSERT_TRUE(app->parts().popoverHost->isShown());
    }

    const PanelModel::State& panel() const { return app->parts().panelModel.state(); }

    // Outlives the application object, which TearDown stops.
    std::unique_ptr<XdgAutostartLoginItem> autostart;
};

struct OwnerCase {
    const char* name;
    // Before the start sequence: how the owner begins.
    std::function<void(AppFixture&)> before;
    // The owner's change, with the panel open.
    std::function<void(AppFixture&)> change;
    // What the open panel shows then.
    std::function<bool(const PanelModel::State&)> shows;
};

void PrintTo(const OwnerCase& owner, std::ostream* out)
{
    *out << owner.name;
}

class OwnerChanges : public PanelOwnersAppTest, public ::testing::WithParamInterface<OwnerCase> {};

TEST_P(OwnerChanges, ReachTheOpenPanelWithoutARefresh)
{
    const OwnerCase& owner = GetParam();
    settleFirstRun();
    if (owner.before)
        owner.before(*this);
    start();
    openPanel();
    ASSERT_FALSE(owner.shows(panel()));
    owner.change(*this);
    EXPECT_TRUE(runWithClockUntil([&] { return owner.shows(panel()); }));
    EXPECT_TRUE(app->parts().popoverHost->isShown());
}

// Words counted before the test, so that the statistics case sees its own.
std::int64_t wordsBefore = 0;

INSTANTIATE_TEST_SUITE_P(Table,
    OwnerChanges,
    ::testing::Values(OwnerCase{"settingsFileEdited", {},
                          [](AppFixture& f) {
                              Files::writeAtomically(f.configFile(), R"({"ui": {"pillPosition": "top"}})");
                              f.fileEvents();
                          },
                          [](const PanelModel::State& s) { return s.pillPosition == "top"; }},
        OwnerCase{"dictionaryFileEdited", {},
            [](AppFixture& f) {
                Files::writeAtomically(f.home.config / "dictionary.json", R"({"words": ["Quetzalcoatl"]})");
                f.fileEvents();
            },
            [](const PanelModel::State& s) {
                return std::find(s.dictionary.words.begin(), s.dictionary.words.end(), "Quetzalcoatl")
                    != s.dictionary.words.end();
            }},
        OwnerCase{"spending", {},
            [](AppFixture& f) { f.app->parts().spending.record(0.004, std::string("acme/tiny"), "balanced"); },
            [](const PanelModel::State& s) { return s.spendSummary == std::optional<std::string>("$0.0040"); }},
        OwnerCase{"statistics", [](AppFixture&) { wordsBefore = StatsStore::shared().current.allTime().words; },
            [](AppFixture& f) {
                StatsStore::shared().current.record(
                    7, 3.0, f.scheduler.wallNow(), Calendar("UTC", Calendar::Weekday::Monday));
                StatsStore::shared().save();
            },
            [](const PanelModel::State& s) { return s.allTimeWords == wordsBefore + 7; }},
        OwnerCase{"learnedFix", {},
            [](AppFixture& f) {
                f.app->parts().words.learnFix({"teh", "the"});
            },
            [](const PanelModel::State& s) { return s.learnedFix == std::optional<std::string>("teh → the"); }},
        OwnerCase{"keyboardMonitorStartsOnARetry", [](AppFixture& f) { f.keyEvents.setCanListen(false); },
            [](AppFixture& f) {
                f.keyEvents.setCanListen(true);
                f.scheduler.advance(2s);
            },
            [](const PanelModel::State& s) {
                return s.permissions.size() == 3 && s.permissions[1].granted && s.status == PanelModel::Status::ready;
            }}),
    [](const ::testing::TestParamInfo<OwnerCase>& info) { return std::string(info.param.name); });

// The login item answers the switch: the switch shows what the item says, not what was asked.
TEST_F(PanelOwnersAppTest, TheLoginItemReachesTheOpenPanel)
{
    autostart = std::make_unique<XdgAutostartLoginItem>(home.root / "autostart", "/usr/bin/tamblor");
    loginItem = autostart.get();
    settleFirstRun();
    start();
    openPanel();
    ASSERT_FALSE(panel().launchAtLogin);
    app->parts().panelActions.links.setLaunchAtLogin(true);
    EXPECT_TRUE(panel().launchAtLogin);
    app->parts().panelActions.links.setLaunchAtLogin(false);
    EXPECT_FALSE(panel().launchAtLogin);
}

// The inbox is read by the views that show it, which follow it themselves.
TEST_F(PanelOwnersAppTest, ANewNoteReachesTheOpenHomePage)
{
    settleFirstRun();
    start();
    openPanel();
    test::settle();
    auto* count = app->parts().popoverHost->popover()->findChild<QLabel*>(QStringLiteral("noteCount"));
    ASSERT_NE(count, nullptr);
    const auto notes = [] {
        const auto& entries = Inbox::shared().entries();
        return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(),
            [](const InboxEntry& entry) { return entry.kind == InboxEntry::Kind::note; }));
    };
    const std::size_t before = notes();
    ASSERT_EQ(count->text().toStdString(), LatestNoteCard::countText(before));
    Inbox::shared().addNote("Buy oat milk on the way home.", "", "en");
    EXPECT_TRUE(runUntil([&] {
        test::settle();
        return count->text().toStdString() == LatestNoteCard::countText(before + 1);
    }));
    EXPECT_TRUE(app->parts().popoverHost->isShown());
}

// While nothing shows the model, an owner's notice writes its slice without a notice of the model
// (no view redraws); opening brings one notice and the data as it is then.
TEST_F(PanelOwnersAppTest, ANoticeWhileThePanelIsClosedWritesTheModelWithoutARedraw)
{
    settleFirstRun();
    start();
    openPanel();
    app->parts().popoverHost->close();
    scheduler.runPending();
    ASSERT_FALSE(app->parts().popoverHost->isShown());
    ASSERT_FALSE(panel().spendSummary);
    int notices = 0;
    QObject::connect(&app->parts().panelModel, &PanelModel::changed, [&] { ++notices; });

    app->parts().spending.record(0.004, std::string("acme/tiny"), "balanced");
    scheduler.runPending();
    EXPECT_EQ(panel().spendSummary, std::optional<std::string>("$0.0040"));
    EXPECT_EQ(notices, 0);

    openPanel();
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(panel().spendSummary, std::optional<std::string>("$0.0040"));
}

} // namespace
