#pragma once

#include "dictation/EnterToSend.h"
#include "dictation/PendingJobs.h"
#include "dictation/RecordingKind.h"
#include "support/JobHandle.h"
#include "support/Scheduler.h"
#include "support/Task.h"

#include <QUuid>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tamblor {

// The jobs that finished recordings become, in recording order: each job waits for the one begun
// before it. Keeps which jobs are live with their kind and task, the enter-to-send window of the
// newest dictation (with the sends carried over to earlier jobs), and the failure of an earlier
// job that was not shown yet. Main thread only; owned by the dictation controller.
class DictationJobQueue final {
public:
    struct Entry {
        RecordingKind kind = RecordingKind::dictation;
        bool isEdit = false;
        std::optional<JobHandle> handle;
    };

    explicit DictationJobQueue(Scheduler& scheduler);
    ~DictationJobQueue();
    DictationJobQueue(const DictationJobQueue&) = delete;
    DictationJobQueue& operator=(const DictationJobQueue&) = delete;

    // Told when the send window opens (true) or closes (false).
    std::function<void(bool)> onSendWindowChange;

    // Registers a new job in recording order. Returns the job it must wait for: the newest job
    // still live, if any.
    std::optional<JobHandle> begin(const QUuid& id, RecordingKind kind, bool isEdit);
    // Starts a begun job's task, made by `body` with the job's cancellation token. The job's
    // handle ends when the task ends, however it ends.
    JobHandle launch(const QUuid& id, const std::function<Task<void>(CancellationToken)>& body);
    // Whether the job is begun and not yet ended or cancelled.
    bool isLive(const QUuid& id) const { return m_pending.contains(id); }
    // The job begun last; a fresh identity that no job matches after cancelAll().
    const QUuid& newestID() const { return m_newestID; }
    const PendingJobs& pending() const { return m_pending; }
    bool empty() const { return m_pending.live.empty(); }
    // The newest live job's entry; none when no job is live.
    const Entry* newestLive() const;
    // Takes an ended job out; false when it was not live (cancelled, or ended already).
    bool end(const QUuid& id);
    // Lets go of the newest job's handle once the queue ran empty.
    void releaseNewest() { m_newest.reset(); }
    // Cancels every job and empties the queue (the send window stays as it is).
    void cancelAll();
    // The handles of the live jobs and of the newest one (copies: each ends when its job does).
    std::vector<JobHandle> handles() const;

    // ---- Enter-to-send window ----

    void openSendWindow(const QUuid& id);
    // Closes the window; true when it was armed.
    bool closeSendWindow();
    // Whether Return is owed to this job (a carried or armed send), consuming it.
    bool takeSend(const QUuid& id);
    // A new recording starts while jobs run: an armed window stays armed for its job.
    void carrySendWindow();
    const EnterToSend& enterToSend() const { return m_enterToSend; }
    // Return pressed while the window is open and not armed: arms it; true when it did.
    bool armSend();
    // Escape while the window is armed: disarms it; true when it did.
    bool disarmSend();

    // ---- Failures nobody saw ----

    // The error of a job that ended while others still ran, or while a recording was going on.
    void keepUnshownFailure(std::string message) { m_unshownFailure = std::move(message); }
    std::optional<std::string> takeUnshownFailure() { return std::exchange(m_unshownFailure, std::nullopt); }

private:
    Scheduler& m_scheduler;
    PendingJobs m_pending;
    // Every live job's kind, edit flag and task handle.
    std::map<QUuid, Entry> m_entries;
    std::optional<JobHandle> m_newest;
    QUuid m_newestID = QUuid::createUuid();
    std::optional<QUuid> m_sendWindowJob;
    EnterToSend m_enterToSend;
    std::optional<std::string> m_unshownFailure;
};

} // namespace tamblor
