#include "support/ProgramLayout.h"

#include <optional>
#include <system_error>

namespace tamblor::ProgramLayout {

namespace {

// `folder` less `below` at its end ("/usr" of "/usr/lib/tamblor" less "lib/tamblor"); none when it
// doesn't end so.
std::optional<std::filesystem::path> above(std::filesystem::path folder, const std::filesystem::path& below)
{
    std::filesystem::path rest = below.lexically_normal();
    while (!rest.empty() && rest != ".") {
        if (rest.filename().empty()) { // a trailing separator
            rest = rest.parent_path();
            continue;
        }
        if (folder.filename() != rest.filename() || !folder.has_relative_path())
            return std::nullopt;
        folder = folder.parent_path();
        rest = rest.parent_path();
    }
    return folder;
}

} // namespace

std::filesystem::path start()
{
    return std::filesystem::path(startFolder) / startName;
}

std::filesystem::path
rootOf(const std::filesystem::path& executable, std::string_view startFolder, std::string_view partsFolder)
{
    const std::filesystem::path folder = executable.parent_path();
    if (const auto root = above(folder, partsFolder))
        return *root;
    if (const auto root = above(folder, startFolder))
        return *root;
    return folder.parent_path();
}

std::filesystem::path rootOf(const std::filesystem::path& executable)
{
    return rootOf(executable, startFolder, partsFolder);
}

const std::filesystem::path& root()
{
    static const std::filesystem::path folder = [] {
        std::error_code error;
        const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
        return error ? std::filesystem::path() : rootOf(executable);
    }();
    return folder;
}

} // namespace tamblor::ProgramLayout
