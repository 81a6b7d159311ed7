#include "app/QtAlerts.h"

#include "support/SharedOutcome.h"
#include "support/Error.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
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
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* message = new QLabel(QString::fromStdString(alert.message));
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
    const std::vector<std::string> titles = alert.buttons.empty() ? std::vector<std::string>{"OK"} : alert.buttons;
    for (std::size_t index = 0; index < titles.size(); ++index) {
        auto* button = new QPushButton(QString::fromStdString(titles[index]));
        button->setAutoDefault(false);
        if (index == 0)
            button->setDefault(true);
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
    token.throwIfCancelled();
    SharedOutcome<std::size_t> outcome(m_scheduler);
    auto answer = std::make_shared<std::size_t>(alert.closeAnswer);
    QPointer<QDialog> dialog = makeDialog(alert, answer);
    QObject::connect(dialog, &QDialog::finished, dialog, [outcome, answer](int) mutable { outcome.succeed(*answer); });

    Scheduler* scheduler = &m_scheduler;
    CancellationRegistration registration = token.onCancel([scheduler, outcome, dialog]() mutable {
        scheduler->post([outcome, dialog]() mutable {
            outcome.fail(std::make_exception_ptr(Cancelled()));
            if (dialog)
                dialog->close();
        });
    });

    dialog->open();
    dialog->raise();
    dialog->activateWindow();
    const std::size_t chosen = co_await outcome.wait();
    // Quitting closes every window, which may answer the alert before the token's news arrives.
    token.throwIfCancelled();
    co_return chosen;
}

} // namespace tamblor
