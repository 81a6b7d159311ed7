/*
 * Signal handlers and the call from another thread both end in note(), which records the first
 * reason and then wakes the main loop; take() drains the wake and clears the reason. The state is
 * at file scope because a signal handler gets no object. So the constructor publishes the wake
 * pointer before it installs the handlers, and the destructor goes in reverse.
 */
#include "app/QuitRequests.h"

#include <atomic>
#include <csignal>

namespace tamblor {

namespace {

// What the handlers may touch: a lock-free pointer and a lock-free reason.
std::atomic<const WakeSignal*> installedWake{nullptr};
// 0: none yet; otherwise 1 + the Reason of the first request.
std::atomic<int> firstReason{0};

void note(QuitRequests::Reason reason)
{
    int none = 0;
    // Swaps only from 0, so the first request stays until take() clears it. SIGINT is stored as 2
    // (its enum value 1, plus 1), and a SIGTERM after it changes nothing.
    firstReason.compare_exchange_strong(none, static_cast<int>(reason) + 1);
    if (const WakeSignal* wake = installedWake.load())
        wake->notify();
}

extern "C" void onQuitSignal(int signal)
{
    note(signal == SIGINT ? QuitRequests::Reason::interruptSignal : QuitRequests::Reason::terminateSignal);
}

void setHandler(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

} // namespace

QuitRequests::QuitRequests()
{
    // A handler can interrupt code that holds a lock and would then wait for it forever, so these
    // atomics must work without one.
    static_assert(std::atomic<const WakeSignal*>::is_always_lock_free && std::atomic<int>::is_always_lock_free);
    firstReason = 0;
    installedWake = &m_wake;
    setHandler(SIGTERM, onQuitSignal);
    setHandler(SIGINT, onQuitSignal);
}

QuitRequests::~QuitRequests()
{
    setHandler(SIGTERM, SIG_DFL);
    setHandler(SIGINT, SIG_DFL);
    installedWake = nullptr;
}

std::optional<QuitRequests::Reason> QuitRequests::take()
{
    // The drain must come first: in the other order, a request landing between the two steps would
    // lose its wake and leave its reason lying there unnoticed.
    if (!m_wake.drain())
        return std::nullopt;
    const int reason = firstReason.exchange(0);
    // A request that landed between the drain and the exchange was returned by the previous call,
    // so its wake finds no reason left.
    if (reason == 0)
        return std::nullopt;
    return static_cast<Reason>(reason - 1);
}

void QuitRequests::requestFromAnotherCopy()
{
    note(Reason::anotherCopy);
}

const char* QuitRequests::describe(Reason reason)
{
    switch (reason) {
    case Reason::terminateSignal:
        return "SIGTERM";
    case Reason::interruptSignal:
        return "SIGINT";
    case Reason::anotherCopy:
        return "another copy is starting";
    }
    return "?";
}

} // namespace tamblor
