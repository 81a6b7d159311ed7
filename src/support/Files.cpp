#include "support/Files.h"

#include "support/Descriptor.h"

#include "support/UnheldFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamblor::Files {

namespace {

constexpr std::string_view temporaryMarker = ".tmp-";
constexpr std::size_t suffixLength = 10;
constexpr std::string_view suffixDigits = "0123456789abcdefghijklmnopqrstuvwxyz";

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error)
{
    throw FileError(what + " " + path.string() + ": " + std::strerror(error));
}

// Writes everything; the error number on failure, 0 on success.
int writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

std::string randomSuffix()
{
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    std::string suffix;
    for (std::size_t i = 0; i < suffixLength; ++i)
        suffix += suffixDigits[generator() % suffixDigits.size()];
    return suffix;
}

std::string temporaryPrefix(const std::filesystem::path& path)
{
    return "." + path.filename().string() + std::string(temporaryMarker);
}

bool isTemporaryOf(std::string_view name, std::string_view prefix)
{
    if (!name.starts_with(prefix) || name.size() != prefix.size() + suffixLength)
        return false;
    name.remove_prefix(prefix.size());
    return name.find_first_not_of(suffixDigits) == std::string_view::npos;
}

std::filesystem::path folderOf(const std::filesystem::path& path)
{
    auto folder = path.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// The mode the new file gets: private files 0600; others keep the mode of the file they replace.
std::optional<mode_t> modeToKeep(const std::filesystem::path& path, Access access)
{
    if (access == Access::Private)
        return 0600;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        return info.st_mode & 0777;
    return std::nullopt; // a new file: 0644 less the umask
}

// Creates the temporary file and takes its lock. A sweep in another process may have removed the
// file between its creation and the lock: then it starts over with a new name.
std::pair<int, std::filesystem::path> createLockedTemporary(const std::filesystem::path& path, Access access)
{
    const auto folder = folderOf(path);
    const std::string prefix = temporaryPrefix(path);
    int lastError = EEXIST;
    for (int attempt = 0; attempt < 20; ++attempt) {
        auto temporary = folder / (prefix + randomSuffix());
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
            access == Access::Private ? 0600 : 0644);
        if (fd < 0) {
            if (errno != EEXIST)
                fail("Couldn't write", path, errno);
            continue;
        }
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {}
        struct stat info {};
        if (::fstat(fd, &info) == 0 && info.st_nlink == 0) {
            ::close(fd);
            lastError = ENOENT;
            continue;
        }
        return {fd, std::move(temporary)};
    }
    fail("Couldn't write", path, lastError);
}

// Renames without replacing an existing file; the kernel refuses atomically where it can.
int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without that kind of rename: a hard link fails on an existing name too.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

} // namespace

void writeAtomically(const std::filesystem::path& path, std::string_view data, Access access, IfExists ifExists)
{
    const auto mode = modeToKeep(path, access);
    auto [fd, temporary] = createLockedTemporary(path, access);
    // Held until the new file has its name, so no sweep takes the temporary file away mid-write.
    const Descriptor file(fd);
    const auto failAndClean = [&](int error) {
        ::unlink(temporary.c_str());
        fail("Couldn't write", path, error);
    };
    // The umask may have taken bits away from a new file; a replaced file keeps exactly its mode.
    if (mode && ::fchmod(fd, *mode) != 0)
        failAndClean(errno);
    if (const int error = writeAll(fd, data); error != 0)
        failAndClean(error);
    if (::fsync(fd) != 0)
        failAndClean(errno);
    const int renamed = ifExists == IfExists::Replace ? (::rename(temporary.c_str(), path.c_str()) == 0 ? 0 : errno)
                                                      : renameNoReplace(temporary, path);
    if (renamed != 0)
        failAndClean(renamed);
}

std::size_t removeStaleTemporaries(const std::filesystem::path& path)
{
    const std::string prefix = temporaryPrefix(path);
    return removeUnheldFiles(folderOf(path), [&prefix](std::string_view name) { return isTemporaryOf(name, prefix); });
}

std::filesystem::path followLinks(const std::filesystem::path& path)
{
    std::error_code error;
    if (!std::filesystem::is_symlink(path, error))
        return path;
    auto target = std::filesystem::canonical(path, error);
    return error ? path : target;
}

std::string read(const std::filesystem::path& path)
{
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        fail("Couldn't read", path, errno);
    struct stat info {};
    if (::fstat(file.get(), &info) == 0 && S_ISDIR(info.st_mode))
        fail("Couldn't read", path, EISDIR);
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            fail("Couldn't read", path, errno);
        }
        if (count == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(count));
    }
    return content;
}

std::optional<std::string> readIfPresent(const std::filesystem::path& path)
{
    try {
        return read(path);
    } catch (const FileError&) {
        return std::nullopt;
    }
}

bool createDirectories(const std::filesystem::path& path, Access access)
{
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        return true;
    // Create each missing level ourselves so new private folders are 0700 from the start.
    std::filesystem::path current;
    for (const auto& part : path) {
        current /= part;
        if (std::filesystem::is_directory(current, error))
            continue;
        if (::mkdir(current.c_str(), access == Access::Private ? 0700 : 0755) != 0 && errno != EEXIST)
            return false;
    }
    return std::filesystem::is_directory(path, error);
}

void append(const std::filesystem::path& path, std::string_view data, Access access, bool ownLine)
{
    const Descriptor file(
        ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, access == Access::Private ? 0600 : 0644));
    if (file.get() < 0)
        fail("Couldn't write", path, errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        fail("Couldn't write", path, errno);
    if (access == Access::Private && (info.st_mode & 07777) != 0600)
        ::fchmod(file.get(), 0600); // a file of another owner stays as it is
    std::string joined;
    if (ownLine && info.st_size > 0) {
        char last = '\n';
        if (::pread(file.get(), &last, 1, info.st_size - 1) == 1 && last != '\n') {
            joined.reserve(data.size() + 1);
            joined += '\n';
            joined += data;
            data = joined;
        }
    }
    if (const int error = writeAll(file.get(), data); error != 0)
        fail("Couldn't write", path, error);
}

void copy(const std::filesystem::path& from, const std::filesystem::path& to, Access access, IfExists ifExists)
{
    const std::string content = read(from);
    writeAtomically(to, content, access, ifExists);
}

} // namespace tamblor::Files
