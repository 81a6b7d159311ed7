#include "app/AppDelegate.h"

#include "app/PanelSlices.h"
#include "app/HistoryActions.h"
#include "app/KeyDialog.h"
#include "app/PopoverHost.h"
#include "app/SettingsActions.h"
#include "dictation/DictationController.h"
#include "notes/Inbox.h"
#include "panel/PanelModel.h"
#include "platform/LoginItem.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "settings/DictationHistory.h"
#include "settings/Log.h"
#include "settings/Paths.h"
#include "update/AppUpdater.h"
#include "update/UpdateChecker.h"

#include <filesystem>
#include <system_error>

// The panel's operations that hand their work to the classes that do it: the settings controls,
// the history page, the links out of the panel, the model catalogue and updates.

namespace tamblor {

namespace {

void closePopover(PopoverHost* host)
{
    if (host)
        host->close();
}

Task<void> setKeepDays(AppDelegate& app, std::int64_t days, CancellationToken token)
{
    co_await app.settingsActions().setHistoryKeepDays(days, std::move(token));
}

Task<void> clearHistory(HistoryActions actions, CancellationToken token)
{
    co_await actions.clearHistory(std::move(token));
}

} // namespace

// ---- Settings controls ----

void AppDelegate::panelSetLanguageMode(std::string mode)
{
    settingsActions().setLanguageMode(mode);
}

void AppDelegate::panelSelectModel(std::string modelID)
{
    settingsActions().selectModel(modelID);
}

void AppDelegate::panelSetOutputLanguage(std::string code)
{
    settingsActions().setOutputLanguage(code);
}

void AppDelegate::panelSetPillPosition(std::string position)
{
    settingsActions().setPillPosition(position);
}

void AppDelegate::panelSetNoteHotkey(std::string keyText)
{
    (void)settingsActions().setNoteHotkey(keyText);
}

void AppDelegate::panelUseAppleIntelligence()
{
    settingsActions().useOnDeviceModel();
}

void AppDelegate::panelSelectEditModel(std::string modelID)
{
    settingsActions().selectEditModel(modelID);
}

void AppDelegate::panelSaveCustomActions(std::vector<Config::NotesSettings::CustomAction> actions)
{
    settingsActions().saveCustomActions(actions);
}

void AppDelegate::panelSetHistoryKeepDays(std::int64_t days)
{
    setKeepDays(*this, days, m_quit.token()).detach();
}

std::expected<void, std::string> AppDelegate::panelSaveOpenRouterKey(std::string key)
{
    if (!settingsActions().saveOpenRouterKey(key))
        return std::unexpected(std::string("Couldn't save the key"));
    return {};
}

void AppDelegate::panelOpenKeyPage()
{
    closePopover(m_popoverHost.get());
    if (m_services.text.workspace)
        m_services.text.workspace->open(std::string("https://") + KeyDialog::siteHost + "/keys");
}

void AppDelegate::panelToggleFavorite(std::string modelID)
{
    settingsActions().toggleFavorite(modelID);
}

void AppDelegate::panelSetPillLook(std::string look)
{
    settingsActions().setPillLook(look);
}

std::optional<std::string> AppDelegate::setLaunchAtLogin(bool on)
{
    std::optional<std::string> failed;
    if (!m_services.loginItem) {
        failed = "Starting at login isn't available on this desktop.";
    } else {
        try {
            if (on)
                m_services.loginItem->registerItem();
            else
                m_services.loginItem->unregisterItem();
        } catch (const LoginItem::LoginItemError& failure) {
            failed = failure.description();
        }
    }
    if (failed)
        Log::error("Launch at login: " + *failed);
    panelSlicesChanged({PanelSlice::login});
    scheduleMenuUpdate();
    return failed;
}

// A refused change snaps the switch back (the login slice reads the item's state again), without an
// alert: the switch itself shows it.
void AppDelegate::panelSetLaunchAtLogin(bool on)
{
    (void)setLaunchAtLogin(on);
}

// ---- Notes ----

void AppDelegate::panelStartNote(std::optional<QUuid> appendingTo)
{
    if (m_controller)
        m_controller->startNoteSession(appendingTo);
}

void AppDelegate::panelStopNote()
{
    if (m_controller && m_controller->kind() == DictationController::RecordingKind::note
        && m_controller->state().isRecording())
        m_controller->finishRecording();
}

// The inbox shows the progress and the failures of these jobs itself.
void AppDelegate::panelGenerate(QUuid noteID, NoteAction action)
{
    if (m_inbox)
        m_inbox->generate(noteID, action, false).detach();
}

void AppDelegate::panelRefine(QUuid noteID, QUuid outputID, std::string instruction)
{
    if (m_inbox)
        m_inbox->refine(noteID, outputID, std::move(instruction)).detach();
}

void AppDelegate::panelUpdateOutputs(QUuid noteID)
{
    if (m_inbox)
        m_inbox->updateOutputs(noteID).detach();
}

// ---- History ----

void AppDelegate::panelHistoryToNote(QUuid savedDictationID)
{
    if (!m_inbox) {
        Log::error("History to note: the notes aren't loaded yet");
        return;
    }
    HistoryActions actions(DictationHistory::shared(), *m_inbox, m_services.alerts, m_services.languageRecognizer);
    const auto noteID = actions.historyToNote(savedDictationID);
    if (!noteID)
        return;
    m_panelModel->modify([&](PanelModel::State& s) {
        s.showingHistory = false;
        s.tab = PanelModel::Tab::notes;
        s.openNoteID = *noteID;
    });
}

void AppDelegate::panelClearHistory()
{
    if (!m_inbox) {
        Log::error("Clear history: the notes aren't loaded yet");
        return;
    }
    closePopover(m_popoverHost.get());
    clearHistory(HistoryActions(DictationHistory::shared(), *m_inbox, m_services.alerts, m_services.languageRecognizer),
        m_quit.token())
        .detach();
}

void AppDelegate::panelDeleteHistoryEntry(QUuid savedDictationID)
{
    if (!m_inbox)
        return;
    HistoryActions(DictationHistory::shared(), *m_inbox, m_services.alerts, m_services.languageRecognizer)
        .deleteEntry(savedDictationID);
}

// ---- Retry and links out of the panel ----

// The text lands where the user was typing: the application they opened the pop-up from comes
// back in front, also when they went on to one of the program's own windows (the Notes window)
// before opening it again.
void AppDelegate::panelRetryLast()
{
    closePopover(m_popoverHost.get());
    Workspace* workspace = m_services.text.workspace;
    if (m_popoverHost && workspace) {
        if (const std::optional<RunningApplication>& previous = m_popoverHost->previousApp())
            workspace->activate(*previous);
    }
    retryLastRecordingSoon();
}

// The welcome comes on the next turn of the loop, once the pop-up is gone.
void AppDelegate::panelShowWelcome()
{
    closePopover(m_popoverHost.get());
    CancellationToken token = m_quit.token();
    m_services.scheduler.post([this, token] {
        if (!token.isCancelled())
            showWelcome().detach();
    });
}

void AppDelegate::panelOpenPrivacy(std::string anchor)
{
    closePopover(m_popoverHost.get());
    openPrivacyLink(anchor);
}

void AppDelegate::panelOpenSettingsFile()
{
    closePopover(m_popoverHost.get());
    const std::filesystem::path file = Paths::configFile();
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        // Loading writes the template when the file is missing.
        try {
            loadSettings();
        } catch (const std::exception&) {
        }
    }
    Workspace* workspace = m_services.text.workspace;
    if (!workspace)
        return;
    if (!workspace->open(file.string()))
        workspace->reveal(file);
}

