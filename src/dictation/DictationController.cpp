/*
 * Wires the dictation services into one controller, keeps the state its parts consult, and turns
 * state and settings into what the pill shows and which sounds play. The object is built first and
 * its callbacks are connected afterwards; new settings then replace the configuration, timings,
 * keys and pill look together. State changes pass through one setter that tells the outside
 * listener, while keyboard waits redraw the pill. Sounds run on a queue of their own, and delayed
 * work and recording callbacks hold the controller weakly, so they do nothing once it is gone.
 */
#include "dictation/DictationController.h"

#include "dictation/DictationJobs.h"
#include "pill/PillPresenter.h"
#include "platform/KeyEvents.h"
#include "platform/KeyPoster.h"
#include "platform/KeyState.h"
#include "platform/Sounds.h"
#include "recognition/SpeechRuntime.h"
#include "recognition/TranscriptionService.h"
#include "settings/Log.h"
#include "support/Executor.h"
#include "support/MainThread.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <variant>

namespace tamblor {
namespace {

// In seconds, and compared with a strict "greater than": a sound that takes 0.31 is logged as
// slow, one that takes exactly 0.3 is not.
constexpr double slowSoundStart = 0.3;

} // namespace

std::shared_ptr<DictationController> DictationController::create(Services services, Config config, Env env)
{
    std::shared_ptr<DictationController> controller(
        new DictationController(std::move(services), std::move(config), std::move(env)));
    // This has to wait until the shared pointer owns the object: weak_from_this() is empty during
    // construction, and callbacks made from it there would never reach the controller.
    controller->install();
    return controller;
}

// Parameters that are moved from are read through their members afterwards: the timings come from
// m_config and the key poster from m_text. Those members must therefore be declared before the
// ones that use them.
DictationController::DictationController(Services services, Config config, Env env)
    : m_scheduler(services.scheduler)
    , m_keyState(services.keyState)
    , m_sounds(services.sounds)
    , m_speech(services.speech)
    , m_pill(services.pill)
    , m_text(std::move(services.text))
    , m_cleanup(std::move(services.cleanup))
    , m_prepareSpeech(std::move(services.prepareSpeech))
    , m_soundQueue(services.soundQueue)
    , m_queue(services.scheduler)
    , m_recording({services.scheduler, services.pool, services.mediaQueue, services.microphone, services.audioDevices,
          services.pasteboard, services.mediaPlayers, services.speechAnalyzer, services.pill})
    , m_warmer(services.scheduler, services.pool)
    , m_config(std::move(config))
    , m_env(std::move(env))
    , m_timings(DictationTimings::from(m_config, true))
    , m_gestures(services.scheduler, services.keyState, *this)
    , m_messageHold(services.scheduler, services.pill)
    , m_heldKeyboard(HeldKeyboard::create(services.scheduler, [this] { keyboardWaitChanged(); }))
    , m_hotkeyHold(HotkeyHold::create(
          [keys = m_text.keys](bool held) {
              if (keys)
                  keys->setHotkeyHeld(held);
          },
          [this](RecordingKind kind) { return m_gestures.keyHeld(kind); },
          [this] { keyboardWaitChanged(); }))
    , m_storeProblems({services.scheduler, services.pill, [this] { return m_state == State::idle(); },
          [this] { return m_config.ui.showPill; }})
{
}

void DictationController::install()
{
    m_pill.setPosition(m_config.ui.pillPosition);
    m_pill.model().setLook(m_config.ui.pillLook);
    // The queue lives and dies with the controller.
    m_queue.onSendWindowChange = [this](bool open) {
        // Cleared on opening and on closing alike, so a new window starts unarmed and a closed one
        // leaves no armed mark on the pill.
        m_pill.model().setSendArmed(false);
        if (enterCapture) {
            enterCapture(open);
        }
    };
    // These callbacks may come when the controller is already gone. Locking the weak pointer skips
    // such a call, and otherwise keeps the controller alive until the call returns.
    const std::weak_ptr<DictationController> weak = weak_from_this();
    m_recording.recorder().onStreamFailed = [weak](const std::string& reason) {
        if (const auto self = weak.lock()) {
            self->microphoneBroke(reason);
        }
    };
    m_recording.onFailedToStart = [weak](const std::string& message) {
        if (const auto self = weak.lock()) {
            self->abandonRecording(message);
        }
    };
    m_recording.onTick = [weak](double elapsed) {
        if (const auto self = weak.lock()) {
            self->tick(elapsed);
        }
    };
}

DictationController::~DictationController()
{
    for (WorkSlot* slot : {&m_mediaPauseWork, &m_modelLoadWork, &m_afterMessageWork}) {
        cancelWork(*slot);
    }
}

void DictationController::setJobs(std::shared_ptr<DictationJobs> jobs)
{
    m_jobs = std::move(jobs);
}

// ---- Settings ----

void DictationController::applySettings(Config config,
    Env env,
    PersonalDictionary dictionary,
    const Hotkey& hotkey,
    std::optional<Hotkey> noteHotkey)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_config = std::move(config);
    m_env = std::move(env);
    m_dictionary = std::move(dictionary);
    // Derived from the configuration, so it follows the assignment of m_config; the key limits
    // below use the new values in turn.
    m_timings = DictationTimings::from(m_config, true);
    // A text waits for the key held for the next recording as long as that recording may last.
    const auto limit
        = [](double seconds) { return std::chrono::seconds(static_cast<std::int64_t>(std::ceil(seconds))); };
    // Limits are rounded up to whole seconds (90.2 becomes 91), so the wait is never shorter than
    // the recording it covers. The note key's name is read here, before the hotkey is moved into
    // the gestures below; without a note key the name is empty.
    m_hotkeyHold->setKeys({hotkey.displayName(), limit(m_timings.maxRecordingSeconds)},
        {noteHotkey ? noteHotkey->displayName() : std::string(), limit(m_timings.noteLimitSeconds)});
    m_gestures.setKeys(hotkey, std::move(noteHotkey));
    m_pill.setPosition(m_config.ui.pillPosition);
    m_pill.model().setLook(m_config.ui.pillLook);
}

