/*
 * Keeps the dictation list in memory, mirrors it to a file and searches it. A change builds a
 * complete new list and hands it to publish(), which swaps it in, drops the cached search texts
 * and tells the observers; save() then writes the file and calls onChange. Adding an entry and
 * applying settings also run prune(), which enforces the keep time and the entry limit. In preview
 * mode the file is neither written nor removed.
 */
#include "settings/DictationHistory.h"

#include "settings/DictationHistoryItem.h"
#include "settings/Log.h"
#include "settings/Paths.h"
#include "support/Files.h"
#include "support/Text.h"
#include "support/TextSearch.h"
#include "support/MainThread.h"

#include <fmt/format.h>

#include <algorithm>

namespace tamblor {

DictationHistory::DictationHistory(std::filesystem::path file, Clock clock)
    : m_store(std::move(file), "History", Files::Access::Private)
    , m_clock(std::move(clock))
{
    // Runs with default settings, so nothing is pruned here; old entries stay until apply() or
    // add() prunes them.
    load();
}

DictationHistory& DictationHistory::shared()
{
    static DictationHistory history(defaultFile());
    return history;
}

std::filesystem::path DictationHistory::defaultFile()
{
    return Paths::configDir() / "history.json";
}

void DictationHistory::publish(std::vector<SavedDictation> entries)
{
    m_entries = std::move(entries);
    // matching() only compares sizes to see whether the cache fits, so a new list of equal length
    // would be searched with the old texts. It must be emptied before the observers run, as they
    // may search.
    m_folded.clear();
    // Observers may add or drop observers while they are told: tell a copy of the list.
    std::erase_if(m_observers, [](const auto& observer) { return observer.expired(); });
    const auto observers = m_observers;
    for (const auto& weak : observers) {
        // The lock keeps a callback alive while it runs, even if it drops its own handle. One
        // whose handle went earlier in this round is skipped.
        if (const auto observer = weak.lock())
            (*observer)();
    }
}

std::shared_ptr<void> DictationHistory::observe(std::function<void()> observer) const
{
    auto handle = std::make_shared<std::function<void()>>(std::move(observer));
    // Only a weak pointer is stored, so the returned handle is the sole owner and a caller that
    // discards it ends the observation at once.
    m_observers.push_back(handle);
    return handle;
}

namespace {

std::string searchedText(const SavedDictation& entry)
{
    std::string text;
    // The spaces keep a query word from matching across two fields: text "on" and app "Edge" must
    // not match "oned".
    text.append(entry.text).append(" ").append(entry.original.value_or("")).append(" ").append(entry.app);
    return TextSearch::folded(text);
}

} // namespace

std::vector<SavedDictation> DictationHistory::filtered(const std::vector<SavedDictation>& entries,
    std::string_view query)
{
    const TextSearch words(query);
    if (!words.hasWords())
        return entries;
    std::vector<SavedDictation> kept;
    for (const SavedDictation& entry : entries) {
        if (words.matchesFolded(searchedText(entry)))
            kept.push_back(entry);
    }
    return kept;
}

std::vector<SavedDictation> DictationHistory::filtered(std::string_view query) const
{
    std::vector<SavedDictation> kept;
    for (const std::size_t at : matching(query))
        kept.push_back(m_entries[at]);
    return kept;
}

std::vector<std::size_t> DictationHistory::matching(std::string_view query) const
{
    const TextSearch words(query);
    std::vector<std::size_t> hits;
    hits.reserve(m_entries.size());
    if (!words.hasWords()) {
        for (std::size_t i = 0; i < m_entries.size(); ++i)
            hits.push_back(i);
        return hits;
    }
    // Folding every entry is the costly part, so it is done on the first search with words and
    // reused until publish() empties the cache.
    if (m_folded.size() != m_entries.size()) {
        m_folded.clear();
        m_folded.reserve(m_entries.size());
        for (const SavedDictation& entry : m_entries)
            m_folded.push_back(searchedText(entry));
    }
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (words.matchesFolded(m_folded[i]))
            hits.push_back(i);
    }
    return hits;
}

void DictationHistory::setEntries(std::vector<SavedDictation> entries)
{
    publish(std::move(entries));
}

void DictationHistory::callOnChange()
{
    if (onChange)
        onChange();
}

