// What the rest of the program asks of the controller directly: cancel everything, paste the last
// dictation again, start a hands-free note, and the locales of live words.
#include "dictation/DictationController.h"

#include "pill/PillPresenter.h"
#include "platform/KeyEvents.h"
#include "platform/KeyState.h"
#include "recognition/LanguageMode.h"
#include "settings/Log.h"
#include "support/Text.h"
#include "text/TextInserter.h"
#include "support/MainThread.h"

namespace tamblor {
namespace {

using namespace std::chrono_literals;

constexpr auto modifierPoll = 20ms;
constexpr int modifierPolls = 75;

// Waits (at most 1.5 s) for the user to let go of the paste-again shortcut's modifiers, then
// pastes. Detached: takes everything by value.
Task<void>
pasteAgain(Scheduler* scheduler, KeyState* keys, TextDesktop desktop, std::string text, Config::Output output)
{
    // The flags are read before the first sleep, so modifiers already released cost no delay. When
    // all 75 polls find one still down, the loop just ends and the text is pasted all the same.
    for (int poll = 0; poll < modifierPolls; ++poll) {
        if ((keys->flags() & KeyFlags::hotkeyModifiers) == 0) {
            break;
        }
        const bool slept = co_await scheduler->sleep(modifierPoll);
        static_cast<void>(slept);
    }
    co_await TextInserter::insert(desktop, std::move(text), std::move(output));
}

} // namespace

void DictationController::cancelEverything(bool showMessage)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_gestures.cancelWaits();
    cancelWork(m_afterMessageWork);
    // Kept from before the state goes to idle below, for the last step needs to know whether there
    // was anything to cancel.
    const State noted = m_state;
    // A recording under way is ended and its stop result dropped, so its audio starts no job. The
    // append target and the edit and polish flags belong to that recording and would otherwise
    // carry over into the next one.
    if (m_recording.isRecording()) {
        static_cast<void>(stopRecorder());
        m_appendTarget.reset();
        m_isEdit = false;
        m_polishArmed = false;
        rest();
    }
    m_queue.cancelAll();
    m_recording.cancelLanguageChecks();
    if (m_queue.closeSendWindow()) {
        Log::info("Enter to send: skipped (cancelled)");
    }
    setState(State::idle());
    // "Cancelled" appears only when something was going on: a cancel in the idle state just hides
    // whatever the pill shows.
    if (showMessage && noted != State::idle() && m_config.ui.showPill) {
        m_pill.show(PillModel::Message{"Cancelled", false});
        m_pill.scheduleHide(0.9);
    } else {
        m_pill.hide();
    }
}

void DictationController::pasteLastAgain()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (!m_enabled || m_suspended || m_state != State::idle()) {
        return;
    }
    if (m_lastTranscript && !m_lastTranscript->empty()) {
        Log::info("Pasting the last dictation again");
        // The task is detached and outlives this call, so it gets its own copy of the transcript
        // and the output settings. A new dictation or changed settings during the wait for the
        // modifiers don't alter what is pasted.
        pasteAgain(&m_scheduler, &m_keyState, m_text, *m_lastTranscript, m_config.output).detach();
        return;
    }
    Log::info("Paste-again shortcut pressed, but there's no dictation yet");
    showMessage("Nothing to paste yet", false, 1.4);
}

void DictationController::startNoteSession(std::optional<QUuid> appendTo)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (!m_enabled || m_state != State::idle()) {
        return;
    }
    RecordingPlan plan;
    plan.kind = RecordingKind::note;
    plan.appendTarget = std::move(appendTo);
    // Taken before the recorder starts, so that the time it needs to start counts as part of the
    // session.
    const Scheduler::TimePoint startedAt = m_scheduler.now();
    if (!startRecording(plan)) {
        return;
    }
    m_gestures.startedWithoutKey(startedAt);
    // A successful start doesn't settle it: the recording may be over again by now, and the pill
    // would then say it listens while nothing is recorded.
    if (!m_recording.isRecording()) {
        return;
    }
    setState(State::recording(RecordingMode::handsFree));
    showPill(PillModel::Listening{RecordingMode::handsFree});
    Log::info("Hands-free note started from the panel");
}

std::vector<std::string> DictationController::liveLocales() const
{
    // Case doesn't matter, so "British" gives en-GB. Every other spelling, an empty one too, gives
    // en-US.
    const std::string english = Text::lowercased(m_config.cleanup.spelling) == "british" ? "en-GB" : "en-US";
    switch (languageModeFrom(m_config.transcription.languageMode)) {
    case LanguageMode::german:
        return {"de-DE"};
    case LanguageMode::english:
        return {english};
    case LanguageMode::automatic:
        return {english, "de-DE"};
    }
    // Reached only by a value outside the cases above, which is treated as English.
    return {english};
}

} // namespace tamblor
