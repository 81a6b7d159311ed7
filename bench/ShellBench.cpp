// The tray application's own cost, run inside the desktop session:
//   tests/desktop/session build/bench/bin/shell_bench [--rounds N] [tamblor ...]
// Start to icon embedded in the tray (median of several starts), then, with the program idle,
// its resident memory (the whisper-server it keeps loaded reported apart) and its CPU use over
// 60 s, from 40 s after its start (the first update check, 30 s after the start, is start-up
// work). Goals: ≤ 300 ms, ≤ 60 MB, ≤ 0.1 % of one core. Given several programs (another
// build's tamblor, say), it measures them in turns, round after round, and gives each one's figures.
#include "TestPaths.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Launches each program as a child process and measures it from outside: the X11 window tree tells
// when its icon is in the tray, and /proc gives its memory and CPU time. main first times seven
// starts of every program, then runs the idle measurement for the given number of rounds,
// collecting the values in one Figures per program for the medians printed at the end. All
// launches share one configuration and state folder, so each process is ended and waited for
// before the next one starts.
std::optional<long> windowPid(Display* display, Window window)
{
    // True means look up only: if no client has created the atom yet, no window can carry the
    // property.
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    if (pidAtom == 0)
        return std::nullopt;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::optional<long> pid;
    // A missing property or one of another type also returns Success, but with a count of 0. Xlib
    // hands out 32-bit items as longs, hence the unsigned long in the cast.
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data)
            == Success
        && data && count == 1)
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    // Freed even when the checks above failed, since Xlib may have allocated it all the same.
    if (data)
        XFree(data);
    return pid;
}

bool isClass(Display* display, Window window, const char* name)
{
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint))
        return false;
    // Compares the instance name, the first part of WM_CLASS, and must do so before the strings
    // are freed.
    const bool match = hint.res_name && std::string(hint.res_name) == name;
    XFree(hint.res_name);
    XFree(hint.res_class);
    return match;
}

// Whether a window of `pid` sits inside a trayer window (embedded in the tray).
bool embedded(Display* display, Window window, long pid, bool insideTray)
{
    // Passed down to the children, so a window counts at any depth below a "panel" window, while
    // the program's windows elsewhere on the screen don't.
    const bool tray = insideTray || isClass(display, window, "panel");
    if (tray && windowPid(display, window) == pid)
        return true;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return false;
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i)
        found = embedded(display, children[i], pid, tray);
    if (children)
        XFree(children);
    return found;
}

// execl doesn't search PATH, so `program` must be a path. If it can't be run, the child exits with
// 127 and the caller still gets a pid.
pid_t launch(const std::filesystem::path& root, const std::string& program)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Appends, so the output of all launches gathers in one file.
        const int out = ::open((root / "out.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        ::setenv("CORVELA_CONFIG_DIR", (root / "config").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

// Waits without a time limit until the child has ended, and reaps it.
void quit(pid_t pid)
{
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

// Reads one "key: number kB" line of the process status: "VmRSS:   51200 kB" gives 51200. Returns
// 0 if the process is gone or has no such line.
long statusKilobytes(pid_t pid, const std::string& key)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key + ":", 0) == 0)
            return std::atol(line.c_str() + key.size() + 1);
    }
    return 0;
}

// Time on the CPU of every thread of the process, in nanoseconds, by thread name (the scheduler's
// own account, exact where tick counts are not).
std::map<std::string, long long> cpuNanoseconds(pid_t pid)
{
    std::map<std::string, long long> byThread;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    // With the error code, a process that is already gone gives an empty map and no exception.
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        std::ifstream comm(task.path() / "comm");
        long long running = 0;
        std::string name;
        // Threads with the same name are added up. One that ends before its files are read is left
        // out.
        if (schedstat >> running && std::getline(comm, name))
            byThread[name] += running;
    }
    return byThread;
}

long long total(const std::map<std::string, long long>& byThread)
{
    long long sum = 0;
    for (const auto& [name, nanoseconds] : byThread)
        sum += nanoseconds;
    return sum;
}

// Returns nothing if the pid file is absent or doesn't start with a positive number.
std::optional<pid_t> serverOf(const std::filesystem::path& root)
{
    std::ifstream file(root / "config" / "whisper-server.pid");
    pid_t pid = 0;
    if (file >> pid && pid > 0)
        return pid;
    return std::nullopt;
}

// starts gets one value per launch, idleShares and memory one per round. threads gets a value only
// in rounds where that name used the CPU, so its medians cover those rounds alone.
struct Figures {
    std::string program;
    std::vector<double> starts = {}; // ms
    std::vector<double> idleShares = {}; // % of one core
    std::vector<double> memory = {}; // MB
    std::map<std::string, std::vector<double>> threads = {}; // % of one core by thread name
};

