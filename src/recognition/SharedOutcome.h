#pragma once

#include "support/Scheduler.h"

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tamblor {

// The outcome of one job that several jobs may wait for (a server start shared by every caller
// that needs it, an early language check). Main thread only; waiters resume through the
// scheduler, never inside succeed()/fail().
template <typename T>
class SharedOutcome final {
public:
    explicit SharedOutcome(Scheduler& scheduler)
        : m_state(std::make_shared<State>(scheduler))
    {
    }

    void succeed(T value)
    {
        if (m_state->done)
            return;
        m_state->value.emplace(std::move(value));
        finish();
    }
    void fail(std::exception_ptr error)
    {
        if (m_state->done)
            return;
        m_state->error = std::move(error);
        finish();
    }

    bool isDone() const { return m_state->done; }
    bool failed() const { return m_state->done && m_state->error != nullptr; }
    // The value once done without an error.
    const std::optional<T>& value() const { return m_state->value; }
    // Runs `callback` on the main thread once done (through post when already done).
    void onDone(std::function<void()> callback) const
    {
        if (m_state->done)
            m_state->scheduler.post(std::move(callback));
        else
            m_state->waiters.push_back(std::move(callback));
    }
    bool operator==(const SharedOutcome& other) const { return m_state == other.m_state; }

    // co_await outcome.wait(): the value, or the job's exception rethrown.
    auto wait() const
    {
        struct Awaiter {
            std::shared_ptr<State> state;
            bool await_ready() const noexcept { return state->done; }
            void await_suspend(std::coroutine_handle<> handle)
            {
                state->waiters.push_back([handle] { handle.resume(); });
            }
            T await_resume()
            {
                if (state->error)
                    std::rethrow_exception(state->error);
                return *state->value;
            }
        };
        return Awaiter{m_state};
    }

private:
    struct State {
        explicit State(Scheduler& s)
            : scheduler(s)
        {
        }
        Scheduler& scheduler;
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
        std::vector<std::function<void()>> waiters;
    };

    void finish()
    {
        m_state->done = true;
        auto waiters = std::exchange(m_state->waiters, {});
        for (auto& waiter : waiters)
            m_state->scheduler.post(std::move(waiter));
    }

    std::shared_ptr<State> m_state;
};

} // namespace tamblor
