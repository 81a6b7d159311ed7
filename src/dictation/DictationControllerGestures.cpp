// The key gestures: hold, tap and double tap of the dictation key and the note key, Control for
// an edit, Escape, other keys right after the press, Space held for muting, and Return for the
// enter-to-send window.
#include "dictation/DictationController.h"

#include "dictation/DictationJobs.h"
#include "input/KeyboardMonitor.h"
#include "pill/PillPresenter.h"
#include "settings/Log.h"
#include "support/MainThread.h"

#include <fmt/format.h>

namespace tamblor {
namespace {

using namespace std::chrono_literals;
using Case = DictationController::State::Case;

constexpr auto keyStillDownStep = 60ms;
constexpr int keyStillDownRechecks = 3;
constexpr auto shortcutWatchStep = 30ms;
constexpr int shortcutWatchChecks = 19;

} // namespace

void DictationController::press(RecordingKind pressed)
{
    if (!m_enabled || m_suspended) {
        return;
    }
    Log::info(std::string(pressed == RecordingKind::dictation ? "Hotkey down (" : "Note key down (")
        + m_state.description() + ")");
    const Case now = m_state.which();
    if (now != Case::idle && now != Case::processing) {
        if (pressed != m_kind || m_state == State::recording(RecordingMode::hold)) {
            return;
        }
        if (now == Case::awaitingSecondTap) {
            m_gestures.cancel(DictationGestures::Timer::tapWindow);
            m_gestures.ignoreNextRelease();
            setState(State::recording(RecordingMode::handsFree));
            if (!m_recording.watchingCopies()) {
                startCopyWatch();
            }
            startHandsFree();
            return;
        }
        // The tap that ends a hands-free recording.
        m_gestures.ignoreNextRelease();
        finishRecording();
        return;
    }

    if (m_jobs) {
        m_jobs->checkForFixes();
    }
    RecordingPlan plan;
    if (now == Case::processing) {
        const DictationJobQueue::Entry* newest = m_queue.newestLive();
        if (newest && newest->isEdit) {
            Log::info("Ignored: an edit is still running");
            return;
        }
        Log::info(fmt::format(
            "New recording while {} earlier one(s) are still being transcribed", m_queue.pending().live.size()));
        plan.carrySend = true;
    }
    plan.pressedAt = m_scheduler.now();
    plan.pressedAtEvent = KeyboardMonitor::lastHotkeyEventTime();
    const bool lateDoubleTap = pressed == RecordingKind::dictation
        && m_gestures.isLateDoubleTap(plan.pressedAtEvent, m_timings.doubleTapWindow);
    plan.kind = pressed;
    if (pressed == RecordingKind::note) {
        plan.appendTarget = openNoteProvider ? openNoteProvider() : std::nullopt;
        if (plan.appendTarget) {
            Log::info("Note key with a note open: adding to it");
        }
    } else if (m_config.output.editByVoice && m_gestures.keys().editUsable()) {
        plan.isEdit = m_gestures.keys().editControlDown(m_keyState);
        if (plan.isEdit) {
            Log::info("Hotkey with Control: editing the selection");
        }
        plan.polishArmed = plan.isEdit && m_config.output.polishOnTap;
    }
    if (!startRecording(plan)) {
        return;
    }
    if (lateDoubleTap && m_recording.isRecording()) {
        Log::info("Double tap: the second tap was handled late, but came in time; hands-free");
        m_gestures.ignoreNextRelease();
        setState(State::recording(RecordingMode::handsFree));
        startHandsFree();
    }
}

// The recording has just turned hands-free.
void DictationController::startHandsFree()
{
    m_gestures.cancel(DictationGestures::Timer::holdConfirm); // the start tone plays now
    showPill(PillModel::Listening{RecordingMode::handsFree});
    playSound("Tink");
    pauseMediaIfWanted();
    prepareSpeechModel();
    Log::info("Hands-free recording");
}

void DictationController::pauseMediaIfWanted()
{
    if (m_config.audio.pauseMedia) {
        m_recording.pauseMedia();
    }
}

void DictationController::release(RecordingKind released)
{
    if (released != m_kind) {
        return;
    }
    if (m_gestures.takeIgnoredRelease()) {
        return;
    }
    if (m_state != State::recording(RecordingMode::hold)) {
        return;
    }
    m_gestures.cancel(DictationGestures::Timer::holdConfirm); // a quick tap gets no start tone
    const double held = m_gestures.release(KeyboardMonitor::lastHotkeyEventTime());
    Log::info(fmt::format("Hotkey up after {:.2f}s", held));
    if (held < std::chrono::duration<double>(m_timings.holdThreshold).count()) {
        setState(State::awaitingSecondTap());
        scheduleGesture(DictationGestures::Timer::tapWindow, m_timings.doubleTapWindow,
            [](DictationController& self) { self.concludeTap(0); });
        return;
    }
    finishRecording();
}

void DictationController::concludeTap(int rechecks)
{
    if (m_state != State::awaitingSecondTap()) {
        return;
    }
    // A second press that has not reached us yet: wait for it a little.
    if (rechecks <= keyStillDownRechecks && m_gestures.keys().dictationKeyDown(m_keyState)) {
        if (rechecks == 0) {
            Log::info("Double tap: the second press came in while the app was busy; waiting for it");
        }
        scheduleGesture(DictationGestures::Timer::tapWindow, keyStillDownStep,
            [rechecks](DictationController& self) { self.concludeTap(rechecks + 1); });
        return;
    }
    if (m_polishArmed && m_isEdit) {
        Log::info("Hotkey + Control tapped: polishing the selection");
        static_cast<void>(stopRecorder());
        m_appendTarget.reset();
        m_isEdit = false;
        m_polishArmed = false;
        rest();
        m_isEdit = true;
        if (m_jobs) {
            m_jobs->processEdit(std::nullopt, std::nullopt);
        }
        return;
    }
    Log::info("Single tap: nothing recorded");
    m_gestures.noteSingleTap();
    discardRecording();
}

// Drops the recording: nothing becomes a job.
void DictationController::discardRecording()
{
    static_cast<void>(stopRecorder());
    m_appendTarget.reset();
    m_isEdit = false;
    m_polishArmed = false;
    rest();
    if (m_state == State::processing()) {
        showPill(PillModel::Transcribing{});
    } else {
        m_pill.hide();
    }
}

void DictationController::controlPressed()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (m_kind == RecordingKind::note || m_isEdit || !m_config.output.editByVoice || !m_gestures.keys().editUsable()) {
        return;
    }
    if (m_state == State::awaitingSecondTap()) {
        m_isEdit = true; // a tap followed by Control
        return;
    }
    if (!m_state.isRecording()) {
        return;
    }
    if (m_gestures.keys().otherModifiersDown(m_keyState)) {
        Log::info("Control with ⇧, ⌘ or ⌥: a shortcut, still a dictation");
        return;
    }
    m_isEdit = true;
    m_polishArmed = m_config.output.polishOnTap;
    Log::info("Control held: editing the selection");
    showPill(PillModel::Listening{m_state.mode()});
    watchForShortcut(0);
}

