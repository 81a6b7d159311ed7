#include "recognition/TempAudioFile.h"

#include "support/Files.h"

#include <QUuid>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace tamblor {

TempAudioFile::TempAudioFile(const std::filesystem::path& folder, std::string_view prefix, std::string_view bytes)
{
    const std::string uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    m_path = folder / (std::string(prefix) + uuid + ".wav");
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw FileError("Couldn't write " + m_path.string() + ": " + std::strerror(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = errno;
            ::close(fd);
            ::unlink(m_path.c_str());
            throw FileError("Couldn't write " + m_path.string() + ": " + std::strerror(error));
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

TempAudioFile::~TempAudioFile()
{
    ::unlink(m_path.c_str());
}

} // namespace tamblor
