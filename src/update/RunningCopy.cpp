/*
 * Works out which install folder and version an executable belongs to. thisProcess() finds its own
 * program file and passes it to at(), which prefers the version in bundle.json and otherwise uses
 * the built one.
 */
#include "update/RunningCopy.h"

#include "support/Files.h"
#include "support/ProgramLayout.h"

#include <nlohmann/json.hpp>

#include <system_error>

namespace tamblor {

const RunningCopy& RunningCopy::thisProcess()
{
    static const RunningCopy copy = [] {
        std::error_code error;
        const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
        // If the link can't be read, at() gets an empty path instead of an error.
        return at(error ? std::filesystem::path() : executable);
    }();
    return copy;
}

RunningCopy RunningCopy::at(const std::filesystem::path& executable)
{
    RunningCopy copy;
    copy.executable = executable;
    copy.installFolder = ProgramLayout::rootOf(executable);
    copy.version = bundleVersion(copy.installFolder / "bundle.json").value_or(builtVersion());
    return copy;
}

std::optional<std::string> RunningCopy::bundleVersion(const std::filesystem::path& bundleFile)
{
    const auto text = Files::readIfPresent(bundleFile);
    return text ? versionOf(*text) : std::nullopt;
}

std::optional<std::string> RunningCopy::versionOf(std::string_view bundleText)
{
    // With exceptions off, malformed text gives a discarded value, which is_object() rejects.
    const auto json = nlohmann::json::parse(bundleText, nullptr, false);
    // The order matters: operator[] on a constant object needs the key to exist.
    if (!json.is_object() || !json.contains("version") || !json["version"].is_string())
        return std::nullopt;
    return json["version"].get<std::string>();
}

std::string RunningCopy::builtVersion()
{
    return TAMBLOR_BUILT_VERSION;
}

} // namespace tamblor
