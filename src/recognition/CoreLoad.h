#pragma once

#include <string_view>

namespace tamblor {

// How busy the computer's cores are, for choosing how many threads a whisper.cpp run gets.
// whisper's threads spin while they wait for each other, so a thread without a core of its own
// stalls all of them: a run takes only the cores others leave idle.
struct CoreLoad {
    int cores = 1; // the cores this process may run on
    double load = 0; // the load average over the last minute
    int runnable = 0; // tasks running or ready to run at the moment of reading, the reader included

    // What others keep busy: the minute's average, or more when more are running right now (the
    // average lags a minute behind a build that has just started). The reader itself is not counted.
    double busy() const;
    // The cores that `busy()` leaves idle; 0 or less on a busy computer.
    int idleCores() const;

    // Read now from the kernel (the process's CPU affinity and /proc/loadavg).
    static CoreLoad now();
    // The load average and runnable count of a /proc/loadavg line ("0.52 0.58 0.59 3/1234 5678");
    // zeros for what can't be read.
    static CoreLoad parse(std::string_view loadavg, int cores);
};

} // namespace tamblor
