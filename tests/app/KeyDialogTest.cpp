// The OpenRouter key dialog offscreen, as the program awaits it: each button's answer, the window
// closed, the token firing while it is open, and what it says while it saves and when saving failed.
#include "app/KeyDialog.h"
#include "panel/ViewTestSupport.h"
#include "support/Error.h"
#include "support/SharedOutcome.h"
#include "support/VirtualScheduler.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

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

using Saved = std::expected<void, std::string>;

class KeyDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::ensureViewApplication(); }

    // Opens the dialog and returns it once it shows; the event loop is not run in between. Each
    // save is held until the test settles `saving`.
    QDialog* open(CancellationToken token = {})
    {
        KeyDialog::SaveStep save = [this](std::string text) {
            saved.push_back(std::move(text));
            saving.emplace(scheduler);
            return waitFor(*saving);
        };
        awaitAnswer(KeyDialog::ask(scheduler, KeyDialog::texts(false), std::move(save), std::move(token)), &outcome)
            .detach();
        scheduler.runPending();
        return openKeyDialog();
    }
    static Task<Saved> waitFor(SharedOutcome<Saved> held) { co_return co_await held.wait(); }

    void settle()
    {
        scheduler.runPending();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // What the dialog's status line says; empty while it is hidden.
    static std::string status(QDialog& dialog)
    {
        auto* line = dialog.findChild<QLabel*>(QStringLiteral("keySaveStatus"));
        return line && line->isVisibleTo(&dialog) ? line->text().toStdString() : std::string();
    }

    VirtualScheduler scheduler;
    Outcome outcome;
    std::vector<std::string> saved; // the texts each save was given
    std::optional<SharedOutcome<Saved>> saving;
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
        if (c.answered == KeyDialog::save) {
            settle();
            ASSERT_TRUE(saving);
            saving->succeed({});
        }
        settle();
        ASSERT_TRUE(outcome.answer) << c.button.toStdString();
        EXPECT_EQ(outcome.answer->button, c.answered) << c.button.toStdString();
        EXPECT_EQ(outcome.answer->text, "sk-or-v1-typed");
        EXPECT_FALSE(outcome.cancelled);
        EXPECT_EQ(openKeyDialog(), nullptr) << "the dialog stayed after " << c.button.toStdString();
    }
}

// Save keeps the dialog up and says so while the keyring is written, the field and buttons off
// and the window staying however it is closed; a refusal is said in the dialog, which can then be
// answered again; once stored, it closes with Save.
TEST_F(KeyDialogTest, WhileSavingItSaysSoAndAFailureIsSaidInIt)
{
    QDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(status(*dialog), "");
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("keyField"));
    field->setText(QStringLiteral("sk-or-v1-first"));
    buttonTitled(*dialog, QStringLiteral("Save"))->click();
    settle();
    EXPECT_EQ(saved, std::vector<std::string>{"sk-or-v1-first"});
    EXPECT_EQ(status(*dialog), "Saving…");
    EXPECT_FALSE(field->isEnabled());
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
    dialog->close();
    dialog->reject();
    settle();
    EXPECT_EQ(openKeyDialog(), dialog) << "closed while it saved";
    EXPECT_FALSE(outcome.answer);

    saving->succeed(std::unexpected(std::string("Keyring: the keyring is locked")));
    settle();
    ASSERT_EQ(openKeyDialog(), dialog);
    EXPECT_EQ(status(*dialog), "Couldn't save the key: Keyring: the keyring is locked");
    EXPECT_TRUE(field->isEnabled());
    EXPECT_EQ(field->text(), "sk-or-v1-first") << "kept for another try";
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();
    EXPECT_FALSE(outcome.answer);

    field->setText(QStringLiteral("sk-or-v1-second"));
    buttonTitled(*dialog, QStringLiteral("Save"))->click();
    settle();
    EXPECT_EQ(status(*dialog), "Saving…");
    saving->succeed({});
    settle();
    ASSERT_TRUE(outcome.answer);
    EXPECT_EQ(outcome.answer->button, KeyDialog::save);
    EXPECT_EQ(saved, (std::vector<std::string>{"sk-or-v1-first", "sk-or-v1-second"}));
    EXPECT_EQ(openKeyDialog(), nullptr);

    // Quitting while it saves closes it all the same.
    outcome = {};
    CancellationSource quit;
    dialog = open(quit.token());
    ASSERT_NE(dialog, nullptr);
    buttonTitled(*dialog, QStringLiteral("Save"))->click();
    settle();
    ASSERT_EQ(status(*dialog), "Saving…");
    quit.cancel();
    saving->fail(std::make_exception_ptr(Cancelled()));
    settle();
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(openKeyDialog(), nullptr);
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
