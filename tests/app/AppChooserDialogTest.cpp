// The application chooser offscreen: the list a user reads, the search, what the accepting button
// needs, and the chooser as the program awaits it.
#include "app/AppChooserDialog.h"
#include "app/QtFilePanels.h"
#include "panel/ViewTestSupport.h"
#include "support/Error.h"
#include "support/VirtualScheduler.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tamblor {
namespace {

// An empty `localized` stands for an application without a translated name.
DesktopEntry entry(std::string id, std::string name, std::string localized = {})
{
    DesktopEntry app;
    app.id = std::move(id);
    app.name = std::move(name);
    app.localizedName = std::move(localized);
    return app;
}

// The entries are out of order on purpose, and one has a translation and one no name. Sorted
// without regard to case they read code, Dateien, Slack, Thunderbird, unnamed; plain byte order
// would put "code" after "Thunderbird", and the nameless entry shows its id.
AppPanel panel()
{
    return {"Choose an app", "Add",
        {entry("org.mozilla.Thunderbird", "Thunderbird"), entry("org.gnome.Nautilus", "Files", "Dateien"),
            entry("code", "code"), entry("com.slack.Slack", "Slack"), entry("unnamed", "")}};
}

// Hidden rows still count in count(), so each row is asked whether it is hidden. The order is the
// list's own.
std::vector<std::string> shownRows(const AppChooserDialog& dialog)
{
    std::vector<std::string> rows;
    for (int row = 0; row < dialog.list()->count(); ++row)
        if (!dialog.list()->item(row)->isHidden())
            rows.push_back(dialog.list()->item(row)->text().toStdString());
    return rows;
}

// sendEvent delivers before it returns, so the event can live on the stack and the dialog has
// reacted by the next line of the test.
void typeReturn(QWidget* widget)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

class AppChooserDialogTest : public ::testing::Test {
protected:
    // Qt needs its application object before the first widget is made.
    static void SetUpTestSuite() { test::ensureViewApplication(); }
};

TEST_F(AppChooserDialogTest, ListsByTheNameAUserSeesAndAddsOnlyAChoice)
{
    AppChooserDialog dialog(panel());
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Choose an app");
    EXPECT_EQ(dialog.acceptButton()->text(), "Add");
    EXPECT_EQ(shownRows(dialog), (std::vector<std::string>{"code", "Dateien", "Slack", "Thunderbird", "unnamed"}));
    EXPECT_FALSE(dialog.acceptButton()->isEnabled());
    // Return with nothing chosen adds nothing.
    typeReturn(dialog.searchField());
    // Rejected is also the result a dialog starts with, so this shows only that Return didn't
    // accept.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.chosen());

    // Row 3 of the sorted list is Thunderbird, while index 3 in panel() is Slack: the id checked
    // below shows that the row leads to its own entry.
    dialog.list()->setCurrentRow(3);
    EXPECT_TRUE(dialog.acceptButton()->isEnabled());
    dialog.acceptButton()->click();
    ASSERT_TRUE(dialog.chosen());
    EXPECT_EQ(dialog.chosen()->id, "org.mozilla.Thunderbird");
}

TEST_F(AppChooserDialogTest, TheSearchNarrowsTheListAndTheSelectionFollowsIt)
{
    // Without a `selectedId` the button must be disabled and Return must take nothing.
    struct Case {
        const char* typed;
        std::vector<std::string> rows;
        std::optional<std::string> selectedId; // the first row found, for Return
    };
    const std::vector<Case> cases = {
        {"sl", {"Slack"}, "com.slack.Slack"},
        {"FILES", {"Dateien"}, "org.gnome.Nautilus"}, // the name as written counts too
        {"nautilus", {"Dateien"}, "org.gnome.Nautilus"}, // and the id
        {"  thunder ", {"Thunderbird"}, "org.mozilla.Thunderbird"},
        {"zzz", {}, std::nullopt},
        {"", {"code", "Dateien", "Slack", "Thunderbird", "unnamed"}, std::nullopt},
    };
    // Return can accept and close the dialog, so each case gets a new one.
    for (const Case& row : cases) {
        AppChooserDialog dialog(panel());
        dialog.show();
        dialog.searchField()->setText(QString::fromUtf8(row.typed));
        EXPECT_EQ(shownRows(dialog), row.rows) << row.typed;
        EXPECT_EQ(dialog.acceptButton()->isEnabled(), row.selectedId.has_value()) << row.typed;
        typeReturn(dialog.searchField());
        EXPECT_EQ(dialog.chosen() ? std::optional(dialog.chosen()->id) : std::nullopt, row.selectedId) << row.typed;
    }

    // A choice the search hides is never added unseen.
    AppChooserDialog dialog(panel());
    // "code" is selected first and then hidden by "slack", so the selection has to move to the row
    // still shown. With "zzz" no row is left to take it, and the button goes off.
    dialog.list()->setCurrentRow(0); // code
    dialog.searchField()->setText(QStringLiteral("slack"));
    const auto selected = dialog.list()->selectedItems();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.front()->text(), "Slack");
    dialog.searchField()->setText(QStringLiteral("zzz"));
    EXPECT_FALSE(dialog.acceptButton()->isEnabled());
}

