/*
 * Keeps the entries in memory and writes the whole list again after a change. An operation finds
 * its entry, calls changing() while the old state still stands, alters the entry and calls save().
 * That writes inbox.json through the store, then the note file if wanted, and ends with onChange.
 * A failed write sets m_unsaved and starts a retry timer, and callbacks given to whenWritten()
 * wait for the write that succeeds.
 */
#include "notes/Inbox.h"

#include "settings/Log.h"
#include "settings/Paths.h"
#include "support/Files.h"
#include "support/Scheduler.h"
#include "support/Text.h"
#include "support/MainThread.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <system_error>

namespace tamblor {

namespace {

// Not owned: install() sets it, and the destructor clears it.
Inbox* installedInbox = nullptr;

// The pauses before inbox.json is written again after a failed save.
constexpr std::chrono::seconds firstRetryDelay{5};
// The pauses run 5, 10, 20, 40, 80, 160 and then 300 seconds, as 320 is cut to the limit.
constexpr std::chrono::seconds longestRetryDelay{300};

std::size_t noteCount(const std::vector<InboxEntry>& entries)
{
    return static_cast<std::size_t>(std::count_if(
        entries.begin(), entries.end(), [](const InboxEntry& entry) { return entry.kind == InboxEntry::Kind::note; }));
}

} // namespace

// The store must exist before load(), which does nothing without one. The lambda gives it a local
// time stamp for file names, or "older" when the time can't be converted. The default settings are
// still in place here; entries are pruned when setSettings() is called.
Inbox::Inbox(Scheduler& scheduler, Setup setup)
    : m_scheduler(scheduler)
    , m_setup(std::move(setup))
    , m_retryDelay(firstRetryDelay)
{
    if (!m_setup.file.empty()) {
        m_store.emplace(m_setup.file, "Inbox", Files::Access::Private, [this] {
            const auto local = m_setup.calendar.localTime(m_scheduler.wallNow());
            return local ? fmt::format("{:04}-{:02}-{:02}-{:02}{:02}{:02}", local->date.year, local->date.month,
                       local->date.day, local->hour, local->minute, local->second)
                         : std::string("older");
        });
    }
    load();
}

// The flag is cleared before the cancelling, so that a job resumed by cancel() already finds the
// store gone.
Inbox::~Inbox()
{
    *m_alive = false;
    m_cancel.cancel();
    if (m_retryTimer)
        m_scheduler.cancelTimer(*m_retryTimer);
    // Another inbox may have been installed since; that one must stay.
    if (installedInbox == this)
        installedInbox = nullptr;
}

void Inbox::install(Inbox* inbox)
{
    installedInbox = inbox;
}

// Throws when nothing is installed, so callers need install() to have run first.
Inbox& Inbox::shared()
{
    if (!installedInbox)
        throw Error("The inbox has not been set up");
    return *installedInbox;
}

std::filesystem::path Inbox::defaultFile()
{
    return Paths::configDir() / "inbox.json";
}

// The pointer leads into m_entries, so publishing, inserting or erasing entries makes it invalid.
// Callers that change an entry keep it across changing(), which means that a listener must not
// alter the list itself.
InboxEntry* Inbox::find(const QUuid& id)
{
    const auto found
        = std::find_if(m_entries.begin(), m_entries.end(), [&id](const InboxEntry& entry) { return entry.id == id; });
    return found == m_entries.end() ? nullptr : &*found;
}

// Returns a copy, which the caller may keep while the inbox changes.
std::optional<InboxEntry> Inbox::entry(const QUuid& id) const
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    for (const InboxEntry& entry : m_entries) {
        if (entry.id == id)
            return entry;
    }
    return std::nullopt;
}

Inbox::ListenerID Inbox::addChangeListener(std::function<void()> listener)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // Ids count up and aren't reused, so a late removal can't hit a newer listener.
    const ListenerID id = m_nextListener++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void Inbox::removeChangeListener(ListenerID id)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_listeners.erase(id);
}

void Inbox::changing()
{
    // A listener may remove itself (or another) while it is told.
    const auto listeners = m_listeners;
    for (const auto& [id, listener] : listeners) {
        // A listener removed earlier in this round is skipped, though the copy still holds it. One
        // added during the round is first told at the next change.
        if (m_listeners.count(id))
            listener();
    }
}

void Inbox::publish(std::vector<InboxEntry> entries)
{
    // Listeners run before the swap and still see the old entries.
    changing();
    m_entries = std::move(entries);
}

void Inbox::setEntries(std::vector<InboxEntry> entries)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    publish(std::move(entries));
}

