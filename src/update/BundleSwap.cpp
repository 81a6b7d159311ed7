/*
 * Puts a new copy of the program in place of the old one, and back, purely by renaming folders
 * within one parent. Folder::rename() returns an errno instead of throwing, so that swap() and
 * swapBack() can decide after each step whether to fall back, undo or give up. Both try a single
 * exchange first and use two plain renames where that isn't supported. A copy is removed only once
 * the other one is at the install path.
 */
#include "update/BundleSwap.h"

#include "settings/Log.h"
#include "support/Files.h"
#include "update/UpdateFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace tamblor {
namespace {

// Takes the errno as a value, because later renames and removals may overwrite the global one.
FileError moveError(const std::filesystem::path& from, const std::filesystem::path& to, int error)
{
    return FileError("Couldn't move " + from.string() + " to " + to.string() + ": " + std::strerror(error));
}

// The parent folder, open, so that every rename works on the names inside it.
class Folder final {
public:
    // Keeps a reference to `fault`, which must outlive this object. If opening fails the
    // constructor throws, so the destructor never sees a negative descriptor.
    Folder(const std::filesystem::path& path, const BundleSwap::RenameFault& fault)
        : m_fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
        , m_fault(fault)
    {
        if (m_fd < 0)
            throw FileError("Couldn't open " + path.string() + ": " + std::strerror(errno));
    }
    ~Folder() { ::close(m_fd); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // 0 or the errno of the failed rename.
    int rename(const std::filesystem::path& from, const std::filesystem::path& to, unsigned flags = 0) const
    {
        // A fault's nonzero result is returned as if the rename had failed with it, and nothing is
        // moved.
        if (m_fault)
            if (const int error = m_fault(from, to); error != 0)
                return error;
        // Only the last part of each path is used, so both must be direct children of the opened
        // folder. Without flags, a rename onto a folder that isn't empty fails; with
        // RENAME_EXCHANGE both names must exist.
        return ::renameat2(m_fd, from.filename().c_str(), m_fd, to.filename().c_str(), flags) == 0 ? 0 : errno;
    }

private:
    int m_fd;
    const BundleSwap::RenameFault& m_fault;
};

} // namespace

void BundleSwap::swap(const Paths& paths,
    bool exchange,
    const std::function<void(const Paths&)>& betweenSteps,
    const RenameFault& fault)
{
    const Folder parent(paths.installFolder.parent_path(), fault);
    if (exchange) {
        const int exchanged = parent.rename(paths.staged, paths.installFolder, RENAME_EXCHANGE);
        if (exchanged == 0) {
            // The staged name now holds the old copy.
            if (betweenSteps)
                betweenSteps(paths);
            // The new copy is already at the install path; what remains is to free the staged
            // name.
            const int moved = parent.rename(paths.staged, paths.old);
            if (moved == 0)
                return;
            // Exchanging again returns the old copy to the install path and the new one to the
            // staged name. Only then may the staged folder go: if this exchange fails, it still
            // holds the old copy.
            if (parent.rename(paths.staged, paths.installFolder, RENAME_EXCHANGE) == 0)
                UpdateFiles::removeTree(paths.staged);
            throw moveError(paths.installFolder, paths.old, moved);
        }
        // These three mean that exchanging isn't supported here, and control falls through to the
        // two renames. Any other error ends the swap with the old copy still in place.
        if (exchanged != EINVAL && exchanged != ENOSYS && exchanged != EOPNOTSUPP) {
            UpdateFiles::removeTree(paths.staged);
            throw moveError(paths.staged, paths.installFolder, exchanged);
        }
    }
    // Once this succeeds, the install path is empty until the next rename.
    if (const int moved = parent.rename(paths.installFolder, paths.old); moved != 0) {
        UpdateFiles::removeTree(paths.staged);
        throw moveError(paths.installFolder, paths.old, moved);
    }
    if (betweenSteps)
        betweenSteps(paths);
    const int moved = parent.rename(paths.staged, paths.installFolder);
    if (moved == 0)
        return;
    // Built before the undoing, because the caller is to get the first failure and not a later
    // one.
    const FileError failure = moveError(paths.staged, paths.installFolder, moved);
    const int back = parent.rename(paths.old, paths.installFolder);
    if (back == 0) {
        UpdateFiles::removeTree(paths.staged);
        throw failure;
    }
    // The old copy won't come back: the new one, checked and complete, rather than nothing.
    Log::error(std::string(failure.what()) + "; " + moveError(paths.old, paths.installFolder, back).what());
    // A success here returns normally, leaving the old copy at its hidden name just as after an
    // ordinary swap.
    if (parent.rename(paths.staged, paths.installFolder) == 0) {
        Log::info("Update: the new copy went in at the second try");
        return;
    }
    Log::error("Nothing is at " + paths.installFolder.string() + ": the old copy is " + paths.old.string()
        + " and the new one " + paths.staged.string());
    throw failure;
}

void BundleSwap::swapBack(const Paths& paths, bool exchange, const RenameFault& fault)
{
    const Folder parent(paths.installFolder.parent_path(), fault);
    if (exchange) {
        const int exchanged = parent.rename(paths.old, paths.installFolder, RENAME_EXCHANGE);
        if (exchanged == 0) {
            // The hidden old name now holds the new copy.
            UpdateFiles::removeTree(paths.old);
            return;
        }
        // Nothing has moved and nothing is removed: the new copy is still installed and the old
        // one still hidden.
        if (exchanged != EINVAL && exchanged != ENOSYS && exchanged != EOPNOTSUPP)
            throw moveError(paths.old, paths.installFolder, exchanged);
    }
    // The staged name is free again since the swap: the new copy waits there.
    if (const int moved = parent.rename(paths.installFolder, paths.staged); moved != 0)
        throw moveError(paths.installFolder, paths.staged, moved);
    if (const int moved = parent.rename(paths.old, paths.installFolder); moved != 0) {
        const FileError failure = moveError(paths.old, paths.installFolder, moved);
        // Rather the new copy than nothing at the install path.
        if (const int back = parent.rename(paths.staged, paths.installFolder); back != 0)
            Log::error("Nothing is at " + paths.installFolder.string() + ": the old copy is " + paths.old.string()
                + " and the new one " + paths.staged.string());
        // Thrown whether or not the new copy could be put back, since the old one didn't return in
        // either case.
        throw failure;
    }
    // Reached only when the old copy is back at the install path.
    UpdateFiles::removeTree(paths.staged);
}

} // namespace tamblor
