/*
 * Runs a loop on its own thread around one X connection. Each round takes the posted work, passes
 * waiting events to the event handler, and sleeps in poll for as long as the idle handler allows.
 * post() ends that sleep through the wake signal, and stop() uses it too before joining.
 */
#include "platform/linux/X11EventThread.h"

#include <X11/Xlib.h>

#include <poll.h>

namespace tamblor {

X11EventThread::X11EventThread() = default;

X11EventThread::~X11EventThread()
{
    stop();
}

void X11EventThread::start(EventHandler onEvent, IdleHandler onIdle)
{
    if (!m_display || m_thread.joinable()) {
        return;
    }
    m_onEvent = std::move(onEvent);
    m_onIdle = std::move(onIdle);
    m_thread = std::thread([this] { run(); });
}

void X11EventThread::stop()
{
    if (!m_thread.joinable()) {
        return;
    }
    m_quit = true;
    // The empty job is there for its wake signal: poll may be sleeping without a limit and
    // wouldn't notice m_quit.
    post([] {});
    m_thread.join();
}

void X11EventThread::post(std::function<void()> fn)
{
    {
        std::lock_guard lock(m_mutex);
        m_work.push_back(std::move(fn));
    }
    m_wake.notify();
}

void X11EventThread::drain()
{
    while (XPending(m_display.get()) > 0) {
        XEvent event;
        XNextEvent(m_display.get(), &event);
        m_onEvent(event);
    }
}

void X11EventThread::run()
{
    const int xfd = ConnectionNumber(m_display.get());
    while (!m_quit) {
        std::deque<std::function<void()>> work;
        {
            std::lock_guard lock(m_mutex);
            // Jobs run without the lock, so one may call post() itself; that work waits for the
            // next round.
            work.swap(m_work);
        }
        for (auto& fn : work) {
            if (m_quit) {
                break;
            }
            fn();
        }
        drain();
        const int timeout = m_onIdle ? m_onIdle() : -1;
        XFlush(m_display.get());
        // Xlib may already hold events read from the socket, which poll can't see; sleeping now
        // would leave them waiting.
        if (XPending(m_display.get()) > 0) {
            continue;
        }
        {
            std::lock_guard lock(m_mutex);
            if (!m_work.empty()) {
                continue;
            }
        }
        pollfd fds[2] = {{xfd, POLLIN, 0}, {m_wake.fd(), POLLIN, 0}};
        ::poll(fds, 2, timeout);
        if ((fds[1].revents & POLLIN) != 0) {
            m_wake.drain();
        }
    }
}

} // namespace tamblor
