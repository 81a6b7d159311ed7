#include "recognition/CoreLoad.h"

#include "support/ChildProcess.h"
#include "support/Files.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>

#include <sched.h>
#include <unistd.h>

namespace tamblor {
namespace {

// Readings closer together than this are not all kept.
constexpr auto keptApart = std::chrono::milliseconds(100);

std::vector<int> coresOfThisProcess()
{
    std::vector<int> cores;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &set))
                cores.push_back(cpu);
        }
    }
    if (cores.empty()) {
        for (int cpu = 0; cpu < static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); ++cpu)
            cores.push_back(cpu);
    }
    return cores;
}

// The unsigned numbers of a line after its first word, in order.
std::vector<std::uint64_t> numbersAfterName(std::string_view line)
{
    std::vector<std::uint64_t> numbers;
    std::size_t at = line.find(' ');
    while (at != std::string_view::npos) {
        at = line.find_first_not_of(' ', at);
        if (at == std::string_view::npos)
            break;
        std::uint64_t number = 0;
        const auto [end, error] = std::from_chars(line.data() + at, line.data() + line.size(), number);
        if (error != std::errc())
            break;
        numbers.push_back(number);
        at = line.find(' ', static_cast<std::size_t>(end - line.data()));
    }
    return numbers;
}

// A number of a text, none when it isn't one.
template <typename Number>
std::optional<Number> numberIn(std::string_view text)
{
    Number number{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

// The fields of a /proc/PID/stat line after the program's name (which may hold spaces and
// parentheses): the state first.
std::vector<std::string_view> fieldsAfterName(std::string_view stat)
{
    std::vector<std::string_view> fields;
    const std::size_t close = stat.rfind(')');
    if (close == std::string_view::npos)
        return fields;
    std::size_t at = close + 1;
    while (at < stat.size()) {
        at = stat.find_first_not_of(" \n", at);
        if (at == std::string_view::npos)
            break;
        const std::size_t end = std::min(stat.find_first_of(" \n", at), stat.size());
        fields.push_back(stat.substr(at, end - at));
        at = end;
    }
    return fields;
}

// The processes started by the process's tasks, as /proc lists them.
std::vector<int> childrenOf(const std::filesystem::path& tasks)
{
    std::vector<int> children;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        const std::string text = Files::readIfPresent(task.path() / "children").value_or("");
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t end = std::min(text.find(' ', at), text.size());
            if (const auto pid = numberIn<int>(std::string_view(text).substr(at, end - at)))
                children.push_back(*pid);
            at = end + 1;
        }
    }
    return children;
}

} // namespace

int CoreLoad::idleCores() const
{
    return static_cast<int>(std::floor(static_cast<double>(cores) - busyCores));
}

