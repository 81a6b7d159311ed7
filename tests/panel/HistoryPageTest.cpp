// The history page offscreen on a real history file: the search, day titles, rows and their menus,
// the "Copied" label on the virtual clock, and redrawing in place while the store changes.
#include "FakePanelActions.h"
#include "ViewTestSupport.h"

#include "panel/PanelModel.h"
#include "panel/kit/PlainButton.h"
#include "panel/kit/TextLabel.h"
#include "panel/pages/AppIcons.h"
#include "panel/pages/DateTexts.h"
#include "panel/pages/HistoryView.h"
#include "panel/pages/LazyColumn.h"
#include "panel/pages/SearchField.h"
#include "settings/DictationHistory.h"
#include "settings/IsoDate.h"
#include "support/Files.h"
#include "support/VirtualScheduler.h"

#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTemporaryDir>

#include <fmt/format.h>

#include <gtest/gtest.h>

namespace tamblor {
namespace {

using namespace std::chrono_literals;
using WallTime = DictationHistory::WallTime;

// The parse result is dereferenced unchecked, so the text must be a valid ISO date. The dates in
// these tests are written in UTC, ending in Z.
WallTime at(const char* iso)
{
    return *IsoDate::parse(iso);
}

SavedDictation saved(std::string text,
    std::optional<std::string> original = std::nullopt,
    std::string app = "",
    std::string appID = "",
    WallTime date = at("2026-03-02T10:00:00Z"))
{
    SavedDictation entry;
    entry.text = std::move(text);
    entry.original = std::move(original);
    entry.app = std::move(app);
    entry.appID = std::move(appID);
    entry.date = date;
    return entry;
}

// Keeps the order of the entries, so comparing the result with a list checks the order as well as
// the selection.
std::vector<std::string> texts(const std::vector<SavedDictation>& entries)
{
    std::vector<std::string> out;
    for (const SavedDictation& entry : entries)
        out.push_back(entry.text);
    return out;
}

TEST(HistorySearch, KeepsEntriesHoldingEveryWordIgnoringCaseAndAccents)
{
    // The entries differ in where a word can be found: in the text, in the app name, in the heard
    // original, or in the app id alone, as "gnome" is in the last one.
    const std::vector<SavedDictation> store{
        saved("Meet at the Café at noon"),
        saved("cafe menu for friday"),
        saved("Send the report", std::nullopt, "Thunderbird"),
        saved("Lunch plans", std::string("lunch plans with Zoë"), "Slack"),
        saved("Numbers", std::nullopt, "", "org.gnome.Calculator"),
    };
    struct Case {
        const char* query;
        std::vector<std::string> expected;
    };
    // The expected lists follow the store's order. All words must meet in one entry: for "report
    // slack", "report" is in the third entry and "slack" in the fourth, so nothing is left. A
    // query of blanks has no words to ask for and keeps all five entries.
    const std::vector<Case> cases{
        {"cafe", {"Meet at the Café at noon", "cafe menu for friday"}},
        {"CAFÉ", {"Meet at the Café at noon", "cafe menu for friday"}},
        {"report thunderbird", {"Send the report"}}, // one word in the text, one in the app
        {"report slack", {}}, // a word found nowhere in the entry
        {"port", {"Send the report"}}, // inside a longer word
        {"zoe", {"Lunch plans"}}, // only in the heard original
        {"gnome", {}}, // the app id is not searched
        {"   ", {"Meet at the Café at noon", "cafe menu for friday", "Send the report", "Lunch plans", "Numbers"}},
        {"", {"Meet at the Café at noon", "cafe menu for friday", "Send the report", "Lunch plans", "Numbers"}},
        {"  noon\tmeet  meet ", {"Meet at the Café at noon"}}, // order, repeats and tabs make no difference
    };
    QTemporaryDir folder;
    DictationHistory history(std::filesystem::path(folder.path().toStdString()) / "history.json");
    history.previewOnly = true;
    history.setEntries(store);
    for (const Case& c : cases) {
        EXPECT_EQ(texts(DictationHistory::filtered(store, c.query)), c.expected) << "query: \"" << c.query << "\"";
        EXPECT_EQ(texts(history.filtered(c.query)), c.expected) << "store, query: \"" << c.query << "\"";
    }
}

TEST(HistoryDayTitle, TodayYesterdayAndDatesInTheLocaleAndZone)
{
    const Calendar berlin("Europe/Berlin", Calendar::Weekday::Monday);
    // 2026-03-02 is a Monday; in Berlin it is 00:30 on the 3rd at this moment.
    const WallTime now = at("2026-03-02T23:30:00Z");
    struct Case {
        const char* locale;
        const char* date;
        const char* expected;
    };
    // Titles compare Berlin days, not 24-hour spans. 22:59:59Z on 1 March is 23:59:59 that day in
    // Berlin, two days before the 3rd, so it gets a date, while one second later is already
    // yesterday. The year is added when it differs from the year of `now`: 1 January 2026 goes
    // without, 31 December 2025 has it. TODAY stays English under de_DE.
    const std::vector<Case> cases{
        {"en_US", "2026-03-02T23:10:00Z", "TODAY"}, // 00:10 on the 3rd in Berlin
        {"en_US", "2026-03-02T22:59:00Z", "YESTERDAY"}, // 23:59 on the 2nd in Berlin
        {"en_US", "2026-03-01T23:00:00Z", "YESTERDAY"}, // midnight starting the 2nd
        {"en_US", "2026-03-01T22:59:59Z", "SUNDAY 1 MARCH"},
        {"en_US", "2026-01-01T12:00:00Z", "THURSDAY 1 JANUARY"},
        {"en_US", "2025-12-31T12:00:00Z", "WEDNESDAY 31 DECEMBER 2025"},
        {"de_DE", "2026-02-27T12:00:00Z", "FREITAG 27 FEBRUAR"},
        {"de_DE", "2025-03-04T12:00:00Z", "DIENSTAG 4 MÄRZ 2025"},
        {"de_DE", "2026-03-02T23:10:00Z", "TODAY"},
    };
    for (const Case& c : cases) {
        const DateTexts dates(berlin, c.locale);
        EXPECT_EQ(dates.dayTitle(at(c.date), now), c.expected) << c.locale << " " << c.date;
    }
    // Grouping days in the zone, summer time included; only neighbours share a group.
    const DateTexts dates(berlin, "en_US");
    // In Berlin a is at 00:10 on the 3rd, b at 23:00 and c at 22:00 on the 2nd, and d at 00:20 on
    // the 3rd. Although a and d share a day, b and c stand between them, so d opens a third group.
    const std::vector<SavedDictation> entries{saved("a", {}, "", "", at("2026-03-02T23:10:00Z")),
        saved("b", {}, "", "", at("2026-03-02T22:00:00Z")), saved("c", {}, "", "", at("2026-03-02T21:00:00Z")),
        saved("d", {}, "", "", at("2026-03-02T23:20:00Z"))};
    const auto groups = HistoryView::days(entries, dates);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].day, (Calendar::Day{2026, 3, 3}));
    EXPECT_EQ(texts(groups[1].items), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(texts(groups[2].items), (std::vector<std::string>{"d"}));
    EXPECT_EQ(dates.day(at("2026-03-02T23:10:00Z")), (Calendar::Day{2026, 3, 3}));
    EXPECT_EQ(dates.day(at("2026-03-02T22:59:59Z")), (Calendar::Day{2026, 3, 2}));
    // Summer time still holds on the evening of 24 October, two hours ahead of UTC: 22:30Z is
    // 00:30 on the 25th. With the winter offset of one hour it would be 23:30 on the 24th, so this
    // date catches a fixed offset.
    EXPECT_EQ(dates.day(at("2026-10-24T22:30:00Z")), (Calendar::Day{2026, 10, 25}));
    EXPECT_EQ(dates.day(at("2026-10-24T21:30:00Z")), (Calendar::Day{2026, 10, 24}));
    EXPECT_EQ(DateTexts(berlin, "de_DE").timeOfDay(at("2026-03-02T14:07:00Z")), "15:07");
    // The character between the time and PM is U+202F, a narrow no-break space; an ordinary space
    // would not compare equal.
    EXPECT_EQ(DateTexts(berlin, "en_US").timeOfDay(at("2026-03-02T14:07:00Z")), "3:07\u202fPM");
}

TEST(HistoryTexts, FootnoteMenuAndEmptyState)
{
    EXPECT_EQ(HistoryView::footnote(1), "Kept on this computer for 1 day. Text only, never audio.");
    EXPECT_EQ(HistoryView::footnote(30), "Kept on this computer for 30 days. Text only, never audio.");
    // A separator comes out as an empty title, which is why the expected lists hold "" before
    // "Delete".
    const auto titles = [](const SavedDictation& entry) {
        std::vector<std::string> out;
        for (const auto& item : HistoryView::menuItems(entry))
            out.push_back(item.title);
        return out;
    };
    EXPECT_EQ(titles(saved("a", std::string("uh a"))),
        (std::vector<std::string>{"Copy", "Copy what you said", "Turn into note", "", "Delete"}));
    EXPECT_EQ(titles(saved("a")), (std::vector<std::string>{"Copy", "Turn into note", "", "Delete"}));
    // The first argument says that the store is empty and wins over the search text; the second is
    // the number of entries found. With no match the query is quoted exactly as typed, blanks and
    // markup included, and with two matches there is no text at all.
    EXPECT_EQ(HistoryView::emptyText(true, 0, "x"), "Your dictations will appear here.");
    EXPECT_EQ(HistoryView::emptyText(false, 0, "<b>x</b>"), "Nothing matches “<b>x</b>”.");
    EXPECT_EQ(HistoryView::emptyText(false, 0, "   "), "Nothing matches “   ”.");
    EXPECT_EQ(HistoryView::emptyText(false, 2, "x"), std::nullopt);
}

// Runs the page against a real store in a temporary folder, with a fixed wall time and recorded
// application requests. Tests fill the store and the model, let pending work run, then drive the
// page through its controls.
class HistoryPageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::ensureViewApplication(); }

    void SetUp() override
    {
        AppIcons::use(nullptr);
        // The scheduler and the store must agree on the time. The store gets a function that reads
        // `now`, so it sees the fixture's value and not the real clock.
        scheduler.setWallNow(now);
        history = std::make_unique<DictationHistory>(file(), [this] { return now; });
        model.setActions(&actions);
        // Plays the application's part for one request: a delete asked by the page is carried out
        // on the store, and the delete test then looks for the result on screen and on disk. The
        // id arrives as text without braces, a form QUuid reads too.
        actions.onCall = [this](const FakePanelActions::Call& call) {
            if (call.operation == "panelDeleteHistoryEntry")
                history->deleteEntry(QUuid::fromString(QString::fromStdString(call.arguments.at(0))));
        };
    }

    std::filesystem::path file() const { return std::filesystem::path(folder.path().toStdString()) / "history.json"; }

    // Makes and shows the page on first use, so a test can prepare the store and the model
    // beforehand; later calls return the same page. The helpers below go through here and may be
    // what creates it.
    HistoryView& page()
    {
        if (!view) {
            view = std::make_unique<HistoryView>(model, scheduler, *history, berlin, 560, "en_US");
            test::showInPanel(*view);
        }
        return *view;
    }

    // Goes from the text to the entry's id and from there to the widget named "history:" plus that
    // id. Null means either that no entry has the text or that the page holds no row for it, for
    // instance because of the search. With two equal texts the first entry wins, so a test needs
    // distinct ones.
    QWidget* row(const std::string& text)
    {
        for (const SavedDictation& entry : history->entries()) {
            if (entry.text == text)
                return page().findChild<QWidget*>(QStringLiteral("history:") + entry.id.toString(QUuid::WithoutBraces));
        }
        return nullptr;
    }

    std::string meta(const std::string& text)
    {
        QWidget* found = row(text);
        return found ? found->findChild<TextLabel*>(QStringLiteral("meta"))->text().toStdString() : "<no row>";
    }

    std::vector<std::string> dayTitles()
    {
        std::vector<std::string> out;
        for (const std::string& key : page().list()->visibleKeys()) {
            if (key.starts_with("day:"))
                out.push_back(static_cast<TextLabel*>(page().list()->widgetFor(key))->text().toStdString());
        }
        return out;
    }

    void type(const QString& text)
    {
        page().searchField()->lineEdit()->setText(text);
        scheduler.runPending();
    }

    QTemporaryDir folder;
    const Calendar berlin{"Europe/Berlin", Calendar::Weekday::Monday};
    WallTime now = at("2026-03-02T16:00:00Z"); // 17:00 in Berlin
    VirtualScheduler scheduler;
    PanelModel model{scheduler};
    FakePanelActions actions;
    std::unique_ptr<DictationHistory> history;
    // Declared last so that it is destroyed first: the page is built on the model, the scheduler,
    // the calendar and the store above. For the same reason the scheduler comes before the model.
    std::unique_ptr<HistoryView> view;
};

