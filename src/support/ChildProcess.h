#pragma once

#include "support/Error.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tamblor {

// The program could not be started (missing file, not executable and the like).
class ProcessLaunchError final : public Error {
public:
    using Error::Error;
};

// How a child starts besides the usual.
struct ChildLaunch {
    // A program that lives on by itself (the desktop's opener of pages and files, a new copy
    // of this program): a session of its own, no parent-death signal.
    bool detached = false;
    // Its whole environment ("NAME=value"); ChildProcess::childEnvironment() when none is given.
    std::optional<std::vector<std::string>> environment;
    // A descriptor of ours it gets as its descriptor 3 (an update's readiness pipe).
    int descriptor3 = -1;
    // Whatever is left of its process group when it ends is killed then (WatchedChild): what
    // a new copy of the program started before it failed.
    bool endsItsGroup = false;
};

// One child process: an argument vector and no shell, /dev/null as standard input, its own
// process group, our environment without the provider API keys and with glibc's malloc asked for
// transparent huge pages (the children are whisper.cpp's programs), and no descriptor of ours but
// its standard input, output and error (whatever isn't marked close-on-exec here included).
// Waited for and signalled through a pidfd, so a reused process id is never hit. Not thread-safe:
// one thread at a time owns it.
//
// The child never outlives the program: it gets SIGKILL when the program dies, whether it quits,
// crashes or is killed (a parent-death signal, set between the start and exec). The kernel sends
// it when the thread that spawned the child ends, not the whole program, so spawn only from a
// thread that lives as long as the child may: the main thread, a worker pool's thread (both last
// until quitting) or a job thread whose job ends its children before it returns (a recording's
// live words), never from a thread of its own that ends before the child should. A debug build
// stops at a spawn from any other thread (LastingThreads). A detached child (Launch) is the
// exception: a program that lives on by itself, in a session of its own.
//
// The program runs and waits for its children through WatchedChild; this is the process itself.
class ChildProcess final {
public:
    // The read ends of fresh standard-output and standard-error pipes, and their write ends
    // until the child has them.
    class OutputPipes final {
    public:
        static OutputPipes make();
        OutputPipes(OutputPipes&& other) noexcept;
        OutputPipes& operator=(OutputPipes&&) = delete;
        ~OutputPipes();
        int takeOutputReadEnd();
        int takeErrorReadEnd();

    private:
        OutputPipes() = default;
        friend class ChildProcess;
        void closeWriteEnds();
        int m_out[2] = {-1, -1};
        int m_err[2] = {-1, -1};
    };

    using Launch = ChildLaunch;

    // Throws ProcessLaunchError when the program cannot be started. Without pipes, standard
    // output and error go to /dev/null.
    static ChildProcess spawn(const std::string& path,
        const std::vector<std::string>& arguments,
        OutputPipes* pipes = nullptr,
        const Launch& launch = {});
    static std::vector<std::string> environmentWithoutKeys();
    // What a child gets: environmentWithoutKeys() with GLIBC_TUNABLES asking for huge pages,
    // unless it already says how.
    static std::vector<std::string> childEnvironment();

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    int pid() const { return m_pid; }
    bool isDetached() const { return m_detached; }
    bool endsItsGroup() const { return m_endsItsGroup; }
    // Readable once the child has ended.
    int pollFd() const { return m_pidfd; }
    // Whether the child has ended (reaped or not), after a wait of up to `limit` for its end.
    bool waitForEnd(std::chrono::milliseconds limit) const;
    // Reaps the child, waiting for its end; returns its exit code, or the signal number that
    // ended it.
    int reap();
    // Reaps the child only when it has ended: its exit code or signal number, else none.
    std::optional<int> reapIfEnded();
    // SIGTERM / SIGKILL to the child's process group, while the child has not been reaped.
    void terminateGroup();
    void killGroup();

    // The CPU time (user and system, their own children's included) of every child this program
    // started and has reaped, detached ones aside: what its own work in other processes took, not
    // what a program it opened for the user (a browser, the sound settings) did. Thread-safe.
    static std::chrono::microseconds endedChildrenTime();

private:
    ChildProcess() = default;
    void signalGroup(int signal);
    // Reaps the child once it has ended (waiting for that unless `options` say WNOHANG); whether it
    // was reaped.
    bool reapWith(int options);
    int m_pid = 0;
    int m_pidfd = -1;
    bool m_detached = false;
    bool m_endsItsGroup = false;
    bool m_reaped = false;
    int m_status = 0;
};

} // namespace tamblor
