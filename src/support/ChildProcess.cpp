#include "support/ChildProcess.h"

#include "support/KeyFreeEnvironment.h"
#include "support/LastingThreads.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tamblor {
namespace {

// ChildProcess::endedChildrenTime(), in microseconds.
std::atomic<std::int64_t> endedChildrenMicroseconds{0};

// Whisper's buffers (the model and the compute buffers, hundreds of MB) are backed with
// transparent huge pages where the system leaves that to the program (its "madvise" setting):
// otherwise a fresh child takes a page fault for each 4 KiB it touches first, which made a
// live-words server's first pass cost two to four times its next ones on a virtual machine. A
// GLIBC_TUNABLES that already says how (the user's own) is kept.
void askForHugePages(std::vector<std::string>& environment)
{
    constexpr std::string_view variable = "GLIBC_TUNABLES=";
    constexpr std::string_view tunable = "glibc.malloc.hugetlb=1";
    for (std::string& entry : environment) {
        if (!entry.starts_with(variable))
            continue;
        if (entry.find("glibc.malloc.hugetlb") == std::string::npos)
            entry.append(entry.size() > variable.size() ? ":" : "").append(tunable);
        return;
    }
    environment.push_back(std::string(variable).append(tunable));
}

void closeIfOpen(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// The kernel's signal set: 64 signals on every architecture Debian builds for but MIPS, which has
// 128. rt_sigaction and rt_sigprocmask take its size and refuse any other.
#if defined(__mips__)
constexpr std::size_t kernelSignalSetBytes = 16;
#elif defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || defined(__arm__) || defined(__powerpc__)     \
    || defined(__s390__) || defined(__riscv) || defined(__loongarch__) || defined(__hppa__) || defined(__m68k__)       \
    || defined(__sh__)
constexpr std::size_t kernelSignalSetBytes = 8;
#else
// Alpha and SPARC take the signal trampoline as an extra argument of rt_sigaction, in different
// places; other architectures have not been looked at.
#error "ChildProcess resets a child's signals through rt_sigaction: check its form on this architecture"
#endif

// A kernel signal action of SIG_DFL, no flags, no restorer and an empty mask is all zero bytes,
// whatever the architecture's layout (the order of its fields and the width of its mask differ),
// since SIG_DFL is 0 on Linux. The largest layout (MIPS) takes 32 bytes; the kernel reads its own.
struct KernelDefaultAction {
    alignas(8) unsigned char bytes[64] = {};
};
static_assert(SIG_DFL == nullptr, "the default signal action must be the null handler");

// Every signal, or none, in the kernel's form: the C library's own calls leave out the two
// signals it keeps for its threads (32 and 33), which it must not be handed in the child.
struct KernelSignalSet {
    alignas(8) unsigned char bytes[kernelSignalSetBytes];
};
constexpr KernelSignalSet everySignal = [] {
    KernelSignalSet set{};
    for (auto& byte : set.bytes)
        byte = 0xff;
    return set;
}();
constexpr KernelSignalSet noSignal{};

// The child's code runs without the sanitizers' instrumentation: it shares the program's memory
// (their shadow memory too) until exec, on a stack they know nothing about.
#define TAMBLOR_CHILD_CODE __attribute__((no_sanitize("address", "undefined")))

// What the child does between its start and exec, prepared before.
struct ChildSetup {
    const char* path = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    int in = -1; // becomes standard input, output and error
    int out = -1;
    int err = -1;
    int descriptor3 = -1; // becomes descriptor 3, when given
    int report = -1; // the exec failure's errno goes here; closed by a successful exec
    pid_t parent = 0;
    bool detached = false;
};

// Where a descriptor must land: dup2 clears close-on-exec, except when it is already there.
TAMBLOR_CHILD_CODE bool place(int fd, int target)
{
    if (fd == target)
        return ::fcntl(fd, F_SETFD, 0) == 0;
    return ::dup2(fd, target) == target;
}

// Every descriptor from `first` on goes at exec but the report pipe, which goes only then: they are
// marked close-on-exec (Linux 5.11 on), or closed, all but the report pipe, where the kernel doesn't
// know that flag.
TAMBLOR_CHILD_CODE void closeAtExecFrom(unsigned first, int report)
{
    if (::syscall(SYS_close_range, first, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    const unsigned kept = static_cast<unsigned>(report);
    if (kept > first)
        ::syscall(SYS_close_range, first, kept - 1, 0);
    ::syscall(SYS_close_range, std::max(first, kept + 1), ~0U, 0);
}

// The child, from its start to exec. It shares the program's memory (CLONE_VM) while the thread
// that started it waits (CLONE_VFORK), and runs on a stack of its own (an array that the starting
// thread keeps for it), so it never writes into a live frame of that thread. What it may touch:
// - read: the setup (in the starting thread's frame, which stands still until exec), the strings
//   it points to, and its own locals on its stack;
// - write: its own locals, the kernel's state of the child process (signal actions, process group,
//   descriptor table, signal mask: its own copies), the report pipe, and errno. errno is
//   thread-local, and the child runs with the starting thread's thread pointer: its failed calls
//   write that thread's errno, which the starting thread does not read after the child ran.
// What it may not: call anything that is not async-signal-safe (another thread may hold the
// allocator's or stdio's lock, and the child would wait for it for ever), write any other memory
// (it is the program's), return (nothing waits for a return on this stack), or leave by anything
// but exec or _exit.
TAMBLOR_CHILD_CODE int becomeChild(void* argument)
{
    const ChildSetup& setup = *static_cast<const ChildSetup*>(argument);
    // Signals are blocked since before the start: no handler of ours runs in the child (which has
    // its own copy of the actions). Every one goes back to its default, as a fresh program
    // expects, through the kernel's call itself: the C library's wrapper refuses the two signals
    // it keeps for its threads, which a program started by make, say, inherits ignored.
    const KernelDefaultAction byDefault;
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP)
            ::syscall(SYS_rt_sigaction, signal, &byDefault, nullptr, kernelSignalSetBytes);
    }
    int error = 0;
    int report = setup.report;
    int handed = setup.descriptor3;
    if (setup.detached) {
        // It lives on by itself, away from the terminal or session that started the program.
        if (::setsid() < 0)
            error = errno;
    } else if (::setpgid(0, 0) != 0 || ::prctl(PR_SET_PDEATHSIG, static_cast<unsigned long>(SIGKILL)) != 0) {
        // Dies with the thread that started it, so a crash or a kill of the program takes it along.
        error = errno;
    } else if (::getppid() != setup.parent) {
        // The program had already died before this: the child has another parent, and ends here.
        ::_exit(127);
    }
    // Nothing that must last may stand on 0 to 3, which the descriptors placed below replace.
    if (error == 0 && handed >= 0 && handed <= 3 && (handed = ::fcntl(handed, F_DUPFD_CLOEXEC, 4)) < 0)
        error = errno;
    if (error == 0 && report <= 3 && (report = ::fcntl(setup.report, F_DUPFD_CLOEXEC, 4)) < 0) {
        error = errno;
        report = setup.report;
    }
    if (error == 0
        && (!place(setup.in, 0) || !place(setup.out, 1) || !place(setup.err, 2) || (handed >= 0 && !place(handed, 3))))
        error = errno;
    if (error == 0) {
        // Whatever else this process holds (sockets, pipes, files a library opened without
        // close-on-exec) stays here.
        closeAtExecFrom(handed >= 0 ? 4 : 3, report);
        ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &noSignal, nullptr, kernelSignalSetBytes);
        ::execve(setup.path, setup.argv, setup.envp);
        error = errno;
    }
    while (::write(report, &error, sizeof error) < 0 && errno == EINTR) {}
    ::_exit(127);
}

// Room for the child's stack, enough for the calls above (the sanitizers' wrappers of some of
// them included). It is kept in the starting thread's frame, but nothing of that frame lives in
// it: the compiler gives the array to nobody else.
constexpr std::size_t childStackBytes = 64 * 1024;

// Starts the child with every signal blocked on this thread; the child's pid, or the errno of a
// failed start or exec (the failed child then reaped). As the C library's posix_spawn does: clone
// with CLONE_VM | CLONE_VFORK, so this thread waits until the child has called exec either way,
// where fork copies the page tables of the whole program first (2-17 ms for 50-500 MB measured
// here), and the child runs on a stack of its own, so nothing it does can change a live frame of
// this thread, whatever the compiler keeps where.
std::pair<pid_t, int> startChild(ChildSetup setup)
{
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return {0, errno};
    setup.report = report[1];
    setup.parent = ::getpid();
    alignas(64) unsigned char childStack[childStackBytes];
#if defined(__hppa__)
    void* const stackStart = childStack; // the stack grows up
#else
    void* const stackStart = childStack + childStackBytes;
#endif
    KernelSignalSet before{};
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &everySignal, &before, kernelSignalSetBytes);
    const pid_t pid = ::clone(becomeChild, stackStart, CLONE_VM | CLONE_VFORK | SIGCHLD, &setup);
    const int startError = errno; // read only when the start failed, so no child wrote it
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &before, nullptr, kernelSignalSetBytes);
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        return {0, startError};
    }
    // Nothing to read (end of file) once the exec succeeded.
    int execError = 0;
    ssize_t got = 0;
    do {
        got = ::read(report[0], &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got != static_cast<ssize_t>(sizeof execError))
        return {pid, 0};
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
    return {0, execError};
}

} // namespace

