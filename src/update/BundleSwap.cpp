#include "update/BundleSwap.h"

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

FileError moveError(const std::filesystem::path& from, const std::filesystem::path& to, int error)
{
    return FileError("Couldn't move " + from.string() + " to " + to.string() + ": " + std::strerror(error));
}

// The parent folder, open, so that every rename works on the names inside it.
class Folder final {
public:
    explicit Folder(const std::filesystem::path& path)
        : m_fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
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
        return ::renameat2(m_fd, from.filename().c_str(), m_fd, to.filename().c_str(), flags) == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

} // namespace

void BundleSwap::swap(const Paths& paths, bool exchange, const std::function<void(const Paths&)>& betweenSteps)
{
    const Folder parent(paths.installFolder.parent_path());
    if (exchange) {
        const int exchanged = parent.rename(paths.staged, paths.installFolder, RENAME_EXCHANGE);
        if (exchanged == 0) {
            // The staged name now holds the old copy.
            if (betweenSteps)
                betweenSteps(paths);
            const int moved = parent.rename(paths.staged, paths.old);
            if (moved == 0)
                return;
            if (parent.rename(paths.staged, paths.installFolder, RENAME_EXCHANGE) == 0)
                UpdateFiles::removeTree(paths.staged);
            throw moveError(paths.installFolder, paths.old, moved);
        }
        if (exchanged != EINVAL && exchanged != ENOSYS && exchanged != EOPNOTSUPP) {
            UpdateFiles::removeTree(paths.staged);
            throw moveError(paths.staged, paths.installFolder, exchanged);
        }
    }
    if (const int moved = parent.rename(paths.installFolder, paths.old); moved != 0) {
        UpdateFiles::removeTree(paths.staged);
        throw moveError(paths.installFolder, paths.old, moved);
    }
    if (betweenSteps)
        betweenSteps(paths);
    if (const int moved = parent.rename(paths.staged, paths.installFolder); moved != 0) {
        // Should the old copy not come back, the new one is kept rather than nothing.
        if (parent.rename(paths.old, paths.installFolder) == 0)
            UpdateFiles::removeTree(paths.staged);
        throw moveError(paths.staged, paths.installFolder, moved);
    }
}

} // namespace tamblor
