/*
 * Runs a poll() loop on one thread and calls back when descriptors are ready, functions are posted
 * or timers fall due. Other threads only change the shared maps and queue under the mutex and then
 * signal the wake descriptor, so that a sleeping poll() returns and the loop rebuilds its list
 * from them. A round runs posted functions first, then handlers of ready descriptors, then due
 * timers. Callbacks run with the mutex released, so they may call back into the watcher.
 */
#include "support/DescriptorWatcher.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <poll.h>
#include <pthread.h>

namespace tamblor {

DescriptorWatcher::DescriptorWatcher(std::string threadName)
{
    // Started in the body, when the mutex, the maps and the wake signal that loop() uses already
    // exist.
    m_thread = std::thread([this] { loop(); });
    m_threadId = m_thread.get_id();
    // Linux allows thread names of 15 characters plus the terminator and rejects longer ones,
    // hence the cut.
    pthread_setname_np(m_thread.native_handle(), threadName.substr(0, 15).c_str());
}

// The loop checks the flag only at the start of a round, so a round under way still finishes its
// callbacks before join() returns.
DescriptorWatcher::~DescriptorWatcher()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify();
    m_thread.join();
}

DescriptorWatcher& DescriptorWatcher::children()
{
    static DescriptorWatcher watcher("tamblor.watch");
    return watcher;
}

DescriptorWatcher::Id DescriptorWatcher::watch(int fd, short events, Handler handler)
{
    Id id = 0;
    {
        std::lock_guard lock(m_mutex);
        id = m_next++;
        m_watches.emplace(id, Watch{fd, events, std::make_shared<Handler>(std::move(handler))});
    }
    m_wake.notify();
    return id;
}

void DescriptorWatcher::setEvents(Id id, short events)
{
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_watches.find(id);
        if (it == m_watches.end() || it->second.events == events)
            return;
        it->second.events = events;
    }
    m_wake.notify();
}

// Erasing stops later calls; waiting on m_running covers a call already under way. The watcher's
// own thread must not wait, as it would wait for itself. Other callers must not hold a lock that
// the handler needs, or neither side gets on.
void DescriptorWatcher::unwatch(Id id)
{
    std::unique_lock lock(m_mutex);
    m_watches.erase(id);
    if (!isWatcherThread())
        m_handlerDone.wait(lock, [this, id] { return m_running != id; });
}

void DescriptorWatcher::post(std::function<void()> fn)
{
    {
        std::lock_guard lock(m_mutex);
        m_posted.push_back(std::move(fn));
    }
    m_wake.notify();
}

DescriptorWatcher::Id DescriptorWatcher::runAt(Clock::time_point at, std::function<void()> fn)
{
    Id id = 0;
    {
        std::lock_guard lock(m_mutex);
        id = m_next++;
        m_timers.emplace(id, Timer{at, std::move(fn)});
    }
    m_wake.notify();
    return id;
}

// Needs no wake-up: at worst the loop wakes for the old deadline, finds nothing due and sleeps
// again. A timer function that has already been taken out to run is not stopped.
void DescriptorWatcher::cancelTimer(Id id)
{
    std::lock_guard lock(m_mutex);
    m_timers.erase(id);
}

void DescriptorWatcher::loop()
{
    std::vector<pollfd> fds;
    std::vector<Id> ids;
    for (;;) {
        int timeout = -1;
        fds.assign(1, pollfd{m_wake.fd(), POLLIN, 0});
        // ids runs parallel to fds; slot 0 is the wake descriptor, and its id 0 belongs to no
        // watch because ids start at 1.
        ids.assign(1, 0);
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
            for (const auto& [id, watch] : m_watches) {
                fds.push_back(pollfd{watch.fd, watch.events, 0});
                ids.push_back(id);
            }
            if (!m_posted.empty()) {
                timeout = 0;
            } else if (!m_timers.empty()) {
                const auto first = std::min_element(m_timers.begin(), m_timers.end(),
                    [](const auto& a, const auto& b) { return a.second.at < b.second.at; });
                // Rounded up, since 0.4 ms left would otherwise become 0 and poll() would spin
                // until the deadline.
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(first->second.at - Clock::now());
                // An overdue timer gives 0; one five minutes away gives 60,000, after which the
                // loop simply works out the rest again.
                timeout = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60'000));
            }
        }
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            failEveryWatch();
            continue;
        }
        if (fds[0].revents != 0)
            m_wake.drain();
        runPosted();
        // poll() can report POLLERR, POLLHUP and POLLNVAL without being asked, so any non-zero
        // result is passed on.
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents != 0)
                dispatch(ids[i], fds[i].revents);
        }
        runDueTimers();
    }
}

void DescriptorWatcher::dispatch(Id id, short events)
{
    std::shared_ptr<Handler> handler;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_watches.find(id);
        if (it == m_watches.end())
            return; // unwatched since the poll
        // Shares ownership, so a handler that unwatches itself isn't destroyed while it runs.
        handler = it->second.handler;
        // Set under the same lock as the lookup: an unwatch() from another thread either removes
        // the watch first or sees it running and waits.
        m_running = id;
        // Removed before the call, because poll() would report a bad descriptor again at once in
        // every round.
        if (events & POLLNVAL)
            m_watches.erase(it);
    }
    (*handler)(events);
    {
        std::lock_guard lock(m_mutex);
        m_running = 0;
    }
    m_handlerDone.notify_all();
}

void DescriptorWatcher::runPosted()
{
    std::deque<std::function<void()>> posted;
    {
        std::lock_guard lock(m_mutex);
        // Takes the whole queue, so a function posted by one of these waits for the next round,
        // which then polls with a timeout of 0.
        posted.swap(m_posted);
    }
    for (auto& fn : posted)
        fn();
}

void DescriptorWatcher::runDueTimers()
{
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(m_mutex);
            // Searched afresh each time, because the function just run may have added or cancelled
            // timers.
            const auto due = std::min_element(m_timers.begin(), m_timers.end(),
                [](const auto& a, const auto& b) { return a.second.at < b.second.at; });
            if (due == m_timers.end() || due->second.at > Clock::now())
                return;
            fn = std::move(due->second.fn);
            // Erased before the call, so a timer runs once; to repeat, its function must call
            // runAt() again.
            m_timers.erase(due);
        }
        fn();
    }
}

// poll() refused (too many descriptors for the limit, no memory): nothing can be watched any more.
// Every owner hears it and ends its wait its own way; with nothing left to watch, the next poll
// waits on the wake-up signal alone, or, when even that is refused, a moment passes first.
void DescriptorWatcher::failEveryWatch()
{
    std::vector<Id> ids;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& entry : m_watches)
            ids.push_back(entry.first);
    }
    // Works from the copied ids, as dispatch() takes the mutex itself and erases the watch; ids
    // unwatched by an earlier handler are skipped there.
    for (const Id id : ids)
        dispatch(id, POLLNVAL);
    if (ids.empty()) {
        std::unique_lock lock(m_mutex);
        m_handlerDone.wait_for(lock, std::chrono::milliseconds(10), [this] { return m_stopping; });
    }
}

} // namespace tamblor