TEST_F(HistoryPageTest, GroupsByDayWithMetaLinesIconsAndFootnote)
{
    // Added from oldest to newest, while the titles checked below run from newest to oldest. Times
    // are UTC and shown in Berlin time: 15:45Z becomes 4:45 PM, and 08:30Z on the 1st becomes 9:30
    // AM.
    history->add("Older one", std::nullopt, "", "", at("2026-02-27T09:00:00Z"));
    history->add("Yesterday's", std::nullopt, "Slack", "", at("2026-03-01T08:30:00Z"));
    history->add("First today", std::nullopt, "Thunderbird", "org.mozilla.Thunderbird", at("2026-03-02T07:05:00Z"));
    history->add("Second today", std::string("second to day"), "", "", at("2026-03-02T15:45:00Z"));
    model.set(&PanelModel::State::historyKeepDays, std::int64_t(30));
    scheduler.runPending();

    EXPECT_EQ(dayTitles(), (std::vector<std::string>{"TODAY", "YESTERDAY", "FRIDAY 27 FEBRUARY"}));
    EXPECT_EQ(meta("Second today"), "4:45\u202fPM");
    EXPECT_EQ(meta("First today"), "8:05\u202fAM · Thunderbird");
    EXPECT_EQ(meta("Yesterday's"), "9:30\u202fAM · Slack");
    // No icon is known here: every row shows the placeholder.
    EXPECT_NE(row("First today")->findChild<QWidget*>(QStringLiteral("placeholderIcon")), nullptr);
    EXPECT_EQ(page().findChild<TextLabel*>(QStringLiteral("historyFootnote"))->text(),
        QStringLiteral("Kept on this computer for 30 days. Text only, never audio."));
    EXPECT_TRUE(page().findChild<QWidget*>(QStringLiteral("clearHistory"))->isEnabled());
    EXPECT_TRUE(page().findChild<QWidget*>(QStringLiteral("pausedBanner"))->isHidden());
    EXPECT_EQ(page().findChild<QWidget*>(QStringLiteral("emptyState")), nullptr);
}

