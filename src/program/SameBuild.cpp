/*
 * Lets a part run only when the variable in its environment holds exactly this build's identity;
 * otherwise it reports which program to start and gives false.
 */
#include "program/SameBuild.h"

#include "program/BuildIdentity.h"
#include "program/ProgramParts.h"
#include "settings/Log.h"
#include "support/ProgramLayout.h"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace tamblor::SameBuild {

bool admitted()
{
    const char* handed = std::getenv(ProgramParts::buildVariable);
    // Copied before unsetenv, after which the pointer from getenv may no longer be used. An empty
    // optional means the variable wasn't set, which gets another message than a wrong identity.
    const std::optional<std::string> identity = handed ? std::optional<std::string>(handed) : std::nullopt;
    ::unsetenv(ProgramParts::buildVariable);
    if (identity == buildIdentity)
        return true;

    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    const auto start = ProgramLayout::rootOf(self) / ProgramLayout::start();
    const std::string problem = identity
        ? fmt::format("Tamblor can't start: {} is from another build than {}; build or install the whole program again",
            self.string(), start.string())
        : fmt::format("Tamblor can't start: {} is a part of the program; start {}", self.string(), start.string());
    Log::error(problem);
    fmt::print(stderr, "{}\n", problem);
    return false;
}

} // namespace tamblor::SameBuild
