#pragma once

#include "support/Cancellation.h"
#include "support/ResumeOnce.h"
#include "support/Scheduler.h"
#include "support/Task.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tamblor {

// The outcome of one job that several jobs may wait for (a server start shared by every caller
// that needs it, a language check, a job's end). Settled once, by succeed() or fail(); later
// calls are ignored. Copies share one outcome. Main thread only; waiters resume through the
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
    // Runs `callback` on the main thread once done (through post, also when already done), with
    // the outcome to look at. The callback is handed the outcome rather than holding a copy: kept
    // among the outcome's own waiters, a copy would keep an outcome that never ends alive forever.
    void onDone(std::function<void(const SharedOutcome&)> callback) const
    {
        auto call = [weak = std::weak_ptr<State>(m_state), callback = std::move(callback)] {
            if (const std::shared_ptr<State> state = weak.lock())
                callback(SharedOutcome(state));
        };
        if (m_state->done) {
            m_state->scheduler.post(std::move(call));
            return;
        }
        m_state->waiters.push_back(
            [scheduler = &m_state->scheduler, call = std::move(call)] { scheduler->post(call); });
    }
    bool operator==(const SharedOutcome& other) const { return m_state == other.m_state; }

    // The value, or the job's exception rethrown. Continues at once when already done. Throws
    // Cancelled when `token` fires first; the outcome itself is not touched by that.
    Task<T> wait(CancellationToken token = {}) const { return waitFor(m_state, std::move(token)); }

private:
    struct State;
    explicit SharedOutcome(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }

    struct State {
        explicit State(Scheduler& s)
            : scheduler(s)
        {
        }
        Scheduler& scheduler;
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
        std::vector<std::function<void()>> waiters; // called once done, on the main thread
    };

    static Task<T> waitFor(std::shared_ptr<State> state, CancellationToken token)
    {
        if (!state->done) {
            auto arm = [state, token](const Resumer<void>& resumer) {
                resumer.failOnCancel(token);
                state->waiters.push_back([resumer] { resumer.resume(); });
            };
            co_await resumeOnce<void>(state->scheduler, std::move(arm));
        }
        if (state->error)
            std::rethrow_exception(state->error);
        co_return *state->value;
    }

    void finish()
    {
        m_state->done = true;
        auto waiters = std::exchange(m_state->waiters, {});
        for (auto& waiter : waiters)
            waiter();
    }

    std::shared_ptr<State> m_state;
};

} // namespace tamblor