void DictationController::setLastTranscript(std::optional<std::string> text)
{
    // The history entry takes m_lastOriginal as it stands, so an original that belongs to this
    // text must be set before the call.
    m_lastTranscript = std::move(text);
    m_history
        = DictationHistoryItem::adding(m_lastTranscript, m_lastOriginal, std::move(m_history), m_scheduler.wallNow());
}

Config::Transcription DictationController::transcriptionSettings() const
{
    Config::Transcription settings = m_config.transcription;
    // The dictionary's words go into a copy. m_config keeps the configured vocabulary, so repeated
    // calls start from the same list and don't pile words up.
    settings.vocabulary = m_dictionary.vocabulary(m_config.transcription.vocabulary);
    return settings;
}

TranscriptionService DictationController::transcriptionService() const
{
    // Built anew from the current settings at each call, so a change of settings reaches the next
    // service asked for.
    return TranscriptionService(transcriptionSettings(), m_env, m_speech);
}

// ---- State ----

bool DictationController::jobWaitsForKeyboard() const
{
    return m_heldKeyboard->keysGoElsewhere();
}

void DictationController::keyboardWaitChanged()
{
    // A wait that begins or ends matters to the pill only while it shows a transcription. The
    // empty value merely names the phase; showPill() fills in what is being waited for.
    if (std::holds_alternative<PillModel::Transcribing>(m_pill.model().phase())) {
        showPill(PillModel::Transcribing{});
    }
    if (onKeyboardWaitChange) {
        onKeyboardWaitChange();
    }
}

void DictationController::setState(State state)
{
    // Setting the same state again tells nobody, so listeners hear of real changes only.
    if (state == m_state) {
        return;
    }
    // Assigned before anyone is told: the listener and the store problems' idle check both read
    // m_state and must find the new value.
    m_state = state;
    if (onStateChange) {
        onStateChange(m_state);
    }
    m_storeProblems.stateChanged();
}