void AppDelegate::panelOpenLog()
{
    closePopover(m_popoverHost.get());
    const std::filesystem::path file = Paths::logFile();
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        Log::error("No log file to open yet");
        return;
    }
    if (m_services.text.workspace)
        m_services.text.workspace->open(file.string());
}

void AppDelegate::panelRevealNotesFile()
{
    closePopover(m_popoverHost.get());
    if (m_services.text.workspace)
        m_services.text.workspace->reveal(Inbox::noteFile());
}

// X11 can't see the fn key, so there is no system action to change: only the pop-up closes.
void AppDelegate::panelFixGlobeKey()
{
    closePopover(m_popoverHost.get());
}

// ---- Model catalogue ----

void AppDelegate::panelRefreshCatalog()
{
    m_catalog.refresh();
    m_catalog.reloadHostPrices();
}

void AppDelegate::panelLoadHostPrices(std::string modelID)
{
    m_catalog.loadHostPrices(modelID);
}

// ---- Updates ----

void AppDelegate::installUpdate()
{
    m_updater->updateNow();
    // An install folder that can't be replaced sends the user to the download page instead: the
    // pop-up must not stand in front of it.
    if (!m_updater->isBusy())
        closePopover(m_popoverHost.get());
}

void AppDelegate::panelSkipUpdate()
{
    const auto release = m_updateChecker->available();
    if (!release)
        return;
    m_services.defaults.setValue("updateSkippedVersion", release->version);
    if (m_updateChecker->onChange)
        m_updateChecker->onChange();
}

void AppDelegate::panelCheckForUpdates()
{
    m_updateChecker->check(true);
}

} // namespace tamblor
