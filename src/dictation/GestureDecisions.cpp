/*
 * Turns key events into recording gestures: a hold that ends on release, a double tap that records
 * hands-free until the next tap, and a lone tap that discards the recording or polishes the
 * selection. keyPressed starts a recording; keyReleased finishes it or opens the tap window, in
 * which a second press or concludeTap decides. The dictation state and the edit flags live in the
 * host, while press times, timers and releases to ignore live in m_timing. Events and timers can
 * cross, so the timer callbacks ask the host again before they act.
 */
#include "dictation/GestureDecisions.h"

#include "dictation/DictationJobQueue.h"
#include "dictation/DictationTimings.h"
#include "dictation/GestureHost.h"
#include "settings/Config.h"
#include "settings/Log.h"
#include "support/MainThread.h"

#include <fmt/format.h>

namespace tamblor {
namespace {

using namespace std::chrono_literals;
using Case = DictationState::Case;
using Timer = DictationGestures::Timer;

constexpr auto keyStillDownStep = 60ms;
// Counted from zero, so looks 0 to 3 may each wait another 60 ms: a key that stays down delays the
// decision by up to 240 ms after the tap window.
constexpr int keyStillDownRechecks = 3;
constexpr auto shortcutWatchStep = 30ms;
// Looks 0 to 19 come at 30 ms, 60 ms and so on; the last one is at 600 ms.
constexpr int shortcutWatchChecks = 19;

} // namespace

GestureDecisions::GestureDecisions(Scheduler& scheduler, KeyState& keyState, GestureHost& host)
    : m_scheduler(scheduler)
    , m_keyState(keyState)
    , m_host(host)
    , m_timing(scheduler)
{
}

void GestureDecisions::setKeys(const Hotkey& hotkey, std::optional<Hotkey> noteHotkey)
{
    m_timing.keys().set(hotkey, std::move(noteHotkey));
}

// ---- Key events ----

void GestureDecisions::keyPressed(RecordingKind pressed, double eventTime)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (!m_host.enabled() || m_host.suspended()) {
        // Said once a press, so that a key that seems to do nothing can be told from one never seen.
        Log::info(std::string(pressed == RecordingKind::dictation ? "Dictation key" : "Note key")
            + (m_host.enabled() ? " pressed while the panel waits for a new key: nothing recorded"
                                : " pressed while dictation is off: nothing recorded"));
        return;
    }
    const DictationState state = m_host.state();
    Log::info(std::string(pressed == RecordingKind::dictation ? "Hotkey down (" : "Note key down (")
        + state.description() + ")");
    const Case now = state.which();
    // From here a recording is running or waiting for its second tap. The other key can't
    // interrupt it, and a further press during a hold changes nothing.
    if (now != Case::idle && now != Case::processing) {
        if (pressed != m_host.kind() || state == DictationState::recording(RecordingMode::hold)) {
            return;
        }
        if (now == Case::awaitingSecondTap) {
            m_timing.cancel(Timer::tapWindow);
            // The release of this second tap is still to come and must not be taken for the end of
            // a hold.
            m_timing.ignoreNextRelease();
            goHandsFree(true);
            return;
        }
        // The tap that ends a hands-free recording.
        m_timing.ignoreNextRelease();
        m_host.finishRecording();
        return;
    }

