/*
 * Starts a child in a process group of its own, with its environment filtered, then watches and
 * reaps it through a pid descriptor. isRunning() and terminateAndWait() both finish through
 * reap(), which sets m_reaped; from then on no signal is sent, since the pid may belong to another
 * process. In OutputPipes and ChildProcess alike, -1 marks a descriptor that was closed or handed
 * over. The destructor only closes the descriptor: ending and reaping the child is left to the
 * caller.
 */
#include "recognition/ChildProcess.h"

#include "recognition/ProcessRunner.h"

#include "support/WakeSignal.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tamblor {
namespace {

// Withheld from the children that spawn() starts. Names are compared whole, so a variable that
// merely begins with one of these is passed on.
constexpr std::array keyVariables = {
    std::string_view("OPENROUTER_API_KEY"),
    std::string_view("OPENAI_API_KEY"),
    std::string_view("GROQ_API_KEY"),
    std::string_view("ANTHROPIC_API_KEY"),
};

// Leaves -1 behind, so a second call can't close a descriptor that has since been given the same
// number.
void closeIfOpen(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// posix_spawn's helpers report failures as return values.
void check(int rc, const std::string& what)
{
    if (rc != 0)
        throw ProcessLaunchError(what + ": " + std::strerror(rc));
}

} // namespace

ChildProcess::OutputPipes ChildProcess::OutputPipes::make()
{
    OutputPipes pipes;
    // Close-on-exec keeps these descriptors out of children; spawn() gives its child copies of the
    // write ends.
    if (::pipe2(pipes.m_out, O_CLOEXEC) != 0 || ::pipe2(pipes.m_err, O_CLOEXEC) != 0)
        throw ProcessLaunchError(std::string("Couldn't create a pipe: ") + std::strerror(errno));
    return pipes;
}

ChildProcess::OutputPipes::OutputPipes(OutputPipes&& other) noexcept
{
    for (int i = 0; i < 2; ++i) {
        m_out[i] = std::exchange(other.m_out[i], -1);
        m_err[i] = std::exchange(other.m_err[i], -1);
    }
}

ChildProcess::OutputPipes::~OutputPipes()
{
    for (int i = 0; i < 2; ++i) {
        closeIfOpen(m_out[i]);
        closeIfOpen(m_err[i]);
    }
}

// The caller owns the descriptor from here on; the -1 left behind keeps the destructor from
// closing it.
int ChildProcess::OutputPipes::takeOutputReadEnd()
{
    return std::exchange(m_out[0], -1);
}

int ChildProcess::OutputPipes::takeErrorReadEnd()
{
    return std::exchange(m_err[0], -1);
}

// While this process holds a write end, a reader gets no end of file, even after the child has
// exited.
void ChildProcess::OutputPipes::closeWriteEnds()
{
    closeIfOpen(m_out[1]);
    closeIfOpen(m_err[1]);
}

std::vector<std::string> ChildProcess::environmentWithoutKeys()
{
    std::vector<std::string> result;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        // Without a '=', find gives npos and the whole entry counts as the name.
        const std::string_view name = text.substr(0, text.find('='));
        bool isKey = false;
        for (const auto key : keyVariables)
            isKey = isKey || name == key;
        if (!isKey)
            result.emplace_back(text);
    }
    return result;
}

ChildProcess ChildProcess::spawn(const std::string& path, const std::vector<std::string>& arguments, OutputPipes* pipes)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    check(posix_spawn_file_actions_init(&actions), "Couldn't start " + path);
    check(posix_spawnattr_init(&attributes), "Couldn't start " + path);
    // Destroys both objects on return and when a later check throws.
    struct Cleanup {
        posix_spawn_file_actions_t* actions;
        posix_spawnattr_t* attributes;
        ~Cleanup()
        {
            posix_spawn_file_actions_destroy(actions);
            posix_spawnattr_destroy(attributes);
        }
    } cleanup{&actions, &attributes};

    const std::string launch = "Couldn't start " + path;
    check(posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0), launch);
    if (pipes) {
        // dup2 clears close-on-exec on the copy, so 1 and 2 stay open in the child while the
        // original pipe ends close at exec.
        check(posix_spawn_file_actions_adddup2(&actions, pipes->m_out[1], 1), launch);
        check(posix_spawn_file_actions_adddup2(&actions, pipes->m_err[1], 2), launch);
    } else {
        check(posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0), launch);
        check(posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0), launch);
    }
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t allSignals;
    sigfillset(&allSignals);
    // Blocked and ignored signals survive exec: without these two settings a child could inherit a
    // blocked or ignored SIGTERM and miss terminateGroup().
    check(posix_spawnattr_setsigmask(&attributes, &noSignals), launch);
    check(posix_spawnattr_setsigdefault(&attributes, &allSignals), launch);
    // 0 makes the child the leader of a new group whose id is its own pid, which signalGroup()
    // relies on.
    check(posix_spawnattr_setpgroup(&attributes, 0), launch);
    check(posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF),
        launch);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const std::vector<std::string> environment = environmentWithoutKeys();
    std::vector<char*> envp;
    for (const auto& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), envp.data());
    // Done before the check, so the write ends are closed after a failed start too.
    if (pipes)
        pipes->closeWriteEnds();
    check(rc, launch);

    ChildProcess child;
    child.m_pid = pid;
    // The pid can't have been reused, even if the child has already ended, because nobody has
    // reaped it yet.
    child.m_pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (child.m_pidfd < 0) {
        // Saved first, since kill and waitpid may change errno.
        const int error = errno;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        throw ProcessLaunchError(launch + ": " + std::strerror(error));
    }
    return child;
}

