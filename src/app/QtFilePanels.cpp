/*
 * Each panel method checks for cancellation, sets up a dialog and hands it to openDialog with a
 * function that reads the result once it is answered. Saving and opening share runFileDialog,
 * which collects the path from the dialog's fileSelected signal, while the application chooser is
 * asked for its choice directly. For the file dialogs an empty optional means that no file was
 * selected.
 */
#include "app/QtFilePanels.h"

#include "app/AppChooserDialog.h"
#include "app/OpenDialog.h"
#include "support/MainThread.h"

#include <QDir>
#include <QFileDialog>
#include <QStringList>

#include <functional>
#include <memory>

namespace tamblor {

namespace {

// Makes a single filter of all the extensions, labelled with the first: "wav" and "mp3" give "WAV
// (*.wav *.mp3)".
QString nameFilter(const std::vector<std::string>& extensions)
{
    if (extensions.empty())
        return QStringLiteral("All files (*)");
    QStringList patterns;
    for (const std::string& extension : extensions)
        patterns << QStringLiteral("*.") + QString::fromStdString(extension);
    return QStringLiteral("%1 (%2)").arg(QString::fromStdString(extensions.front()).toUpper(), patterns.join(' '));
}

Task<std::optional<std::filesystem::path>>
runFileDialog(Scheduler& scheduler, QFileDialog* created, CancellationToken token)
{
    // Shared by the signal handler and the answer function, so neither depends on this call's
    // stack. It stays empty on a cancel, because fileSelected is emitted only when the dialog is
    // accepted.
    auto chosen = std::make_shared<std::optional<std::filesystem::path>>();
    // The dialog is also the context object, so the connection ends with it.
    QObject::connect(created, &QFileDialog::fileSelected, created, [chosen](const QString& file) {
        if (!file.isEmpty())
            *chosen = std::filesystem::path(file.toStdString());
    });
    std::function<std::optional<std::filesystem::path>(QFileDialog&)> answer
        = [chosen](QFileDialog&) { return *chosen; };
    return openDialog(scheduler, created, std::move(answer), std::move(token));
}

} // namespace

QtFilePanels::QtFilePanels(Scheduler& scheduler)
    : m_scheduler(scheduler)
{
}

Task<std::optional<std::filesystem::path>> QtFilePanels::save(SavePanel panel, CancellationToken token)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // This method is no coroutine: a cancelled token throws straight to the caller, before a
    // dialog or a task exists. The same goes for open() and chooseApp().
    token.throwIfCancelled();
    auto* dialog = new QFileDialog(nullptr, QString::fromStdString(panel.title));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // AnyFile accepts a name that doesn't exist yet, which saving needs.
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(nameFilter(panel.extensions));
    // Qt adds this suffix to a typed name that has none: with "txt" first, "notes" becomes
    // "notes.txt".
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
    TAMBLOR_ASSERT_MAIN_THREAD();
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
    TAMBLOR_ASSERT_MAIN_THREAD();
    token.throwIfCancelled();
    auto* dialog = new AppChooserDialog(panel);
    // The answer is read from the dialog itself, so no shared holder is needed as in
    // runFileDialog.
    std::function<std::optional<DesktopEntry>(AppChooserDialog&)> answer
        = [](AppChooserDialog& chooser) { return chooser.chosen(); };
    return openDialog(m_scheduler, dialog, std::move(answer), std::move(token));
}

} // namespace tamblor
