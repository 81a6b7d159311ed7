// The panel's pop-up offscreen: where it goes, what opening and closing do, a click on the icon
// while it is open, and a key capture that the closing cancels.
#include "app/HotkeyCapture.h"
#include "app/Popover.h"
#include "app/PopoverHost.h"
#include "panel/PanelModel.h"
#include "panel/PanelView.h"
#include "panel/ViewTestSupport.h"
#include "platform/sim/SimKeyEvents.h"
#include "platform/sim/SimWorkspace.h"
#include "support/VirtualScheduler.h"

#include <QKeyEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace tamblor {
namespace {

using namespace std::chrono_literals;

TEST(PopoverPlacement, UnderTheIconAboveWithoutRoomClampedOrByTheCursor)
{
    const QRect screen(0, 0, 1280, 800);
    const QSize size(360, 560);
    struct Case {
        const char* name;
        std::optional<QRect> icon;
        QPoint cursor;
        QPoint at;
    };
    const std::vector<Case> cases = {
        {"under an icon in a top panel", QRect(600, 0, 32, 32), {}, {435, 32}},
        {"kept inside on the right", QRect(1248, 0, 32, 32), {}, {920, 32}},
        {"kept inside on the left", QRect(0, 0, 24, 24), {}, {0, 24}},
        {"above an icon in a bottom panel", QRect(600, 770, 30, 30), {}, {434, 210}},
        {"by the cursor without an icon", std::nullopt, {100, 100}, {0, 101}},
        {"no room above or below: kept inside", std::nullopt, {100, 400}, {0, 240}},
        {"by the cursor near the bottom: above it", std::nullopt, {700, 780}, {520, 220}},
        {"an empty icon rectangle counts as none", QRect(), {700, 10}, {520, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Popover::placement(c.icon, screen, size, c.cursor), c.at);
    }
    // A screen of its own elsewhere on the desktop.
    EXPECT_EQ(Popover::placement(QRect(2500, 0, 20, 20), QRect(1280, 0, 1280, 1024), size, {}), QPoint(2200, 20));
}

class PopoverHostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::ensureViewApplication(); }

    PopoverHost::Hooks hooks()
    {
        return {
            .iconGeometry = [this] { return icon; },
            .refreshPanel = [this] { calls.push_back("refreshPanel"); },
            .refreshCatalogIfStale = [this] { calls.push_back("refreshCatalog"); },
            .activate = [this](const RunningApplication& app) { calls.push_back("activate " + app.localizedName); },
        };
    }

