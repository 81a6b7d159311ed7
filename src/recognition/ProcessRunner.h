#pragma once

#include "support/Cancellation.h"
#include "support/ChildProcess.h"
#include "support/Error.h"
#include "support/Executor.h"
#include "support/Scheduler.h"
#include "support/Task.h"

#include <string>
#include <vector>

namespace tamblor {

// The system refused to watch a running child (a failed poll): the child was ended and reaped.
class ProcessWaitError final : public Error {
public:
    using Error::Error;
};

// Runs one outside program to its end and hands back its exit status and everything it wrote.
// The child gets /dev/null as standard input, its own process group and our environment
// without the provider API keys; it is started without a shell and dies with the program (see
// ChildProcess). A time limit or a cancellation sends SIGTERM to the child's group (SIGKILL after
// a 2 s grace) and the call still waits until the child has ended. Output is drained while the
// child runs.
namespace ProcessRunner {

struct Result {
    int status = 0; // exit code, or the signal number that ended the child
    std::string standardOutput; // UTF-8, invalid sequences replaced by U+FFFD
    std::string standardError;
};

// Throws ProcessLaunchError when the program cannot be started, TranscriptionError::timedOut
// when the limit ended the child, Cancelled when the token fired or the executor began to shut
// down (checked first; nothing is started once it has), ProcessWaitError when the child could
// not be watched. The time limit runs on the scheduler's clock. The wait holds no thread: the
// child and its pipes are watched on the descriptor watcher's thread (WatchedChild), so a full worker pool
// delays neither a cancellation nor a time limit. The run counts as `executor`'s work
// (Executor::keepBusy), whose shutdown ends the child and waits for it.
Task<Result> run(Scheduler& scheduler,
    Executor& executor,
    std::string path,
    std::vector<std::string> arguments,
    double timeoutSeconds,
    CancellationToken token = {});

} // namespace ProcessRunner
} // namespace tamblor
