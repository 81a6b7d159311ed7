#include "recognition/CoreLoad.h"

#include "support/Files.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <thread>

#include <sched.h>

namespace tamblor {
namespace {

int coresOfThisProcess()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

} // namespace

double CoreLoad::busy() const
{
    return std::max(load, static_cast<double>(runnable - 1));
}

int CoreLoad::idleCores() const
{
    return static_cast<int>(std::floor(static_cast<double>(cores) - busy()));
}

CoreLoad CoreLoad::parse(std::string_view loadavg, int cores)
{
    CoreLoad reading;
    reading.cores = std::max(1, cores);
    const char* const end = loadavg.data() + loadavg.size();
    const auto averaged = std::from_chars(loadavg.data(), end, reading.load);
    if (averaged.ec != std::errc() || !std::isfinite(reading.load) || reading.load < 0)
        reading.load = 0;
    // The fourth field: running/total.
    std::size_t field = 0;
    for (int skipped = 0; skipped < 3 && field != std::string_view::npos; ++skipped) {
        field = loadavg.find(' ', field);
        if (field != std::string_view::npos)
            field = loadavg.find_first_not_of(' ', field);
    }
    if (field != std::string_view::npos) {
        int running = 0;
        const auto counted = std::from_chars(loadavg.data() + field, end, running);
        if (counted.ec == std::errc() && counted.ptr != end && *counted.ptr == '/' && running > 0)
            reading.runnable = running;
    }
    return reading;
}

CoreLoad CoreLoad::now()
{
    return parse(Files::readIfPresent("/proc/loadavg").value_or(""), coresOfThisProcess());
}

} // namespace tamblor