double loadAverage()
{
    double load[1] = {0};
    return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

// Takes a copy because it sorts. With an even count it gives the upper of the two middle values: 3
// for 1, 2, 3, 4.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double timeToIcon(Display* display, const std::filesystem::path& root, const std::string& program)
{
    const auto begin = Clock::now();
    const pid_t pid = launch(root, program);
    // Walks the whole window tree about once a millisecond. A program that never shows an icon is
    // entered with about 20 s.
    while (!embedded(display, DefaultRootWindow(display), pid, false) && Clock::now() - begin < 20s)
        std::this_thread::sleep_for(1ms);
    // Read before quit, so the time to shut down isn't counted.
    const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    quit(pid);
    return elapsed;
}

void measureIdle(const std::filesystem::path& root, Figures& figures)
{
    const pid_t pid = launch(root, figures.program);
    std::this_thread::sleep_for(40s); // start-up, warm-up and the first update check over
    const auto before = cpuNanoseconds(pid);
    const auto measured = Clock::now();
    std::this_thread::sleep_for(60s);
    const auto after = cpuNanoseconds(pid);
    // The time that really passed, as a sleep can last longer than asked.
    const double seconds = std::chrono::duration<double>(Clock::now() - measured).count();
    figures.memory.push_back(statusKilobytes(pid, "VmRSS") / 1024.0);
    // The server is a process of its own, so its memory isn't in the figure above and is only
    // printed.
    if (const auto server = serverOf(root))
        fmt::print("  whisper-server kept loaded: {:.1f} MB\n", statusKilobytes(*server, "VmRSS") / 1024.0);
    // 60 ms of CPU time (60,000,000 ns) over 60 s gives 0.1 %.
    const auto share
        = [seconds](long long nanoseconds) { return 100.0 * static_cast<double>(nanoseconds) / 1e9 / seconds; };
    figures.idleShares.push_back(share(total(after) - total(before)));
    fmt::print("{}: idle CPU over {:.0f} s {:.3f} % of one core, resident memory {:.1f} MB, load {:.1f}\n",
        figures.program, seconds, figures.idleShares.back(), figures.memory.back(), loadAverage());
    for (const auto& [name, nanoseconds] : after) {
        // A thread name that first appeared during the window has no earlier value, so all of its
        // time counts.
        const long long used = nanoseconds - (before.contains(name) ? before.at(name) : 0);
        if (used > 0) {
            fmt::print("  {}: {:.3f} %\n", name, share(used));
            figures.threads[name].push_back(share(used));
        }
    }
    // A round takes over 100 s per program, so its figures are shown at once even when the output
    // goes to a pipe.
    std::fflush(stdout);
    quit(pid);
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 1;
    std::vector<Figures> programs;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Text that isn't a number reads as 0 and is raised to 1.
        if (argument == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else
            programs.push_back(Figures{argument});
    }
    if (programs.empty())
        programs.push_back(Figures{tamblor::testRuntimeDir() + "/tamblor"});
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        fmt::print(stderr, "shell_bench: run it inside tests/desktop/session\n");
        return 1;
    }
    // The pid keeps the folders of runs going on at the same time apart.
    const auto root = std::filesystem::temp_directory_path() / fmt::format("tamblor-shell-bench-{}", ::getpid());
    std::filesystem::create_directories(root / "state" / "tamblor");
    std::filesystem::create_directories(root / "config" / "models");
    // Written before the first launch, so that one already finds the setting. The unnamed stream
    // closes, and so flushes, at the end of the statement.
    std::ofstream(root / "state" / "tamblor" / "defaults.json") << "{\"didShowWelcome\": true}\n";
    if (const char* model = std::getenv("TAMBLOR_BENCH_MODEL"))
        std::filesystem::create_symlink(model, root / "config" / "models" / "ggml-small.en-q8_0.bin");

    const double loadBefore = loadAverage();
    // The programs alternate within each start, so a drift in the machine's load falls on all of
    // them alike.
    for (int start = 0; start < 7; ++start) {
        for (auto& figures : programs)
            figures.starts.push_back(timeToIcon(display, root, figures.program));
    }
    for (int round = 0; round < rounds; ++round) {
        for (auto& figures : programs)
            measureIdle(root, figures);
    }
    fmt::print("\nload {:.1f} at the start, {:.1f} at the end\n", loadBefore, loadAverage());
    // Every program has seven starts by now, so the smallest and largest values exist.
    for (const auto& figures : programs) {
        fmt::print("{}: start to icon median {:.0f} ms (best {:.0f}, worst {:.0f}, {} starts)\n", figures.program,
            median(figures.starts), *std::min_element(figures.starts.begin(), figures.starts.end()),
            *std::max_element(figures.starts.begin(), figures.starts.end()), figures.starts.size());
        fmt::print("{}: idle resident memory {:.1f} MB\n", figures.program, median(figures.memory));
        std::string threads;
        for (const auto& [name, shares] : figures.threads)
            threads += fmt::format("{}{} {:.3f} %", threads.empty() ? "" : ", ", name, median(shares));
        fmt::print("{}: idle CPU {:.3f} % of one core (median of {}; {})\n", figures.program,
            median(figures.idleShares), figures.idleShares.size(), threads);
    }

    XCloseDisplay(display);
    std::error_code error;
    // Removes the link to the model, not the model itself. A failure here is ignored and doesn't
    // change the exit code.
    std::filesystem::remove_all(root, error);
    return 0;
}
