#pragma once

#include "support/Cancellation.h"
#include "support/Error.h"
#include "support/Scheduler.h"

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace tamblor {

// Something that runs functions off the main thread: the shared WorkerPool, or a component's
// own SerialQueue. `co_await executor.run(fn, token)` runs fn there and resumes the job on the
// main thread with its result (or its exception). When the token fires first the job resumes
// at once with Cancelled and the late result is dropped.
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

    // Fire and forget.
    virtual void execute(std::function<void()> fn) = 0;

    Scheduler& scheduler() const { return *m_scheduler; }

    template <typename F>
    class [[nodiscard]] RunAwaiter;

    template <typename F>
    RunAwaiter<std::decay_t<F>> run(F&& fn, CancellationToken token = {})
    {
        return RunAwaiter<std::decay_t<F>>(*this, std::forward<F>(fn), std::move(token));
    }

private:
    Scheduler* m_scheduler;
};

template <typename F>
class [[nodiscard]] Executor::RunAwaiter final {
public:
    using Result = std::invoke_result_t<F&>;

    RunAwaiter(Executor& executor, F fn, CancellationToken token)
        : m_executor(executor)
        , m_fn(std::move(fn))
        , m_token(std::move(token))
    {
    }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle)
    {
        m_state = std::make_shared<State>();
        m_state->handle = handle;
        auto state = m_state;
        Scheduler* scheduler = &m_executor.scheduler();
        auto finish = [state](bool cancelled) {
            if (state->resumed)
                return;
            state->resumed = true;
            state->cancelled = cancelled;
            state->registration.reset();
            state->handle.resume();
        };
        if (m_token.isCancelled()) {
            scheduler->post([finish] { finish(true); });
            return;
        }
        m_executor.execute([state, scheduler, finish, fn = std::move(m_fn)]() mutable {
            try {
                if constexpr (std::is_void_v<Result>) {
                    fn();
                } else {
                    state->value.emplace(fn());
                }
            } catch (...) {
                state->error = std::current_exception();
            }
            scheduler->post([finish] { finish(false); });
        });
        if (m_token.canBeCancelled()) {
            m_state->registration
                = m_token.onCancel([scheduler, finish] { scheduler->post([finish] { finish(true); }); });
        }
    }

    Result await_resume()
    {
        if (m_state->cancelled)
            throw Cancelled();
        if (m_state->error)
            std::rethrow_exception(m_state->error);
        if constexpr (!std::is_void_v<Result>)
            return std::move(*m_state->value);
    }

private:
    struct Empty {};
    struct State {
        std::coroutine_handle<> handle;
        bool resumed = false;
        bool cancelled = false;
        std::conditional_t<std::is_void_v<Result>, Empty, std::optional<Result>> value;
        std::exception_ptr error;
        CancellationRegistration registration;
    };

    Executor& m_executor;
    F m_fn;
    CancellationToken m_token;
    std::shared_ptr<State> m_state;
};

} // namespace tamblor
