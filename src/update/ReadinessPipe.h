#pragma once

#include "support/Cancellation.h"
#include "support/Scheduler.h"
#include "support/Task.h"

#include <memory>
#include <string>

namespace tamblor {

// How a program that the self-update starts says that it has started (a readiness notice): a pipe
// whose write end the new program holds as descriptor 3, named in its environment
// (TAMBLOR_READY_FD=3). Once it runs it writes one line and closes the descriptor (notify()); when
// it ends first, its end of the pipe closes with it, so the updater learns that too. Whatever
// starts the program only has to place childEnd() at childFd and add environmentEntry().
class ReadinessPipe final {
public:
    enum class Notice {
        ready, // the program said it has started
        ended, // its end of the pipe closed without a word: it has ended (or shut the descriptor)
        timedOut, // neither within the time limit
    };

    static constexpr int childFd = 3;
    static constexpr const char* variable = "TAMBLOR_READY_FD";

    // Throws FileError when the system gives no pipe.
    static std::shared_ptr<ReadinessPipe> make();
    ~ReadinessPipe();
    ReadinessPipe(const ReadinessPipe&) = delete;
    ReadinessPipe& operator=(const ReadinessPipe&) = delete;

    // The write end for the child (close-on-exec in this process), until closeChildEnd().
    int childEnd() const { return m_write; }
    // "TAMBLOR_READY_FD=3".
    static std::string environmentEntry();
    // Once the child has started: this process lets go of the write end, so that the child's end
    // closes the pipe.
    void closeChildEnd();

    // The next of: a line from the child, the pipe's end, `limit` on the scheduler's clock (the
    // descriptor is watched by the descriptor watcher, no thread waits). Throws Cancelled when
    // `stop` fires first.
    static Task<Notice>
    next(std::shared_ptr<ReadinessPipe> self, Scheduler& scheduler, Scheduler::Duration limit, CancellationToken stop);

    // In the started program: writes the line to the descriptor the environment names (only when it
    // is a pipe) and closes it. The variable leaves the environment either way, so no child of the
    // program inherits it. Without it nothing happens.
    static void notify();

private:
    ReadinessPipe(int read, int write);

    int m_read;
    int m_write;
};

} // namespace tamblor