    // A press outside the open pop-up at a global point: the pop-up closes.
    void pressOutside(QPoint global)
    {
        Popover* popover = host.popover();
        const QPointF local = popover->mapFromGlobal(QPointF(global));
        QMouseEvent press(
            QEvent::MouseButtonPress, local, QPointF(global), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(popover, &press);
        test::settle();
    }

    VirtualScheduler scheduler;
    PanelModel model{scheduler};
    SimKeyEvents keys;
    SimWorkspace workspace;
    std::vector<bool> suspended;
    HotkeyCapture capture{model, keys, scheduler,
        {
            .setSuspended = [this](bool on) { suspended.push_back(on); },
            .hotkey = [] { return std::string("right_option"); },
            .noteHotkey = [] { return std::string("right_control"); },
            .storeHotkey = [](std::string) {},
            .storeNoteHotkey = [](std::string) {},
        }};
    std::optional<QRect> icon = QRect(600, 0, 32, 32);
    std::vector<std::string> calls;
    PopoverHost host{model, scheduler, &workspace, capture, {}, hooks()};
};

RunningApplication app(std::int32_t pid, std::string name)
{
    RunningApplication result;
    result.pid = pid;
    result.identifier = name;
    result.localizedName = std::move(name);
    return result;
}

TEST_F(PopoverHostTest, OpeningShowsTheTabsRefreshedAndTogglingAgainCloses)
{
    model.modify([](PanelModel::State& s) {
        s.tab = PanelModel::Tab::words;
        s.showingHistory = true;
        s.showingModelPicker = true;
    });
    workspace.setFrontmost(app(100, "Editor"));
    host.togglePanel();
    scheduler.runPending();
    ASSERT_TRUE(host.isShown());
    EXPECT_EQ(calls, (std::vector<std::string>{"refreshPanel", "refreshCatalog"}));
    EXPECT_FALSE(model->showingHistory);
    EXPECT_FALSE(model->showingModelPicker);
    EXPECT_EQ(model->tab, PanelModel::Tab::words);
    EXPECT_EQ(host.popover()->panelView()->shownPage(), PanelPage::words);
    EXPECT_EQ(host.popover()->size(), QSize(360, 560));
    EXPECT_EQ(host.previousApp()->localizedName, "Editor");

    Popover* made = host.popover();
    host.togglePanel();
    EXPECT_FALSE(host.isShown());
    host.togglePanel();
    EXPECT_TRUE(host.isShown());
    EXPECT_EQ(host.popover(), made) << "made once";
}

TEST_F(PopoverHostTest, HeldOpenItIsAPlainWindowWhereItWasAndAPopUpAgainAfterTheLastHold)
{
    PopoverHost::Hold early = host.holdOpen(); // before the first opening: nothing to hold
    workspace.setFrontmost(app(100, "Editor"));
    host.togglePanel();
    scheduler.runPending();
    Popover* popover = host.popover();
    const QPoint at = popover->pos();
    calls.clear();

    std::optional<PopoverHost::Hold> first = host.holdOpen();
    std::optional<PopoverHost::Hold> second = host.holdOpen();
    scheduler.runPending();
    EXPECT_TRUE(host.isShown());
    EXPECT_FALSE(popover->isTransient());
    EXPECT_NE(popover->windowType(), Qt::Popup);
    EXPECT_EQ(popover->pos(), at);
    EXPECT_TRUE(calls.empty()) << "switching is no closing: nothing handed back";

    first.reset();
    EXPECT_FALSE(popover->isTransient());
    second.reset();
    scheduler.runPending();
    EXPECT_TRUE(popover->isTransient());
    EXPECT_EQ(popover->windowType(), Qt::Popup);
    EXPECT_TRUE(host.isShown());
    EXPECT_EQ(popover->pos(), at);
    EXPECT_TRUE(calls.empty());

    // Closed while held, it stays closed when the hold goes.
    first = host.holdOpen();
    host.togglePanel();
    EXPECT_FALSE(host.isShown());
    first.reset();
    EXPECT_FALSE(host.isShown());
    EXPECT_TRUE(popover->isTransient());
}

TEST_F(PopoverHostTest, ThePreviousApplicationIsKeptWhileTheProgramItselfIsInFront)
{
    workspace.setFrontmost(app(100, "Editor"));
    host.togglePanel();
    host.togglePanel();
    scheduler.runPending();
    EXPECT_TRUE(calls.empty() || calls.back() != "activate Editor") << "the editor was still in front";
    // Opened again from the program's own window: the earlier application stays the one to go back to.
    workspace.setFrontmost(app(workspace.ownPid(), "Tamblor"));
    host.togglePanel();
    EXPECT_EQ(host.previousApp()->localizedName, "Editor");
    calls.clear();
    host.togglePanel();
    scheduler.runPending();
    EXPECT_EQ(calls, std::vector<std::string>{"activate Editor"});

    // Closed by a click into another application: that one stays in front.
    host.togglePanel();
    calls.clear();
    workspace.setFrontmost(app(200, "Browser"));
    host.close();
    scheduler.runPending();
    EXPECT_TRUE(calls.empty());
}

TEST_F(PopoverHostTest, AClickOnTheIconWhileOpenOnlyClosesIt)
{
    host.togglePanel();
    ASSERT_TRUE(host.isShown());
    // The press on the icon closes the pop-up; the icon's activation follows as its own event.
    pressOutside(QPoint(610, 10));
    EXPECT_FALSE(host.isShown());
    scheduler.advance(100ms);
    host.togglePanel();
    EXPECT_FALSE(host.isShown());
    // The next click opens it again.
    host.togglePanel();
    EXPECT_TRUE(host.isShown());

    // A press elsewhere closes it, and a later click on the icon opens it.
    pressOutside(QPoint(100, 700));
    EXPECT_FALSE(host.isShown());
    host.togglePanel();
    EXPECT_TRUE(host.isShown());

    // A press on the icon whose activation never comes doesn't eat a later click.
    pressOutside(QPoint(610, 10));
    scheduler.advance(2s);
    host.togglePanel();
    EXPECT_TRUE(host.isShown());

    // With no icon rectangle (a tray that doesn't say), the press that closed it is taken as the icon's.
    icon.reset();
    pressOutside(QPoint(610, 10));
    host.togglePanel();
    EXPECT_FALSE(host.isShown());
}

TEST_F(PopoverHostTest, ClosingMidCaptureCancelsItAndKeysAreSwallowedWhileItRuns)
{
    host.togglePanel();
    Popover* popover = host.popover();
    auto* field = new QLineEdit(popover->panelView()->page(PanelPage::home));
    field->show();
    field->setFocus();

    capture.beginNoteKey();
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(field, &letter);
    EXPECT_TRUE(field->text().isEmpty()) << "swallowed during the capture";
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(popover, &escape);
    EXPECT_TRUE(host.isShown()) << "Escape doesn't close the panel during a capture";

    host.togglePanel();
    EXPECT_FALSE(host.isShown());
    EXPECT_FALSE(capture.isCapturing());
    EXPECT_FALSE(model->capturingNoteHotkey);
    EXPECT_EQ(keys.listenerCount(), 0u);
    scheduler.advance(400ms);
    EXPECT_EQ(suspended, (std::vector<bool>{true, false}));

    // Without a capture, keys reach the panel again, and an Escape the field doesn't take closes it.
    host.togglePanel();
    field->setFocus();
    QApplication::sendEvent(field, &letter);
    EXPECT_EQ(field->text(), QStringLiteral("a"));
    QKeyEvent escapeInField(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(field, &escapeInField);
    EXPECT_FALSE(host.isShown());
}

} // namespace
} // namespace tamblor
