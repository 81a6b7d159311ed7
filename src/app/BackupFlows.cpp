/*
 * Runs the export and import of a backup as coroutines that wait for file panels and alerts. The
 * public calls start a detached flow, a flag per direction turns away a second one while the first
 * is open, and the run methods do the work through the services handed in. An import reads and
 * checks the chosen file, asks, restores, and only then has the restored settings put in force.
 * Failures end in the log and an alert, a dismissed panel ends the flow silently.
 */
#include "app/BackupFlows.h"

#include "app/Alerts.h"
#include "app/FilePanels.h"
#include "pill/PillPresenter.h"
#include "settings/Log.h"
#include "support/Files.h"
#include "support/MainThread.h"
#include "support/Scheduler.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <fmt/format.h>

#include <utility>
#include <vector>

namespace tamblor {

namespace {

// Ends a flag's run however the flow ends.
class Running final {
public:
    explicit Running(bool& flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~Running() { m_flag = false; }
    // A copy would clear the flag when it died, while the flow was still running.
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

private:
    bool& m_flag;
};

} // namespace

BackupFlows::BackupFlows(Services services)
    : m_services(std::move(services))
{
}

// 5 March 2031 gives "Tamblor backup 2031-03-05.json"; a time the calendar can't convert gives the
// name without a date.
std::string BackupFlows::proposedName(const Calendar& calendar, Calendar::WallTime now)
{
    const auto local = calendar.localTime(now);
    if (!local)
        return "Tamblor backup.json";
    return fmt::format("Tamblor backup {:04}-{:02}-{:02}.json", local->date.year, local->date.month, local->date.day);
}

// Lists what the backup carries, in a fixed order: a config.json and an inbox of 12 entries read
// "settings, 12 notes".
std::string BackupFlows::contents(const Backup& backup)
{
    std::vector<std::string> parts;
    if (backup.files.contains("config.json"))
        parts.emplace_back("settings");
    if (backup.files.contains("dictionary.json"))
        parts.emplace_back("word list");
    if (backup.files.contains("inbox.json"))
        parts.push_back(fmt::format("{} notes", backup.noteCount()));
    if (backup.files.contains("stats.json"))
        parts.emplace_back("writing stats");
    return fmt::format("{}", fmt::join(parts, ", "));
}

// Month names and the time's form follow the system locale, while the order of month, day and year
// is fixed. Empty when the calendar can't convert the time.
std::string BackupFlows::dateText(const Calendar& calendar, Calendar::WallTime when)
{
    const auto local = calendar.localTime(when);
    if (!local)
        return {};
    const QLocale locale = QLocale::system();
    const QDate date(local->date.year, local->date.month, local->date.day);
    const QTime time(local->hour, local->minute);
    return (locale.toString(date, QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ")
        + locale.toString(time, QLocale::ShortFormat))
        .toStdString();
}

void BackupFlows::exportBackup()
{
    // Detached, so the caller doesn't wait for the person's answer. The flow keeps using this
    // object's services and flag, so the object must outlive it.
    exportBackup(quitToken).detach();
}

void BackupFlows::importBackup()
{
    importBackup(quitToken).detach();
}

Task<void> BackupFlows::exportBackup(CancellationToken token)
{
    // The flags are plain bools without a lock, so they are tested and set on the main thread
    // only.
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (m_exporting)
        co_return;
    // Lives in the coroutine's frame, so the flag stays set through every wait inside runExport
    // and clears when the flow finishes or throws.
    const Running running(m_exporting);
    co_await runExport(std::move(token));
}

Task<void> BackupFlows::importBackup(CancellationToken token)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (m_importing)
        co_return;
    const Running running(m_importing);
    co_await runImport(std::move(token));
}

Task<void> BackupFlows::runExport(CancellationToken token)
{
    if (m_services.closePopover)
        m_services.closePopover();
    // Read once, before the panel opens, so the proposed name and the backup's exportedAt agree
    // even if the panel stays open past midnight. The files themselves are read after a place is
    // chosen.
    const auto now = m_services.scheduler.wallNow();
    SavePanel panel;
    panel.title = "Export Tamblor backup";
    panel.message = "Your settings, word list and notes in one file. Your API key is not included.";
    panel.proposedName = proposedName(m_services.calendar, now);
    panel.extensions = {std::string("json")};
    const auto chosen = co_await m_services.panels.save(std::move(panel), token);
    if (!chosen)
        co_return;
    // Carries the error's text out of the handler, because co_await isn't allowed inside a catch
    // block.
    std::string failure;
    try {
        Backup::make(m_services.folder, m_services.version, now).writeTo(*chosen);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (failure.empty()) {
        Log::info("Backup exported to " + chosen->filename().string());
        m_services.pill.show(PillModel::Notice{"Backup saved", "checkmark.circle.fill"});
        m_services.pill.scheduleHide(1.6);
        co_return;
    }
    Log::error("Backup export failed: " + failure);
    Alert alert;
    alert.message = "Couldn't save the backup";
    alert.informativeText = failure;
    (void)co_await m_services.alerts.show(std::move(alert), token);
}

Task<void> BackupFlows::runImport(CancellationToken token)
{
    if (m_services.closePopover)
        m_services.closePopover();
    OpenPanel panel;
    panel.title = "Import Tamblor backup";
    panel.prompt = "Import";
    panel.extensions = {std::string("json")};
    const auto chosen = co_await m_services.panels.open(std::move(panel), token);
    if (!chosen)
        co_return;

    std::string failure;
    Backup backup;
    try {
        // Backup::read also decodes each known file, so a damaged backup is turned down before the
        // question is asked and before anything is written.
        backup = Backup::read(Files::read(*chosen));
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!failure.empty()) {
        co_await importFailed(std::move(failure), token);
        co_return;
    }

    const std::string text = "Backup from " + dateText(m_services.calendar, backup.exportedAt) + ": " + contents(backup)
        + ".\n\nYour current setup is copied to the \"backups\" folder in your settings folder first. Your API key "
          "isn't part of a backup and stays as it is.";
    Alert confirmation;
    confirmation.message = "Replace your current setup with this backup?";
    confirmation.informativeText = text;
    confirmation.buttons = {std::string("Replace"), std::string("Cancel")};
    // Answers are button positions: Replace is 0 and Cancel is 1. Only 0 goes on to the restore.
    confirmation.closeAnswer = 1;
    const std::size_t answer = co_await m_services.alerts.show(std::move(confirmation), token);
    if (answer != 0)
        co_return;

    std::filesystem::path safety;
    try {
        // The time is read afresh, so the safety folder is named for the moment of the restore,
        // not for when the panel opened. If a write fails, restore puts the earlier files back as
        // far as it can before it throws.
        safety = backup.restore(m_services.folder, m_services.scheduler.wallNow(), m_services.calendar);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!failure.empty()) {
        co_await importFailed(std::move(failure), token);
        co_return;
    }
    Log::info("Backup imported from " + chosen->filename().string() + "; previous setup kept in "
        + safety.filename().string());
    // Must follow the restore, since the new files are in the folder only once it has returned.
    if (m_services.putRestoredInForce)
        m_services.putRestoredInForce();
    m_services.pill.show(PillModel::Notice{"Backup restored", "checkmark.circle.fill"});
    m_services.pill.scheduleHide(1.6);
}

// Shared by both ways an import can fail, a backup that can't be read and a restore that throws.
// It logs before waiting on the alert, so the record doesn't depend on an answer.
Task<void> BackupFlows::importFailed(std::string description, CancellationToken token)
{
    Log::error("Backup import failed: " + description);
    Alert alert;
    alert.message = "Couldn't import the backup";
    alert.informativeText = std::move(description);
    (void)co_await m_services.alerts.show(std::move(alert), token);
}

} // namespace tamblor
