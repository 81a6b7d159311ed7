#include "program/DesktopPart.h"

#include "settings/Log.h"

#include <fmt/format.h>

#include <dlfcn.h>

#include <string>
#include <system_error>

namespace tamblor::DesktopPart {

std::filesystem::path file()
{
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return (error ? std::filesystem::path() : executable.parent_path()) / TAMBLOR_DESKTOP_PART;
}

int run(int argc, char** argv, const char* mode)
{
    const auto path = file();
    // Every symbol bound now: a part that doesn't fit this program fails here, not halfway through.
    void* part = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto* entry = part ? reinterpret_cast<Entry*>(::dlsym(part, entryName)) : nullptr;
    if (!entry) {
        const char* reason = ::dlerror();
        const std::string problem
            = "Tamblor can't load its desktop part: " + std::string(reason ? reason : path.c_str());
        Log::error(problem);
        fmt::print(stderr, "{}\n", problem);
        return 1;
    }
    // Never unloaded: its objects live until the process ends.
    return entry(argc, argv, mode);
}

} // namespace tamblor::DesktopPart
