#pragma once

#include "support/Cancellation.h"
#include "support/MainThread.h"
#include "support/Scheduler.h"
#include "support/Task.h"

#include <coroutine>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tamblor {

// A few jobs of one request that run at once on the main thread (a call and its deadline, a call
// and its second try), whose results are taken in the order they end. Each job has its own
// cancellation, which also fires with the group's token. Whoever starts jobs must drain() before
// the state they use goes away.
template <typename T>
class RacingJobs final {
public:
    struct Outcome {
        std::size_t index = 0; // the order in which the job was started
        std::optional<T> value;
        std::exception_ptr error;
    };

    RacingJobs(Scheduler& scheduler, CancellationToken token)
        : m_state(std::make_shared<State>(scheduler))
        , m_token(std::move(token))
    {
    }

    // Starts a job at once; it runs up to its first wait before this returns.
    void start(const std::function<Task<T>(CancellationToken)>& job)
    {
        TAMBLOR_ASSERT_MAIN_THREAD();
        const std::size_t index = m_state->sources.size();
        m_state->sources.emplace_back();
        ++m_state->running;
        watch(m_state, index, job(m_token.combined(m_state->sources.back().token()))).detach();
    }

    // The next job to end; none once every job has ended and been taken.
    Task<std::optional<Outcome>> next()
    {
        TAMBLOR_ASSERT_MAIN_THREAD();
        const std::shared_ptr<State> state = m_state;
        while (state->ended.empty() && state->running > 0) {
            co_await Changed{state.get()};
        }
        if (state->ended.empty())
            co_return std::nullopt;
        Outcome outcome = std::move(state->ended.front());
        state->ended.pop_front();
        co_return outcome;
    }

    void cancelAll()
    {
        TAMBLOR_ASSERT_MAIN_THREAD();
        for (CancellationSource& source : m_state->sources)
            source.cancel();
    }

    // Waits until every job has ended; outcomes not taken are dropped.
    Task<void> drain()
    {
        TAMBLOR_ASSERT_MAIN_THREAD();
        const std::shared_ptr<State> state = m_state;
        while (state->running > 0) {
            co_await Changed{state.get()};
        }
        state->ended.clear();
    }

private:
    struct State {
        explicit State(Scheduler& s)
            : scheduler(s)
        {
        }
        Scheduler& scheduler;
        std::deque<CancellationSource> sources;
        std::deque<Outcome> ended;
        std::size_t running = 0;
        std::coroutine_handle<> waiter;

        void wake()
        {
            if (const auto handle = std::exchange(waiter, {}))
                scheduler.post([handle] { handle.resume(); });
        }
    };

    // Resumes once any job has ended (through the scheduler). It holds a plain pointer: g++ 12
    // mishandles awaiter temporaries with destructors (a shared_ptr here lost a reference); the
    // waiting coroutine keeps the state alive.
    struct Changed {
        State* state;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { state->waiter = handle; }
        void await_resume() const noexcept {}
    };

    static Task<void> watch(std::shared_ptr<State> state, std::size_t index, Task<T> job)
    {
        Outcome outcome;
        outcome.index = index;
        try {
            outcome.value.emplace(co_await std::move(job));
        } catch (...) {
            outcome.error = std::current_exception();
        }
        state->ended.push_back(std::move(outcome));
        --state->running;
        state->wake();
    }

    std::shared_ptr<State> m_state;
    CancellationToken m_token;
};

} // namespace tamblor
