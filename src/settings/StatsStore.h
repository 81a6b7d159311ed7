#pragma once

#include "settings/JsonFileStore.h"
#include "settings/WritingStats.h"

#include <filesystem>
#include <functional>

namespace tamblor {

// The process-wide writing statistics and their file, stats.json in the settings folder. Callers change
// `current` with one of its record operations and then save(), which tells onChange. Main thread only.
class StatsStore final {
public:
    // Reads the file at once (JsonFileStore's rules): a missing file gives empty statistics; one that
    // does not decode gives empty statistics too, after it was copied aside as "stats.unreadable.json".
    explicit StatsStore(std::filesystem::path file);

    // The store on stats.json in the settings folder, created on first use.
    static StatsStore& shared();
    static std::filesystem::path defaultFile();

    const std::filesystem::path& file() const { return m_store.file(); }

    WritingStats current;

    // Writes `current` atomically, pretty-printed with sorted keys. A failure is logged; the value in
    // memory stays and the next save tries again.
    void save();
    // Saves again when the last save failed (at quit: a full disk may have room again).
    void saveIfUnsaved();
    // Why the last save failed; none once a save wrote the file.
    const std::optional<std::string>& saveFailure() const { return m_store.saveFailure(); }
    // Replaces `current` with a fresh read of the file (after a restore from a backup).
    void reload();

    // Called after every save() and reload(): `current` changed.
    std::function<void()> onChange;

private:
    JsonFileStore m_store;
};

} // namespace tamblor