TEST_F(HistoryPageTest, EmptyStoreAndNoMatchTexts)
{
    type(QStringLiteral("anything"));
    auto* empty = page().findChild<TextLabel*>(QStringLiteral("emptyState"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), QStringLiteral("Your dictations will appear here."));
    EXPECT_FALSE(page().findChild<QWidget*>(QStringLiteral("clearHistory"))->isEnabled());

    history->add("Hello <b>there</b>", std::nullopt, "", "", now);
    scheduler.runPending();
    type(QStringLiteral("<i>zebra"));
    empty = page().findChild<TextLabel*>(QStringLiteral("emptyState"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), QStringLiteral("Nothing matches “<i>zebra”."));
    EXPECT_EQ(empty->textFormat(), Qt::PlainText);
    // Two blanks match every entry, so the empty text goes away, yet the field itself isn't empty
    // and keeps its clear button.
    type(QStringLiteral("  "));
    EXPECT_EQ(page().findChild<QWidget*>(QStringLiteral("emptyState")), nullptr);
    EXPECT_TRUE(page().searchField()->clearButton()->isVisible());
    EXPECT_EQ(row("Hello <b>there</b>")->findChild<TextLabel*>(QStringLiteral("text"))->textFormat(), Qt::PlainText);
}

TEST_F(HistoryPageTest, MenuItemsCopyTurnIntoNoteAndDeleteRewritesTheFile)
{
    history->add("Keep this", std::nullopt, "", "", now - 2h);
    history->add("Drop this", std::string("drop this uh"), "", "", now - 1h);
    scheduler.runPending();
    // Taken before the delete, while the entry exists. The entry added last stands at the front of
    // the store.
    const QUuid dropped = history->entries().front().id;

    test::click(row("Drop this")->findChild<QWidget*>(QStringLiteral("menu")));
    QMenu* menu = page().openMenu();
    ASSERT_NE(menu, nullptr);
    QStringList titles;
    for (QAction* action : menu->actions())
        titles << action->text();
    EXPECT_EQ(titles, (QStringList{"Copy", "Copy what you said", "Turn into note", "", "Delete"}));
    // Triggers every item but the last. "Copy" and "Copy what you said" both reach the application
    // as panelCopy and differ in the text sent, hence two calls.
    for (QAction* action : menu->actions()) {
        if (action->text() != "Delete" && !action->isSeparator())
            action->trigger();
    }
    EXPECT_EQ(actions.callsOf("panelCopy").size(), 2u);
    EXPECT_EQ(actions.callsOf("panelCopy")[0].arguments, std::vector<std::string>{"Drop this"});
    EXPECT_EQ(actions.callsOf("panelCopy")[1].arguments, std::vector<std::string>{"drop this uh"});
    EXPECT_EQ(actions.last("panelHistoryToNote").arguments,
        std::vector<std::string>{dropped.toString(QUuid::WithoutBraces).toStdString()});
    // "Copy" from the menu shows no "Copied" label.
    EXPECT_EQ(page().copied(), std::nullopt);

    // "Delete" is the last item. The request runs through onCall into the store, and the page has
    // caught up once the pending work is done.
    menu->actions().last()->trigger();
    scheduler.runPending();
    EXPECT_EQ(row("Drop this"), nullptr);
    ASSERT_NE(row("Keep this"), nullptr);
    const std::string onDisk = Files::read(file());
    EXPECT_EQ(onDisk.find("Drop this"), std::string::npos);
    EXPECT_NE(onDisk.find("Keep this"), std::string::npos);

    test::click(row("Keep this")->findChild<QWidget*>(QStringLiteral("menu")));
    QStringList shorter;
    for (QAction* action : page().openMenu()->actions())
        shorter << action->text();
    EXPECT_FALSE(shorter.contains("Copy what you said"));
}

