#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace tamblor::test {

// The living (not zombie) processes whose parent is `parent` and, when `program` isn't empty, whose
// name is `program`, read from /proc. For tests that watch what a program left running.
inline std::vector<int> childrenOf(int parent, const std::string& program = {})
{
    std::vector<int> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto open = line.find('(');
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 2 >= line.size())
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        int parentPid = 0;
        rest >> state >> parentPid;
        if (parentPid == parent && state != 'Z'
            && (program.empty() || line.substr(open + 1, close - open - 1) == program))
            found.push_back(std::stoi(name));
    }
    return found;
}

// The same for this test program's own children.
inline std::vector<int> ownChildren(const std::string& program = {})
{
    return childrenOf(static_cast<int>(::getpid()), program);
}

} // namespace tamblor::test
