#include "app/AppDelegate.h"

#include "app/PanelFeed.h"
#include "app/PopoverHost.h"
#include "dictation/DictationController.h"
#include "input/AudioDeviceSnapshot.h"
#include "input/KeyboardMonitor.h"
#include "notes/views/NotesWindow.h"
#include "settings/DictationHistory.h"
#include "settings/StatsStore.h"
#include "support/MainThread.h"

namespace tamblor {

// The panel model follows the owners of what it shows: each owner's notice writes the slices that
// read it (and whatever else that owner tells, such as the tray menu, stays where the owner is
// connected). Made once, after the model and the pop-up's host.
void AppDelegate::createPanelFeed()
{
    PanelSources sources{
        .services = m_services,
        .settings = m_settings,
        .speech = m_speech,
        .cleanup = m_cleanup,
        .catalog = m_catalog,
        .downloader = m_downloader,
        .spending = m_spending,
        .pasteAgain = m_pasteAgain,
        .devices = [this]() -> const AudioDeviceSnapshot& { return *m_devices; },
        .updateChecker = [this]() -> const UpdateChecker& { return *m_updateChecker; },
        .updater = [this]() -> const AppUpdater& { return *m_updater; },
        .controller = [this]() -> const DictationController* { return m_controller.get(); },
        .enabled = [this] { return m_settingsActions.isEnabled(); },
        .monitorRunning = [this] { return m_monitor && m_monitor->isRunning(); },
        .microphoneAllowed = [this] { return m_access.microphoneAllowed(); },
        .accessibilityOn = [this] { return m_access.accessibilityOn(); },
        .speechModelProblem = [this] { return m_firstRun.speechModelProblem(); },
        .learnedFixes = [this]() -> const std::vector<LearnedFix>& { return m_words.lastLearned(); },
        .previousApp = [this]() -> const std::optional<RunningApplication>& { return m_previousApp; },
        .keyboardHeldElsewhere = [this] { return m_access.keyboardHeldElsewhere(); },
    };
    // The Notes window shows the same model as the pop-up (its header's recording state, the note).
    m_panelFeed = std::make_unique<PanelFeed>(*m_panelModel, std::move(sources), [this] {
        return (m_popoverHost && m_popoverHost->isShown()) || (m_notesWindow && m_notesWindow->isVisible());
    });

    m_catalog.setOnChange([this] {
        m_trayMenu.scheduleUpdate();
        m_panelFeed->changed({PanelSlice::catalog});
    });
    m_catalog.setOnHostPrices([this] { m_panelFeed->changed({PanelSlice::hostPrices}); });
    m_devices->setOnChange([this] {
        m_trayMenu.scheduleUpdate();
        m_panelFeed->changed({PanelSlice::devices});
    });
    // A download's progress, and a model that arrived or failed, may change why recording can't start;
    // a failed one ends its notice on the pill.
    m_downloader.setOnChange([this] {
        m_panelFeed->changed({PanelSlice::speechModels, PanelSlice::status});
        m_firstRun.downloadsChanged();
    });
    m_spending.onChange = [this] { m_panelFeed->changed({PanelSlice::spending}); };
    // A save that fails, or writes again after failing, changes the standing warnings; the first
    // failure is also told on the pill.
    StatsStore::shared().onChange = [this, failed = false]() mutable {
        m_panelFeed->changed({PanelSlice::statistics});
        if (StatsStore::shared().saveFailure().has_value() != failed) {
            failed = !failed;
            m_panelFeed->changed({PanelSlice::status});
        }
        m_saveFailures.statisticsChanged(failed);
    };
    DictationHistory::shared().onChange = [this, failed = false]() mutable {
        if (DictationHistory::shared().saveFailure().has_value() != failed) {
            failed = !failed;
            m_panelFeed->changed({PanelSlice::status});
        }
        m_saveFailures.historyChanged(failed);
    };
    // A check's answer and an update's progress show in the panel and the menu as they come.
    m_updateChecker->onChange = [this] {
        m_panelFeed->changed({PanelSlice::updates});
        m_trayMenu.scheduleUpdate();
    };
    m_updater->onChange = [this] {
        m_panelFeed->changed({PanelSlice::updates});
        m_trayMenu.scheduleUpdate();
    };
}

void AppDelegate::disconnectPanelFeed()
{
    m_catalog.setOnChange(nullptr);
    m_catalog.setOnHostPrices(nullptr);
    m_devices->setOnChange(nullptr);
    m_downloader.setOnChange(nullptr);
    m_spending.onChange = nullptr;
    StatsStore::shared().onChange = nullptr;
    DictationHistory::shared().onChange = nullptr;
    m_updater->onChange = nullptr;
    m_updateChecker->onChange = nullptr;
}

void AppDelegate::showSaveFailure(const std::string& text)
{
    if (m_controller)
        m_controller->storeProblems().show(text);
}

void AppDelegate::panelSlicesChanged(std::initializer_list<PanelSlice> slices)
{
    if (m_panelFeed)
        m_panelFeed->changed(slices);
}

void AppDelegate::preparePanelForOpening()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // The application in front, to name in the panel; none when it is this program.
    m_previousApp.reset();
    if (Workspace* workspace = m_services.text.workspace) {
        auto front = workspace->frontmostApplication();
        if (front && !workspace->isOwnApplication(*front))
            m_previousApp = std::move(front);
    }
    m_panelModel->modify([](PanelModel::State& state) {
        state.showingModelPicker = false;
        state.showingAppStyles = false;
        state.showingEditGuide = false;
        state.showingHistory = false;
    });
    refreshPanel();
}

// Before the pop-up or the Notes window shows: every slice, for what has no notice of its own (the
// time of day in relative dates, the speech models' files, the permissions).
void AppDelegate::refreshPanel()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_panelFeed->show();
}

} // namespace tamblor