TEST_F(HistoryPageTest, CopiedMovesToTheLastClickedRowAndEndsOnTheVirtualClock)
{
    history->add("Row A", std::nullopt, "", "", now - 2h);
    history->add("Row B", std::nullopt, "", "", now - 1h);
    scheduler.runPending();

    // Counting from this click, B is clicked at 500 ms, and at 1200 ms its label is 700 ms old and
    // still there. At 1700 ms, 1200 ms after its own click, it is gone and the time is back. A
    // timer left from A's click must not end B's label.
    test::click(row("Row A")->findChild<QWidget*>(QStringLiteral("copy")));
    EXPECT_EQ(meta("Row A"), "Copied");
    scheduler.advance(500ms);
    test::click(row("Row B")->findChild<QWidget*>(QStringLiteral("copy")));
    EXPECT_EQ(meta("Row A"), "3:00\u202fPM");
    EXPECT_EQ(meta("Row B"), "Copied");
    scheduler.advance(700ms); // A's time is up: B keeps its label
    EXPECT_EQ(meta("Row B"), "Copied");
    scheduler.advance(500ms);
    EXPECT_EQ(meta("Row B"), "4:00\u202fPM");
    EXPECT_EQ(actions.callsOf("panelCopy").size(), 2u);
    EXPECT_EQ(actions.last("panelCopy").arguments, std::vector<std::string>{"Row B"});
}

