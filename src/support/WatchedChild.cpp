#include "support/WatchedChild.h"

#include "support/ResumeOnce.h"

#include <cerrno>
#include <utility>

#include <poll.h>
#include <unistd.h>

namespace tamblor {
namespace {

// How long the output pipes are still read after the child ended (a grandchild may hold them).
constexpr auto drainAfterEnd = std::chrono::milliseconds(500);

void closeIfOpen(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Free coroutines that hold the child: a member coroutine would hold only `this`.
Task<ChildEnd> endOf(std::shared_ptr<WatchedChild> child, Scheduler& scheduler)
{
    // A named arm: g++ 12 mishandles a capturing lambda built inside a co_await expression.
    auto arm = [child](const Resumer<ChildEnd>& resumer) {
        child->whenEnded([resumer](const ChildEnd& end) { resumer.resume(end); });
    };
    ChildEnd end = co_await resumeOnce<ChildEnd>(scheduler, std::move(arm));
    co_return end;
}

Task<bool> endWithin(std::shared_ptr<WatchedChild> child, Scheduler& scheduler, Scheduler::Duration limit)
{
    if (child->hasEnded())
        co_return true;
    auto arm = [child, limit](const Resumer<bool>& resumer) {
        resumer.resumeAfter(limit, false);
        child->whenEnded([resumer](const ChildEnd&) { resumer.resume(true); });
    };
    const bool ended = co_await resumeOnce<bool>(scheduler, std::move(arm));
    co_return ended;
}

} // namespace

std::shared_ptr<WatchedChild> WatchedChild::start(const std::string& path,
    const std::vector<std::string>& arguments,
    Output output,
    const ChildProcess::Launch& launch)
{
    // First of all, so that a watcher that can't be made leaves no child behind.
    DescriptorWatcher& watcher = DescriptorWatcher::children();
    std::optional<ChildProcess::OutputPipes> pipes;
    if (output == Output::captured)
        pipes.emplace(ChildProcess::OutputPipes::make());
    ChildProcess child = ChildProcess::spawn(path, arguments, pipes ? &*pipes : nullptr, launch);
    const int outFd = pipes ? pipes->takeOutputReadEnd() : -1;
    const int errFd = pipes ? pipes->takeErrorReadEnd() : -1;
    std::shared_ptr<WatchedChild> watched(new WatchedChild(watcher, std::move(child), outFd, errFd));
    watched->watch();
    return watched;
}

WatchedChild::WatchedChild(DescriptorWatcher& watcher, ChildProcess child, int outFd, int errFd)
    : m_watcher(watcher)
    , m_pid(child.pid())
    , m_child(std::move(child))
{
    m_out.fd = outFd;
    m_err.fd = errFd;
}

WatchedChild::~WatchedChild()
{
    closeIfOpen(m_out.fd);
    closeIfOpen(m_err.fd);
}

void WatchedChild::watch()
{
    std::lock_guard lock(m_mutex);
    // The handlers hold the child until the end unwatches them.
    const std::shared_ptr<WatchedChild> self = shared_from_this();
    m_childWatch = m_watcher.watch(m_child.pollFd(), POLLIN, [self](short events) { self->childReady(events); });
    for (Stream* stream : {&m_out, &m_err}) {
        if (stream->fd >= 0)
            stream->watch = m_watcher.watch(
                stream->fd, POLLIN, [self, stream](short events) { self->streamReady(events, *stream); });
    }
}

bool WatchedChild::hasEnded() const
{
    if (m_ended.load())
        return true;
    std::lock_guard lock(m_mutex);
    return m_reaped || m_child.waitForEnd(std::chrono::milliseconds(0));
}

bool WatchedChild::stop(std::chrono::milliseconds grace, const CancellationToken& hurry)
{
    std::unique_lock lock(m_mutex);
    if (m_reaped)
        return false;
    const Clock::time_point killAt = Clock::now() + grace;
    if (grace.count() <= 0) {
        m_child.killGroup();
    } else if (!m_terminated) {
        m_child.terminateGroup();
    }
    m_terminated = true;
    if (grace.count() > 0 && (!m_killAt || killAt < *m_killAt)) {
        if (m_killTimer != 0)
            m_watcher.cancelTimer(m_killTimer);
        const std::weak_ptr<WatchedChild> weak = weak_from_this();
        m_killTimer = m_watcher.runAt(killAt, [weak] {
            if (const auto self = weak.lock())
                self->killNow();
        });
    }
    m_killAt = m_killAt ? std::min(*m_killAt, killAt) : killAt;
    lock.unlock();
    if (hurry.isCancelled()) {
        killNow();
    } else if (grace.count() > 0) {
        // Registered outside the lock: a token that has fired calls back at once.
        CancellationRegistration hurried = hurry.onCancel([weak = weak_from_this()] {
            if (const auto self = weak.lock())
                self->killNow();
        });
        lock.lock();
        if (!m_reaped)
            m_hurries.push_back(std::move(hurried));
    }
    return true;
}

CancellationRegistration WatchedChild::stopWhen(const CancellationToken& token, std::chrono::milliseconds grace)
{
    return token.onCancel([weak = weak_from_this(), grace] {
        if (const auto self = weak.lock())
            self->stop(grace);
    });
}

void WatchedChild::holdUntilEnd(std::shared_ptr<void> held)
{
    std::unique_lock lock(m_mutex);
    if (!m_end) {
        m_held.push_back(std::move(held));
        return;
    }
    lock.unlock();
    held.reset();
}

Task<ChildEnd> WatchedChild::ended(Scheduler& scheduler)
{
    return endOf(shared_from_this(), scheduler);
}

Task<bool> WatchedChild::endsWithin(Scheduler& scheduler, Scheduler::Duration limit)
{
    return endWithin(shared_from_this(), scheduler, limit);
}

std::optional<ChildEnd> WatchedChild::waitFor(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    if (!m_endCame.wait_for(lock, limit, [this] { return m_end.has_value(); }))
        return std::nullopt;
    return *m_end;
}

void WatchedChild::whenEnded(std::function<void(const ChildEnd&)> heard)
{
    std::unique_lock lock(m_mutex);
    if (!m_end) {
        m_waiters.push_back(std::move(heard));
        return;
    }
    lock.unlock();
    heard(*m_end);
}

void WatchedChild::childReady(short events)
{
    std::unique_lock lock(m_mutex);
    if (m_end)
        return;
    if (events & POLLNVAL) {
        cannotWatch(lock);
        return;
    }
    // Before it is reaped its process group's id can't be anyone else's.
    if (m_child.endsItsGroup())
        m_child.killGroup();
    // The pidfd is readable once the child has ended; should it not be reapable yet, the next call
    // comes soon. The watcher's thread never waits for it.
    const auto status = m_child.reapIfEnded();
    if (!status)
        return;
    m_watcher.unwatch(std::exchange(m_childWatch, 0));
    m_status = *status;
    m_reaped = true;
    m_ended = true;
    if (m_out.fd < 0 && m_err.fd < 0) {
        finish(lock);
        return;
    }
    const std::weak_ptr<WatchedChild> weak = weak_from_this();
    m_drainTimer = m_watcher.runAt(Clock::now() + drainAfterEnd, [weak] {
        if (const auto self = weak.lock()) {
            std::unique_lock drained(self->m_mutex);
            if (!self->m_end)
                self->finish(drained);
        }
    });
}

void WatchedChild::streamReady(short events, Stream& stream)
{
    std::unique_lock lock(m_mutex);
    if (m_end || stream.fd < 0)
        return;
    if (events & POLLNVAL) {
        cannotWatch(lock);
        return;
    }
    char buffer[65536];
    const ssize_t count = ::read(stream.fd, buffer, sizeof buffer);
    if (count > 0) {
        stream.bytes.append(buffer, static_cast<std::size_t>(count));
        return;
    }
    if (count < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    m_watcher.unwatch(std::exchange(stream.watch, 0));
    closeIfOpen(stream.fd);
    if (m_reaped && m_out.fd < 0 && m_err.fd < 0)
        finish(lock);
}

void WatchedChild::killNow()
{
    std::lock_guard lock(m_mutex);
    if (!m_reaped)
        m_child.killGroup();
}

// Nothing would see the child's end any more: it ends now (SIGKILL cannot be refused, so the
// reaping waits only for the kernel to take it down). A detached child runs on unwatched, and is
// reaped, if ever, by whoever takes it after the program.
void WatchedChild::cannotWatch(std::unique_lock<std::mutex>& lock)
{
    if (!m_reaped && !m_child.isDetached()) {
        m_child.killGroup();
        m_status = m_child.reap();
        m_reaped = true;
        m_ended = true;
    }
    m_unwatched = true;
    finish(lock);
}

void WatchedChild::finish(std::unique_lock<std::mutex>& lock)
{
    for (DescriptorWatcher::Id* watch : {&m_childWatch, &m_out.watch, &m_err.watch}) {
        if (*watch != 0)
            m_watcher.unwatch(std::exchange(*watch, 0));
    }
    for (DescriptorWatcher::Id* timer : {&m_killTimer, &m_drainTimer}) {
        if (*timer != 0)
            m_watcher.cancelTimer(std::exchange(*timer, 0));
    }
    closeIfOpen(m_out.fd);
    closeIfOpen(m_err.fd);
    m_end = ChildEnd{m_status, std::move(m_out.bytes), std::move(m_err.bytes), m_unwatched};
    std::vector<std::function<void(const ChildEnd&)>> waiters = std::move(m_waiters);
    std::vector<std::shared_ptr<void>> held = std::move(m_held);
    std::vector<CancellationRegistration> hurries = std::move(m_hurries);
    lock.unlock();
    m_endCame.notify_all();
    for (auto& heard : waiters)
        heard(*m_end);
    hurries.clear();
    held.clear(); // after the waiters' news is on its way
}

} // namespace tamblor
