#pragma once

#include "support/Cancellation.h"
#include "support/Error.h"
#include "support/Scheduler.h"

#include <atomic>
#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tamblor {

// The one-shot guard with which racers agree which of them finishes a shared wait: the first
// claim() answers true, every later one false, from any thread.
class ResumeOnce final {
public:
    bool claim() { return !m_done.exchange(true, std::memory_order_acq_rel); }
    bool isClaimed() const { return m_done.load(std::memory_order_acquire); }

private:
    std::atomic<bool> m_done{false};
};

namespace detail {

template <typename T>
using ResumedValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <typename T>
struct ResumptionState {
    explicit ResumptionState(Scheduler& s)
        : scheduler(s)
    {
    }

    Scheduler& scheduler;
    ResumeOnce once;
    std::coroutine_handle<> handle; // set before any racer is armed
    std::optional<ResumedValue<T>> value;
    std::exception_ptr error;

    // What the racers leave behind; dropped on the main thread just before the job resumes.
    std::mutex mutex;
    std::vector<Scheduler::TimerId> timers;
    std::vector<CancellationRegistration> registrations;

    void dropRacers()
    {
        std::vector<Scheduler::TimerId> pendingTimers;
        std::vector<CancellationRegistration> pendingRegistrations;
        {
            std::lock_guard lock(mutex);
            pendingTimers.swap(timers);
            pendingRegistrations.swap(registrations);
        }
        for (const Scheduler::TimerId timer : pendingTimers)
            scheduler.cancelTimer(timer);
    }
};

} // namespace detail

// Handed to the racers of one wait (a timer, a worker thread, a cancellation, another job's
// end). The first of resume()/fail() settles the wait; the job then resumes on the main thread
// through Scheduler::post, never inside the call that settled it. Later calls do nothing.
// Copies share one wait; every member is safe from any thread except where noted.
template <typename T>
class Resumer final {
public:
    using Value = detail::ResumedValue<T>;

    explicit Resumer(std::shared_ptr<detail::ResumptionState<T>> state)
        : m_state(std::move(state))
    {
    }

    // Settles the wait with a value (nothing for a wait without one). False when it was settled.
    template <typename... Args>
    bool resume(Args&&... value) const
    {
        if (!m_state->once.claim())
            return false;
        m_state->value.emplace(std::forward<Args>(value)...);
        post();
        return true;
    }

    // Settles the wait with an exception, rethrown in the job.
    bool fail(std::exception_ptr error) const
    {
        if (!m_state->once.claim())
            return false;
        m_state->error = std::move(error);
        post();
        return true;
    }

    bool isSettled() const { return m_state->once.isClaimed(); }

    // Racers the wait drops by itself once it has resumed. Arm them on the main thread.
    void resumeAfter(Scheduler::Duration delay, Value value) const
    {
        const Resumer self = *this;
        const Scheduler::TimerId timer = m_state->scheduler.schedule(delay, [self, value] { self.resume(value); });
        std::lock_guard lock(m_state->mutex);
        m_state->timers.push_back(timer);
    }
    void resumeOnCancel(const CancellationToken& token, Value value) const
    {
        const Resumer self = *this;
        keep(token.onCancel([self, value] { self.resume(value); }));
    }
    void failOnCancel(const CancellationToken& token) const
    {
        const Resumer self = *this;
        keep(token.onCancel([self] { self.fail(std::make_exception_ptr(Cancelled())); }));
    }

private:
    void keep(CancellationRegistration registration) const
    {
        std::lock_guard lock(m_state->mutex);
        m_state->registrations.push_back(std::move(registration));
    }

    void post() const
    {
        auto state = m_state;
        state->scheduler.post([state] {
            state->dropRacers();
            state->handle.resume();
        });
    }

    std::shared_ptr<detail::ResumptionState<T>> m_state;
};

// Awaitable of resumeOnce(): suspends the job, arms the racers and resumes exactly once.
template <typename T, typename Arm>
class [[nodiscard]] ResumeOnceAwaiter final {
public:
    ResumeOnceAwaiter(Scheduler& scheduler, Arm arm)
        : m_scheduler(&scheduler)
        , m_arm(std::move(arm))
    {
    }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle)
    {
        m_state = std::make_shared<detail::ResumptionState<T>>(*m_scheduler);
        m_state->handle = handle;
        const Resumer<T> resumer(m_state);
        try {
            m_arm(resumer);
        } catch (...) {
            // The job still resumes once, through the scheduler, with what went wrong.
            resumer.fail(std::current_exception());
        }
    }

    T await_resume()
    {
        if (m_state->error)
            std::rethrow_exception(m_state->error);
        if constexpr (!std::is_void_v<T>)
            return std::move(*m_state->value);
    }

private:
    Scheduler* m_scheduler;
    Arm m_arm;
    std::shared_ptr<detail::ResumptionState<T>> m_state;
};

// The one way a job waits for something that finishes elsewhere: `arm` (called once, on the main
// thread, as the job suspends) hands the Resumer to every racer; the first to settle it decides
// the job's result, and the job always resumes later through the scheduler.
//
//     auto arm = [delay, token](const Resumer<bool>& resumer) {
//         resumer.resumeAfter(delay, true);
//         resumer.resumeOnCancel(token, false);
//     };
//     const bool slept = co_await resumeOnce<bool>(scheduler, std::move(arm));
//
// Build `arm` as a named variable: g++ 12 mishandles capturing lambdas made inside a co_await
// expression.
template <typename T, typename Arm>
ResumeOnceAwaiter<T, std::decay_t<Arm>> resumeOnce(Scheduler& scheduler, Arm&& arm)
{
    return ResumeOnceAwaiter<T, std::decay_t<Arm>>(scheduler, std::forward<Arm>(arm));
}

} // namespace tamblor
