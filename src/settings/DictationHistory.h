#pragma once

#include "settings/Config.h"
#include "settings/JsonFileStore.h"
#include "settings/SavedDictation.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamblor {

// The saved dictation history: recent dictations, newest first, kept for `keepDays` days (at most
// 5000) in history.json (private, JsonFileStore's rules). Every change rewrites the whole file;
// nothing is written on a timer. Clearing or switching history off also removes the unreadable copy
// and any save a crash cut off. Main thread only.
class DictationHistory final {
public:
    using WallTime = std::chrono::system_clock::time_point;
    using Clock = std::function<WallTime()>;

    static constexpr std::size_t maxEntries = 5000;

    // Loads the file at once. clock gives "now" for apply().
    explicit DictationHistory(
        std::filesystem::path file,
        Clock clock = [] { return std::chrono::system_clock::now(); });

    // The process-wide store on history.json in the settings folder, created on first use.
    static DictationHistory& shared();
    // history.json in the settings folder.
    static std::filesystem::path defaultFile();

    const std::filesystem::path& file() const { return m_store.file(); }
    // Why the last save failed; none once a save wrote the file (or the file was deleted).
    const std::optional<std::string>& saveFailure() const { return m_store.saveFailure(); }
    const std::vector<SavedDictation>& entries() const { return m_entries; }
    // Replaces the list (the preview renderer fills it with samples); observers are told.
    void setEntries(std::vector<SavedDictation> entries);
    const Config::HistorySettings& settings() const { return m_settings; }

    // While the returned handle is kept, `observer` is told after every change of entries (views
    // that show the store redraw from it). Any number of observers; dropping the handle ends it.
    [[nodiscard]] std::shared_ptr<void> observe(std::function<void()> observer) const;
    // Called after each save, after clearing, and when applied settings change anything.
    std::function<void()> onChange;
    // Preview mode: changes stay in memory and are never written.
    bool previewOnly = false;

    // The history search: the entries (in their order) that hold every word of the query, the
    // query split at white space. A word may occur anywhere in the text, the heard original or
    // the app name, ignoring case and accents, without a locale; no words keeps every entry.
    static std::vector<SavedDictation> filtered(const std::vector<SavedDictation>& entries, std::string_view query);
    // The same search over this store's entries; the folded texts are kept until the entries change.
    std::vector<SavedDictation> filtered(std::string_view query) const;
    // The positions in entries() of that search's hits, in order.
    std::vector<std::size_t> matching(std::string_view query) const;

    void add(std::string_view text,
        const std::optional<std::string>& original,
        std::string_view app,
        std::string_view appID,
        WallTime now);
    void deleteEntry(const QUuid& id);
    void clear();
    // Saves again when the last save failed (at quit: a full disk may have room again).
    void saveIfUnsaved();
    void apply(const Config::HistorySettings& settings);

private:
    void load();
    bool prune(WallTime now);
    void save();
    void publish(std::vector<SavedDictation> entries);
    void callOnChange();

    JsonFileStore m_store;
    Clock m_clock;
    std::vector<SavedDictation> m_entries;
    Config::HistorySettings m_settings;
    mutable std::vector<std::weak_ptr<std::function<void()>>> m_observers;
    mutable std::vector<std::string> m_folded; // per entry: text, original and app, folded; empty: not made
};

} // namespace tamblor
