#pragma once

#include "app/SettingsFiles.h"

#include <functional>
#include <map>
#include <optional>

namespace tamblor {

// Notices edits of the settings: an inotify watch on the settings folder (files created, removed
// or moved there) and one on each of the three settings files that exists (written, replaced,
// moved, deleted; a symbolic link is followed to its file). Any event in the folder, and a file
// that was deleted, moved or replaced, re-creates the file watches, so an editor's
// save-by-rename, a file created later and a symlinked file whose target was replaced stay
// watched. Reading is up to the owner: when fd() is readable, call readEvents(). Main thread only.
class SettingsWatcher final {
public:
    // Starts watching; when the folder can't be watched, nothing is (changes made through the
    // program still reload the settings).
    SettingsWatcher(SettingsFiles files, std::function<void()> onChange);
    ~SettingsWatcher();
    SettingsWatcher(const SettingsWatcher&) = delete;
    SettingsWatcher& operator=(const SettingsWatcher&) = delete;

    // Readable while events wait; -1 when nothing is watched.
    int fd() const { return m_fd; }
    // Handles every waiting event, then calls onChange once when there was any.
    void readEvents();

    bool isWatchingFolder() const { return m_folderWatch.has_value(); }
    // The settings files watched now, by index (0 config.json, 1 .env, 2 dictionary.json).
    std::vector<std::size_t> watchedFiles() const;

private:
    void watchFolder();
    void watchFiles();

    SettingsFiles m_files;
    std::function<void()> m_onChange;
    int m_fd = -1;
    std::optional<int> m_folderWatch;
    std::map<int, std::vector<std::size_t>> m_fileWatches; // watch -> files (hard links share one)
};

} // namespace tamblor
