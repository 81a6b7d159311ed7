#include "recognition/TempAudioFile.h"

#include "settings/Log.h"
#include "support/Files.h"
#include "support/UnheldFiles.h"

#include <QUuid>

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <utility>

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

// The paths of the live files, readable from a signal handler: each slot's path is written
// between two steps of its counter (odd while it changes), and a reader takes a path only when
// the counter was even and unchanged around its copy. A path that doesn't fit, or a process with
// more live files than liveFiles, leaves that file to the next start's sweep.
struct Slot {
    std::atomic<bool> taken{false};
    std::atomic<std::uint32_t> version{0};
    std::array<std::atomic<char>, 512> path{};
};
std::array<Slot, 32> liveFiles;

int remember(const std::filesystem::path& path)
{
    const std::string& text = path.native();
    if (text.size() >= liveFiles[0].path.size())
        return -1;
    for (std::size_t index = 0; index < liveFiles.size(); ++index) {
        Slot& slot = liveFiles[index];
        bool free = false;
        if (!slot.taken.compare_exchange_strong(free, true))
            continue;
        slot.version.fetch_add(1);
        std::atomic_thread_fence(std::memory_order_release);
        for (std::size_t i = 0; i < text.size(); ++i)
            slot.path[i].store(text[i], std::memory_order_relaxed);
        slot.path[text.size()].store('\0', std::memory_order_relaxed);
        slot.version.fetch_add(1);
        return static_cast<int>(index);
    }
    return -1;
}

void forget(int index)
{
    if (index < 0)
        return;
    Slot& slot = liveFiles[static_cast<std::size_t>(index)];
    slot.version.fetch_add(1);
    std::atomic_thread_fence(std::memory_order_release);
    slot.path[0].store('\0', std::memory_order_relaxed);
    slot.version.fetch_add(1);
    slot.taken.store(false);
}

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<std::uint32_t>::is_always_lock_free
        && std::atomic<char>::is_always_lock_free,
    "the liveFiles are read from a signal handler");

} // namespace

TempAudioFile::TempAudioFile(const std::filesystem::path& folder, std::string_view prefix, std::string_view bytes)
{
    // A sweep in another process may remove the new file between its creation and the lock: then
    // it starts over under a new name.
    for (int attempt = 0; m_fd < 0; ++attempt) {
        const std::string uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
        m_path = folder / (std::string(prefix) + uuid + ".wav");
        // Known before it exists: a signal may end the process at any point from here on.
        m_slot = remember(m_path);
        const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            const int error = errno;
            forget(std::exchange(m_slot, -1));
            fail(m_path, error);
        }
        while (::flock(fd, LOCK_SH) != 0 && errno == EINTR) {}
        struct stat info {};
        if (::fstat(fd, &info) == 0 && info.st_nlink == 0 && attempt < 20) {
            ::close(fd);
            forget(std::exchange(m_slot, -1));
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
            forget(m_slot);
            fail(m_path, error);
        }
        done += static_cast<std::size_t>(n);
    }
}

TempAudioFile::~TempAudioFile()
{
    ::unlink(m_path.c_str());
    ::close(m_fd);
    forget(m_slot);
}

std::size_t TempAudioFile::removeLeftovers(const std::filesystem::path& folder)
{
    return Files::removeUnheldFiles(folder,
        [](std::string_view name) { return name.starts_with(leftoverPrefix) && name.ends_with(leftoverSuffix); });
}

void TempAudioFile::sweep(const std::filesystem::path& folder)
{
    if (const std::size_t removed = removeLeftovers(folder); removed > 0)
        Log::info(
            fmt::format("Removed {} temporary audio file{} left by an earlier run", removed, removed == 1 ? "" : "s"));
}

void TempAudioFile::removeAllNow()
{
    for (Slot& slot : liveFiles) {
        const std::uint32_t before = slot.version.load();
        if (before % 2 != 0 || !slot.taken.load())
            continue;
        char path[std::tuple_size_v<decltype(slot.path)>];
        for (std::size_t i = 0; i < sizeof path; ++i) {
            path[i] = slot.path[i].load(std::memory_order_relaxed);
            if (path[i] == '\0')
                break;
        }
        path[sizeof path - 1] = '\0';
        std::atomic_thread_fence(std::memory_order_acquire);
        if (slot.version.load() == before && path[0] != '\0')
            ::unlink(path);
    }
}

} // namespace tamblor
