#pragma once

#include "support/Cancellation.h"
#include "support/Scheduler.h"
#include "support/Task.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tamblor {

class WatchedChild;

// How a program that the self-update starts says that it has started (a readiness notice): a pipe
// whose write end the new program holds as descriptor 3, named in its environment
// (TAMBLOR_READY_FD=3). Once its tray icon is up and it listens to the dictation key it writes one
// line, "started", and closes the descriptor (notify()); only that whole line counts as its word. Whatever starts the
// program places childEnd() at childFd, adds environmentEntry() and watches the program's own end beside the pipe (a
// process the program started may hold the pipe open after it has ended).
class ReadinessPipe final {
public:
    enum class Notice {
        ready, // the program said it has started
        ended, // it ended without a word, or closed its end of the pipe
        timedOut, // neither within the time limit
    };

    static constexpr int childFd = 3;
    static constexpr const char* variable = "TAMBLOR_READY_FD";
    // What the started program writes: a program that ends after part of it has not started.
    static constexpr std::string_view line = "started\n";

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

    // The next of: the whole line from the child (any other line is passed over), the pipe's end or
    // the child's (a line that came before its end counts), `limit` on the scheduler's clock (the descriptors are
    // watched by the descriptor watcher, no thread waits). Throws Cancelled when `stop` fires first.
    static Task<Notice> next(std::shared_ptr<ReadinessPipe> self,
        std::shared_ptr<WatchedChild> child,
        Scheduler& scheduler,
        Scheduler::Duration limit,
        CancellationToken stop);

    // In the started program, first thing in main, before any thread runs: the descriptor the
    // environment names when it is a pipe (marked close-on-exec, so that no child inherits it),
    // else -1. The variable leaves the environment either way.
    static int takeNoticeEnd();
    // Once the program has started: writes the line into the descriptor and closes it (nothing
    // for -1).
    static void notify(int noticeEnd);

private:
    ReadinessPipe(int read, int write);
    // What the pipe says now: the whole line (ready), its end (ended) or nothing yet. On the
    // descriptor watcher's thread only.
    std::optional<Notice> readNotice(short events);

    int m_read;
    int m_write;
    // What came of a line so far (the watcher's thread only).
    std::string m_heard;
};

} // namespace tamblor
