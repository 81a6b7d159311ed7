#include "app/QtFilePanels.h"

#include "support/Scheduler.h"
#include "support/SharedOutcome.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QStringList>

#include <memory>

namespace tamblor {

namespace {

QString nameFilter(const std::vector<std::string>& extensions)
{
    if (extensions.empty())
        return QStringLiteral("All files (*)");
    QStringList patterns;
    for (const std::string& extension : extensions)
        patterns << QStringLiteral("*.") + QString::fromStdString(extension);
    return QStringLiteral("%1 (%2)").arg(QString::fromStdString(extensions.front()).toUpper(), patterns.join(' '));
}

// Runs the dialog and waits for its answer; closing it when the token fires.
Task<std::optional<std::filesystem::path>> run(Scheduler& scheduler, QFileDialog* created, CancellationToken token)
{
    QPointer<QFileDialog> dialog = created;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    SharedOutcome<std::optional<std::filesystem::path>> outcome(scheduler);
    auto chosen = std::make_shared<std::optional<std::filesystem::path>>();
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen](const QString& file) {
        if (!file.isEmpty())
            *chosen = std::filesystem::path(file.toStdString());
    });
    QObject::connect(dialog, &QDialog::finished, dialog, [outcome, chosen](int) mutable { outcome.succeed(*chosen); });

    Scheduler* loop = &scheduler;
    CancellationRegistration registration = token.onCancel([loop, outcome, dialog]() mutable {
        loop->post([outcome, dialog]() mutable {
            outcome.fail(std::make_exception_ptr(Cancelled()));
            if (dialog)
                dialog->close();
        });
    });
    dialog->open();
    dialog->raise();
    dialog->activateWindow();
    auto result = co_await outcome.wait();
    token.throwIfCancelled();
    co_return result;
}

} // namespace

QtFilePanels::QtFilePanels(Scheduler& scheduler)
    : m_scheduler(scheduler)
{
}

Task<std::optional<std::filesystem::path>> QtFilePanels::save(SavePanel panel, CancellationToken token)
{
    token.throwIfCancelled();
    auto* dialog = new QFileDialog(nullptr, QString::fromStdString(panel.title));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(nameFilter(panel.extensions));
    if (!panel.extensions.empty())
        dialog->setDefaultSuffix(QString::fromStdString(panel.extensions.front()));
    dialog->setDirectory(QDir::homePath());
    dialog->selectFile(QString::fromStdString(panel.proposedName));
    if (!panel.message.empty())
        dialog->setLabelText(QFileDialog::FileName, QString::fromStdString(panel.message));
    return run(m_scheduler, dialog, std::move(token));
}

Task<std::optional<std::filesystem::path>> QtFilePanels::open(OpenPanel panel, CancellationToken token)
{
    token.throwIfCancelled();
    auto* dialog = new QFileDialog(nullptr, QString::fromStdString(panel.title));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(nameFilter(panel.extensions));
    dialog->setDirectory(QDir::homePath());
    if (!panel.prompt.empty())
        dialog->setLabelText(QFileDialog::Accept, QString::fromStdString(panel.prompt));
    return run(m_scheduler, dialog, std::move(token));
}

} // namespace tamblor