ChildProcess::OutputPipes ChildProcess::OutputPipes::make()
{
    OutputPipes pipes;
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

int ChildProcess::OutputPipes::takeOutputReadEnd()
{
    return std::exchange(m_out[0], -1);
}

int ChildProcess::OutputPipes::takeErrorReadEnd()
{
    return std::exchange(m_err[0], -1);
}

void ChildProcess::OutputPipes::closeWriteEnds()
{
    closeIfOpen(m_out[1]);
    closeIfOpen(m_err[1]);
}

std::vector<std::string> ChildProcess::environmentWithoutKeys()
{
    return KeyFreeEnvironment::entries();
}

std::vector<std::string> ChildProcess::childEnvironment()
{
    std::vector<std::string> environment = environmentWithoutKeys();
    askForHugePages(environment);
    return environment;
}

ChildProcess ChildProcess::spawn(const std::string& path,
    const std::vector<std::string>& arguments,
    OutputPipes* pipes,
    const Launch& launch)
{
    if (!launch.detached)
        TAMBLOR_ASSERT_LASTING_THREAD();
    const std::string failed = "Couldn't start " + path;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const std::vector<std::string> environment = launch.environment ? *launch.environment : childEnvironment();
    std::vector<char*> envp;
    for (const auto& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nothing < 0) {
        const int error = errno;
        if (pipes)
            pipes->closeWriteEnds();
        throw ProcessLaunchError(failed + ": " + std::strerror(error));
    }
    ChildSetup setup;
    setup.path = path.c_str();
    setup.argv = argv.data();
    setup.envp = envp.data();
    setup.in = nothing;
    setup.out = pipes ? pipes->m_out[1] : nothing;
    setup.err = pipes ? pipes->m_err[1] : nothing;
    setup.descriptor3 = launch.descriptor3;
    setup.detached = launch.detached;
    const auto [pid, error] = startChild(setup);
    closeIfOpen(nothing);
    if (pipes)
        pipes->closeWriteEnds();
    if (pid <= 0)
        throw ProcessLaunchError(failed + ": " + std::strerror(error));

    ChildProcess child;
    child.m_pid = pid;
    child.m_detached = launch.detached;
    child.m_endsItsGroup = launch.endsItsGroup;
    child.m_pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (child.m_pidfd < 0) {
        const int failure = errno;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        throw ProcessLaunchError(failed + ": " + std::strerror(failure));
    }
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, 0))
    , m_pidfd(std::exchange(other.m_pidfd, -1))
    , m_detached(other.m_detached)
    , m_endsItsGroup(other.m_endsItsGroup)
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
        m_detached = other.m_detached;
        m_endsItsGroup = other.m_endsItsGroup;
        m_reaped = std::exchange(other.m_reaped, true);
        m_status = other.m_status;
    }
    return *this;
}

