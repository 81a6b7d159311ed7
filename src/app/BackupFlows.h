#pragma once

#include "panel/BackupPanelActions.h"
#include "app/Backup.h"
#include "platform/Calendar.h"
#include "support/Cancellation.h"
#include "support/Task.h"

#include <filesystem>
#include <functional>
#include <string>

namespace tamblor {

class Alerts;
class FilePanels;
class PillPresenter;
class Scheduler;

// The user's side of a backup: saving the setup to a file the user chooses, and restoring one
// after a confirmation, with the messages of each step. Main thread only; one export and one
// import at a time (a second request while one runs is ignored).
class BackupFlows final : public BackupPanelActions {
public:
    struct Services {
        Scheduler& scheduler;
        Alerts& alerts;
        FilePanels& panels;
        PillPresenter& pill;
        Calendar calendar;
        // The settings folder the backup is made from and restored into.
        std::filesystem::path folder;
        // The program's version, written into the backup.
        std::string version;
        // Closes the panel's popover before a file panel opens.
        std::function<void()> closePopover;
        // Puts restored files in force: the inbox, the statistics, then the settings.
        std::function<void()> putRestoredInForce;
    };

    explicit BackupFlows(Services services);

    Task<void> exportBackup(CancellationToken token);
    Task<void> importBackup(CancellationToken token);
    // Started from the panel: they end when the program quits.
    void exportBackup() override;
    void importBackup() override;
    CancellationToken quitToken;

    // "Tamblor backup 2026-03-02.json": the local date of `now`.
    static std::string proposedName(const Calendar& calendar, Calendar::WallTime now);
    // "settings, word list, 3 notes, writing stats": what the backup holds, in that order.
    static std::string contents(const Backup& backup);
    // The export date in the desktop's medium date and short time style.
    static std::string dateText(const Calendar& calendar, Calendar::WallTime when);

private:
    Task<void> runExport(CancellationToken token);
    Task<void> runImport(CancellationToken token);
    Task<void> importFailed(std::string description, CancellationToken token);

    Services m_services;
    bool m_exporting = false;
    bool m_importing = false;
};

} // namespace tamblor