// Control followed within 0.6 s by Shift, Option or Command was a shortcut, not an edit.
void DictationController::watchForShortcut(int check)
{
    if (check == 0) {
        scheduleGesture(DictationGestures::Timer::shortcutWatch, shortcutWatchStep,
            [](DictationController& self) { self.watchForShortcut(1); });
        return;
    }
    const int n = check - 1;
    if (!m_isEdit || !m_state.isRecording() || n > shortcutWatchChecks) {
        return;
    }
    if (m_gestures.keys().otherModifiersDown(m_keyState)) {
        m_isEdit = false;
        m_polishArmed = false;
        Log::info("Control was part of a shortcut (⇧, ⌘ or ⌥ followed): still a dictation");
        showPill(PillModel::Listening{m_state.mode()});
        return;
    }
    scheduleGesture(DictationGestures::Timer::shortcutWatch, shortcutWatchStep,
        [check](DictationController& self) { self.watchForShortcut(check + 1); });
}

void DictationController::escapePressed()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (m_queue.disarmSend()) {
        Log::info("Enter to send: disarmed (Esc); the dictation carries on");
        m_pill.model().setSendArmed(false);
        return;
    }
    if (m_state == State::idle()) {
        return;
    }
    const bool recordingNow = m_state.isRecording() || m_state == State::awaitingSecondTap();
    if (recordingNow && !m_queue.empty()) {
        Log::info("Esc: recording discarded; the earlier dictation carries on");
        m_gestures.cancel(DictationGestures::Timer::tapWindow);
        m_gestures.cancel(DictationGestures::Timer::holdConfirm);
        discardRecording();
        return;
    }
    Log::info("Esc: cancelled while " + m_state.description());
    cancelEverything(true);
}

void DictationController::otherKeyPressed(std::int64_t keyCode)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (m_jobs && m_jobs->watchesFixes()) {
        m_jobs->scheduleFixCheck();
    }
    const bool modifierTrigger = m_gestures.keys().isModifierTrigger(m_kind);
    if (!modifierTrigger) {
        return;
    }
    if (m_state == State::awaitingSecondTap()) {
        m_gestures.cancel(DictationGestures::Timer::tapWindow);
    } else if (m_state == State::recording(RecordingMode::hold)) {
        if (!m_gestures.withinShortcutGrace()) {
            return;
        }
        m_gestures.cancel(DictationGestures::Timer::holdConfirm);
    } else {
        return;
    }
    Log::info(fmt::format("Hotkey used in a shortcut (key {}): dropped", keyCode));
    discardRecording();
}

void DictationController::spaceMuteChanged(bool held)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (held && m_state == State::recording(RecordingMode::handsFree)) {
        const std::weak_ptr<DictationController> weak = weak_from_this();
        m_recording.mute([weak] {
            const auto self = weak.lock();
            return self && self->m_state == State::recording(RecordingMode::handsFree);
        });
        return;
    }
    m_recording.unmute();
}

void DictationController::enterPressed()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (m_queue.armSend()) {
        Log::info("Enter to send: armed (Return after the paste)");
        m_pill.model().setSendArmed(true);
    }
}

} // namespace tamblor
