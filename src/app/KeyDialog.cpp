#include "app/KeyDialog.h"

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

Answer run(const Texts& texts)
{
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("keyDialog"));
    dialog.setWindowTitle(QString::fromStdString(texts.message));
    auto* layout = new QVBoxLayout(&dialog);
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
    Answer answer;
    for (std::size_t index = 0; index < texts.buttons.size(); ++index) {
        auto* button = new QPushButton(QString::fromStdString(texts.buttons[index]));
        button->setDefault(index == save);
        buttons->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, &dialog, [&answer, &dialog, index] {
            answer.button = index;
            dialog.accept();
        });
    }
    field->setFocus();
    dialog.activateWindow();
    dialog.exec();
    answer.text = field->text().toStdString();
    return answer;
}

} // namespace tamblor::KeyDialog
