#include "support/ProgramLayout.h"

#include <system_error>

namespace tamblor::ProgramLayout {

std::filesystem::path rootOf(const std::filesystem::path& executable)
{
    const std::filesystem::path parts = partsFolder; // "libexec/tamblor"
    const std::filesystem::path folder = executable.parent_path();
    const bool inParts
        = folder.filename() == parts.filename() && folder.parent_path().filename() == parts.parent_path();
    return inParts ? folder.parent_path().parent_path() : folder.parent_path();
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