void DictationHistory::load()
{
    // Without a result from the store the list stays empty and observers hear nothing.
    auto entries = m_store.load<std::vector<SavedDictation>>(&SavedDictation::decodeList);
    if (!entries)
        return;
    publish(std::move(*entries));
    Log::info(fmt::format("History: loaded {} entries", m_entries.size()));
}

void DictationHistory::add(std::string_view text,
    const std::optional<std::string>& original,
    std::string_view app,
    std::string_view appID,
    WallTime now)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (m_settings.keepDays < 1 || m_settings.paused || previewOnly)
        return;
    const std::string trimmed(Text::trimmed(text));
    // Only the newest entry is compared, so A, A is stored once but A, B, A gives three entries.
    if (trimmed.empty() || (!m_entries.empty() && m_entries.front().text == trimmed))
        return;
    SavedDictation entry;
    entry.date = now;
    entry.text = trimmed;
    entry.original = DictationHistoryItem::meaningfulOriginal(original, trimmed);
    entry.app = std::string(app);
    entry.appID = std::string(appID);
    std::vector<SavedDictation> entries;
    entries.reserve(m_entries.size() + 1);
    // Newest goes first: the repeat check above and the size limit in prune() both rely on this
    // order.
    entries.push_back(std::move(entry));
    entries.insert(entries.end(), m_entries.begin(), m_entries.end());
    publish(std::move(entries));
    // Works on m_entries, so the new entry has to be published before this.
    prune(now);
    save();
}

bool DictationHistory::prune(WallTime now)
{
    const std::size_t before = m_entries.size();
    const auto keepDays = std::max<std::int64_t>(m_settings.keepDays, 0);
    // The clock counts nanoseconds, about 292 years either side of 1970: a longer keep time would
    // overflow it, and it keeps every entry anyway.
    constexpr std::int64_t longestKeepDays = 100'000;
    // With 7 days the cut-off lies 604800 seconds before now, and an entry dated exactly then is
    // kept. The 64-bit keepDays matters: 99999 days is over 8 billion seconds, too many for 32
    // bits.
    const WallTime cutOff
        = keepDays >= longestKeepDays ? WallTime::min() : now - std::chrono::seconds(keepDays * 86400);
    std::vector<SavedDictation> kept;
    for (const SavedDictation& entry : m_entries) {
        if (entry.date >= cutOff)
            kept.push_back(entry);
    }
    // Cuts from the end, where the oldest entries are.
    if (kept.size() > maxEntries)
        kept.resize(maxEntries);
    const std::size_t removed = before - kept.size();
    publish(std::move(kept));
    if (removed > 0)
        Log::info(fmt::format("History: removed {} entries older than {} days", removed, m_settings.keepDays));
    return removed > 0;
}

void DictationHistory::save()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (previewOnly) {
        callOnChange();
        return;
    }
    m_store.save([this] { return SavedDictation::encodeList(m_entries); });
    callOnChange();
}

void DictationHistory::saveIfUnsaved()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (m_store.saveFailure() && !previewOnly)
        save();
}

void DictationHistory::deleteEntry(const QUuid& id)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    std::vector<SavedDictation> kept;
    for (const SavedDictation& entry : m_entries) {
        if (entry.id != id)
            kept.push_back(entry);
    }
    // An unknown id leaves the list as it was, but the file is still rewritten and listeners are
    // still told.
    publish(std::move(kept));
    Log::info(fmt::format("History: deleted an entry by hand ({} left)", m_entries.size()));
    save();
}

void DictationHistory::clear()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const std::size_t count = m_entries.size();
    publish({});
    if (!previewOnly)
        m_store.remove();
    Log::info(fmt::format("History: cleared all {} entries by hand", count));
    callOnChange();
}

void DictationHistory::apply(const Config::HistorySettings& settings)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const Config::HistorySettings old = m_settings;
    m_settings = settings;
    if (m_settings.keepDays < 1) {
        // Applying "off" again with nothing left to delete ends here, without another log line or
        // callback.
        if (m_entries.empty() && (previewOnly || !m_store.hasFiles()))
            return;
        publish({});
        if (!previewOnly)
            m_store.remove();
        Log::info("History: turned off, saved history deleted");
        callOnChange();
        return;
    }
    // save() already calls onChange, hence the return. Going from 7 to 30 days removes nothing, so
    // it falls through and calls onChange without writing the file.
    if (prune(m_clock())) {
        save();
        return;
    }
    if (old.keepDays == m_settings.keepDays && old.paused == m_settings.paused)
        return;
    callOnChange();
}

} // namespace tamblor
