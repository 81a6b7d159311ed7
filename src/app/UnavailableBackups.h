#pragma once

#include "panel/BackupPanelActions.h"

namespace tamblor {

// The panel's backup buttons where the desktop has no file panels to choose the file with: they
// only log. Main thread only.
class UnavailableBackups final : public BackupPanelActions {
public:
    void exportBackup() override;
    void importBackup() override;
};

} // namespace tamblor
