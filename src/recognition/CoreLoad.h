#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace tamblor {

// How busy the cores this process may run on are, for choosing how many threads a whisper.cpp
// run gets. whisper's threads spin while they wait for each other, so a thread without a core of
// its own stalls all of them: a run takes only the cores others leave idle.
//
// Measured from the kernel's CPU time counters (/proc/stat) of those cores: their idle share
// since a reading a moment to ten seconds earlier (the program reads them at every recording's
// start, so the final transcription sees the recording's span). Time a core spends waiting for a
// disk counts as idle, and other cores (another container's, say) don't count. The time of this
// process and of the children it runs as its work (the live words' passes, a speech server) is
// not others' load: it is left out, so the final transcription right after a live recording gets
// the cores the passes used. A program it opened for the user (a browser, the sound settings)
// runs detached, in a session of its own: its time is others' load, like any program's. Without
// such an earlier reading, the tasks running at this moment stand in.
struct CoreLoad {
    int cores = 1; // the cores this process may run on
    double busyCores = 0; // how many of them others keep busy
    double seconds = 0; // the span it was measured over; 0 for the tasks running at the moment
    double ownCores = 0; // how many this process and its working children kept busy over that span

    double busy() const { return busyCores; }
    // The cores that others leave idle; 0 or less on a busy computer.
    int idleCores() const;

    // Read now, against the process's earlier readings.
    static CoreLoad now();

    // One reading of the counters, in clock ticks, summed over the cores this process may run on.
    struct Reading {
        int cores = 0; // of those, the ones the counters list
        std::uint64_t idle = 0; // idle and waiting for a disk
        std::uint64_t total = 0;
        int running = 0; // tasks running or ready to run on the whole computer, the reader included
        std::uint64_t own = 0; // CPU time of this process and its working children, ended ones included
        int ownRunning = 0; // of the running tasks, this process's threads and its working children's
    };
    // What a /proc/PID/stat line says of a process's time, in clock ticks, and its session.
    struct ProcessTimes {
        std::uint64_t own = 0; // its threads' (user and system)
        std::uint64_t children = 0; // that of its children it has waited for
        int session = 0;
    };
    // The lines "cpuN …" of the cores in `allowed` and "procs_running N" of a /proc/stat text;
    // zeros for what can't be read.
    static Reading parse(std::string_view stat, const std::vector<int>& allowed);
    // The times of one process in a /proc/PID/stat text; none when the text is no such line.
    static std::optional<ProcessTimes> processTimes(std::string_view stat);
    // Whether a /proc/PID/stat or /proc/PID/task/TID/stat text is of a task running or ready to run.
    static bool isRunning(std::string_view stat);
    // This process's CPU time and that of the children it runs as its work: the living ones in its
    // session (with their own children), and the ended ones it reaped (ChildProcess); and how many
    // of their tasks run now, into `reading`. Detached children (in sessions of their own) and what
    // they started are left out, living or ended.
    static void addOwnTime(Reading& reading);
    // The share of the cores' time that was not idle between two readings, on `cores` cores,
    // less the share this process and its children took.
    static CoreLoad between(const Reading& earlier, const Reading& later, int cores, double seconds);
    // The tasks running now besides this process's and its children's.
    static CoreLoad runningNow(const Reading& reading, int cores);

    // The readings of the last ten seconds, which later ones are measured against. Thread-safe.
    class Readings final {
    public:
        using Clock = std::chrono::steady_clock;
        // An earlier reading is used once it is at least this old…
        static constexpr auto shortestSpan = std::chrono::milliseconds(250);
        // …and while it is no older than this.
        static constexpr auto longestSpan = std::chrono::seconds(10);

        // The load from `reading`, taken at `at`, against the oldest kept reading that is old
        // enough; keeps `reading` for later ones.
        CoreLoad add(Clock::time_point at, const Reading& reading, int cores);

    private:
        std::mutex m_mutex;
        std::deque<std::pair<Clock::time_point, Reading>> m_kept;
    };
};

} // namespace tamblor
