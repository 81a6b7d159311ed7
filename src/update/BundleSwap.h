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

// For tests: the errno that a rename fails with instead of running (0: it runs).
using RenameFault = std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)>;

// Exchanges the staged copy and the install folder in one step (so there is never a moment
// without a program at the install path), then moves the old copy to its hidden name. Where the
// file system can't exchange (or `exchange` is false), the old copy moves aside first and the new
// one after it. When the second step fails, the first is undone and the staged copy removed;
// the error (FileError) passes out. Should the old copy then not move back either (two renames),
// the new one is tried again, so that the install path holds one complete copy whenever a rename
// into it works; the swap then counts as done. Only when neither moves in do both stay under their
// hidden names (and the log says where). `betweenSteps` runs between the two steps (for tests).
void swap(const Paths& paths,
    bool exchange = true,
    const std::function<void(const Paths&)>& betweenSteps = {},
    const RenameFault& fault = {});

// Undoes a swap that was done: the old copy goes back to the install path (in one step where the
// file system can exchange two folders) and the new one, moved to a hidden name, is removed. Throws
// FileError when the old copy can't go back; the install path then holds the new copy again.
void swapBack(const Paths& paths, bool exchange = true, const RenameFault& fault = {});

} // namespace BundleSwap
} // namespace tamblor
