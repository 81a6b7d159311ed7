/*
 * Runs the panel's longer jobs: backups, speech model removal, permission links, retries, history
 * and choosing an app for a style. Helper objects are built on first use, kept in members and
 * wired back to the delegate through callbacks. Work that waits runs as a detached coroutine
 * holding the quit token, so callers return at once and get no result. State shared between calls,
 * such as m_choosingApp, and services that may be absent are checked before a job starts.
 */
#include "app/AppDelegate.h"

#include "app/PanelFeed.h"
#include "app/BackupFlows.h"
#include "app/FilePanels.h"
#include "app/PopoverHost.h"
#include "app/PrivacyLinks.h"
#include "app/SettingsActions.h"
#include "dictation/DictationController.h"
#include "dictation/DictationJobs.h"
#include "panel/PanelModel.h"
#include "platform/ApplicationIndex.h"
#include "support/Executor.h"

#include <QProcess>
#include <QStringList>

#include <cstdlib>
#include "notes/Inbox.h"
#include "settings/Log.h"
#include "settings/StatsStore.h"

namespace tamblor {

// The panel's operations that are flows of their own: backups.

BackupFlows& AppDelegate::backupFlows()
{
    // Callers must have checked m_services.filePanels first, because building the flows
    // dereferences it. Later calls return the same object, version text included.
    if (!m_backupFlows) {
        const std::string version = m_updateChecker->runningVersion();
        m_backupFlows = std::make_unique<BackupFlows>(
            BackupFlows::Services{m_services.scheduler, m_services.alerts, *m_services.filePanels, m_services.pill,
                m_services.calendar, m_files.folder, version.empty() ? "dev" : version, {}, [this] {
                    // The notes may not be loaded yet, so the inbox is optional here; the
                    // statistics and settings are read again either way.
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
    // Built once, so the reference handed out stays the same object and the callback is connected
    // a single time.
    if (!m_settingsActions) {
        m_settingsActions = std::make_unique<SettingsActions>(*this);
        // A refused or cancelled change shows the settings in force again.
        m_settingsActions->refreshPanel = [this] { panelSlicesChanged({PanelSlice::settings, PanelSlice::status}); };
    }
    return *m_settingsActions;
}

SpeechModelActions& AppDelegate::speechModelActions()
{
    if (!m_speechModelActions) {
        m_speechModelActions = std::make_unique<SpeechModelActions>(*this);
        m_speechModelActions->closePopover = [this] {
            if (m_popoverHost)
                m_popoverHost->close();
        };
        // The removal's question closed the pop-up: its page shows the outcome all the same.
        m_speechModelActions->refreshPanel = [this] {
            m_panelFeed->changedWithRedraw({PanelSlice::speechModels, PanelSlice::status});
        };
    }
    return *m_speechModelActions;
}

void AppDelegate::panelRemoveSpeechModel(std::string name)
{
    // Nobody awaits the removal: it reports through the callbacks set in speechModelActions(), and
    // the quit token lets it be cancelled.
    speechModelActions().remove(name, m_quit.token()).detach();
}

void AppDelegate::openPrivacyLink(const std::string& anchor)
{
    const auto action = PrivacyLinks::action(anchor);
    if (!action) {
        Log::error("Unknown permission link: " + anchor);
        return;
    }
    switch (*action) {
    case PrivacyLinks::Action::switchOnAccessibility: {
        // Without this service there is nothing to switch on, so the link does nothing.
        if (!m_services.switchOnAccessibility)
            return;
        // The lambda captures nothing and takes all it needs as parameters: parameters are copied
        // into the coroutine's frame, while captures would vanish with the lambda object when this
        // function returns. The pool is held by reference and must outlive the job.
        auto switchOn = [](std::function<bool()> job, Executor& pool, CancellationToken token) -> Task<void> {
            const bool on = co_await pool.run(std::move(job), std::move(token));
            Log::info(on ? "Desktop accessibility is on" : "Desktop accessibility couldn't be switched on");
        };
        switchOn(m_services.switchOnAccessibility, m_services.pool, m_quit.token()).detach();
        return;
    }
    case PrivacyLinks::Action::soundSettings: {
        // getenv gives null when PATH is unset, and a string can't be made from null, so an empty
        // path stands in.
        const char* path = std::getenv("PATH");
        const auto command = PrivacyLinks::firstInstalled(PrivacyLinks::soundSettingsCommands(), path ? path : "");
        if (!command) {
            Log::error("No sound settings program is installed");
            return;
        }
        QStringList arguments;
        // Element 0 is the program itself, so the arguments start at 1: {"prog", "a", "b"} starts
        // prog with a and b.
        for (std::size_t i = 1; i < command->size(); ++i)
            arguments << QString::fromStdString((*command)[i]);
        if (!QProcess::startDetached(QString::fromStdString(command->front()), arguments))
            Log::error("Couldn't start " + command->front());
        return;
    }
    case PrivacyLinks::Action::explainKeyEvents:
        showAlertLater(PrivacyLinks::keyEventsExplanation());
        return;
    }
}

void AppDelegate::retryLastRecordingSoon()
{
    // The token is copied into the timer's job and tested before any member, so a job that fires
    // after quitting began stops without touching the delegate.
    CancellationToken token = m_quit.token();
    m_services.scheduler.schedule(std::chrono::milliseconds(300), [this, token] {
        if (token.isCancelled() || !m_controller)
            return;
        DictationController& controller = *m_controller;
        // Checked when the timer fires, not when it is set: within the 300 ms a new dictation may
        // have begun, and a retry must not run into it.
        if (controller.state() != DictationController::State::idle() || !controller.lastRecording()
            || !controller.jobs())
            return;
        Log::info("Retrying last recording");
        // Kind and edit flag are set before process() so the retry runs as a plain dictation,
        // whatever the controller was set to before.
        controller.setKind(DictationController::RecordingKind::dictation);
        controller.setIsEdit(false);
        // process() takes a copy result; this one is already completed with nothing in it, so the
        // retry has no copy to wait for.
        CopiedItems nothingCopied(m_services.scheduler);
        nothingCopied.succeed({});
        controller.jobs()->process(*controller.lastRecording(), std::nullopt, std::move(nothingCopied));
    });
}

void AppDelegate::retryFailedNote()
{
    if (m_controller && m_controller->jobs())
        m_controller->jobs()->retryFailedNote();
}

void AppDelegate::panelExportBackup()
{
    // Must come before backupFlows(), which dereferences the file panels.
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

void AppDelegate::showHistory()
{
    if (!m_popoverHost || m_quitting)
        return;
    // Toggling a panel that is already shown would hide it. The history flag is set after opening,
    // since preparePanelForOpening() clears it.
    if (!m_popoverHost->isShown())
        m_popoverHost->togglePanel();
    m_panelModel->modify([](PanelModel::State& s) { s.showingHistory = true; });
}

void AppDelegate::panelChooseAppForStyle()
{
    if (!m_services.filePanels) {
        Log::error("Choosing an app: no file panels");
        return;
    }
    if (m_choosingApp)
        return; // the chooser that is open answers first
    chooseAppForStyle(m_quit.token()).detach();
}

Task<void> AppDelegate::chooseAppForStyle(CancellationToken token)
{
    // Blocks a second chooser until this coroutine ends. Done clears the flag in its destructor,
    // so a cancelled wait, an exception and an empty choice all release it.
    m_choosingApp = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_choosingApp};
    // Reading the application folders can take a moment the first time.
    ApplicationIndex& index = m_services.applications;
    // Holds the index by reference, so the index must outlive the pool's job.
    std::function<std::vector<DesktopEntry>()> read = [&index] { return index.launchable(); };
    std::vector<DesktopEntry> installed = co_await m_services.pool.run(std::move(read), token);
    AppPanel panel{"Choose an app", "Add", std::move(installed)};
    // Declared outside the block so the choice survives while the hold on the pop-up ends before
    // the style is added.
    std::optional<DesktopEntry> chosen;
    {
        // The panel stays open behind the chooser, so the new row shows when it closes.
        PopoverHost::Hold hold = m_popoverHost ? m_popoverHost->holdOpen() : PopoverHost::Hold();
        chosen = co_await m_services.filePanels->chooseApp(std::move(panel), token);
    }
    if (!chosen)
        co_return;
    // The name the application is known by in front (its Name as written), else its file's name.
    settingsActions().addAppStyle(chosen->name.empty() ? chosen->id : chosen->name);
}

} // namespace tamblor
