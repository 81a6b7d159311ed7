#include "recognition/TempAudioFile.h"

#include "support/Files.h"
#include "support/UnheldFiles.h"

#include <QUuid>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamblor {

namespace {

// Every name a TempAudioFile takes starts so ("corvela-", "corvela-warmup-", "corvela-live-").
constexpr std::string_view leftoverPrefix = "corvela-";
constexpr std::string_view leftoverSuffix = ".wav";

[[noreturn]] void fail(const std::filesystem::path& path, int error)
{
    throw FileError("Couldn't write " + path.string() + ": " + std::strerror(error));
}

} // namespace

TempAudioFile::TempAudioFile(const std::filesystem::path& folder, std::string_view prefix, std::string_view bytes)
{
    // A sweep in another process may remove the new file between its creation and the lock: then
    // it starts over under a new name.
    for (int attempt = 0; m_fd < 0; ++attempt) {
        const std::string uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
        m_path = folder / (std::string(prefix) + uuid + ".wav");
        const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            fail(m_path, errno);
        while (::flock(fd, LOCK_SH) != 0 && errno == EINTR) {}
        struct stat info {};
        if (::fstat(fd, &info) == 0 && info.st_nlink == 0 && attempt < 20) {
            ::close(fd);
            continue;
        }
        m_fd = fd;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::unlink(m_path.c_str());
            ::close(m_fd);
            fail(m_path, error);
        }
        done += static_cast<std::size_t>(n);
    }
}

TempAudioFile::~TempAudioFile()
{
    ::unlink(m_path.c_str());
    ::close(m_fd);
}

std::size_t TempAudioFile::removeLeftovers(const std::filesystem::path& folder)
{
    return Files::removeUnheldFiles(folder,
        [](std::string_view name) { return name.starts_with(leftoverPrefix) && name.ends_with(leftoverSuffix); });
}

} // namespace tamblor