TEST_F(HistoryPageTest, ANewDictationAppearsMidSearchAndTheSearchAndLabelStay)
{
    history->add("budget for march", std::nullopt, "", "", now - 3h);
    history->add("lunch order", std::nullopt, "", "", now - 2h);
    scheduler.runPending();
    page().searchField()->lineEdit()->setFocus();
    type(QStringLiteral("budget"));
    test::click(row("budget for march")->findChild<QWidget*>(QStringLiteral("copy")));
    EXPECT_EQ(row("lunch order"), nullptr);

    // Matches the search in progress, so it must show up while "lunch order" stays hidden. The
    // virtual clock is not advanced in between, so the "Copied" label has no reason to end.
    history->add("new budget numbers", std::nullopt, "", "", now);
    model.set(&PanelModel::State::historyPaused, true);
    scheduler.runPending();
    ASSERT_NE(row("new budget numbers"), nullptr);
    EXPECT_EQ(row("lunch order"), nullptr);
    EXPECT_EQ(page().searchField()->text(), QStringLiteral("budget"));
    EXPECT_EQ(meta("budget for march"), "Copied");
    EXPECT_FALSE(page().findChild<QWidget*>(QStringLiteral("pausedBanner"))->isHidden());
    EXPECT_EQ(page().list()->visibleKeys().front().substr(0, 4), "day:");

    // Showing the page again starts over: no search, no label.
    page().hide();
    page().show();
    test::settle();
    EXPECT_TRUE(page().searchField()->text().isEmpty());
    EXPECT_EQ(page().copied(), std::nullopt);
    EXPECT_NE(row("lunch order"), nullptr);
}

