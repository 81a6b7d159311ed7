#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

namespace tamblor::Files {

// Sweeps `folder` for files that their writers left behind when their process ended without
// removing them. A writer holds its file locked (flock) for as long as the file is in use, so a file
// is taken only when its name passes `isCandidate`, it is a regular file of this user (no link, no
// folder), and nobody holds a lock on it, in this process or any other. Nothing else is ever touched.
// Never fails (a missing or unreadable folder removes nothing); returns how many were removed.
std::size_t removeUnheldFiles(const std::filesystem::path& folder,
    const std::function<bool(std::string_view name)>& isCandidate);

} // namespace tamblor::Files