TEST_F(AppChooserDialogTest, ADoubleClickTakesTheRowAndCancelTakesNothing)
{
    AppChooserDialog taken(panel());
    // The signal is emitted directly because the platform's style decides which click activates an
    // item. Item 1 is "Dateien", whose id is org.gnome.Nautilus.
    emit taken.list()->itemActivated(taken.list()->item(1));
    ASSERT_TRUE(taken.chosen());
    EXPECT_EQ(taken.chosen()->id, "org.gnome.Nautilus");

    AppChooserDialog cancelled(panel());
    cancelled.list()->setCurrentRow(1);
    // A row is selected at this point, so the empty choice comes from the cancel and not from a
    // missing selection.
    cancelled.reject();
    EXPECT_FALSE(cancelled.chosen());
}

// Waits for the chooser's answer, or for its cancel.
Task<void> awaitChoice(Task<std::optional<DesktopEntry>> chosen,
    std::optional<std::optional<DesktopEntry>>* answer,
    bool* cancelled)
{
    // A cancel becomes a flag the test can read, and `answer` stays as it was.
    try {
        *answer = co_await std::move(chosen);
    } catch (const Cancelled&) {
        *cancelled = true;
    }
}

// Hidden windows are listed too, so a chooser that is closed but not yet deleted must not pass for
// an open one.
AppChooserDialog* openChooser()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* chooser = dynamic_cast<AppChooserDialog*>(widget); chooser && chooser->isVisible())
            return chooser;
    return nullptr;
}

TEST_F(AppChooserDialogTest, ThePanelsResumeWithTheChoiceOrEndWhenTheTokenFires)
{
    VirtualScheduler scheduler;
    QtFilePanels panels(scheduler);

    // The outer optional is set once the task has returned; the inner one is what it returned,
    // empty for no choice.
    std::optional<std::optional<DesktopEntry>> answer;
    bool cancelled = false;
    // Detached, so the test goes on while the chooser waits. The next runPending must leave the
    // dialog open, and the one after Return lets the coroutine resume with the choice.
    awaitChoice(panels.chooseApp(panel(), {}), &answer, &cancelled).detach();
    scheduler.runPending();
    AppChooserDialog* dialog = openChooser();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    dialog->searchField()->setText(QStringLiteral("slack"));
    typeReturn(dialog->searchField());
    scheduler.runPending();
    ASSERT_TRUE(answer);
    ASSERT_TRUE(*answer);
    EXPECT_EQ((*answer)->id, "com.slack.Slack");
    // No event loop runs here, so a deferred delete happens only when it is sent by hand.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(openChooser(), nullptr);

    CancellationSource quit;
    // Cleared so that the check after the cancel speaks of this second chooser and not of Slack.
    answer.reset();
    awaitChoice(panels.chooseApp(panel(), quit.token()), &answer, &cancelled).detach();
    scheduler.runPending();
    ASSERT_NE(openChooser(), nullptr);
    quit.cancel();
    scheduler.runPending();
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(answer);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(openChooser(), nullptr);
}

} // namespace
} // namespace tamblor
