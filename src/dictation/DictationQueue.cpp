// The job queue: every recording's job runs after the job begun before it, in recording order;
// the enter-to-send window; and the end of every job.
#include "dictation/DictationController.h"

#include "pill/PillPresenter.h"
#include "settings/Log.h"
#include "text/TextInserter.h"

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

std::optional<JobHandle> DictationController::beginJob(const QUuid& id, RecordingKind kind, bool isEdit)
{
    // The newest job still live: a job that ended early (an edit without a provider) is no
    // longer live and never becomes anyone's predecessor.
    std::optional<JobHandle> predecessor;
    if (const JobEntry* newest = newestLiveJob()) {
        predecessor = newest->handle;
    }
    m_jobID = id;
    m_pending.add(id);
    m_tasks[id] = JobEntry{kind, isEdit, std::nullopt};
    return predecessor;
}

JobHandle DictationController::launchJob(const QUuid& id, const std::function<Task<void>(CancellationToken)>& body)
{
    JobHandle handle(m_scheduler);
    m_job = handle;
    if (const auto entry = m_tasks.find(id); entry != m_tasks.end()) {
        entry->second.handle = handle;
    }
    handle.start(body(handle.token()));
    return handle;
}

// Jobs still live keep the controller processing, with the kind of the newest one.
void DictationController::rest()
{
    if (const JobEntry* newest = newestLiveJob()) {
        m_kind = newest->kind;
        setState(State::processing());
    } else if (!m_pending.live.empty()) {
        setState(State::processing());
    } else {
        setState(State::idle());
    }
}

void DictationController::openSendWindow(const QUuid& id)
{
    if (!m_config.output.enterToSend) {
        return;
    }
    m_sendWindowJob = id;
    m_enterToSend = EnterToSend{true, false};
    m_pill.model().setSendArmed(false);
    if (enterCapture) {
        enterCapture(true);
    }
}

bool DictationController::closeSendWindow()
{
    const bool armed = m_enterToSend.isArmed;
    m_enterToSend = EnterToSend{};
    m_sendWindowJob.reset();
    m_pill.model().setSendArmed(false);
    if (enterCapture) {
        enterCapture(false);
    }
    return armed;
}

bool DictationController::takeSend(const QUuid& id)
{
    if (m_pending.takeCarriedSend(id)) {
        return true;
    }
    if (m_sendWindowJob == id) {
        return closeSendWindow();
    }
    return false;
}

void DictationController::carrySendWindow()
{
    const std::optional<QUuid> owner = m_sendWindowJob;
    const bool armed = closeSendWindow();
    if (armed && owner) {
        if (m_pending.contains(*owner)) {
            m_pending.carriedSends.insert(*owner);
        }
        Log::info("Enter to send: stays armed for the earlier dictation");
    }
}

Task<bool> DictationController::sendAfterInsertion(QUuid id, std::string finalText, bool inserted, bool sendPhrase)
{
    bool press = sendPhrase;
    bool byWindow = false;
    if (takeSend(id)) {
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
    if (!m_pending.contains(id)) {
        return; // cancelled, or ended already
    }
    m_pending.remove(id);
    m_tasks.erase(id);
    if (takeSend(id)) {
        Log::info("Enter to send: skipped (" + message.value_or("no text") + ")");
    }
    // Only the job whose end empties the queue returns to idle; the newest job, and the last
    // one, show their message.
    const bool lastJob = m_pending.live.empty();
    if (m_state != State::processing() || (!lastJob && id != m_jobID)) {
        Log::info("Earlier dictation finished" + (message ? ": " + *message : std::string()));
        if (message && isError) {
            m_unshownFailure = message;
        }
        return;
    }
    if (lastJob) {
        m_job.reset();
        setState(State::idle());
        // A failure nobody saw (a recording to retry) matters more than this job's own news.
        if (m_unshownFailure && !isError) {
            message = std::exchange(m_unshownFailure, std::nullopt);
            isError = true;
            icon.reset();
            compare.reset();
        }
        m_unshownFailure.reset();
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
