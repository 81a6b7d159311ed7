#pragma once

#include <cstdio>
#include <string>

namespace tamblor::test {

// What a shell command prints on its standard output (empty when it can't run), for tests that
// ask the desktop's own tools (xdotool, xprop, pactl …).
inline std::string commandOutput(const std::string& command)
{
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            output.append(buffer, count);
        ::pclose(pipe);
    }
    return output;
}

} // namespace tamblor::test
