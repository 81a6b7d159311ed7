/*
 * Turns inotify events about the settings folder and its files into one callback per batch. The
 * constructor sets up the watches; afterwards readEvents() drains the descriptor, notes which
 * watches went stale, renews them and only then calls back. Folder and files share one descriptor,
 * and the watch number in an event tells them apart.
 */
#include "app/SettingsWatcher.h"

#include "support/MainThread.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <set>

namespace tamblor {

namespace {

constexpr std::uint32_t folderEvents
    = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// IN_ATTRIB also tells a link count that dropped: the file (or a link's target) was replaced.
constexpr std::uint32_t fileEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
// A mere change of permissions raises IN_ATTRIB too; the extra pass through watchFiles() then just
// gets the same watch back.
constexpr std::uint32_t fileGone = IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED;

} // namespace

SettingsWatcher::SettingsWatcher(SettingsFiles files, std::function<void()> onChange)
    : m_files(std::move(files))
    , m_onChange(std::move(onChange))
    , m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    if (m_fd < 0)
        return;
    watchFolder();
    // Without the folder watch, files created or renamed into place later would go unnoticed, so
    // the descriptor is given up and fd() answers -1.
    if (!m_folderWatch) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    watchFiles();
}

SettingsWatcher::~SettingsWatcher()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::vector<std::size_t> SettingsWatcher::watchedFiles() const
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // The map is ordered by watch number, not by file; the set brings the indexes into ascending
    // order.
    std::set<std::size_t> files;
    for (const auto& [watch, indexes] : m_fileWatches)
        files.insert(indexes.begin(), indexes.end());
    return {files.begin(), files.end()};
}

void SettingsWatcher::watchFolder()
{
    const int watch = ::inotify_add_watch(m_fd, m_files.folder.c_str(), folderEvents);
    if (watch >= 0)
        m_folderWatch = watch;
    else
        m_folderWatch.reset();
}

void SettingsWatcher::watchFiles()
{
    // Adding a watch for a file already watched gives the same watch back, so only watches of
    // files that are gone or replaced end here.
    std::map<int, std::vector<std::size_t>> watches;
    for (std::size_t index = 0; index < m_files.names.size(); ++index) {
        const int watch = ::inotify_add_watch(m_fd, m_files.path(index).c_str(), fileEvents);
        // A missing file gives -1 and stays unwatched until a later pass. A path leading to the
        // folder itself would give the folder's number, which must not count as a file.
        if (watch >= 0 && watch != m_folderWatch)
            watches[watch].push_back(index);
    }
    for (const auto& [watch, indexes] : m_fileWatches) {
        if (!watches.contains(watch))
            ::inotify_rm_watch(m_fd, watch);
    }
    m_fileWatches = std::move(watches);
}

void SettingsWatcher::readEvents()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (m_fd < 0)
        return;
    bool changed = false;
    bool folderChanged = false;
    bool filesChanged = false;
    // read() fails when the next event doesn't fit; one with a 255-byte name needs 16 + 256 = 272
    // bytes.
    alignas(inotify_event) std::array<char, 16 * 1024> buffer;
    for (;;) {
        const ssize_t length = ::read(m_fd, buffer.data(), buffer.size());
        if (length < 0 && errno == EINTR)
            continue;
        // Once the queue is empty the non-blocking read fails with EAGAIN, which ends the loop.
        if (length <= 0)
            break;
        for (ssize_t offset = 0; offset < length;) {
            inotify_event event;
            std::memcpy(&event, buffer.data() + offset, sizeof event);
            // The name after the header has a varying length: with len 16 the next event starts 16
            // + 16 = 32 bytes on.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
            // Events were lost, so every watch is renewed. Tested first because this event carries
            // watch -1, which belongs to no file.
            if ((event.mask & IN_Q_OVERFLOW) != 0) {
                changed = folderChanged = true;
                continue;
            }
            if (event.wd == m_folderWatch) {
                changed = true;
                // A watch follows the folder itself, not its path, so after a move or deletion the
                // path must be looked up afresh.
                if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0)
                    m_folderWatch.reset();
                filesChanged = true;
                folderChanged = folderChanged || !m_folderWatch;
                continue;
            }
            if (!m_fileWatches.contains(event.wd)) {
                // A watch given up a moment ago: only its own end is of no interest.
                changed = changed || (event.mask & IN_IGNORED) == 0;
                continue;
            }
            changed = true;
            filesChanged = filesChanged || (event.mask & fileGone) != 0;
            // The kernel has already ended this watch; erasing it keeps watchFiles() from removing
            // it a second time.
            if ((event.mask & IN_IGNORED) != 0)
                m_fileWatches.erase(event.wd);
        }
    }
    // The folder goes first because watchFiles() compares its results with m_folderWatch.
    if (folderChanged)
        watchFolder();
    if (filesChanged || folderChanged)
        watchFiles();
    if (changed && m_onChange)
        m_onChange();
}

} // namespace tamblor