// ---- Timers ----

void DictationController::scheduleWork(WorkSlot& slot,
    Scheduler::Duration after,
    std::function<void(DictationController&)> work)
{
    // A slot holds one timer at a time, so scheduling again replaces the work still pending in it.
    // The work is handed the controller when it runs and needn't capture it.
    cancelWork(slot);
    const std::weak_ptr<DictationController> weak = weak_from_this();
    slot = m_scheduler.schedule(after, [weak, work = std::move(work)] {
        if (const auto self = weak.lock()) {
            work(*self);
        }
    });
}

void DictationController::cancelWork(WorkSlot& slot)
{
    if (slot) {
        m_scheduler.cancelTimer(*slot);
    }
}

// ---- Pill ----

void DictationController::showPill(const PillModel::Phase& phase)
{
    if (!m_config.ui.showPill) {
        return;
    }
    PillModel& model = m_pill.model();
    // The kind of recording decides first: a note is never marked as an edit, and only a note can
    // be marked as appending, whatever the other fields still hold. The marks are set before the
    // phase is shown.
    const bool isNote = m_kind == RecordingKind::note;
    model.setIsNote(isNote);
    model.setIsAppending(isNote && m_appendTarget.has_value());
    model.setIsEdit(!isNote && m_isEdit);
    if (PillModel::isListening(phase)) {
        model.setDetail(std::nullopt);
    }
    if (std::holds_alternative<PillModel::Transcribing>(phase)) {
        m_pill.show(PillModel::Transcribing{m_heldKeyboard->jobWaits(), m_hotkeyHold->shownWait().value_or("")});
        return;
    }
    m_pill.show(phase);
}

void DictationController::showMessage(const std::string& text,
    bool isError,
    double seconds,
    std::optional<RecordingKind> key)
{
    // Done even when the pill is switched off: an earlier message waiting for its key's release
    // must not hide what comes after it.
    m_messageHold.cancel();
    if (!m_config.ui.showPill) {
        return;
    }
    const PillModel::Message message{text, isError};
    m_pill.show(message);
    // While the key that led to the message is still down, the time to hide is left to its
    // release; otherwise it counts from now.
    if (key && m_gestures.keyHeld(*key)) {
        m_messageHold.hideAfterRelease(
            message, *key, seconds, [this, held = *key] { return m_gestures.keyHeld(held); });
        return;
    }
    m_pill.scheduleHide(seconds);
}

// ---- Sounds ----

void DictationController::playSound(const std::string& name)
{
    if (!m_config.ui.sounds) {
        return;
    }
    const double setting = m_config.ui.soundVolume;
    // NaN is caught first because std::clamp would pass it through. Other values are limited to
    // the range: 1.5 plays at 1.0 and -0.2 at 0.
    const float volume = std::isnan(setting) ? 0.0f : static_cast<float>(std::clamp(setting, 0.0, 1.0));
    Sounds* sounds = &m_sounds;
    Scheduler* scheduler = &m_scheduler;
    // The job captures the services it needs and not the controller, so it may still run after the
    // controller is gone. The set of known problems is shared between jobs.
    m_soundQueue.execute([sounds, scheduler, name, volume, problems = m_soundProblems] {
        // Started inside the job, so time spent waiting in the queue doesn't count as slow sound
        // output.
        const auto start = scheduler->now();
        const std::optional<std::string> problem = sounds->play(name, volume);
        const double took = scheduler->secondsSince(start);
        if (took > slowSoundStart) {
            Log::info(
                fmt::format("Sound output was slow to start ({:.2f}s for {}); nothing waited for it", took, name));
        }
        // Each problem once: a missing sound server would otherwise fill the log.
        if (problem && problems->insert(*problem).second) {
            Log::error("Sounds: " + *problem + "; no sound");
        }
    });
}

} // namespace tamblor