    m_host.checkForFixes();
    RecordingPlan plan;
    if (now == Case::processing) {
        // Only the newest live job counts: if it is an edit, the press is refused, while a
        // dictation still being transcribed lets a new recording start beside it.
        const DictationJobQueue::Entry* newest = m_host.queue().newestLive();
        if (newest && newest->isEdit) {
            Log::info("Ignored: an edit is still running");
            return;
        }
        Log::info(fmt::format(
            "New recording while {} earlier one(s) are still being transcribed", m_host.queue().pending().live.size()));
        plan.carrySend = true;
    }
    // Taken before startRecording, so the time spent starting the recorder doesn't make the press
    // look later than it was.
    const Scheduler::TimePoint pressedAt = m_scheduler.now();
    // Has to be asked before accept() gives this press to m_timing. It goes by the event's own
    // time, so a second tap that was handled late can still count. The note key has no such
    // rescue.
    const bool lateDoubleTap
        = pressed == RecordingKind::dictation && m_timing.isLateDoubleTap(eventTime, m_host.timings().doubleTapWindow);
    plan.kind = pressed;
    const Config::Output& output = m_host.config().output;
    // The note key never starts an edit: Control is looked at only in the other branch.
    if (pressed == RecordingKind::note) {
        plan.appendTarget = m_host.openNote();
        if (plan.appendTarget) {
            Log::info("Note key with a note open: adding to it");
        }
    } else if (output.editByVoice && m_timing.keys().editUsable()) {
        plan.isEdit = m_timing.keys().editControlDown(m_keyState);
        if (plan.isEdit) {
            Log::info("Hotkey with Control: editing the selection");
        }
        plan.polishArmed = plan.isEdit && output.polishOnTap;
    }
    plan.quietUntilHold = m_timing.keys().triggerShiftsCharacters(pressed, m_keyState);
    // When the start is refused, accept() isn't reached and m_timing keeps the times of the
    // earlier press.
    if (!m_host.startRecording(plan)) {
        return;
    }
    m_timing.accept(pressedAt, eventTime);
    if (lateDoubleTap && m_host.recorderRunning()) {
        Log::info("Double tap: the second tap was handled late, but came in time; hands-free");
        m_timing.ignoreNextRelease();
        goHandsFree(false);
    }
}

void GestureDecisions::goHandsFree(bool resumeCopyWatch)
{
    m_timing.cancel(Timer::holdConfirm); // the start tone plays now
    m_host.goHandsFree(resumeCopyWatch);
    Log::info("Hands-free recording");
}

void GestureDecisions::keyReleased(RecordingKind released, double eventTime)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // Checked before takeIgnoredRelease, so that letting go of the other key doesn't use up the
    // mark meant for this one.
    if (released != m_host.kind()) {
        return;
    }
    if (m_timing.takeIgnoredRelease()) {
        return;
    }
    if (m_host.state() != DictationState::recording(RecordingMode::hold)) {
        return;
    }
    m_timing.cancel(Timer::holdConfirm); // a quick tap gets no start tone
    const double held = m_timing.release(eventTime);
    Log::info(fmt::format("Hotkey up after {:.2f}s", held));
    const DictationTimings& timings = m_host.timings();
    // The recorder isn't stopped for a short press, so a second tap carries on the same recording.
    // With a threshold of 0.3 s, a press of 0.2 s waits for that tap, while one of exactly 0.3 s
    // counts as a hold and finishes.
    if (held < std::chrono::duration<double>(timings.holdThreshold).count()) {
        m_host.setState(DictationState::awaitingSecondTap());
        m_timing.schedule(Timer::tapWindow, timings.doubleTapWindow, [this] { concludeTap(0); });
        return;
    }
    m_host.finishRecording();
}

// Runs when the tap window closes. A state that has moved on in the meantime makes it a no-op, so
// a timer that fires late can't discard a recording that went hands-free.
void GestureDecisions::concludeTap(int rechecks)
{
    if (m_host.state() != DictationState::awaitingSecondTap()) {
        return;
    }
    // A second press that has not reached us yet: wait for it a little.
    if (rechecks <= keyStillDownRechecks && m_timing.keys().dictationKeyDown(m_keyState)) {
        if (rechecks == 0) {
            Log::info("Double tap: the second press came in while the app was busy; waiting for it");
        }
        m_timing.schedule(Timer::tapWindow, keyStillDownStep, [this, rechecks] { concludeTap(rechecks + 1); });
        return;
    }
    // Both flags are needed: Control pressed after the tap marks an edit without arming the
    // polish, and such a tap is discarded if no second one follows.
    if (m_host.polishArmed() && m_host.isEdit()) {
        Log::info("Hotkey + Control tapped: polishing the selection");
        m_host.polishSelection();
        return;
    }
    Log::info("Single tap: nothing recorded");
    m_timing.noteSingleTap();
    m_host.discardRecording();
}

