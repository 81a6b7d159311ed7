#include "support/Files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace tamblor::Files {

namespace {

mode_t modeFor(Access access)
{
    return access == Access::Private ? 0600 : 0644;
}

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error)
{
    throw FileError(what + " " + path.string() + ": " + std::strerror(error));
}

void writeAll(int fd, std::string_view data, const std::filesystem::path& path)
{
    const char* cursor = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        ssize_t written = ::write(fd, cursor, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            int error = errno;
            ::close(fd);
            fail("Couldn't write", path, error);
        }
        cursor += written;
        left -= static_cast<std::size_t>(written);
    }
}

std::string randomSuffix()
{
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix;
    for (int i = 0; i < 10; ++i)
        suffix += digits[generator() % 36];
    return suffix;
}

} // namespace

void writeAtomically(const std::filesystem::path& path, std::string_view data, Access access)
{
    auto folder = path.parent_path();
    if (folder.empty())
        folder = ".";
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 20 && fd < 0; ++attempt) {
        temporary = folder / ("." + path.filename().string() + ".tmp-" + randomSuffix());
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, modeFor(access));
        if (fd < 0 && errno != EEXIST)
            fail("Couldn't write", path, errno);
    }
    if (fd < 0)
        fail("Couldn't write", path, EEXIST);
    if (access == Access::Private)
        ::fchmod(fd, 0600); // the umask may have taken bits away, never added any
    try {
        writeAll(fd, data, path); // closes fd when it throws
    } catch (const FileError&) {
        ::unlink(temporary.c_str());
        throw;
    }
    if (::fsync(fd) != 0) {
        int error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        fail("Couldn't write", path, error);
    }
    ::close(fd);
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        fail("Couldn't write", path, error);
    }
}

std::string read(const std::filesystem::path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail("Couldn't read", path, errno);
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        fail("Couldn't read", path, EISDIR);
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            int error = errno;
            ::close(fd);
            fail("Couldn't read", path, error);
        }
        if (count == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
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

void append(const std::filesystem::path& path, std::string_view data, Access access)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, modeFor(access));
    if (fd < 0)
        fail("Couldn't write", path, errno);
    writeAll(fd, data, path);
    ::close(fd);
}

void copy(const std::filesystem::path& from, const std::filesystem::path& to, Access access)
{
    std::string content = read(from);
    writeAtomically(to, content, access);
}

} // namespace tamblor::Files
