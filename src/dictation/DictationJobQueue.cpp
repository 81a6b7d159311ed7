/*
 * Keeps the live jobs in two places that change together: a pending list, whose last element is
 * the newest live job, and a map from id to entry. begin registers an id and returns the handle to
 * wait for, launch stores the new job's handle and starts its task, and end drops the id from
 * both. The handle of the job launched last is also kept apart, so it outlives its entry. The send
 * window belongs to one id at a time and is separate from this bookkeeping.
 */
#include "dictation/DictationJobQueue.h"

#include "settings/Log.h"
#include "support/MainThread.h"

namespace tamblor {

DictationJobQueue::DictationJobQueue(Scheduler& scheduler)
    : m_scheduler(scheduler)
{
}

DictationJobQueue::~DictationJobQueue()
{
    for (auto& [id, entry] : m_entries) {
        if (entry.handle) {
            entry.handle->cancel();
        }
    }
}

std::optional<JobHandle> DictationJobQueue::begin(const QUuid& id, RecordingKind kind, bool isEdit)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // The newest job still live: a job that ended early (an edit without a provider) is no
    // longer live and never becomes anyone's predecessor.
    std::optional<JobHandle> predecessor;
    // Looked up before the new id is added, or the job would find itself. With A launched and
    // live, beginning B returns A's handle; if A was begun but not launched, its handle is still
    // empty and B waits for nothing.
    if (const Entry* newest = newestLive()) {
        predecessor = newest->handle;
    }
    m_newestID = id;
    m_pending.add(id);
    m_entries[id] = Entry{kind, isEdit, std::nullopt};
    return predecessor;
}

JobHandle DictationJobQueue::launch(const QUuid& id, const std::function<Task<void>(CancellationToken)>& body)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    JobHandle handle(m_scheduler);
    // Stored here and in the entry before the task starts, so cancelAll() and handles() can
    // already reach it.
    m_newest = handle;
    if (const auto entry = m_entries.find(id); entry != m_entries.end()) {
        entry->second.handle = handle;
    }
    handle.start(body(handle.token()));
    return handle;
}

const DictationJobQueue::Entry* DictationJobQueue::newestLive() const
{
    if (m_pending.live.empty()) {
        return nullptr;
    }
    const auto entry = m_entries.find(m_pending.live.back());
    return entry == m_entries.end() ? nullptr : &entry->second;
}

bool DictationJobQueue::end(const QUuid& id)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (!m_pending.contains(id)) {
        return false;
    }
    m_pending.remove(id);
    m_entries.erase(id);
    return true;
}

std::vector<JobHandle> DictationJobQueue::handles() const
{
    std::vector<JobHandle> all;
    for (const auto& [id, entry] : m_entries) {
        if (entry.handle) {
            all.push_back(*entry.handle);
        }
    }
    // The newest job may have left the map through end(), so its handle is added separately. While
    // it is live it appears twice: A and B both running give three handles, two of them B's.
    if (m_newest) {
        all.push_back(*m_newest);
    }
    return all;
}

void DictationJobQueue::cancelAll()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    for (auto& [id, entry] : m_entries) {
        if (entry.handle) {
            entry.handle->cancel();
        }
    }
    m_entries.clear();
    m_pending = PendingJobs{};
    if (m_newest) {
        m_newest->cancel();
    }
    m_newest.reset();
    m_newestID = QUuid::createUuid(); // no job still running can match it
    m_unshownFailure.reset();
}

void DictationJobQueue::openSendWindow(const QUuid& id)
{
    m_sendWindowJob = id;
    m_enterToSend = EnterToSend{true, false};
    if (onSendWindowChange) {
        onSendWindowChange(true);
    }
}

bool DictationJobQueue::closeSendWindow()
{
    const bool armed = m_enterToSend.isArmed;
    m_enterToSend = EnterToSend{};
    m_sendWindowJob.reset();
    if (onSendWindowChange) {
        onSendWindowChange(false);
    }
    return armed;
}

bool DictationJobQueue::takeSend(const QUuid& id)
{
    // A carried send is taken first and leaves a newer job's window open. Otherwise the owner's
    // window closes here, armed or not.
    if (m_pending.takeCarriedSend(id)) {
        return true;
    }
    if (m_sendWindowJob == id) {
        return closeSendWindow();
    }
    return false;
}

void DictationJobQueue::carrySendWindow()
{
    // Copied first, because closeSendWindow() clears the owner. The send is kept only for a job
    // still pending, where takeSend() finds it later.
    const std::optional<QUuid> owner = m_sendWindowJob;
    const bool armed = closeSendWindow();
    if (armed && owner) {
        if (m_pending.contains(*owner)) {
            m_pending.carriedSends.insert(*owner);
        }
        Log::info("Enter to send: stays armed for the earlier dictation");
    }
}

bool DictationJobQueue::armSend()
{
    if (!m_enterToSend.isOpen || m_enterToSend.isArmed) {
        return false;
    }
    m_enterToSend.isArmed = true;
    return true;
}

bool DictationJobQueue::disarmSend()
{
    if (!m_enterToSend.isOpen || !m_enterToSend.isArmed) {
        return false;
    }
    m_enterToSend.isArmed = false;
    return true;
}

} // namespace tamblor
