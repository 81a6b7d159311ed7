#pragma once

#include "support/WakeSignal.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tamblor {

// One thread that waits on descriptors with poll() and calls a short handler when one is ready:
// the end of a child process (its pidfd), the child's output pipes, the sockets of HTTP
// transfers. Work that only waits for another program so holds no worker thread: a handler reads
// what is there, or hands the news to the main thread (Scheduler::post), and returns. Handlers,
// posted functions and timers of one watcher run one at a time on its thread and never block.
// Every member is safe from any thread.
class DescriptorWatcher final {
public:
    using Id = std::uint64_t;
    using Clock = std::chrono::steady_clock;
    // Called with poll()'s events for the descriptor. POLLNVAL means it can't be watched (closed,
    // or the system refused to watch any more): the watch is gone after that call.
    using Handler = std::function<void(short events)>;

    // Starts the thread. Throws WakeSignalError when the kernel refuses its wake-up signal.
    explicit DescriptorWatcher(std::string threadName);
    // Stops and joins the thread; what was not called by then is dropped without a call.
    ~DescriptorWatcher();
    DescriptorWatcher(const DescriptorWatcher&) = delete;
    DescriptorWatcher& operator=(const DescriptorWatcher&) = delete;

    // The process-wide watcher of child processes, started on first use.
    static DescriptorWatcher& children();

    // Calls `handler` whenever `fd` has one of `events` (POLLIN, POLLOUT), until unwatch().
    Id watch(int fd, short events, Handler handler);
    // Watches for other events (none: the descriptor stays registered but quiet).
    void setEvents(Id id, short events);
    // Once this returns, the handler is neither running nor called again (called from the
    // handler itself, it only stops later calls). Unknown ids are ignored.
    void unwatch(Id id);
    // Runs fn on the thread soon.
    void post(std::function<void()> fn);
    // Runs fn on the thread once `at` has passed on the monotonic clock: for a transport's own
    // deadlines (the grace before SIGKILL, libcurl's time-outs), which hold whether or not the
    // main loop runs.
    Id runAt(Clock::time_point at, std::function<void()> fn);
    void cancelTimer(Id id);
    bool isWatcherThread() const { return std::this_thread::get_id() == m_threadId; }

private:
    struct Watch {
        int fd = -1;
        short events = 0;
        std::shared_ptr<Handler> handler;
    };
    struct Timer {
        Clock::time_point at;
        std::function<void()> fn;
    };

    void loop();
    void dispatch(Id id, short events);
    void runPosted();
    void runDueTimers();
    void failEveryWatch();

    WakeSignal m_wake;
    mutable std::mutex m_mutex; // guards everything below
    std::condition_variable m_handlerDone;
    std::map<Id, Watch> m_watches;
    std::map<Id, Timer> m_timers;
    std::deque<std::function<void()>> m_posted;
    Id m_next = 1;
    Id m_running = 0; // the watch whose handler runs now
    bool m_stopping = false;
    std::thread m_thread;
    std::thread::id m_threadId;
};

} // namespace tamblor