ChildProcess::~ChildProcess()
{
    closeIfOpen(m_pidfd);
}

bool ChildProcess::reapWith(int options)
{
    siginfo_t info{};
    rusage usage{};
    long rc = 0;
    // The system call itself: glibc's waitid() doesn't hand over the child's resource usage.
    do {
        rc = ::syscall(SYS_waitid, P_PIDFD, m_pidfd, &info, options, &usage);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0 && info.si_pid == 0)
        return false; // still running (WNOHANG)
    m_reaped = true;
    if (rc != 0)
        return true;
    m_status = info.si_status; // exit code (CLD_EXITED) or signal number (CLD_KILLED/DUMPED)
    if (!m_detached) {
        const auto microseconds
            = [](const timeval& time) { return static_cast<std::int64_t>(time.tv_sec) * 1'000'000 + time.tv_usec; };
        endedChildrenMicroseconds += microseconds(usage.ru_utime) + microseconds(usage.ru_stime);
    }
    return true;
}

int ChildProcess::reap()
{
    if (m_reaped || m_pidfd < 0)
        return m_status;
    reapWith(WEXITED);
    return m_status;
}

std::optional<int> ChildProcess::reapIfEnded()
{
    if (m_reaped || m_pidfd < 0)
        return m_status;
    if (!reapWith(WEXITED | WNOHANG))
        return std::nullopt;
    return m_status;
}

std::chrono::microseconds ChildProcess::endedChildrenTime()
{
    return std::chrono::microseconds(endedChildrenMicroseconds.load());
}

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

bool ChildProcess::waitForEnd(std::chrono::milliseconds limit) const
{
    if (m_pidfd < 0)
        return true;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd fd{m_pidfd, POLLIN, 0};
        const int rc = ::poll(&fd, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (rc < 0 && errno == EINTR)
            continue;
        return rc > 0 && (fd.revents & POLLIN);
    }
}

} // namespace tamblor
