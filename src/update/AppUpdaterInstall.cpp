// The self-updater's work on files: the install, the checks of a copy and the start-up clean-up.
// Nothing here touches the updater's state.
#include "update/AppUpdater.h"

#include "settings/Log.h"
#include "support/Files.h"
#include "update/BuildIdentities.h"
#include "update/BundleCheck.h"
#include "update/UpdateArchive.h"
#include "update/UpdateFiles.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace tamblor {
namespace {

// lstat doesn't follow links, so a symbolic link to a regular file gives false, as does a missing
// path.
bool isRegularFile(const std::filesystem::path& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool isUnderUsr(const std::filesystem::path& path)
{
    const std::string text = path.string();
    // The slash in the prefix keeps siblings out: "/usr/lib" matches, "/usrlocal" doesn't.
    return text == "/usr" || text.starts_with("/usr/");
}

} // namespace

BundleSwap::Paths AppUpdater::install(const std::filesystem::path& archive,
    const std::string& version,
    const std::filesystem::path& installFolder,
    std::string_view publicKey,
    const InstallHooks& hooks)
{
    // Nothing is written beside the install folder before the archive passes.
    const UpdateArchive::Contents contents = UpdateArchive::check(archive, publicKey, version);

    const std::filesystem::path parent = installFolder.parent_path();
    // Both names sit in the install folder's own parent, so the swap can work by renaming. Fresh
    // UUIDs avoid leftovers of earlier updates, and the prefixes are what removeOldCopies looks
    // for.
    const BundleSwap::Paths paths{installFolder, parent / (std::string(stagedPrefix) + UpdateFiles::newUuid()),
        parent / (std::string(oldPrefix) + UpdateFiles::newUuid())};
    // Stands outside the try: when the folder already exists mkdir fails, and a folder this call
    // didn't make isn't removed. Mode 0700 keeps other users out while it fills.
    if (::mkdir(paths.staged.c_str(), 0700) != 0)
        throw FileError("Couldn't make " + paths.staged.string() + ": " + std::strerror(errno));
    try {
        UpdateArchive::extract(archive, contents.folder, contents.manifest, paths.staged);
        struct stat current {};
        // The copy takes over the permission bits of the folder it replaces, without set-id or
        // sticky bits: 02775 becomes 0775. If they can't be read it gets 0755.
        const mode_t mode = ::stat(installFolder.c_str(), &current) == 0 ? (current.st_mode & 0777) : 0755;
        ::chmod(paths.staged.c_str(), mode);
        if (hooks.afterStaging)
            hooks.afterStaging(paths.staged);
        // Follows the hook, so whatever the hook changed on disk is checked too.
        verify(paths.staged, version, publicKey);
    } catch (...) {
        // The installed folder is still untouched here, so removing the staged copy undoes
        // everything.
        UpdateFiles::removeTree(paths.staged);
        throw;
    }
    BundleSwap::swap(paths, hooks.exchange, hooks.betweenSwapSteps, hooks.failRename);
    return paths;
}

void AppUpdater::verify(const std::filesystem::path& folder, const std::string& version, std::string_view publicKey)
{
    checkBundle(BundleListing::ofFolder(folder), publicKey, version);
    BuildIdentities::checkOneBuild(folder);
}

void AppUpdater::removeOldCopies(const std::filesystem::path& installFolder)
{
    // With an empty path, "bundle.json" would be looked up in the current directory.
    if (installFolder.empty() || !isRegularFile(installFolder / "bundle.json"))
        return;
    const std::filesystem::path parent = installFolder.parent_path();
    std::error_code error;
    std::vector<std::string> names;
    // With the error code, a parent that can't be opened yields no entries instead of throwing.
    // Names are gathered first because deleting entries during the walk could affect what it
    // returns.
    for (const auto& entry : std::filesystem::directory_iterator(parent, error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(stagedPrefix) || name.starts_with(oldPrefix))
            names.push_back(name);
    }
    for (const std::string& name : names) {
        // A failure is only logged, and the remaining copies still get their turn.
        const std::error_code failed = UpdateFiles::removeTree(parent / name);
        if (failed)
            Log::error("Couldn't remove " + (parent / name).string() + ": " + failed.message());
        else
            Log::info("Removed " + name + " left by an update");
    }
}

bool AppUpdater::canReplace(const std::filesystem::path& installFolder)
{
    // The second test rejects "/", which is absolute but has no parent to hold the staged copy.
    if (!installFolder.is_absolute() || !installFolder.has_relative_path())
        return false;
    struct stat status {};
    if (::lstat(installFolder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return false;
    std::error_code error;
    const auto canonical = std::filesystem::canonical(installFolder, error);
    // Comparing with the canonical path catches links higher up and detours: "/opt/a/../b" is
    // refused although it leads to "/opt/b".
    if (error || canonical != installFolder || isUnderUsr(canonical))
        return false;
    if (!isRegularFile(installFolder / "bundle.json") || !isRegularFile(installFolder / "bin" / "tamblor"))
        return false;
    // The parent must be writable as well, because the staged copy is made there and the swap
    // renames entries in it.
    return ::access(installFolder.c_str(), W_OK) == 0 && ::access(installFolder.parent_path().c_str(), W_OK) == 0;
}

} // namespace tamblor
