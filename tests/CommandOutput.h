#pragma once

#include <cstdio>
#include <string>

#include <sys/wait.h>

namespace tamblor::test {

struct CommandRun {
    int status = -1; // the exit status; -1 when it couldn't run or was killed
    std::string output;
};

// A shell command's standard output and exit status.
inline CommandRun commandRun(const std::string& command)
{
    CommandRun run;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            run.output.append(buffer, count);
        const int status = ::pclose(pipe);
        run.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return run;
}

// What a shell command prints on its standard output (empty when it can't run), for tests that
// ask the desktop's own tools (xdotool, xprop, pactl …).
inline std::string commandOutput(const std::string& command)
{
    return commandRun(command).output;
}

} // namespace tamblor::test
