#include "recognition/ProcessRunner.h"

#include "recognition/SpeechText.h"
#include "recognition/TimeLimit.h"
#include "recognition/TranscriptionError.h"

#include "support/WatchedChild.h"

#include <chrono>
#include <memory>

namespace tamblor::ProcessRunner {
namespace {

constexpr auto killGrace = std::chrono::seconds(2);

} // namespace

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
    const std::shared_ptr<WatchedChild> child = WatchedChild::start(path, arguments, WatchedChild::Output::captured);
    child->holdUntilEnd(executor.keepBusy());

    // Set only when the limit found the child still running.
    auto timedOut = std::make_shared<bool>(false);
    const Scheduler::TimerId timer = scheduler.schedule(
        limitFromSeconds(timeoutSeconds), [child, timedOut] { *timedOut = child->stop(killGrace); });
    // Quitting ends the child like a cancellation, whether or not the caller gave a token.
    const CancellationToken bounded = token.combined(executor.stopping());
    CancellationRegistration registration = child->stopWhen(bounded, killGrace);

    const ChildEnd end = co_await child->ended(scheduler);
    registration.reset();
    scheduler.cancelTimer(timer);

    if (bounded.isCancelled())
        throw Cancelled();
    if (end.unwatched)
        throw ProcessWaitError("Couldn't watch the program: the system refused to watch it");
    if (*timedOut)
        throw TranscriptionError::timedOut();
    co_return Result{end.status, SpeechText::lossyUtf8(end.standardOutput), SpeechText::lossyUtf8(end.standardError)};
}

} // namespace tamblor::ProcessRunner
