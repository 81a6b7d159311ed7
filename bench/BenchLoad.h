#pragma once

// A CPU load a benchmark adds itself, so that a figure "under load" can be repeated: busy
// processes that spin until they are stopped (and die with the benchmark). Each is a session of
// its own, as another program's load is: the program counts the processes of its own session as
// its own load.

#include "recognition/CoreLoad.h"

#include <fmt/format.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tamblor::bench {

class BusyProcesses final {
public:
    BusyProcesses() = default;
    explicit BusyProcesses(int count) { start(count); }
    ~BusyProcesses() { stop(); }
    BusyProcesses(const BusyProcesses&) = delete;
    BusyProcesses& operator=(const BusyProcesses&) = delete;

    void start(int count)
    {
        stop();
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                ::setsid();
                volatile unsigned long spin = 0;
                for (;;)
                    spin = spin + 1;
            }
            if (pid > 0)
                m_pids.push_back(pid);
        }
    }

    void stop()
    {
        for (const pid_t pid : m_pids)
            ::kill(pid, SIGKILL);
        for (const pid_t pid : m_pids)
            ::waitpid(pid, nullptr, 0);
        m_pids.clear();
    }

    int count() const { return static_cast<int>(m_pids.size()); }

private:
    std::vector<pid_t> m_pids;
};

// "load 12.3, 6.1 of 8 cores busy over 1.2 s": the machine's load average and what the program
// reads (over no span: the tasks running at that moment).
inline std::string loadText()
{
    double average[1] = {0};
    ::getloadavg(average, 1);
    const CoreLoad load = CoreLoad::now();
    return fmt::format(
        "load {:.1f}, {:.1f} of {} cores busy over {:.1f} s", average[0], load.busy(), load.cores, load.seconds);
}

} // namespace tamblor::bench
