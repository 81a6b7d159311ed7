/*
 * Builds the dialog of an alert and turns its closing into an awaited button index. The index
 * lives in a shared value that the button handlers write and the final callback reads, so it
 * doesn't depend on the dialog, which deletes itself on close. show() puts the alert's closeAnswer
 * there first, and a click overwrites it.
 */
#include "app/QtAlerts.h"

#include "app/OpenDialog.h"
#include "support/MainThread.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace tamblor {

namespace {

// The dialog of one alert; `answer` holds the index of the button that closed it.
QDialog* makeDialog(const Alert& alert, const std::shared_ptr<std::size_t>& answer)
{
    auto* dialog = new QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Tamblor"));
    auto* layout = new QVBoxLayout(dialog);
    // The window keeps to the size its content asks for, and the user can't resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* message = new QLabel(QString::fromStdString(alert.message));
    // Without this Qt guesses the format, and a message that looks like markup would be rendered
    // as such.
    message->setTextFormat(Qt::PlainText);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    layout->addWidget(message);

    if (!alert.informativeText.empty()) {
        auto* text = new QLabel(QString::fromStdString(alert.informativeText));
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setFixedWidth(440);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(text);
    }

    auto* row = new QHBoxLayout;
    row->addStretch();
    // An alert without buttons still gets one, which answers 0.
    const std::vector<std::string> titles = alert.buttons.empty() ? std::vector<std::string>{"OK"} : alert.buttons;
    for (std::size_t index = 0; index < titles.size(); ++index) {
        auto* button = new QPushButton(QString::fromStdString(titles[index]));
        // Buttons in a QDialog are auto-default, so a focused one would otherwise take over Enter
        // from the first.
        button->setAutoDefault(false);
        if (index == 0)
            button->setDefault(true);
        // The index is stored before accept(), so whatever reacts to the closing reads the clicked
        // button.
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, answer, index] {
            *answer = index;
            dialog->accept();
        });
        row->addWidget(button);
    }
    layout->addLayout(row);
    return dialog;
}

} // namespace

QtAlerts::QtAlerts(Scheduler& scheduler)
    : m_scheduler(scheduler)
{
}

Task<std::size_t> QtAlerts::show(Alert alert, CancellationToken token)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    token.throwIfCancelled();
    // Escape and the window's close button don't write here, so closeAnswer stands for them.
    auto answer = std::make_shared<std::size_t>(alert.closeAnswer);
    std::function<std::size_t(QDialog&)> chosen = [answer](QDialog&) { return *answer; };
    co_return co_await openDialog(m_scheduler, makeDialog(alert, answer), std::move(chosen), std::move(token));
}

} // namespace tamblor
