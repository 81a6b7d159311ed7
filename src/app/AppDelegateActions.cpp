#include "app/AppDelegate.h"

#include "app/BackupFlows.h"
#include "notes/Inbox.h"
#include "settings/Log.h"
#include "settings/StatsStore.h"

namespace tamblor {

// The panel's operations that are flows of their own: backups.

BackupFlows& AppDelegate::backupFlows()
{
    if (!m_backupFlows) {
        const std::string version = m_updateChecker->runningVersion();
        m_backupFlows = std::make_unique<BackupFlows>(
            BackupFlows::Services{m_services.scheduler, m_services.alerts, *m_services.filePanels, m_services.pill,
                m_services.calendar, m_files.folder, version.empty() ? "dev" : version, {}, [this] {
                    if (m_inbox)
                        m_inbox->reloadFromDisk();
                    StatsStore::shared().reload();
                    reloadSettings();
                }});
    }
    return *m_backupFlows;
}

SettingsActions& AppDelegate::settingsActions()
{
    if (!m_settingsActions)
        m_settingsActions = std::make_unique<SettingsActions>(*this);
    return *m_settingsActions;
}

SpeechModelActions& AppDelegate::speechModelActions()
{
    if (!m_speechModelActions)
        m_speechModelActions = std::make_unique<SpeechModelActions>(*this);
    return *m_speechModelActions;
}

void AppDelegate::panelRemoveSpeechModel(const std::string& name)
{
    speechModelActions().remove(name, m_quit.token()).detach();
}

void AppDelegate::panelExportBackup()
{
    if (!m_services.filePanels) {
        Log::error("Backup export: no file panels");
        return;
    }
    backupFlows().exportBackup(m_quit.token()).detach();
}

void AppDelegate::panelImportBackup()
{
    if (!m_services.filePanels) {
        Log::error("Backup import: no file panels");
        return;
    }
    backupFlows().importBackup(m_quit.token()).detach();
}

} // namespace tamblor
