#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace tamblor {

// A lazy coroutine job. Nothing runs until the task is awaited (co_await std::move(task))
// or detached. Awaiting starts the child inline; a child that finishes without suspending
// hands its result back without suspending the parent, so long chains of immediate awaits
// never grow the stack. A child that suspends resumes its parent by symmetric transfer.
//
// Rules: resume only through Scheduler::post; detached jobs take their state by value or
// shared_ptr; never write `co_await` inside an if/while/for/switch condition (GCC 12
// miscompiles it): `const bool ok = co_await job; if (ok) ...`.
template <typename T = void>
class [[nodiscard]] Task;

namespace detail {

using UnhandledExceptionHandler = std::function<void(std::exception_ptr)>;
// The one place exceptions escaping a detached job are reported (Cancelled is ignored).
void setUnhandledExceptionHandler(UnhandledExceptionHandler handler);
void reportUnhandledException(std::exception_ptr error);

struct PromiseBase {
    std::coroutine_handle<> continuation;
    std::exception_ptr error;
    bool startingInline = false;
    bool detached = false;

    std::suspend_always initial_suspend() noexcept { return {}; }

    void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <typename Promise>
struct FinalAwaiter {
    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> handle) noexcept
    {
        Promise& promise = handle.promise();
        if (promise.detached) {
            std::exception_ptr error = promise.error;
            handle.destroy();
            if (error)
                reportUnhandledException(error);
            return std::noop_coroutine();
        }
        if (promise.startingInline || !promise.continuation)
            return std::noop_coroutine();
        return promise.continuation;
    }
    void await_resume() const noexcept {}
};

// What Task<T> and Task<void> share: ownership of the frame, detaching, and awaiting with an
// inline start of the child.
template <typename Promise>
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::coroutine_handle<Promise> handle)
        : m_handle(handle)
    {
    }
    TaskHandle(TaskHandle&& other) noexcept
        : m_handle(std::exchange(other.m_handle, {}))
    {
    }
    TaskHandle& operator=(TaskHandle&& other) noexcept
    {
        if (this != &other) {
            destroy();
            m_handle = std::exchange(other.m_handle, {});
        }
        return *this;
    }
    TaskHandle(const TaskHandle&) = delete;
    TaskHandle& operator=(const TaskHandle&) = delete;
    ~TaskHandle() { destroy(); }

    bool isValid() const { return static_cast<bool>(m_handle); }

    // Starts the job without anyone awaiting it. The frame frees itself when the job ends;
    // an exception that escapes goes to the unhandled-exception handler. An empty task (made
    // by default or moved from) has nothing to start.
    void detach()
    {
        auto handle = std::exchange(m_handle, {});
        if (!handle)
            return;
        handle.promise().detached = true;
        handle.resume();
    }

    struct AwaiterBase {
        std::coroutine_handle<Promise> child;

        bool await_ready() const noexcept { return !child || child.done(); }
        bool await_suspend(std::coroutine_handle<> parent)
        {
            auto& promise = child.promise();
            promise.continuation = parent;
            promise.startingInline = true;
            child.resume();
            promise.startingInline = false;
            // Finished at once: carry on in the parent without suspending it.
            return !child.done();
        }
        void rethrowError() const
        {
            if (child && child.promise().error)
                std::rethrow_exception(child.promise().error);
        }
    };

    std::coroutine_handle<Promise> handle() const { return m_handle; }

private:
    void destroy()
    {
        if (m_handle)
            std::exchange(m_handle, {}).destroy();
    }
    std::coroutine_handle<Promise> m_handle;
};

} // namespace detail

template <typename T>
class [[nodiscard]] Task final {
public:
    struct promise_type : detail::PromiseBase {
        std::optional<T> value;

        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
        detail::FinalAwaiter<promise_type> final_suspend() noexcept { return {}; }
        template <typename U>
        requires std::is_convertible_v<U&&, T>
        void return_value(U&& result) { value.emplace(std::forward<U>(result)); }
    };

    Task() = default;

    bool isValid() const { return m_task.isValid(); }
    void detach() && { m_task.detach(); }

    auto operator co_await() && noexcept
    {
        struct Awaiter : detail::TaskHandle<promise_type>::AwaiterBase {
            T await_resume()
            {
                this->rethrowError();
                return std::move(*this->child.promise().value);
            }
        };
        return Awaiter{{m_task.handle()}};
    }

private:
    explicit Task(std::coroutine_handle<promise_type> handle)
        : m_task(handle)
    {
    }
    detail::TaskHandle<promise_type> m_task;
};

template <>
class [[nodiscard]] Task<void> final {
public:
    struct promise_type : detail::PromiseBase {
        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
        detail::FinalAwaiter<promise_type> final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
    };

    Task() = default;

    bool isValid() const { return m_task.isValid(); }
    void detach() && { m_task.detach(); }

    auto operator co_await() && noexcept
    {
        struct Awaiter : detail::TaskHandle<promise_type>::AwaiterBase {
            void await_resume() { this->rethrowError(); }
        };
        return Awaiter{{m_task.handle()}};
    }

private:
    explicit Task(std::coroutine_handle<promise_type> handle)
        : m_task(handle)
    {
    }
    detail::TaskHandle<promise_type> m_task;
};

// Sets the handler for exceptions escaping detached jobs (the app logs them).
inline void setUnhandledTaskExceptionHandler(detail::UnhandledExceptionHandler handler)
{
    detail::setUnhandledExceptionHandler(std::move(handler));
}

} // namespace tamblor
