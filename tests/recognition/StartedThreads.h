#pragma once

// The thread count a running whisper-server was started with, read from its command line.
#include "support/Files.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace tamblor::test {

// The "-t N" of process `pid`'s command line, or 0 (no such process, or started without it).
inline int startedThreads(int pid)
{
    if (pid <= 0)
        return 0;
    std::string line = Files::readIfPresent("/proc/" + std::to_string(pid) + "/cmdline").value_or("");
    std::replace(line.begin(), line.end(), '\0', ' ');
    const auto at = line.find(" -t ");
    return at == std::string::npos ? 0 : std::atoi(line.c_str() + at + 4);
}

} // namespace tamblor::test
