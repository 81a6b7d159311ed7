#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

struct _AtspiAccessible;
struct _AtspiEvent;
struct _AtspiEventListener;
struct _GMainContext;
struct _GMainLoop;

namespace tamblor {

// The one thread that talks to the accessibility service. libatspi is not thread-safe, so every
// call and every release of one of its objects happens here, on a GLib main context of this
// thread's own. libatspi attaches the private connections it opens to applications (GTK and most
// toolkits but Qt offer one) to the process's default context, which the program's Qt main loop
// runs: their replies then wait for that loop and questions stall in steps of the message time
// limit. adopt() sends each such application's questions over the accessibility bus instead
// before they are asked.
//
// Each question is bounded in total, however many messages it takes: its caller waits at most
// its limit, a question whose caller has given up is skipped, and long walks stop when the time
// is up (timeIsUp). Nothing here ever waits for the thread at start.
class AtspiThread final {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds defaultCallLimit{1000};

    // Starts the thread, which connects to the accessibility bus on its own. Each question is
    // answered within callLimit or not at all.
    explicit AtspiThread(std::chrono::milliseconds callLimit = defaultCallLimit);
    // Stops and joins the thread (at most about one question's time).
    ~AtspiThread();
    AtspiThread(const AtspiThread&) = delete;
    AtspiThread& operator=(const AtspiThread&) = delete;

    void stop();

    // Runs fn on the thread and returns its result, or a default result when the thread has no
    // connection, has stopped, or the answer takes longer than the call limit.
    template <typename F>
    auto call(F fn) -> decltype(fn());

    // Runs fn on the thread, or at once when called there; dropped once the thread has stopped.
    void post(std::function<void()> fn);

    // The following only on the thread.
    bool timeIsUp() const;
    // Makes sure the object's application is asked over the accessibility bus, whose replies
    // this thread dispatches.
    void adopt(_AtspiAccessible* object);
    // The element that last reported gaining the focus (borrowed; may be null).
    _AtspiAccessible* tracked() const { return m_tracked; }
    // The element a walk of an application last found with the keyboard focus (borrowed; may be
    // null), and setting it (taken with a reference of its own).
    _AtspiAccessible* walkedFocus() const { return m_walkedFocus; }
    void setWalkedFocus(_AtspiAccessible* object);

    bool isConnected() const { return m_connected; }
    // Waits until the thread has connected to the accessibility bus, or found that it can't, or
    // the limit has passed; true when connected. A desktop session that has just started may
    // take a while to bring its accessibility bus up. Not on the thread.
    bool waitUntilConnected(std::chrono::milliseconds limit);
    bool onThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    template <typename Result>
    struct Pending {
        std::mutex mutex;
        std::condition_variable answered;
        std::optional<Result> result;
        bool abandoned = false;
    };

    void run();
    static void onFocus(_AtspiEvent* event, void* data);

    const std::chrono::milliseconds m_callLimit;
    _GMainContext* m_context = nullptr;
    _GMainLoop* m_loop = nullptr;
    _AtspiEventListener* m_listener = nullptr;
    _AtspiAccessible* m_tracked = nullptr;
    _AtspiAccessible* m_walkedFocus = nullptr;
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_stopped{false};
    std::mutex m_startMutex;
    std::condition_variable m_startAnswered;
    bool m_startDone = false; // guarded by m_startMutex
    Clock::time_point m_deadline = Clock::time_point::max(); // of the question being answered
    std::once_flag m_stopOnce;
    std::thread m_thread;
};

template <typename F>
auto AtspiThread::call(F fn) -> decltype(fn())
{
    using Result = decltype(fn());
    if (onThread())
        return m_connected ? fn() : Result{};
    if (m_stopped)
        return Result{};
    const Clock::time_point deadline = Clock::now() + m_callLimit;
    auto pending = std::make_shared<Pending<Result>>();
    post([this, pending, deadline, fn = std::move(fn)]() mutable {
        {
            std::lock_guard lock(pending->mutex);
            if (pending->abandoned)
                return;
        }
        std::optional<Result> result;
        if (m_connected && Clock::now() < deadline) {
            m_deadline = deadline;
            result.emplace(fn());
            m_deadline = Clock::time_point::max();
        } else {
            result.emplace();
        }
        std::lock_guard lock(pending->mutex);
        pending->result = std::move(result);
        pending->answered.notify_all();
    });
    std::unique_lock lock(pending->mutex);
    if (!pending->answered.wait_until(lock, deadline, [&] { return pending->result.has_value(); })) {
        pending->abandoned = true;
        return Result{};
    }
    return std::move(*pending->result);
}

} // namespace tamblor