void GestureDecisions::controlPressed()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const Config::Output& output = m_host.config().output;
    if (m_host.kind() == RecordingKind::note || m_host.isEdit() || !output.editByVoice
        || !m_timing.keys().editUsable()) {
        return;
    }
    const DictationState state = m_host.state();
    if (state == DictationState::awaitingSecondTap()) {
        m_host.setIsEdit(true); // a tap followed by Control
        return;
    }
    if (!state.isRecording()) {
        return;
    }
    // Catches modifiers that are already down. Those pressed after Control are left to
    // watchForShortcut.
    if (m_timing.keys().otherModifiersDown(m_keyState)) {
        Log::info("Control with ⇧, ⌘ or ⌥: a shortcut, still a dictation");
        return;
    }
    m_host.setIsEdit(true);
    m_host.setPolishArmed(output.polishOnTap);
    Log::info("Control held: editing the selection");
    m_host.showPill(PillModel::Listening{state.mode()});
    watchForShortcut(0);
}

// Control followed within 0.6 s by Shift, Option or Command was a shortcut, not an edit.
void GestureDecisions::watchForShortcut(int check)
{
    // The first call only sets the timer; the keys were checked by the caller a moment ago.
    if (check == 0) {
        m_timing.schedule(Timer::shortcutWatch, shortcutWatchStep, [this] { watchForShortcut(1); });
        return;
    }
    const int n = check - 1;
    // Ends quietly once the edit is withdrawn, the recording is over or the time is up. At check
    // 20, n is 19 and the keys are read once more; at check 21 nothing is read.
    if (!m_host.isEdit() || !m_host.state().isRecording() || n > shortcutWatchChecks) {
        return;
    }
    if (m_timing.keys().otherModifiersDown(m_keyState)) {
        // Takes back both flags set by controlPressed. The recording itself runs on, so no speech
        // is lost.
        m_host.setIsEdit(false);
        m_host.setPolishArmed(false);
        Log::info("Control was part of a shortcut (⇧, ⌘ or ⌥ followed): still a dictation");
        m_host.showPill(PillModel::Listening{m_host.state().mode()});
        return;
    }
    m_timing.schedule(Timer::shortcutWatch, shortcutWatchStep, [this, check] { watchForShortcut(check + 1); });
}

void GestureDecisions::escapePressed()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // Escape undoes one thing at a time: while a send is armed, the first press only disarms it,
    // and it takes another to reach the cancelling below.
    if (m_host.setSendArmed(false)) {
        Log::info("Enter to send: disarmed (Esc); the dictation carries on");
        return;
    }
    const DictationState state = m_host.state();
    if (state == DictationState::idle()) {
        return;
    }
    if (state == DictationState::processing() && m_host.jobWaitsForKeyboard()) {
        Log::info("Esc went to the window that holds the keyboard; the dictation waits for it");
        return;
    }
    const bool recordingNow = state.isRecording() || state == DictationState::awaitingSecondTap();
    // With earlier jobs in the queue only the new recording is given up; cancelEverything would
    // end those jobs too.
    if (recordingNow && !m_host.queue().empty()) {
        Log::info("Esc: recording discarded; the earlier dictation carries on");
        m_timing.cancel(Timer::tapWindow);
        m_timing.cancel(Timer::holdConfirm);
        m_host.discardRecording();
        return;
    }
    Log::info("Esc: cancelled while " + state.description());
    m_host.cancelEverything(true);
}

void GestureDecisions::escapeTakenElsewhere()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const DictationState state = m_host.state();
    // While the key (or a hands-free recording) holds a recording, Escape is the user's cancel
    // whoever else also took it: with Right Alt held on a US layout it is Alt+Escape, which
    // window managers keep for themselves.
    if (state.isRecording() || state == DictationState::awaitingSecondTap()) {
        escapePressed();
        return;
    }
    if (state != DictationState::idle()) {
        Log::info("Esc went to the window that held the keyboard; the dictation carries on");
    }
}

