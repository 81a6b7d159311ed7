#pragma once

#include <filesystem>
#include <functional>

namespace tamblor {

// Puts a verified copy in place of the install folder. All three folders share one parent.
namespace BundleSwap {

struct Paths {
    std::filesystem::path installFolder;
    std::filesystem::path staged; // the new copy, beside the install folder
    std::filesystem::path old; // where the old copy goes (hidden, removed at the next start)
};

// Exchanges the staged copy and the install folder in one step (so there is never a moment
// without a program at the install path), then moves the old copy to its hidden name. Where the
// file system can't exchange (or `exchange` is false), the old copy moves aside first and the new
// one after it. When the second step fails, the first is undone and the staged copy removed;
// the error (FileError) passes out. `betweenSteps` runs between the two steps (for tests).
void swap(const Paths& paths, bool exchange = true, const std::function<void(const Paths&)>& betweenSteps = {});

} // namespace BundleSwap
} // namespace tamblor
