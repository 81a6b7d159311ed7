// The OpenRouter key dialog offscreen, as the program awaits it: each button's answer, the window
// closed, and the token firing while it is open.
#include "app/KeyDialog.h"
#include "panel/ViewTestSupport.h"
#include "support/Error.h"
#include "support/VirtualScheduler.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <optional>

namespace tamblor {
namespace {

QDialog* openKeyDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog && dialog->objectName() == QStringLiteral("keyDialog") && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

QPushButton* buttonTitled(QDialog& dialog, const QString& title)
{
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

struct Outcome {
    std::optional<KeyDialog::Answer> answer;
    bool cancelled = false;
};

Task<void> awaitAnswer(Task<KeyDialog::Answer> asked, Outcome* outcome)
{
    try {
        outcome->answer = co_await std::move(asked);
    } catch (const Cancelled&) {
        outcome->cancelled = true;
    }
}

class KeyDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::ensureViewApplication(); }

    // Opens the dialog and returns it once it shows; the event loop is not run in between.
    QDialog* open(CancellationToken token = {})
    {
        awaitAnswer(KeyDialog::ask(scheduler, KeyDialog::texts(false), std::move(token)), &outcome).detach();
        scheduler.runPending();
        return openKeyDialog();
    }

    void settle()
    {
        scheduler.runPending();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    VirtualScheduler scheduler;
    Outcome outcome;
};

TEST_F(KeyDialogTest, EachWayOutAnswersWithTheFieldsText)
{
    struct Case {
        QString button; // empty: the window is closed
        std::size_t answered;
    };
    const Case cases[] = {
        {QStringLiteral("Save"), KeyDialog::save},
        {QStringLiteral("Cancel"), KeyDialog::cancel},
        {QStringLiteral("Get a Key…"), KeyDialog::getKey},
        {QString(), KeyDialog::cancel},
    };
    for (const Case& c : cases) {
        outcome = {};
        QDialog* dialog = open();
        ASSERT_NE(dialog, nullptr) << c.button.toStdString();
        EXPECT_FALSE(outcome.answer) << "answered before anyone clicked";
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("keyField"));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->echoMode(), QLineEdit::Password);
        field->setText(QStringLiteral("sk-or-v1-typed"));
        if (c.button.isEmpty()) {
            dialog->close();
        } else {
            QPushButton* button = buttonTitled(*dialog, c.button);
            ASSERT_NE(button, nullptr) << c.button.toStdString();
            button->click();
        }
        settle();
        ASSERT_TRUE(outcome.answer) << c.button.toStdString();
        EXPECT_EQ(outcome.answer->button, c.answered) << c.button.toStdString();
        EXPECT_EQ(outcome.answer->text, "sk-or-v1-typed");
        EXPECT_FALSE(outcome.cancelled);
        EXPECT_EQ(openKeyDialog(), nullptr) << "the dialog stayed after " << c.button.toStdString();
    }
}

// Quitting while the dialog is open: it goes away and nothing is answered, also when the closing
// of every window reaches it before the token's news.
TEST_F(KeyDialogTest, TheTokenClosesTheOpenDialogWithoutAnAnswer)
{
    for (const bool windowsCloseFirst : {false, true}) {
        outcome = {};
        CancellationSource quit;
        QDialog* dialog = open(quit.token());
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QLineEdit*>(QStringLiteral("keyField"))->setText(QStringLiteral("sk-or-v1-half"));
        if (windowsCloseFirst)
            dialog->close();
        quit.cancel();
        settle();
        EXPECT_TRUE(outcome.cancelled) << windowsCloseFirst;
        EXPECT_FALSE(outcome.answer) << windowsCloseFirst;
        EXPECT_EQ(openKeyDialog(), nullptr) << windowsCloseFirst;
    }

    CancellationSource gone;
    gone.cancel();
    outcome = {};
    EXPECT_EQ(open(gone.token()), nullptr) << "a dialog opened for a job already called off";
    EXPECT_TRUE(outcome.cancelled);
}

} // namespace
} // namespace tamblor
