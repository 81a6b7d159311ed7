#include "support/UnheldFiles.h"

#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamblor::Files {

namespace {

// Whether the open file is ours, held by nobody, and still the one that `path` names (it was not
// replaced between the listing and the open). Leaves the file locked when it answers yes.
bool isUnheld(int fd, const std::filesystem::path& path)
{
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != ::geteuid())
        return false;
    // A writer holds its file locked from right after creating it until it is done.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    struct stat named {};
    return ::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

} // namespace

std::size_t removeUnheldFiles(const std::filesystem::path& folder,
    const std::function<bool(std::string_view name)>& isCandidate)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error)
        return 0;
    std::size_t removed = 0;
    for (const auto& entry : entries) {
        const auto candidate = entry.path();
        if (!isCandidate(candidate.filename().string()))
            continue;
        const int fd = ::open(candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (isUnheld(fd, candidate) && ::unlink(candidate.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

} // namespace tamblor::Files