// The moved-from object is left as if reaped, with no pid or descriptor, so its methods signal and
// wait for nothing.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, 0))
    , m_pidfd(std::exchange(other.m_pidfd, -1))
    , m_reaped(std::exchange(other.m_reaped, true))
    , m_status(other.m_status)
{
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        closeIfOpen(m_pidfd);
        m_pid = std::exchange(other.m_pid, 0);
        m_pidfd = std::exchange(other.m_pidfd, -1);
        m_reaped = std::exchange(other.m_reaped, true);
        m_status = other.m_status;
    }
    return *this;
}

ChildProcess::~ChildProcess()
{
    closeIfOpen(m_pidfd);
}

bool ChildProcess::isRunning()
{
    if (m_reaped || m_pidfd < 0)
        return false;
    // A pid descriptor turns readable when its process ends, so a poll with timeout 0 asks without
    // blocking.
    pollfd fd{m_pidfd, POLLIN, 0};
    if (::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN)) {
        reap();
        return false;
    }
    return true;
}

// Blocks until the child has ended; later calls give the kept status. The number alone doesn't
// tell how it ended: exit code 9 and death by SIGKILL both give 9.
int ChildProcess::reap()
{
    if (m_reaped || m_pidfd < 0)
        return m_status;
    siginfo_t info{};
    int rc = 0;
    do {
        rc = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(m_pidfd), &info, WEXITED);
    } while (rc != 0 && errno == EINTR);
    // Set even when waitid fails, so no later call waits again; m_status then keeps its earlier
    // value.
    m_reaped = true;
    if (rc == 0)
        m_status = info.si_status; // exit code (CLD_EXITED) or signal number (CLD_KILLED/DUMPED)
    return m_status;
}

// A negative pid addresses the group: for child 4200, kill(-4200) also reaches processes it
// started that stayed in its group. If that fails, the child alone is signalled through its
// descriptor.
void ChildProcess::signalGroup(int signal)
{
    if (m_reaped || m_pid <= 0)
        return;
    // The group id is the child's pid; it cannot be reused while the child is unreaped.
    if (::kill(-m_pid, signal) != 0)
        ::syscall(SYS_pidfd_send_signal, m_pidfd, signal, nullptr, 0);
}

void ChildProcess::terminateGroup()
{
    signalGroup(SIGTERM);
}

void ChildProcess::killGroup()
{
    signalGroup(SIGKILL);
}

// Blocks the calling thread until the child is reaped; `hurry` cuts the grace short by waking the
// poll.
void ChildProcess::terminateAndWait(std::chrono::milliseconds grace, const CancellationToken& hurry)
{
    if (m_reaped || m_pidfd < 0)
        return;
    terminateGroup();
    std::shared_ptr<WakeSignal> wake;
    try {
        wake = std::make_shared<WakeSignal>();
    } catch (const WakeSignalError&) {
        grace = std::chrono::milliseconds(0); // nothing could wake the wait: no grace then
    }
    CancellationRegistration registration;
    if (wake)
        registration = hurry.onCancel([wake] { wake->notify(); });
    // poll skips an entry whose descriptor is -1, so without a wake signal only the child is
    // watched.
    pollfd fds[2] = {{m_pidfd, POLLIN, 0}, {wake ? wake->fd() : -1, POLLIN, 0}};
    const auto deadline = std::chrono::steady_clock::now() + grace;
    bool ended = false;
    for (;;) {
        // Measured anew after each interruption, so signals don't lengthen the grace. Rounded up,
        // 0.4 ms left waits 1 ms instead of ending early; a negative rest becomes 0, because poll
        // takes a negative timeout as no limit.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int rc = ::poll(fds, 2, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (rc < 0 && errno == EINTR)
            continue;
        // Otherwise the child ended, the grace passed, we are asked to hurry, or the wait failed.
        ended = rc > 0 && (fds[0].revents & POLLIN);
        break;
    }
    if (!ended)
        killGroup();
    reap();
}

} // namespace tamblor
