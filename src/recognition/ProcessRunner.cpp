#include "recognition/ProcessRunner.h"

#include "recognition/ChildProcess.h"
#include "recognition/SpeechText.h"
#include "recognition/TimeLimit.h"
#include "recognition/TranscriptionError.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tamblor::ProcessRunner {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto killGrace = std::chrono::seconds(2);
// How long the pipes are still read after the child ended (a grandchild may hold them open).
constexpr auto drainAfterExit = std::chrono::milliseconds(500);

enum StopReason : int { none = 0, timedOut = 1, cancelled = 2 };

// Shared by the waiting worker, the time-limit timer and the cancellation handler.
struct Control {
    std::atomic<int> request{none};
    int wakeFd = -1;

    void requestStop(StopReason reason)
    {
        int expected = none;
        request.compare_exchange_strong(expected, reason);
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wakeFd, &one, sizeof one);
    }
    ~Control()
    {
        if (wakeFd >= 0)
            ::close(wakeFd);
    }
};

struct Outcome {
    int status = 0;
    std::string out;
    std::string err;
    bool timedOut = false;
};

long millisUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : left + 1;
}

// Blocks until the child has ended and its pipes are drained (or the drain limit passed).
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
        fds[count++] = {control.wakeFd, POLLIN, 0};

        long waitMs = -1;
        if (exited)
            waitMs = millisUntil(drainUntil);
        else if (stopSent)
            waitMs = millisUntil(killAt);
        const int ready = ::poll(fds, static_cast<nfds_t>(count), static_cast<int>(waitMs));
        if (ready < 0 && errno != EINTR)
            break;

        if (fds[wakeIndex].revents & POLLIN) {
            std::uint64_t value = 0;
            [[maybe_unused]] const auto got = ::read(control.wakeFd, &value, sizeof value);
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
    if (outFd >= 0)
        ::close(outFd);
    if (errFd >= 0)
        ::close(errFd);
    return outcome;
}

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
    auto pipes = ChildProcess::OutputPipes::make();
    auto child = std::make_shared<ChildProcess>(ChildProcess::spawn(path, arguments, &pipes));
    const int outFd = pipes.takeOutputReadEnd();
    const int errFd = pipes.takeErrorReadEnd();

    auto control = std::make_shared<Control>();
    control->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    const Scheduler::TimerId timer
        = scheduler.schedule(limitFromSeconds(timeoutSeconds), [control] { control->requestStop(timedOut); });
    CancellationRegistration registration;
    if (token.canBeCancelled())
        registration = token.onCancel([control] { control->requestStop(cancelled); });

    // A named job: g++ 12 mishandles a capturing lambda built inside a co_await expression.
    auto job = [child, control, outFd, errFd] { return waitForChild(*child, outFd, errFd, *control); };
    Outcome outcome = co_await executor.run(std::move(job));
    registration.reset();
    scheduler.cancelTimer(timer);

    if (token.isCancelled())
        throw Cancelled();
    if (outcome.timedOut)
        throw TranscriptionError::timedOut();
    co_return Result{outcome.status, SpeechText::lossyUtf8(outcome.out), SpeechText::lossyUtf8(outcome.err)};
}

} // namespace tamblor::ProcessRunner
