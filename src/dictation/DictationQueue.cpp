// Where the job queue meets the controller: the state while jobs run, the enter-to-send window
// (when the setting is on), pressing Return after a paste, and the end of every job with its
// message on the pill.
#include "dictation/DictationController.h"

#include "pill/PillPresenter.h"
#include "settings/Log.h"
#include "text/TextInserter.h"
#include "support/MainThread.h"

namespace tamblor {
namespace {

using namespace std::chrono_literals;

constexpr auto returnAfterPaste = 120ms;

// Detached from the controller: holds it weakly.
Task<bool> pressReturnLater(std::weak_ptr<DictationController> weak,
    Scheduler* scheduler,
    TextDesktop desktop,
    bool press,
    bool byWindow)
{
    if (!press) {
        co_return false;
    }
    // A wait cut short goes on the same way.
    const bool waited = co_await scheduler->sleep(returnAfterPaste);
    static_cast<void>(waited);
    TextInserter::pressReturn(desktop);
    if (byWindow) {
        Log::info("Enter to send: fired (Return pressed after the paste)");
    }
    // Sent text can no longer be taken back with "scratch that".
    if (const auto self = weak.lock()) {
        self->setLastInsertion(std::nullopt);
    }
    co_return true;
}

} // namespace

// Jobs still live keep the controller processing, with the kind of the newest one.
void DictationController::rest()
{
    if (const DictationJobQueue::Entry* newest = m_queue.newestLive()) {
        m_kind = newest->kind;
        setState(State::processing());
    } else if (!m_queue.empty()) {
        setState(State::processing());
    } else {
        setState(State::idle());
    }
}

void DictationController::openSendWindow(const QUuid& id)
{
    if (m_config.output.enterToSend) {
        m_queue.openSendWindow(id);
    }
}

Task<bool> DictationController::sendAfterInsertion(QUuid id, std::string finalText, bool inserted, bool sendPhrase)
{
    bool press = sendPhrase;
    bool byWindow = false;
    if (m_queue.takeSend(id)) {
        if (const auto reason = EnterToSend::skipReason(finalText, inserted)) {
            Log::info("Enter to send: skipped (" + *reason + ")");
        } else {
            press = true;
            byWindow = true;
        }
    }
    // Never after text that waits on the clipboard: Return would send without it.
    if (!inserted) {
        press = false;
    }
    return pressReturnLater(weak_from_this(), &m_scheduler, m_text, press, byWindow);
}

void DictationController::finishJob(const QUuid& id,
    std::optional<std::string> message,
    bool isError,
    std::optional<std::string> icon,
    std::optional<std::pair<std::string, std::string>> compare)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (!m_queue.end(id)) {
        return; // cancelled, or ended already
    }
    if (m_queue.takeSend(id)) {
        Log::info("Enter to send: skipped (" + message.value_or("no text") + ")");
    }
    // Only the job whose end empties the queue returns to idle; the newest job, and the last
    // one, show their message.
    const bool lastJob = m_queue.empty();
    if (m_state != State::processing() || (!lastJob && id != m_queue.newestID())) {
        Log::info("Earlier dictation finished" + (message ? ": " + *message : std::string()));
        if (message && isError) {
            m_queue.keepUnshownFailure(*message);
        }
        return;
    }
    if (lastJob) {
        m_queue.releaseNewest();
        setState(State::idle());
        // A failure nobody saw (a recording to retry) matters more than this job's own news.
        std::optional<std::string> unshown = m_queue.takeUnshownFailure();
        if (unshown && !isError) {
            message = std::move(unshown);
            isError = true;
            icon.reset();
            compare.reset();
        }
    }
    if (!message) {
        if (lastJob) {
            m_pill.hide();
        }
        return;
    }
    if (!m_config.ui.showPill) {
        return;
    }
    PillModel::Phase phase;
    double seconds = 0;
    if (icon && compare && m_config.ui.showBeforeAfter) {
        phase = PillModel::Compare{*message, *icon, compare->first, compare->second};
        seconds = 3.5;
    } else if (icon) {
        phase = PillModel::Notice{*message, *icon};
        seconds = 1.6;
    } else {
        phase = PillModel::Message{*message, isError};
        seconds = isError ? 3.0 : 1.4;
    }
    m_pill.show(phase);
    if (lastJob) {
        m_pill.scheduleHide(seconds);
        return;
    }
    // Earlier jobs still run: after the message, the pill shows them working again.
    scheduleWork(m_afterMessageWork, DictationTimings::seconds(seconds), [phase](DictationController& self) {
        if (self.m_pill.model().phase() != phase) {
            return;
        }
        if (self.m_state == State::processing()) {
            self.showPill(PillModel::Transcribing{});
        } else {
            self.m_pill.hide();
        }
    });
}

} // namespace tamblor
