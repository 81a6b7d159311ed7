#pragma once

#include "support/Cancellation.h"
#include "support/ResumeOnce.h"
#include "support/Scheduler.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace tamblor {

// Something that runs functions off the main thread: the shared WorkerPool, or a component's
// own SerialQueue. `co_await executor.run(fn, token)` runs fn there and resumes the job on the
// main thread with its result (or its exception). When the token fires first, or the executor
// begins to shut down, the job resumes at once with Cancelled and the late result is dropped.
class Executor {
public:
    // Without a scheduler an executor can only execute(); run() needs one to resume on.
    explicit Executor(Scheduler* scheduler)
        : m_scheduler(scheduler)
    {
    }
    virtual ~Executor() = default;
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    // Fire and forget. Dropped once the executor is shutting down.
    virtual void execute(std::function<void()> fn) = 0;

    Scheduler& scheduler() const { return *m_scheduler; }

    // Fires when the executor begins to shut down. Work that can hold one of its threads for
    // long (a child process, a transfer, a live analysis, a download) watches it, so quitting
    // never waits for such work to end by itself.
    CancellationToken stopping() const { return m_stopping.token(); }

    // For work that waits elsewhere on behalf of this executor and holds none of its threads (a
    // child process on the descriptor watcher, a transfer on the HTTP thread): it counts as this
    // executor's work while the handle lives, and shutting down waits for it, as for work on a
    // thread, after stopping() has told it to end. An executor that hands its work to another
    // hands this on too.
    [[nodiscard]] virtual std::shared_ptr<void> keepBusy()
    {
        auto busy = m_busy;
        {
            std::lock_guard lock(busy->mutex);
            ++busy->count;
        }
        return std::shared_ptr<void>(nullptr, [busy](void*) {
            {
                std::lock_guard lock(busy->mutex);
                --busy->count;
            }
            busy->idle.notify_all();
        });
    }

    template <typename F>
    auto run(F&& fn, CancellationToken token = {})
    {
        using Result = std::invoke_result_t<std::decay_t<F>&>;
        auto arm = [this, fn = std::forward<F>(fn), token = std::move(token)](const Resumer<Result>& resumer) mutable {
            resumer.failOnCancel(token);
            resumer.failOnCancel(stopping());
            if (resumer.isSettled())
                return; // cancelled before it began: the work never starts
            execute([resumer, fn = std::move(fn)]() mutable {
                try {
                    if constexpr (std::is_void_v<Result>) {
                        fn();
                        resumer.resume();
                    } else {
                        resumer.resume(fn());
                    }
                } catch (...) {
                    resumer.fail(std::current_exception());
                }
            });
        };
        return resumeOnce<Result>(*m_scheduler, std::move(arm));
    }

protected:
    // Fires stopping(); the callbacks run on this thread. Call it first when shutting down.
    void beginStopping() { m_stopping.cancel(); }
    // Waits until no keepBusy() handle is left.
    void waitUntilNotBusy()
    {
        std::unique_lock lock(m_busy->mutex);
        m_busy->idle.wait(lock, [this] { return m_busy->count == 0; });
    }
    std::size_t busyCount() const
    {
        std::lock_guard lock(m_busy->mutex);
        return static_cast<std::size_t>(m_busy->count);
    }

private:
    struct Busy {
        std::mutex mutex;
        std::condition_variable idle;
        int count = 0;
    };

    Scheduler* m_scheduler;
    CancellationSource m_stopping;
    std::shared_ptr<Busy> m_busy = std::make_shared<Busy>();
};

} // namespace tamblor
