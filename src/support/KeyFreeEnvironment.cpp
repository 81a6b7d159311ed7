#include "support/KeyFreeEnvironment.h"

#include "support/ChildProcess.h"
#include "support/WatchedChild.h"

#include <algorithm>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace tamblor::KeyFreeEnvironment {
namespace {

// The first executable file of that name in the search path's absolute folders; the name as it is
// when there is none (the start then fails with the system's reason).
std::string onSearchPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!folders.empty()) {
        const std::size_t end = std::min(folders.find(':'), folders.size());
        const std::string_view folder = folders.substr(0, end);
        folders.remove_prefix(std::min(end + 1, folders.size()));
        if (folder.empty() || folder.front() != '/')
            continue;
        const std::string candidate = std::string(folder) + "/" + name;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return name;
}

} // namespace

std::vector<std::string> entries()
{
    std::vector<std::string> result;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        if (std::ranges::find(keyNames, name) == keyNames.end())
            result.emplace_back(text);
    }
    return result;
}

bool startDetached(const std::string& program, const std::vector<std::string>& arguments)
{
    const std::string path = program.find('/') == std::string::npos ? onSearchPath(program) : program;
    try {
        // Watched only so that it is reaped should it end while the program runs.
        static_cast<void>(WatchedChild::start(
            path, arguments, WatchedChild::Output::discarded, {.detached = true, .environment = entries()}));
        return true;
    } catch (const ProcessLaunchError&) {
        return false;
    }
}

} // namespace tamblor::KeyFreeEnvironment