void Inbox::load()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (!m_store)
        return;
    // A save of the note file cut off by a crash leaves a private copy of every note beside it.
    Files::removeStaleTemporaries(noteFile());
    auto entries = m_store->load<std::vector<InboxEntry>>(InboxEntry::decodeList);
    if (!entries)
        return;
    publish(std::move(*entries));
    Log::info(fmt::format("Inbox: loaded {} entries ({} notes)", m_entries.size(), noteCount(m_entries)));
}

void Inbox::reloadFromDisk()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // Emptied first because load() leaves the entries alone when there is nothing to read;
    // otherwise the old ones would survive a restore without an inbox.json.
    publish({});
    load();
    if (onChange)
        onChange();
}

void Inbox::save()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_lastSaveWrote = false;
    // A store in memory ends here: no note file either, and m_unsaved stays false.
    if (!m_store) {
        if (onChange)
            onChange();
        return;
    }
    m_lastSaveWrote = m_store->save([this] { return InboxEntry::encodeList(m_entries); });
    if (m_lastSaveWrote) {
        // The store says that it was saved after the earlier failures.
        m_unsaved = false;
        m_retryDelay = firstRetryDelay;
        // This save may come from a change made while a retry was pending, which now has nothing
        // left to write.
        if (m_retryTimer)
            m_scheduler.cancelTimer(*m_retryTimer);
        m_retryTimer.reset();
    } else {
        m_unsaved = true;
        scheduleSaveRetry();
    }
    // Written even when inbox.json failed, so the Markdown copy can be ahead of it.
    if (m_settings.saveToFile)
        writeNoteFile();
    if (m_lastSaveWrote) {
        // The list is emptied before the calls, so a callback may itself call save() or
        // whenWritten() without running others twice or altering the list being walked.
        for (const auto& written : std::exchange(m_whenWritten, {}))
            written();
    }
    if (onChange)
        onChange();
}

std::optional<std::string> Inbox::saveFailure() const
{
    return m_store ? m_store->saveFailure() : std::nullopt;
}

void Inbox::whenWritten(std::function<void()> written)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // Only a failed save makes a callback wait. A change not yet passed to save() doesn't count as
    // unsaved, so call this after saving.
    if (m_unsaved)
        m_whenWritten.push_back(std::move(written));
    else
        written();
}

void Inbox::scheduleSaveRetry()
{
    // One timer at a time: further failures while it runs neither move it nor lengthen the pause.
    if (m_retryTimer)
        return;
    // The current pause is used and the next one doubled: the first failure waits 5 s and leaves
    // 10 s for the second.
    const std::chrono::seconds delay = m_retryDelay;
    m_retryDelay = std::min(2 * m_retryDelay, longestRetryDelay);
    m_retryTimer = m_scheduler.schedule(delay, [this, alive = m_alive] {
        if (!*alive)
            return;
        // Reset before saving: if the save fails again, scheduleSaveRetry() would take the old id
        // for a running timer and plan nothing more.
        m_retryTimer.reset();
        saveIfUnsaved();
    });
}

void Inbox::saveIfUnsaved()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (m_unsaved)
        save();
}

std::vector<InboxEntry> Inbox::pruned(std::vector<InboxEntry> entries, std::int64_t keepDays, WallTime now)
{
    // The clock counts nanoseconds, about 292 years either side of 1970: a longer keep time would
    // overflow the cut-off, and it keeps every entry anyway.
    constexpr std::int64_t longestKeepDays = 100'000;
    // 100,000 days are about 274 years, which still fits the clock when counted back from today.
    if (keepDays <= 0 || keepDays >= longestKeepDays)
        return entries;
    // With keepDays 7 the cut-off lies 604,800 seconds back. An entry dated exactly then stays, as
    // only earlier ones go.
    const WallTime cutOff = now - std::chrono::seconds(keepDays * 86400);
    std::erase_if(entries, [cutOff](const InboxEntry& entry) {
        return entry.kind != InboxEntry::Kind::note && !entry.pinned && entry.date < cutOff;
    });
    return entries;
}

bool Inbox::prune(WallTime now)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const std::size_t before = m_entries.size();
    // Works on a copy, so the listeners told by publish() still see the entries about to go. They
    // are told even when nothing is removed. Saving is left to the caller.
    publish(pruned(m_entries, m_settings.keepDays, now));
    const std::size_t removed = before - m_entries.size();
    if (removed > 0)
        Log::info(fmt::format("Inbox: removed {} unpinned entries older than {} days", removed, m_settings.keepDays));
    return removed > 0;
}

void Inbox::setSettings(Config::InboxSettings settings)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const bool wasSavingToFile = m_settings.saveToFile;
    m_settings = std::move(settings);
    const bool removed = prune(m_scheduler.wallNow());
    // Switching saveToFile on writes the note file at once rather than at the next change.
    if (removed || m_settings.saveToFile != wasSavingToFile)
        save();
}

