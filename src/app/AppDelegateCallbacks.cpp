#include "app/AppDelegate.h"

#include "app/DictationIdleGate.h"
#include "app/PanelSlices.h"
#include "dictation/DictationController.h"
#include "dictation/DictationJobRunner.h"
#include "input/KeyboardMonitor.h"
#include "pill/PillPresenter.h"
#include "platform/ApplicationIndex.h"
#include "platform/SpellChecker.h"
#include "recognition/LivePreview.h"
#include "settings/DictationHistory.h"
#include "settings/Log.h"
#include "settings/Paths.h"
#include "settings/StatsStore.h"
#include "support/Executor.h"
#include "support/MainThread.h"
#include "support/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tamblor {

namespace {

} // namespace

void AppDelegate::createController()
{
    // The application list is read once, off the main thread, before the first recording asks.
    ApplicationIndex* applications = &m_services.applications;
    m_services.pool.execute([applications] { (void)applications->byId("tamblor"); });

    DictationController::Services services{m_services.scheduler, m_services.pool, m_soundQueue, m_mediaQueue,
        m_services.microphone, m_services.audioDevices, m_services.pasteboard, m_services.mediaPlayers,
        m_services.speechAnalyzer, m_services.keyState, m_services.sounds, m_speech, m_services.pill, m_services.text,
        DictationJobRunner::cleanupPort(*m_services.text.workspace, *applications, m_cleanup), {}};
    m_controller = DictationController::create(std::move(services), m_settings.config, m_settings.env);
    if (m_services.makeJobs) {
        m_controller->setJobs(m_services.makeJobs(m_controller));
    } else {
        DictationJobRunner::create(m_controller,
            DictationJobRunner::Services{m_cleanup, *applications, m_services.spellChecker, *m_inbox,
                DictationHistory::shared(), StatsStore::shared(), m_spending, m_services.calendar});
    }
    m_idleGate = std::make_unique<DictationIdleGate>(m_services.scheduler, m_controller);
    m_restartGate = std::make_shared<DictationIdleGate>(m_services.scheduler, m_controller);
    m_reloadTimer.setIdleGate(m_idleGate.get());
}

// At start, after every reload and after the dictionary is saved: the settings, then live words
// made ready for the dictation languages (a missing speech model is logged).
void AppDelegate::handSettingsToController()
{
    m_controller->applySettings(
        m_settings.config, m_settings.env, m_settings.dictionary, m_settings.hotkey, m_settings.noteHotkey);
    const Config& config = m_settings.config;
    if (config.ui.liveText && config.ui.showPill)
        LivePreview::prepare(m_services.pool, m_services.speechAnalyzer, m_controller->liveLocales());
}

// The controller and the downloader report here. The panel feed, the catalogue's and the updater's
// callbacks and learning from fixes are connected as those parts arrive.
void AppDelegate::installCallbacks()
{
    m_controller->onStateChange = [this](const DictationController::State& state) {
        if (m_monitor) {
            m_monitor->setSpaceMute(state == DictationController::State::recording(RecordingMode::handsFree)
                && m_settings.config.audio.holdSpaceToMute);
            // Escape means something only while a dictation is under way.
            m_monitor->setEscapeWatch(state != DictationController::State::idle());
        }
        m_access.updateIcon();
        panelSlicesChanged({PanelSlice::status, PanelSlice::dictation});
        m_idleGate->stateChanged(state);
        m_restartGate->stateChanged(state);
    };
    m_controller->onKeyboardWaitChange = [this] { m_access.updateIcon(); };
    m_controller->openNoteProvider = [this] { return m_notes.openNoteForNoteKey(); };
    m_controller->onFixLearned = [this](const FixLearner::Fix& fix) { m_words.learnFix(fix); };
    m_controller->speechModelProblem = [this] { return m_firstRun.speechModelProblem(); };
    m_controller->readKeysAgain = [this] { return m_keyring.readAgain(); };
    m_downloader.setOnInstalled([this](const SpeechModel& model) { m_firstRun.speechModelInstalled(model); });
}

} // namespace tamblor