CoreLoad::Reading CoreLoad::parse(std::string_view stat, const std::vector<int>& allowed)
{
    Reading reading;
    std::size_t start = 0;
    while (start < stat.size()) {
        const std::size_t end = std::min(stat.find('\n', start), stat.size());
        const std::string_view line = stat.substr(start, end - start);
        start = end + 1;
        if (line.starts_with("procs_running ")) {
            const auto numbers = numbersAfterName(line);
            if (!numbers.empty())
                reading.running = static_cast<int>(std::min<std::uint64_t>(numbers.front(), 1'000'000));
            continue;
        }
        if (!line.starts_with("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9')
            continue; // the first line sums up every core
        int cpu = -1;
        std::from_chars(line.data() + 3, line.data() + line.size(), cpu);
        if (std::find(allowed.begin(), allowed.end(), cpu) == allowed.end())
            continue;
        // user nice system idle iowait irq softirq steal [guest guest_nice, already counted in
        // user and nice]
        const auto ticks = numbersAfterName(line);
        if (ticks.size() < 4)
            continue;
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < std::min<std::size_t>(ticks.size(), 8); ++i)
            total += ticks[i];
        reading.idle += ticks[3] + (ticks.size() > 4 ? ticks[4] : 0);
        reading.total += total;
        ++reading.cores;
    }
    return reading;
}

std::optional<CoreLoad::ProcessTimes> CoreLoad::processTimes(std::string_view stat)
{
    // state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime cutime cstime
    const std::vector<std::string_view> fields = fieldsAfterName(stat);
    if (fields.size() < 15)
        return std::nullopt;
    std::uint64_t ticks[4] = {};
    for (std::size_t field = 11; field <= 14; ++field) {
        const auto number = numberIn<std::uint64_t>(fields[field]);
        if (!number)
            return std::nullopt;
        ticks[field - 11] = *number;
    }
    const auto session = numberIn<int>(fields[3]);
    if (!session)
        return std::nullopt;
    return ProcessTimes{ticks[0] + ticks[1], ticks[2] + ticks[3], *session};
}

bool CoreLoad::isRunning(std::string_view stat)
{
    const std::vector<std::string_view> fields = fieldsAfterName(stat);
    return !fields.empty() && fields.front() == "R";
}

void CoreLoad::addOwnTime(Reading& reading)
{
    // The ended children first, then the living ones one by one: a child reaped between the two
    // reads is missed once (the next reading has it), never counted twice. This process's own
    // stat holds the time of every child it has waited for, detached ones too: only its threads'
    // time is taken from it.
    const auto ended = ChildProcess::endedChildrenTime();
    reading.own
        += static_cast<std::uint64_t>(ended.count()) * static_cast<std::uint64_t>(::sysconf(_SC_CLK_TCK)) / 1'000'000;
    const int session = static_cast<int>(::getsid(0));
    std::vector<int> processes{static_cast<int>(::getpid())};
    for (std::size_t next = 0; next < processes.size() && next < 4096; ++next) {
        const std::filesystem::path process = "/proc/" + std::to_string(processes[next]);
        const auto times = processTimes(Files::readIfPresent(process / "stat").value_or(""));
        if (!times || times->session != session)
            continue; // it has ended, or it is a program of its own
        reading.own += times->own + (next == 0 ? 0 : times->children);
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator(process / "task", error)) {
            if (isRunning(Files::readIfPresent(task.path() / "stat").value_or("")))
                ++reading.ownRunning;
        }
        for (const int child : childrenOf(process / "task"))
            processes.push_back(child);
    }
}

CoreLoad CoreLoad::between(const Reading& earlier, const Reading& later, int cores, double seconds)
{
    CoreLoad load;
    load.cores = std::max(1, cores);
    if (later.cores != earlier.cores || later.total <= earlier.total || later.idle < earlier.idle)
        return runningNow(later, cores); // the counters can't be compared (a core went offline)
    const double total = static_cast<double>(later.total - earlier.total);
    const double idle = std::min(static_cast<double>(later.idle - earlier.idle), total);
    const double busy = static_cast<double>(load.cores) * (1.0 - idle / total);
    if (later.own >= earlier.own) {
        // The counters' total is the span's ticks on each of the cores they list.
        const double own = static_cast<double>(later.own - earlier.own);
        load.ownCores = std::min(busy, own * static_cast<double>(later.cores) / total);
    }
    load.busyCores = busy - load.ownCores;
    load.seconds = seconds;
    return load;
}

CoreLoad CoreLoad::runningNow(const Reading& reading, int cores)
{
    CoreLoad load;
    load.cores = std::max(1, cores);
    // The reader is one of them, counted among this process's tasks when those were read.
    const int own = std::max(1, reading.ownRunning);
    load.busyCores = std::max(0, reading.running - own);
    load.ownCores = own;
    return load;
}

CoreLoad CoreLoad::Readings::add(Clock::time_point at, const Reading& reading, int cores)
{
    std::lock_guard lock(m_mutex);
    while (!m_kept.empty() && (at - m_kept.front().first > longestSpan || m_kept.front().first > at))
        m_kept.pop_front();
    CoreLoad load = runningNow(reading, cores);
    if (!m_kept.empty() && at - m_kept.front().first >= shortestSpan) {
        const auto& [then, earlier] = m_kept.front();
        load = between(earlier, reading, cores, std::chrono::duration<double>(at - then).count());
    }
    if (m_kept.empty() || at - m_kept.back().first >= keptApart)
        m_kept.emplace_back(at, reading);
    return load;
}

CoreLoad CoreLoad::now()
{
    static Readings readings;
    const std::vector<int> cores = coresOfThisProcess();
    Reading reading = parse(Files::readIfPresent("/proc/stat").value_or(""), cores);
    addOwnTime(reading);
    return readings.add(Readings::Clock::now(), reading, static_cast<int>(cores.size()));
}

} // namespace tamblor