QUuid Inbox::addNote(std::string_view text,
    std::string_view app,
    std::string_view language,
    const std::optional<std::string>& firstAction)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    InboxEntry entry;
    entry.id = QUuid::createUuid();
    entry.date = m_scheduler.wallNow();
    entry.app = std::string(app);
    entry.text = std::string(text);
    entry.language = std::string(language);
    entry.pinned = true;
    entry.kind = InboxEntry::Kind::note;
    // Copied now, because the entry is moved into the list below and the first output needs its
    // id.
    const QUuid id = entry.id;
    changing();
    m_entries.insert(m_entries.begin(), std::move(entry));
    // Saving comes before the model job, so the spoken text needn't wait for a reply to reach the
    // disk.
    save();
    if (m_lastSaveWrote || !m_store)
        Log::info(fmt::format("Note saved ({} notes)", noteCount(m_entries)));
    else
        Log::info(fmt::format("Note added to the Inbox, not saved yet ({} notes)", noteCount(m_entries)));
    startFirstOutput(id, firstAction.value_or(notesSettings.defaultAction));
    return id;
}

void Inbox::addCaught(std::string_view text, std::string_view app)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    InboxEntry entry;
    entry.id = QUuid::createUuid();
    entry.date = m_scheduler.wallNow();
    entry.app = std::string(app);
    entry.text = std::string(text);
    entry.pinned = false;
    entry.kind = InboxEntry::Kind::caught;
    entry.language = "en";
    changing();
    m_entries.insert(m_entries.begin(), std::move(entry));
    // Adding is also the moment to drop old entries; prune() doesn't save, so the one save below
    // covers both changes.
    prune(m_scheduler.wallNow());
    save();
    Log::info(fmt::format("Caught a dictation in Notes ({} entries)", m_entries.size()));
}

void Inbox::append(const QUuid& id, std::string_view text)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    InboxEntry* entry = find(id);
    const std::string_view added = Text::trimmed(text);
    if (!entry || added.empty())
        return;
    changing();
    // Both sides are trimmed, so "Milk\n" and " Eggs " become "Milk\n\nEggs" with exactly one
    // blank line between.
    entry->text = std::string(Text::trimmed(entry->text)) + "\n\n" + std::string(added);
    // A note without outputs has nothing that could be out of date.
    if (!entry->outputs.empty())
        entry->outputsOutdated = true;
    save();
    Log::info(fmt::format("Added to a note ({} chars)", Text::graphemeCount(added)));
}

void Inbox::deleteEntry(const QUuid& id)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // Erases from a copy, so that listeners are told while the entry is still in place.
    std::vector<InboxEntry> kept = m_entries;
    std::erase_if(kept, [&id](const InboxEntry& entry) { return entry.id == id; });
    publish(std::move(kept));
    Log::info(fmt::format("Inbox: deleted an entry by hand ({} left)", m_entries.size()));
    save();
}

void Inbox::togglePin(const QUuid& id)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    InboxEntry* entry = find(id);
    if (!entry)
        return;
    changing();
    entry->pinned = !entry->pinned;
    Log::info(entry->pinned ? "Inbox: pinned an entry" : "Inbox: unpinned an entry");
    save();
}

void Inbox::rename(const QUuid& id, std::string_view title)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    InboxEntry* entry = find(id);
    if (!entry)
        return;
    // A blank title is stored as none rather than as empty text, and inbox.json then has no title
    // key.
    const std::string_view trimmed = Text::trimmed(title);
    changing();
    if (trimmed.empty())
        entry->title.reset();
    else
        entry->title = std::string(trimmed);
    save();
}

void Inbox::updateText(const QUuid& id, const std::optional<QUuid>& outputID, std::string_view text)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    InboxEntry* entry = find(id);
    if (!entry)
        return;
    // Without an output id the edit goes to the entry's own text. The new text is stored
    // untrimmed, and outputsOutdated stays as it is, unlike in append().
    std::string* target = &entry->text;
    if (outputID) {
        const auto output = std::find_if(entry->outputs.begin(), entry->outputs.end(),
            [&outputID](const NoteOutput& output) { return output.id == *outputID; });
        // Deleted in another window while it was being edited: nothing left to change.
        if (output == entry->outputs.end())
            return;
        target = &output->text;
    }
    changing();
    *target = std::string(text);
    save();
}

void Inbox::deleteOutput(const QUuid& id, const QUuid& outputID)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    InboxEntry* entry = find(id);
    if (!entry)
        return;
    const auto output = std::find_if(entry->outputs.begin(), entry->outputs.end(),
        [&outputID](const NoteOutput& output) { return output.id == outputID; });
    if (output == entry->outputs.end())
        return;
    changing();
    // Only this output goes: others made from it keep their parentID, which then names no output
    // of the entry.
    entry->outputs.erase(output);
    Log::info("Notes: deleted an output");
    save();
}

} // namespace tamblor
