#include "recognition/ProcessRunner.h"

#include "recognition/ChildProcess.h"
#include "recognition/SpeechText.h"
#include "recognition/TimeLimit.h"
#include "recognition/TranscriptionError.h"

#include "support/DescriptorWatcher.h"
#include "support/ResumeOnce.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>

#include <poll.h>
#include <unistd.h>

namespace tamblor::ProcessRunner {
namespace {

using Clock = DescriptorWatcher::Clock;

constexpr auto killGrace = std::chrono::seconds(2);
// How long the pipes are still read after the child ended (a grandchild may hold them open).
constexpr auto drainAfterExit = std::chrono::milliseconds(500);

enum class StopReason { timedOut, cancelled };

struct Outcome {
    int status = 0;
    std::string out;
    std::string err;
    bool timedOut = false;
};

void closeIfOpen(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// One child from its start to its end, watched on the descriptor watcher's thread, which alone
// touches it once it is started: the pipes are drained as they fill, a stop request sends
// SIGTERM to the group (SIGKILL after a grace), and the end is reaped. The run's job waits
// without a thread and resumes once the child has ended and its pipes are drained.
class Watched final : public std::enable_shared_from_this<Watched> {
public:
    Watched(DescriptorWatcher& watcher, ChildProcess child, int outFd, int errFd, std::shared_ptr<void> busy)
        : m_watcher(watcher)
        , m_child(std::move(child))
        , m_outFd(outFd)
        , m_errFd(errFd)
        , m_busy(std::move(busy))
    {
    }

    // From the main thread as the job suspends.
    void start(Resumer<Outcome> resumer)
    {
        m_watcher.post([self = shared_from_this(), resumer = std::move(resumer)]() mutable {
            self->m_resumer.emplace(std::move(resumer));
            self->watchAll();
        });
    }

    // From any thread; the first reason counts.
    void requestStop(StopReason reason)
    {
        m_watcher.post([self = shared_from_this(), reason] { self->stop(reason); });
    }

private:
    void watchAll()
    {
        const std::weak_ptr<Watched> weak = weak_from_this();
        auto on = [weak](void (Watched::*member)(short)) {
            return [weak, member](short events) {
                if (const auto self = weak.lock())
                    ((*self).*member)(events);
            };
        };
        m_outWatch = m_watcher.watch(m_outFd, POLLIN, on(&Watched::outputReady));
        m_errWatch = m_watcher.watch(m_errFd, POLLIN, on(&Watched::errorReady));
        m_endWatch = m_watcher.watch(m_child.pollFd(), POLLIN, on(&Watched::ended));
        if (m_stopAsked)
            stop(*m_stopAsked);
    }

    void stop(StopReason reason)
    {
        if (!m_resumer) {
            m_stopAsked = m_stopAsked.value_or(reason); // not watched yet: done as it starts
            return;
        }
        if (m_exited || m_stopSent)
            return;
        m_outcome.timedOut = reason == StopReason::timedOut;
        m_stopSent = true;
        m_child.terminateGroup();
        const std::weak_ptr<Watched> weak = weak_from_this();
        m_killTimer = m_watcher.runAt(Clock::now() + killGrace, [weak] {
            if (const auto self = weak.lock(); self && !self->m_exited)
                self->m_child.killGroup();
        });
    }

    void outputReady(short events) { drain(events, m_outFd, m_outWatch, m_outcome.out); }
    void errorReady(short events) { drain(events, m_errFd, m_errWatch, m_outcome.err); }

    void drain(short events, int& fd, DescriptorWatcher::Id& watch, std::string& into)
    {
        if (fd < 0)
            return;
        if (events & POLLNVAL) {
            cannotWatch();
            return;
        }
        char buffer[65536];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            return;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        m_watcher.unwatch(std::exchange(watch, 0));
        closeIfOpen(fd);
        if (m_exited && m_outFd < 0 && m_errFd < 0)
            finish();
    }

    void ended(short events)
    {
        if (events & POLLNVAL) {
            cannotWatch();
            return;
        }
        m_watcher.unwatch(std::exchange(m_endWatch, 0));
        m_outcome.status = m_child.reap();
        m_exited = true;
        if (m_outFd < 0 && m_errFd < 0) {
            finish();
            return;
        }
        const std::weak_ptr<Watched> weak = weak_from_this();
        m_drainTimer = m_watcher.runAt(Clock::now() + drainAfterExit, [weak] {
            if (const auto self = weak.lock())
                self->finish();
        });
    }

    // The system refused to watch the child: it is ended and reaped, and the job hears why.
    void cannotWatch()
    {
        if (m_done)
            return;
        if (!m_exited) {
            m_child.killGroup();
            m_child.reap();
            m_exited = true;
        }
        finish(std::make_exception_ptr(ProcessWaitError("Couldn't watch the program: the system refused to watch it")));
    }

    void finish(std::exception_ptr failure = {})
    {
        if (m_done)
            return;
        m_done = true;
        for (DescriptorWatcher::Id* watch : {&m_outWatch, &m_errWatch, &m_endWatch}) {
            if (*watch != 0)
                m_watcher.unwatch(std::exchange(*watch, 0));
        }
        m_watcher.cancelTimer(m_killTimer);
        m_watcher.cancelTimer(m_drainTimer);
        closeIfOpen(m_outFd);
        closeIfOpen(m_errFd);
        if (failure)
            m_resumer->fail(failure);
        else
            m_resumer->resume(std::move(m_outcome));
        m_busy.reset(); // after the job's resumption is on its way
    }

    DescriptorWatcher& m_watcher;
    // The watcher thread's own, once started.
    ChildProcess m_child;
    int m_outFd;
    int m_errFd;
    std::shared_ptr<void> m_busy;
    std::optional<Resumer<Outcome>> m_resumer;
    std::optional<StopReason> m_stopAsked;
    Outcome m_outcome;
    DescriptorWatcher::Id m_outWatch = 0;
    DescriptorWatcher::Id m_errWatch = 0;
    DescriptorWatcher::Id m_endWatch = 0;
    DescriptorWatcher::Id m_killTimer = 0;
    DescriptorWatcher::Id m_drainTimer = 0;
    bool m_exited = false;
    bool m_stopSent = false;
    bool m_done = false;
};

} // namespace

std::vector<std::string> childEnvironment()
{
    return ChildProcess::environmentWithoutKeys();
}

Task<Result> run(Scheduler& scheduler,
    Executor& executor,
    std::string path,
    std::vector<std::string> arguments,
    double timeoutSeconds,
    CancellationToken token)
{
    // Nothing starts once quitting has begun: nobody would wait for the child any more.
    if (executor.stopping().isCancelled())
        throw Cancelled();
    DescriptorWatcher& watcher = DescriptorWatcher::children();
    auto pipes = ChildProcess::OutputPipes::make();
    ChildProcess child = ChildProcess::spawn(path, arguments, &pipes);
    const int outFd = pipes.takeOutputReadEnd();
    const int errFd = pipes.takeErrorReadEnd();
    auto watched = std::make_shared<Watched>(watcher, std::move(child), outFd, errFd, executor.keepBusy());

    const Scheduler::TimerId timer = scheduler.schedule(
        limitFromSeconds(timeoutSeconds), [watched] { watched->requestStop(StopReason::timedOut); });
    // Quitting ends the child like a cancellation, whether or not the caller gave a token.
    const CancellationToken bounded = token.combined(executor.stopping());
    CancellationRegistration registration
        = bounded.onCancel([watched] { watched->requestStop(StopReason::cancelled); });

    // A named arm: g++ 12 mishandles a capturing lambda built inside a co_await expression.
    auto arm = [watched](const Resumer<Outcome>& resumer) { watched->start(resumer); };
    std::optional<Outcome> outcome;
    std::exception_ptr failure;
    try {
        outcome = co_await resumeOnce<Outcome>(scheduler, std::move(arm));
    } catch (...) {
        failure = std::current_exception();
    }
    registration.reset();
    scheduler.cancelTimer(timer);

    if (bounded.isCancelled())
        throw Cancelled();
    if (failure)
        std::rethrow_exception(failure);
    if (outcome->timedOut)
        throw TranscriptionError::timedOut();
    co_return Result{outcome->status, SpeechText::lossyUtf8(outcome->out), SpeechText::lossyUtf8(outcome->err)};
}

} // namespace tamblor::ProcessRunner
