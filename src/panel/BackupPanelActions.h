#pragma once

namespace tamblor {

// Backing the settings up into one file and restoring them from it.
// What the panel's views ask of it, through PanelActions. Main thread only; every operation returns at
// once (long work runs as a job).
class BackupPanelActions {
public:
    virtual ~BackupPanelActions() = default;

    virtual void exportBackup() = 0;
    virtual void importBackup() = 0;

protected:
    BackupPanelActions() = default;
    BackupPanelActions(const BackupPanelActions&) = default;
    BackupPanelActions& operator=(const BackupPanelActions&) = default;
};

} // namespace tamblor