void GestureDecisions::otherKeyPressed(std::int64_t keyCode)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // Only a trigger that is itself a modifier can be part of a key combination, so with an
    // ordinary key as trigger other keys are ignored.
    if (!m_timing.keys().isModifierTrigger(m_host.kind())) {
        return;
    }
    const DictationState state = m_host.state();
    if (state == DictationState::awaitingSecondTap()) {
        m_timing.cancel(Timer::tapWindow);
    } else if (state == DictationState::recording(RecordingMode::hold)) {
        // In a hold another key counts as a shortcut only during the grace period; later the user
        // is taken to be dictating and the recording stays. Within the tap window there is no such
        // limit, and hands-free recordings are never dropped here.
        if (!m_timing.withinShortcutGrace()) {
            return;
        }
        m_timing.cancel(Timer::holdConfirm);
    } else {
        return;
    }
    Log::info(fmt::format("Hotkey used in a shortcut (key {}): dropped", keyCode));
    m_host.discardRecording();
}

void GestureDecisions::spaceMuteChanged(bool held)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (held && m_host.state() == DictationState::recording(RecordingMode::handsFree)) {
        m_host.setMuted(true);
        return;
    }
    // Reached on every release and in every other state, so a mute can't outlast the hands-free
    // recording in which it began.
    m_host.setMuted(false);
}

void GestureDecisions::enterPressed()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (m_host.setSendArmed(true)) {
        Log::info("Enter to send: armed (Return after the paste)");
    }
}

// ---- What happened to the recording ----

void GestureDecisions::startedWithoutKey(Scheduler::TimePoint startedAt)
{
    // A start without a key has no event time of its own, so the last one is passed back in and
    // stays unchanged.
    m_timing.accept(startedAt, m_timing.pressedAtEvent());
}

void GestureDecisions::startToneAfter(Scheduler::Duration delay)
{
    // Uses the same timer as confirmHoldAfter, so cancelling holdConfirm silences the tone
    // whichever of the two set it.
    m_timing.schedule(Timer::holdConfirm, delay, [this] {
        if (m_host.recorderRunning()) {
            m_host.playSound("Tink");
        }
    });
}

void GestureDecisions::confirmHoldAfter(Scheduler::Duration threshold, std::optional<Scheduler::Duration> toneDelay)
{
    m_timing.schedule(Timer::holdConfirm, threshold, [this, threshold, toneDelay] {
        if (!m_host.recorderRunning() || !m_host.state().isRecording()) {
            return;
        }
        m_host.showPill(PillModel::Listening{m_host.state().mode()});
        // The tone delay counts from the start, not from the threshold: with a threshold of 300 ms
        // and a delay of 500 ms the pill appears at 300 ms and the tone follows 200 ms later. A
        // missing or shorter delay plays it at once.
        if (toneDelay && *toneDelay > threshold) {
            startToneAfter(*toneDelay - threshold);
        } else {
            m_host.playSound("Tink");
        }
    });
}

void GestureDecisions::recordingLost()
{
    m_timing.cancel(Timer::holdConfirm);
    m_timing.cancel(Timer::tapWindow);
    // In a hold the key is still down, so its release will arrive after the recording has gone.
    if (m_host.state() == DictationState::recording(RecordingMode::hold)) {
        m_timing.expectRelease();
    }
}

void GestureDecisions::recordingEndsByItself()
{
    // Must be called while the state is still a hold; once it has changed, the release to come is
    // no longer marked.
    if (m_host.state() == DictationState::recording(RecordingMode::hold)) {
        m_timing.ignoreNextRelease();
    }
}

bool GestureDecisions::keyHeld(RecordingKind key) const
{
    return m_timing.keys().keyDown(key, m_keyState);
}

void GestureDecisions::cancelWaits()
{
    // The shortcut watch isn't cancelled here: it stops by itself at its next look when no edit is
    // being recorded.
    m_timing.cancel(Timer::tapWindow);
    m_timing.cancel(Timer::holdConfirm);
}

} // namespace tamblor
