#include "app/QtFilePanels.h"

#include "app/AppChooserDialog.h"

#include "support/Scheduler.h"
#include "support/SharedOutcome.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QStringList>

#include <functional>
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

// Shows the dialog and waits until it finishes, closing it when the token fires first; `answer`
// reads the choice from the dialog as it finishes.
template <typename Dialog, typename Answer>
Task<Answer> run(Scheduler& scheduler, Dialog* created, std::function<Answer(Dialog&)> answer, CancellationToken token)
{
    QPointer<Dialog> dialog = created;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    SharedOutcome<Answer> outcome(scheduler);
    QObject::connect(dialog, &QDialog::finished, dialog,
        [outcome, dialog, answer](int) mutable { outcome.succeed(dialog ? answer(*dialog) : Answer{}); });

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

Task<std::optional<std::filesystem::path>>
runFileDialog(Scheduler& scheduler, QFileDialog* created, CancellationToken token)
{
    auto chosen = std::make_shared<std::optional<std::filesystem::path>>();
    QObject::connect(created, &QFileDialog::fileSelected, created, [chosen](const QString& file) {
        if (!file.isEmpty())
            *chosen = std::filesystem::path(file.toStdString());
    });
    std::function<std::optional<std::filesystem::path>(QFileDialog&)> answer
        = [chosen](QFileDialog&) { return *chosen; };
    return run(scheduler, created, std::move(answer), std::move(token));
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
    return runFileDialog(m_scheduler, dialog, std::move(token));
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
    return runFileDialog(m_scheduler, dialog, std::move(token));
}

Task<std::optional<DesktopEntry>> QtFilePanels::chooseApp(AppPanel panel, CancellationToken token)
{
    token.throwIfCancelled();
    auto* dialog = new AppChooserDialog(panel);
    std::function<std::optional<DesktopEntry>(AppChooserDialog&)> answer
        = [](AppChooserDialog& chooser) { return chooser.chosen(); };
    return run(m_scheduler, dialog, std::move(answer), std::move(token));
}

} // namespace tamblor
