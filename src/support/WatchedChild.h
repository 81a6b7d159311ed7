#pragma once

#include "support/Cancellation.h"
#include "support/ChildProcess.h"
#include "support/DescriptorWatcher.h"
#include "support/Scheduler.h"
#include "support/Task.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tamblor {

// How a watched child ended.
struct ChildEnd {
    int status = 0; // the exit code, or the number of the signal that ended it
    std::string standardOutput; // the bytes written, when captured
    std::string standardError;
    // The system refused to watch it any more (a failed poll): it was killed and reaped then.
    bool unwatched = false;
};

// The one way the program runs a child process and waits for it. The child (a ChildProcess) is
// watched from its start to its end on the descriptor watcher's thread, which drains its output
// as it comes and reaps it the moment it ends, so no thread is held while it runs. Whoever waits
// hears of the end in the form that suits them: a job resumes through the scheduler, a job
// thread blocks, a callback runs on the watcher's thread.
//
// A stop sends SIGTERM to the child's process group and SIGKILL after a grace, from the calling
// thread. Should the system refuse to watch the child (poll() fails: too many descriptors), it is
// killed and reaped at once and its end says so: every wait ends, none reports an end that has
// not come, and nothing is left running that nothing could stop.
//
// Owners hold it by shared pointer; so does the watcher until the end. Every member is safe from
// any thread.
class WatchedChild final : public std::enable_shared_from_this<WatchedChild> {
public:
    enum class Output { discarded, captured };

    // Starts the program (ChildProcess::spawn, on the calling thread) and watches it. Throws
    // ProcessLaunchError when it cannot be started. Captured output is collected as it comes (a
    // child never blocks on a full pipe), discarded output goes to /dev/null. A detached child
    // (the launch's) is reaped when it ends while the program runs, whether anyone holds it or
    // not, and is never killed because it can't be watched.
    static std::shared_ptr<WatchedChild> start(const std::string& path,
        const std::vector<std::string>& arguments,
        Output output = Output::discarded,
        const ChildProcess::Launch& launch = {});
    ~WatchedChild();
    WatchedChild(const WatchedChild&) = delete;
    WatchedChild& operator=(const WatchedChild&) = delete;

    int pid() const { return m_pid; }
    // Whether the child has ended (its end may still be on its way to the waiters).
    bool hasEnded() const;

    // SIGTERM to the child's group now and SIGKILL to it after `grace` (SIGKILL at once for no
    // grace); a later call with a shorter grace brings the SIGKILL forward, and `hurry` firing
    // brings it to that moment. False when the child had already ended.
    bool stop(std::chrono::milliseconds grace, const CancellationToken& hurry = {});
    // stop(grace) the moment `token` fires, on the thread that cancels it, for as long as the
    // registration lives.
    [[nodiscard]] CancellationRegistration stopWhen(const CancellationToken& token, std::chrono::milliseconds grace);
    // Keeps `held` (an executor's keepBusy(), say) until the child has ended and the waiters of
    // that moment have heard.
    void holdUntilEnd(std::shared_ptr<void> held);

    // The end, once the child has ended and its output is read; resumes through the scheduler.
    Task<ChildEnd> ended(Scheduler& scheduler);
    // True once the child has ended, false when `limit` passed first on the scheduler's clock.
    Task<bool> endsWithin(Scheduler& scheduler, Scheduler::Duration limit);
    // Blocks the calling thread (a job thread, never the main thread) until the end, for at most
    // `limit`; none when the limit passed first.
    std::optional<ChildEnd> waitFor(std::chrono::milliseconds limit);
    // Calls `heard` once, on the watcher's thread when the child ends (on this thread, at once,
    // when it has ended). Keep it short: post to the main thread.
    void whenEnded(std::function<void(const ChildEnd&)> heard);

private:
    using Clock = DescriptorWatcher::Clock;
    struct Stream {
        int fd = -1;
        DescriptorWatcher::Id watch = 0;
        std::string bytes;
    };

    WatchedChild(DescriptorWatcher& watcher, ChildProcess child, int outFd, int errFd);
    void watch();
    // On the watcher's thread.
    void childReady(short events);
    void streamReady(short events, Stream& stream);
    void killNow();
    void cannotWatch(std::unique_lock<std::mutex>& lock);
    void finish(std::unique_lock<std::mutex>& lock);

    DescriptorWatcher& m_watcher;
    const int m_pid;
    std::atomic<bool> m_ended = false;

    mutable std::mutex m_mutex; // guards everything below
    std::condition_variable m_endCame;
    // Signalled only under the mutex, and reaped on the watcher's thread under it, so no signal
    // can reach a reused process id.
    ChildProcess m_child;
    bool m_reaped = false;
    int m_status = 0;
    bool m_unwatched = false;
    Stream m_out;
    Stream m_err;
    DescriptorWatcher::Id m_childWatch = 0;
    bool m_terminated = false;
    std::optional<Clock::time_point> m_killAt;
    DescriptorWatcher::Id m_killTimer = 0;
    DescriptorWatcher::Id m_drainTimer = 0;
    std::vector<CancellationRegistration> m_hurries;
    std::vector<std::function<void(const ChildEnd&)>> m_waiters;
    std::vector<std::shared_ptr<void>> m_held;
    std::optional<ChildEnd> m_end; // never changes once set
};

} // namespace tamblor
