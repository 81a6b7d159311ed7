#include "recognition/ProcessRunner.h"

#include "recognition/ChildProcess.h"
#include "recognition/SpeechText.h"
#include "recognition/TimeLimit.h"
#include "recognition/TranscriptionError.h"

#include "support/WakeSignal.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>

#include <poll.h>
#include <unistd.h>

namespace tamblor::ProcessRunner {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto killGrace = std::chrono::seconds(2);
// How long the pipes are still read after the child ended (a grandchild may hold them open).
constexpr auto drainAfterExit = std::chrono::milliseconds(500);

enum StopReason : int { none = 0, timedOut = 1, cancelled = 2 };

// Shared by the waiting worker, the time-limit timer and the cancellation handlers.
struct Control {
    WakeSignal wake; // throws WakeSignalError when the kernel refuses one
    std::atomic<int> request{none};

    void requestStop(StopReason reason)
    {
        int expected = none;
        request.compare_exchange_strong(expected, reason);
        wake.notify();
    }
};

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

long millisUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : left + 1;
}

// Blocks until the child has ended and its pipes are drained (or the drain limit passed).
// Throws ProcessWaitError when the system refuses to watch the child, after ending and reaping it.
Outcome waitForChild(ChildProcess& child, int outFd, int errFd, Control& control)
{
    Outcome outcome;
    bool exited = false;
    bool stopSent = false;
    Clock::time_point killAt{};
    Clock::time_point drainUntil{};
    char buffer[65536];

    while (true) {
        if (exited && outFd < 0 && errFd < 0)
            break;
        pollfd fds[4];
        int count = 0;
        const int outIndex = outFd >= 0 ? count : -1;
        if (outFd >= 0)
            fds[count++] = {outFd, POLLIN, 0};
        const int errIndex = errFd >= 0 ? count : -1;
        if (errFd >= 0)
            fds[count++] = {errFd, POLLIN, 0};
        const int childIndex = !exited ? count : -1;
        if (!exited)
            fds[count++] = {child.pollFd(), POLLIN, 0};
        const int wakeIndex = count;
        fds[count++] = {control.wake.fd(), POLLIN, 0};

        long waitMs = -1;
        if (exited)
            waitMs = millisUntil(drainUntil);
        else if (stopSent)
            waitMs = millisUntil(killAt);
        const int ready = ::poll(fds, static_cast<nfds_t>(count), static_cast<int>(waitMs));
        if (ready < 0 && errno != EINTR) {
            if (exited)
                break; // what the pipes still held is lost; the child's outcome is known
            const int error = errno;
            child.killGroup();
            child.reap();
            closeIfOpen(outFd);
            closeIfOpen(errFd);
            throw ProcessWaitError(std::string("Couldn't watch the program: ") + std::strerror(error));
        }
        if (ready < 0)
            continue; // interrupted: nothing is ready

        if (fds[wakeIndex].revents & POLLIN) {
            control.wake.drain();
            if (!exited && !stopSent && control.request.load() != none) {
                outcome.timedOut = control.request.load() == timedOut;
                child.terminateGroup();
                stopSent = true;
                killAt = Clock::now() + killGrace;
            }
        }
        auto drain = [&](int index, int& fd, std::string& into) {
            if (index < 0 || !(fds[index].revents & (POLLIN | POLLHUP | POLLERR)))
                return;
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                into.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                ::close(fd);
                fd = -1;
            }
        };
        drain(outIndex, outFd, outcome.out);
        drain(errIndex, errFd, outcome.err);

        if (childIndex >= 0 && (fds[childIndex].revents & POLLIN)) {
            outcome.status = child.reap();
            exited = true;
            drainUntil = Clock::now() + drainAfterExit;
        }
        if (!exited && stopSent && Clock::now() >= killAt) {
            child.killGroup();
            killAt = Clock::now() + std::chrono::hours(1);
        }
        if (exited && Clock::now() >= drainUntil)
            break;
    }
    closeIfOpen(outFd);
    closeIfOpen(errFd);
    return outcome;
}

} // namespace

std::vector<std::string> childEnvironment()
{
    return ChildProcess::childEnvironment();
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
    auto control = std::make_shared<Control>();
    auto pipes = ChildProcess::OutputPipes::make();
    auto child = std::make_shared<ChildProcess>(ChildProcess::spawn(path, arguments, &pipes));
    const int outFd = pipes.takeOutputReadEnd();
    const int errFd = pipes.takeErrorReadEnd();

    const Scheduler::TimerId timer
        = scheduler.schedule(limitFromSeconds(timeoutSeconds), [control] { control->requestStop(timedOut); });
    // Quitting ends the child like a cancellation, whether or not the caller gave a token.
    const CancellationToken bounded = token.combined(executor.stopping());
    CancellationRegistration registration = bounded.onCancel([control] { control->requestStop(cancelled); });

    // A named job: g++ 12 mishandles a capturing lambda built inside a co_await expression.
    auto job = [child, control, outFd, errFd] { return waitForChild(*child, outFd, errFd, *control); };
    std::optional<Outcome> outcome;
    std::exception_ptr failure;
    try {
        outcome = co_await executor.run(std::move(job));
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
