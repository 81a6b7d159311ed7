/*
 * Builds the window that asks for the key and answers with the index of the button chosen and the
 * field's text. Save starts a detached task that awaits the caller's save step, then closes the
 * window or shows the reason and lets the user try again; the other buttons close it at once. The
 * click handlers, that task and the final answer share one button index, which starts as Cancel.
 * The order of the button texts must match the constants for save, cancel and getKey, since
 * buttons are told apart by position.
 */
#include "app/KeyDialog.h"

#include "app/OpenDialog.h"
#include "app/WidgetPlaces.h"
#include "support/MainThread.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tamblor::KeyDialog {

namespace {

// The dialog stays while it saves: the keyring may take a while to answer (a prompt to unlock
// it), and what it answered is said here. Quitting closes it all the same.
class Window final : public QDialog {
public:
    explicit Window(CancellationToken token)
        : m_token(std::move(token))
    {
    }

    // ask() sets these before the window can be used, and the methods below don't test them for
    // null. The dialog owns the widgets through its layout.
    QLineEdit* field = nullptr;
    QLabel* status = nullptr;
    std::vector<QPushButton*> buttons;

    void showSaving()
    {
        m_saving = true;
        setControlsEnabled(false);
        say(QString::fromUtf8(savingText));
    }
    void showFailure(const std::string& reason)
    {
        m_saving = false;
        setControlsEnabled(true);
        say(QString::fromStdString(failureText(reason)));
        // Comes after the controls are enabled again, because a disabled field can't take the
        // focus.
        field->setFocus();
    }
    void saved()
    {
        // Ends the save before closing, so keptOpen() no longer holds the window.
        m_saving = false;
        accept();
    }

    // Escape comes here without a close event, so the test in closeEvent() alone wouldn't stop it.
    void reject() override
    {
        if (!keptOpen())
            QDialog::reject();
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (keptOpen())
            event->ignore();
        else
            QDialog::closeEvent(event);
    }

private:
    // True during a save, but false as soon as the token fires, even if the save hasn't ended.
    bool keptOpen() const { return m_saving && !m_token.isCancelled(); }
    // The window grows to hold the line, so nothing above it is squeezed.
    void say(const QString& text)
    {
        status->setText(text);
        status->show();
        adjustSize();
    }
    void setControlsEnabled(bool enabled)
    {
        field->setEnabled(enabled);
        for (QPushButton* button : buttons)
            button->setEnabled(enabled);
    }

    CancellationToken m_token;
    bool m_saving = false;
};

// One Save: the dialog closes once the key is stored, and says why when it isn't.
Task<void> saveAndSay(QPointer<Window> window, SaveStep save, std::string text, std::shared_ptr<std::size_t> button)
{
    std::expected<void, std::string> saved;
    try {
        saved = co_await save(std::move(text));
    } catch (const Cancelled&) {
        co_return; // quitting: the token closes the dialog
    }
    // The dialog may be destroyed during the wait; the QPointer is null then.
    if (!window)
        co_return;
    if (!saved) {
        // The shared index is still Cancel here, so closing the window after a failed save doesn't
        // answer Save.
        window->showFailure(saved.error());
        co_return;
    }
    *button = KeyDialog::save;
    // The index is set before the window closes, so the answer says Save and not the initial
    // Cancel.
    window->saved();
}

} // namespace

// A key already saved changes only the title and the placeholder, which shows dots and nothing of
// the key itself.
Texts texts(bool keyPresent)
{
    return Texts{
        keyPresent ? "Change OpenRouter API Key" : "Add OpenRouter API Key",
        std::string("Paste a key from ") + siteHost
            + "/keys. It's stored only on this computer, in your keyring.\n"
              "Leave the box empty and click Save to remove the key.",
        keyPresent ? "•••••• (saved; paste a new one to replace)" : "sk-or-v1-…",
        {"Save", "Cancel", "Get a Key…"},
    };
}

std::string failureText(const std::string& reason)
{
    return "Couldn't save the key: " + reason;
}

Task<Answer> ask(Scheduler& scheduler, Texts texts, SaveStep save, CancellationToken token)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // A token that has already fired ends the call before any window is built.
    token.throwIfCancelled();
    auto* dialog = new Window(token);
    // raise() finds the dialog by this name.
    dialog->setObjectName(QStringLiteral("keyDialog"));
    dialog->setWindowTitle(QString::fromStdString(texts.message));
    auto* layout = new QVBoxLayout(dialog);
    auto* message = new QLabel(QString::fromStdString(texts.message));
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    message->setTextFormat(Qt::PlainText);
    layout->addWidget(message);
    auto* info = new QLabel(QString::fromStdString(texts.informativeText));
    info->setTextFormat(Qt::PlainText);
    info->setWordWrap(true);
    layout->addWidget(info);
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("keyField"));
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(QString::fromStdString(texts.placeholder));
    field->setFixedSize(340, 24);
    layout->addWidget(field);
    dialog->field = field;
    auto* status = new QLabel;
    status->setObjectName(QStringLiteral("keySaveStatus"));
    // The reason for a failed save is shown as it stands, even if it holds something that looks
    // like markup.
    status->setTextFormat(Qt::PlainText);
    status->setWordWrap(true);
    // Takes no room in the layout until say() shows it.
    status->hide();
    layout->addWidget(status);
    dialog->status = status;
    auto* buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    // Closing the window answers Cancel.
    auto button = std::make_shared<std::size_t>(cancel);
    QPointer<Window> window = dialog;
    for (std::size_t index = 0; index < texts.buttons.size(); ++index) {
        auto* push = new QPushButton(QString::fromStdString(texts.buttons[index]));
        push->setDefault(index == KeyDialog::save);
        buttons->addWidget(push);
        dialog->buttons.push_back(push);
        // The handler holds its own copies of the save step and the index. With the dialog as
        // context, it is disconnected when the dialog goes.
        QObject::connect(push, &QPushButton::clicked, dialog, [button, window, save, index] {
            if (!window)
                return;
            if (index != KeyDialog::save) {
                *button = index;
                // Cancel and "Get a Key…" both close with accept(), so only the index tells them
                // apart: 1 or 2.
                window->accept();
                return;
            }
            // Turns the buttons off first, so a second click can't start another save. The
            // disabled field keeps its text for the next line to read.
            window->showSaving();
            saveAndSay(window, save, window->field->text().toStdString(), button).detach();
        });
    }
    field->setFocus();
    WidgetPlaces::follow(*dialog);
    // Reads the index and the field when called, not now, so the field must still exist then.
    std::function<Answer(Window&)> answer = [button, field](Window&) {
        return Answer{*button, field->text().toStdString()};
    };
    co_return co_await openDialog(scheduler, dialog, std::move(answer), std::move(token));
}

void raise()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // Searching the open windows by name saves keeping a pointer to the dialog. One that is hidden
    // is passed over.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QStringLiteral("keyDialog") && widget->isVisible()) {
            widget->raise();
            widget->activateWindow();
        }
    }
}

} // namespace tamblor::KeyDialog