TEST_F(HistoryPageTest, ResumeClearBackAndAnInertPage)
{
    history->add("Something", std::nullopt, "", "", now);
    model.modify([](PanelModel::State& state) {
        state.historyPaused = true;
        state.showingHistory = true;
    });
    scheduler.runPending();
    test::click(page().findChild<QWidget*>(QStringLiteral("resumeHistory")));
    ASSERT_EQ(actions.patchLists.size(), 1u);
    EXPECT_EQ(FakePanelActions::describe(actions.patchLists[0]), "history.paused=false");
    test::click(page().findChild<QWidget*>(QStringLiteral("clearHistory")));
    EXPECT_EQ(actions.callsOf("panelClearHistory").size(), 1u);
    test::click(page().findChild<QWidget*>(QStringLiteral("backButton")));
    EXPECT_FALSE(model->showingHistory);

    // With no shell attached a click still shows "Copied" but nothing is asked.
    model.setActions(nullptr);
    actions.clear();
    test::click(row("Something")->findChild<QWidget*>(QStringLiteral("copy")));
    EXPECT_EQ(meta("Something"), "Copied");
    page().perform(HistoryView::MenuAction::remove, history->entries().front().id);
    EXPECT_TRUE(actions.calls.empty());
}

TEST_F(HistoryPageTest, RowsAreMadeOnlyAsTheyScrollIntoView)
{
    // The entries lie one minute apart, number 0 being the oldest at 200 minutes before `now`,
    // 12:40Z, so all fall on one Berlin day.
    for (int i = 0; i < 200; ++i)
        history->add(fmt::format("Dictation number {}", i), std::nullopt, "", "", now - std::chrono::minutes(200 - i));
    scheduler.runPending();
    LazyColumn* list = page().list();
    EXPECT_LT(list->madeCount(), 30u);
    const int before = int(list->madeCount());
    // The height of the whole content lies beyond the scroll bar's range, so Qt clamps it to the
    // end, where number 0, the oldest entry, sits.
    list->verticalScrollBar()->setValue(list->widget()->height());
    EXPECT_GT(int(list->madeCount()), before);
    ASSERT_NE(row("Dictation number 0"), nullptr);
}

} // namespace
} // namespace tamblor
