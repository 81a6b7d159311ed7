#include "app/KeyDialog.h"

#include "app/OpenDialog.h"
#include "support/MainThread.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tamblor::KeyDialog {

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

Task<Answer> ask(Scheduler& scheduler, Texts texts, CancellationToken token)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    token.throwIfCancelled();
    auto* dialog = new QDialog;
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
    auto* buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    // Closing the window answers Cancel.
    auto button = std::make_shared<std::size_t>(cancel);
    for (std::size_t index = 0; index < texts.buttons.size(); ++index) {
        auto* push = new QPushButton(QString::fromStdString(texts.buttons[index]));
        push->setDefault(index == save);
        buttons->addWidget(push);
        QObject::connect(push, &QPushButton::clicked, dialog, [button, dialog, index] {
            *button = index;
            dialog->accept();
        });
    }
    field->setFocus();
    std::function<Answer(QDialog&)> answer = [button, field](QDialog&) {
        return Answer{*button, field->text().toStdString()};
    };
    co_return co_await openDialog(scheduler, dialog, std::move(answer), std::move(token));
}

void raise()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QStringLiteral("keyDialog") && widget->isVisible()) {
            widget->raise();
            widget->activateWindow();
        }
    }
}

} // namespace tamblor::KeyDialog
