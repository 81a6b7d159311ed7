// The controller's side of the key gestures: the keyboard monitor's events handed to
// GestureDecisions, and what the gestures ask of the controller once they have decided (its
// GestureHost side): going hands-free, dropping a recording or polishing instead, muting, and the
// enter-to-send window's arming.
#include "dictation/DictationController.h"

#include "dictation/DictationJobs.h"
#include "input/KeyboardMonitor.h"
#include "pill/PillPresenter.h"
#include "support/MainThread.h"

namespace tamblor {

// ---- Key events ----

void DictationController::hotkeyPressed()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    holdHotkey(RecordingKind::dictation);
    m_gestures.keyPressed(RecordingKind::dictation, KeyboardMonitor::lastHotkeyEventTime());
}

void DictationController::hotkeyReleased()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_hotkeyHold->released(RecordingKind::dictation);
    m_gestures.keyReleased(RecordingKind::dictation, KeyboardMonitor::lastHotkeyEventTime());
    m_messageHold.released(RecordingKind::dictation);
}

void DictationController::noteKeyPressed()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    holdHotkey(RecordingKind::note);
    m_gestures.keyPressed(RecordingKind::note, KeyboardMonitor::lastHotkeyEventTime());
}

void DictationController::noteKeyReleased()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_hotkeyHold->released(RecordingKind::note);
    m_gestures.keyReleased(RecordingKind::note, KeyboardMonitor::lastHotkeyEventTime());
    m_messageHold.released(RecordingKind::note);
}

// A press the keys mean a recording by: the texts delivered meanwhile wait for its release.
void DictationController::holdHotkey(RecordingKind kind)
{
    if (m_enabled && !m_suspended) {
        m_hotkeyHold->pressed(kind);
    }
}

void DictationController::escapePressed()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // A recording dropped while its key is down leaves the key the program's until it is released:
    // a text on its way still waits for it, as keys posted under it would be refused.
    m_gestures.escapePressed();
}

void DictationController::escapeTakenElsewhere()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_gestures.escapeTakenElsewhere();
}

// Any key typed may be the user fixing the last dictation by hand; the gestures hear of it too.
void DictationController::otherKeyPressed(std::int64_t keyCode)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (m_jobs && m_jobs->watchesFixes()) {
        m_jobs->scheduleFixCheck();
    }
    m_gestures.otherKeyPressed(keyCode);
}

void DictationController::controlPressed()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_gestures.controlPressed();
}

void DictationController::spaceMuteChanged(bool held)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_gestures.spaceMuteChanged(held);
}

void DictationController::enterPressed()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_gestures.enterPressed();
}

// ---- What the gestures ask ----

std::optional<QUuid> DictationController::openNote() const
{
    return openNoteProvider ? openNoteProvider() : std::nullopt;
}

void DictationController::goHandsFree(bool resumeCopyWatch)
{
    setState(State::recording(RecordingMode::handsFree));
    startWhatWaitsForTheHold();
    if (resumeCopyWatch && !m_recording.watchingCopies()) {
        startCopyWatch();
    }
    showPill(PillModel::Listening{RecordingMode::handsFree});
    playSound("Tink");
    pauseMediaIfWanted();
    prepareSpeechModel();
}

void DictationController::pauseMediaIfWanted()
{
    if (m_config.audio.pauseMedia) {
        m_recording.pauseMedia();
    }
}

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

void DictationController::polishSelection()
{
    static_cast<void>(stopRecorder());
    m_appendTarget.reset();
    m_isEdit = false;
    m_polishArmed = false;
    rest();
    m_isEdit = true;
    if (m_jobs) {
        m_jobs->processEdit(std::nullopt, std::nullopt);
    }
}

void DictationController::checkForFixes()
{
    if (m_jobs) {
        m_jobs->checkForFixes();
    }
}

void DictationController::setMuted(bool muted)
{
    if (!muted) {
        m_recording.unmute();
        return;
    }
    const std::weak_ptr<DictationController> weak = weak_from_this();
    m_recording.mute([weak] {
        const auto self = weak.lock();
        return self && self->m_state == State::recording(RecordingMode::handsFree);
    });
}

bool DictationController::setSendArmed(bool armed)
{
    const bool changed = armed ? m_queue.armSend() : m_queue.disarmSend();
    if (changed) {
        m_pill.model().setSendArmed(armed);
    }
    return changed;
}

} // namespace tamblor
